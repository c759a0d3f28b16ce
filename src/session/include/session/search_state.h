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
    // Where the row came from: the index into SearchState::sites (0 when one
    // site is searched) and the result's 1-based place in that site's page.
    size_t site = 0;
    int32_t result = 0;
};

// One chosen site's part of a search sent to several sites at once: what
// its answer to the page shown gave, kept so that the merged list can be
// made again as the other sites answer.
struct SiteListing {
    enum class Fate { waiting, listed, failed, stopped, pagesEnded };
    std::string siteId;
    Text siteName;  // as messages name it
    Fate fate = Fate::waiting;
    Text failure;   // failed: the first line of the message a single search would show
    TextArray names;
    TextArray links;
    TextArray details;
    // Profiles whose links live on each result's own page: one per result.
    std::vector<DetailPageRow> detailRows;
    int32_t totalPages = 0;  // 0 while the site has not said
    bool pagesUncounted = false;
    bool readInPart = false;
    int32_t skippedRows = 0;
    bool unrecognisedLayout = false;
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
    // A search sent to several sites: each site's part, in the menu's
    // order; empty when one site is searched. The lists above then hold
    // the merged rows, and siteNotes, one per row, says which sites list it.
    std::vector<SiteListing> sites;
    TextArray siteNotes;
    // One per row: the index into sites of the site that lists it first.
    std::vector<size_t> rowSites;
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
