// One list from the pages of several sites: the same torrent listed by two
// of them is one row. Pure; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "text/text.h"

namespace quillmoss {

// Where a merged row comes from: the first listing of it, in the order the
// sites are given (the menu's) and then each site's own order, and every
// site that lists it.
struct MergedRow {
    size_t site = 0;     // the first site that lists it
    int32_t result = 0;  // 1-based, in that site's page
    std::vector<size_t> sites;  // every site that lists it, in order, the first one first
    bool operator==(const MergedRow&) const = default;
};

// `links[s]` holds site s's links in its page's order; a site that has not
// answered (or failed) is an empty array. Results whose links name the same
// info-hash are one row, kept where the first of them stands; a result
// whose link names none (thunder:, ed2k:, a link still to come from a
// detail page, no link at all) is always a row of its own. The same pages
// always give the same rows, whatever order the sites answered in.
std::vector<MergedRow> mergeByInfoHash(const std::vector<TextArray>& links, const std::vector<int32_t>& resultCounts);

}  // namespace quillmoss
