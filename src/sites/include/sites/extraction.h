// Cutting results out of a page with a profile's strategy. Pure; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string_view>

#include "sites/site_profile.h"
#include "text/text.h"
#include "text/work_budget.h"

namespace quillmoss {

// The lists of one page. Names, links and details are filled independently
// and may differ in length; position ties them together. Names and details
// are HTML (names shown through htmlToDisplayText, details in the status box
// by the 查看详细内容 action), links are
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
    // The command was stopped while the page was read: the lists hold only
    // part of it, and nothing of them is to be used.
    bool stopped = false;
};

// What a page gives at most. A page with more is read in part (names,
// links and other fields are cut at kMaxFieldBytes, details at
// kMaxDetailsBytes, a filter's output at kMaxFieldBytes, and reading stops
// once kMaxRows rows or kMaxPageTextBytes of text in all have been taken).
inline constexpr int32_t kMaxRows = 20000;
inline constexpr size_t kMaxFieldBytes = 64 << 10;
inline constexpr size_t kMaxDetailsBytes = 256 << 10;
inline constexpr size_t kMaxPageTextBytes = 32 << 20;

// Each step of a page's reading draws on one budget (text/work_budget.h);
// when it runs out the page is read in part, and when its command is stopped
// the page is marked stopped. An allocation that fails while the page is read
// also ends the reading, read in part: nothing is thrown.
ParsedPage extractMarkers(const MarkersExtraction& markers, const Text& page, WorkBudget& budget);
// `pageAddress` is where the page came from, for urlJoin.
ParsedPage extractRows(const RowsExtraction& rows, const Text& page, const Text& pageAddress, WorkBudget& budget);
// The same for a page that came in UTF-8, given also as `utf8Page`, its
// bytes as they came (without a byte order mark), of which `page` is the
// decoding: libxml2 then reads those as they are, sparing a conversion of
// the whole page, when they are well-formed and hold no NUL (else the text
// is read, as above). What is found is the same either way.
ParsedPage extractRows(const RowsExtraction& rows, const Text& page, std::string_view utf8Page, const Text& pageAddress,
                       WorkBudget& budget);
// The same, each with a budget of its own made for the page's size.
ParsedPage extractMarkers(const MarkersExtraction& markers, const Text& page);
ParsedPage extractRows(const RowsExtraction& rows, const Text& page, const Text& pageAddress);

// The profile's strategy, and its "no results" marker, with a budget for
// the page's size and the command's stop.
ParsedPage extractPage(const SiteProfile& profile, const Text& page, const Text& pageAddress,
                       std::stop_token stop = {});
// The same with the page's UTF-8 bytes beside its text, as extractRows takes
// them (empty when the page came in another charset).
ParsedPage extractPage(const SiteProfile& profile, const Text& page, std::string_view utf8Page,
                       const Text& pageAddress, std::stop_token stop = {});

// What a result's own page gives: its link (empty when the page holds none)
// and, when the profile cuts them from it, its details (HTML).
struct DetailPage {
    Text link;
    std::optional<Text> details;
    bool readInPart = false;
    bool stopped = false;  // the stop came while the page was read: nothing of it is to be used
};

// The detail page's fields, read as the rows strategy reads a row (the same
// fields, filters and caps) from the page's document, on one budget for the
// page's size and the stop.
DetailPage extractDetailPage(const DetailPages& detail, const Text& page, const Text& pageAddress,
                             std::stop_token stop = {});

// Each step of the markers strategy alone, as extractMarkers runs them
// (the tests check each step on its own).
TextArray markerDetailBlocks(const MarkersExtraction& markers, const Text& page);
TextArray markerResultNames(const MarkersExtraction& markers, const Text& page, bool* stopped = nullptr);
TextArray markerResultLinks(const MarkersExtraction& markers, const Text& page, bool* stopped = nullptr);

}  // namespace quillmoss
