// The one process-wide record of the last search.
//
// Commands run one at a time on the shell's worker thread, so only that thread
// writes the record; it takes searchStateMutex() for every write and keeps it
// only for short, non-blocking work (never across a fetch). The window thread
// takes it to read, so a result action always sees one consistent search.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "text/text.h"

namespace quillmoss {

// A row whose link is cut from the result's own page.
struct DetailPageRow {
    enum class Stage { waiting, arrived, failed };
    Text address;  // the detail page
    Stage stage = Stage::waiting;
    Text failure;  // failed: why, one line of the status box (GBK)
};

struct SearchState {
    Text pageText;
    TextArray detailTexts;
    TextArray resultNames;
    TextArray resultLinks;
    int32_t currentPage = 0;
    int32_t totalPages = 0;
    Text listKeyword;  // the keyword box's text when the listed page was fetched
    std::string listSiteId;  // the profile whose page is listed; empty before the first page
    Text listSiteName;       // that site as messages name it
    // Profiles other than the built-in one: the page the paging presses ask
    // for while their command runs or waits; 0 when none was asked for.
    int32_t wantedPage = 0;
    // Moves on with every page listed, so that work begun for one page
    // (a detail page's fetch) never lands in another's rows.
    uint64_t listGeneration = 0;
    // Profiles whose links live on each result's own page: one entry per
    // row, in list order; empty for every other profile.
    std::vector<DetailPageRow> detailPageRows;
};

// Where the paging buttons can go from the page listed.
struct PagingReach {
    bool first = true;
    bool previous = true;
    bool next = true;
    bool operator==(const PagingReach&) const = default;
};

void createSearchState();
// Runs at most once; later calls do nothing.
void releaseSearchState();

// Whether the state exists: created and not yet released.
bool searchStateExists();

// Valid between createSearchState() and releaseSearchState().
SearchState& searchState();
std::mutex& searchStateMutex();

}  // namespace quillmoss
