// Cutting results out of a page with a profile's strategy. Pure; any thread.
#pragma once

#include <cstdint>

#include "sites/site_profile.h"
#include "text/text.h"

namespace quillmoss {

// The lists of one page. Names, links and details are filled independently
// and may differ in length; position ties them together. Names and details
// are HTML (shown through htmlToDisplayText and the details view), links are
// plain addresses.
struct ParsedPage {
    TextArray detailTexts;
    TextArray resultNames;
    TextArray resultLinks;
    // What the pager says, e.g. "1/5"; empty when the page has none.
    Text pagerText;
    // A step stopped at a work bound before the end of the page: the lists
    // hold what was read, and the page has more.
    bool readInPart = false;
    // Rows strategy: rows left out because their name or link was missing.
    int32_t skippedRows = 0;
    // The profile's "no results" marker is on the page.
    bool saysNoResults = false;
};

ParsedPage extractMarkers(const MarkersExtraction& markers, const Text& page);
// `pageAddress` is where the page came from, for urlJoin.
ParsedPage extractRows(const RowsExtraction& rows, const Text& page, const Text& pageAddress);

// The profile's strategy, and its "no results" marker.
ParsedPage extractPage(const SiteProfile& profile, const Text& page, const Text& pageAddress);

// Each step of the markers strategy alone (the details view and the tests
// use them).
TextArray markerDetailBlocks(const MarkersExtraction& markers, const Text& page);
TextArray markerResultNames(const MarkersExtraction& markers, const Text& page, bool* stopped = nullptr);
TextArray markerResultLinks(const MarkersExtraction& markers, const Text& page, bool* stopped = nullptr);

}  // namespace quillmoss
