// Several sites' pages as one list: one row per torrent, in the menu's order
// and each site's own, the same rows whatever order the sites answered in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "search/merged_results.h"

namespace quillmoss {
namespace {

// Builds a magnet link whose info hash is forty copies of one character, so two calls with the
// same digit name the same torrent; extra appends parameters such as "&dn=x".
std::string hashLink(char digit, const std::string& extra = "") {
    return "magnet:?xt=urn:btih:" + std::string(40, digit) + extra;
}

// Keeps the strings' order, so each link's index matches the result index on its site.
TextArray linksOf(const std::vector<std::string>& links) {
    TextArray array;
    for (const std::string& link : links) array.append(Text(link.c_str()));
    return array;
}

struct MergeCase {
    const char* what;
    std::vector<std::vector<std::string>> links;  // per site
    // A count may exceed the links given: the extra names still become rows, each of its own.
    std::vector<int32_t> counts;                  // results per site (names)
    // Expected rows, in order: site index, position on that site counted from 1, then the sites
    // listing that torrent.
    std::vector<MergedRow> rows;
};

TEST(MergedResults, OneRowPerTorrentKeptWhereItFirstStands) {
    // In the second case, site 1's uppercase 'A' hash with "&dn=x" matches site 0's lowercase 'a'
    // hash, so row {0, 1, {0, 1}} absorbs it.
    const MergeCase cases[] = {
        {"one site, as listed", {{hashLink('1'), hashLink('2')}}, {2}, {{0, 1, {0}}, {0, 2, {0}}}},
        {"the same hash on two sites, spelled differently",
         {{hashLink('a'), hashLink('b')}, {hashLink('c'), "MAGNET:?xt=urn:btih:" + std::string(40, 'A') + "&dn=x"}},
         {2, 2},
         {{0, 1, {0, 1}}, {0, 2, {0}}, {1, 1, {1}}}},
        {"a site that has not answered lists nothing", {{}, {hashLink('1')}}, {0, 1}, {{1, 1, {1}}}},
        {"links that name no hash are never merged",
         {{"thunder://QUFB", "ed2k://|file|a|1|x|/", "magnet:?dn=x"}, {"thunder://QUFB", "ed2k://|file|a|1|x|/", "magnet:?dn=x"}},
         {3, 3},
         {{0, 1, {0}}, {0, 2, {0}}, {0, 3, {0}}, {1, 1, {1}}, {1, 2, {1}}, {1, 3, {1}}}},
        {"more names than links: the rest are rows of their own", {{hashLink('1')}, {hashLink('1')}}, {2, 2},
         {{0, 1, {0, 1}}, {0, 2, {0}}, {1, 2, {1}}}},
        {"a site listing one torrent twice names itself once", {{hashLink('1'), hashLink('1')}, {hashLink('1')}},
         {2, 1}, {{0, 1, {0, 1}}}},
        {"three sites", {{hashLink('1')}, {hashLink('2'), hashLink('1')}, {hashLink('2'), hashLink('3')}}, {1, 2, 2},
         {{0, 1, {0, 1}}, {1, 1, {1, 2}}, {2, 2, {2}}}},
    };
    for (const MergeCase& c : cases) {
        std::vector<TextArray> links;
        // Sites stay in table order, so the site indices in the expected rows match.
        for (const auto& site : c.links) links.push_back(linksOf(site));
        EXPECT_EQ(mergeByInfoHash(links, c.counts), c.rows) << c.what;
    }
}

}  // namespace
}  // namespace quillmoss
