/*
 * Merges several sites' results into rows, walking sites in order and each site's results from 1.
 * The first result with a given info-hash makes the row and later ones only add their site to it.
 * A result with no hash, or past its site's links, is a row of its own.
 */
#include "search/merged_results.h"

#include <optional>
#include <string>
#include <unordered_map>

#include "session/info_hash.h"

namespace quillmoss {

std::vector<MergedRow> mergeByInfoHash(const std::vector<TextArray>& links, const std::vector<int32_t>& resultCounts) {
    std::vector<MergedRow> rows;
    std::unordered_map<std::string, size_t> rowOfHash;
    for (size_t site = 0; site < resultCounts.size(); ++site) {
        for (int32_t result = 1; result <= resultCounts[site]; ++result) {
            std::optional<std::string> hash;
            if (site < links.size() && result <= links[site].size()) hash = infoHashOf(links[site].at(result));
            if (hash) {
                const auto [at, fresh] = rowOfHash.try_emplace(*hash, rows.size());
                if (!fresh) {
                    std::vector<size_t>& listedBy = rows[at->second].sites;
                    // Sites are walked in order, so a repeat of this site can only be the last
                    // entry; comparing back() keeps each site once per row, even when one site
                    // lists the same hash twice.
                    if (listedBy.back() != site) listedBy.push_back(site);
                    continue;
                }
            }
            rows.push_back({site, result, {site}});
        }
    }
    return rows;
}

}  // namespace quillmoss
