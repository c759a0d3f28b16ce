/*
 * Parses result pages either by the seed layout's markers or by the chosen profile. The *Of
 * functions parse a page handed to them. The parse* functions copy the shared page text under the
 * state mutex, parse it with the lock released, then store the one list they made into the search
 * state under the lock again.
 */
#include "search/page_parser.h"

#include <memory>
#include <mutex>
#include <variant>

#include "search/commands.h"
#include "session/search_state.h"
#include "sites/profile_catalogue.h"
#include "sites/profile_loader.h"

namespace quillmoss {
namespace {

Text pageTextCopy() {
    std::lock_guard lock(searchStateMutex());
    return searchState().pageText;
}

// One list of the state's page by the chosen profile: the markers strategy
// runs only the step asked for; the rows strategy reads a page in one pass.
template <typename MarkersStep>
TextArray stateList(MarkersStep step, TextArray ParsedPage::*list) {
    const std::shared_ptr<const SiteProfile> profile = chosenProfile();
    // The copy lets the parse below run without holding the state mutex.
    const Text page = pageTextCopy();
    // A markers profile runs only the step asked for; any other extraction parses the whole page
    // and keeps only the member `list` points to, such as &ParsedPage::resultNames.
    if (const auto* markers = std::get_if<MarkersExtraction>(&profile->extraction)) return step(*markers, page);
    return extractPage(*profile, page, indexSiteBase()).*list;
}

}  // namespace

TextArray detailBlocksOf(const Text& page) { return markerDetailBlocks(seedLayoutMarkers(), page); }

TextArray resultNamesOf(const Text& page) { return markerResultNames(seedLayoutMarkers(), page); }

TextArray resultLinksOf(const Text& page) { return markerResultLinks(seedLayoutMarkers(), page); }

// Unlike the three functions above, which always use the seed layout's markers, this uses the
// chosen profile.
ParsedPage parsePage(const Text& page) { return extractPage(*chosenProfile(), page, indexSiteBase()); }

void parseDetailBlocks() {
    TextArray blocks = stateList(markerDetailBlocks, &ParsedPage::detailTexts);
    std::lock_guard lock(searchStateMutex());
    searchState().detailTexts = std::move(blocks);
}

void parseResultNames() {
    TextArray names = stateList([](const MarkersExtraction& markers, const Text& page) { return markerResultNames(markers, page); },
                                &ParsedPage::resultNames);
    std::lock_guard lock(searchStateMutex());
    searchState().resultNames = std::move(names);
}

void parseResultLinks() {
    TextArray links = stateList([](const MarkersExtraction& markers, const Text& page) { return markerResultLinks(markers, page); },
                                &ParsedPage::resultLinks);
    std::lock_guard lock(searchStateMutex());
    searchState().resultLinks = std::move(links);
}

}  // namespace quillmoss
