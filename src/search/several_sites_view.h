// What a search of several sites shows: the merged list, the page label
// and the status box, one line per site. Called by the command with what
// the sites have answered so far.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "session/search_state.h"
#include "sites/site_profile.h"
#include "text/text.h"

namespace quillmoss {

// The merged list made from every part so far.
struct MergedList {
    TextArray names;
    TextArray links;
    TextArray details;
    TextArray siteNotes;
    std::vector<size_t> rowSites;  // the site that lists each row first
    std::vector<DetailPageRow> detailRows;  // one per row, or none when no site has detail pages
    bool cut = false;  // more rows than a list holds: the first kMaxRows are listed
};

MergedList mergeListings(const std::vector<SiteListing>& listings);

struct StatusFacts {
    int32_t rows = 0;           // in the merged list
    bool stopped = false;
    bool listed = false;        // the list shows this search's rows
    bool pastLastPage = false;  // a move past the last page: the list stays
    bool cut = false;           // the merged list holds only its first kMaxRows rows
    std::optional<Text> oldKeyword;  // the list still shows an earlier search's rows
};

// The status box: the outcome first, then each site's line, the time last.
void writeSeveralSitesStatus(const std::vector<SiteListing>& listings,
                             const std::vector<std::shared_ptr<const SiteProfile>>& profiles, const StatusFacts& facts);

// " page/count ": the largest count any site gave, "?" while none did and
// some site's pages do not count themselves.
Text pageCaptionOf(int32_t page, const std::vector<SiteListing>& listings);

int32_t largestPageCount(const std::vector<SiteListing>& listings);

// The sites as messages name them together: "甲站、乙站".
Text joinedSiteNames(const std::vector<SiteListing>& listings);

}  // namespace quillmoss
