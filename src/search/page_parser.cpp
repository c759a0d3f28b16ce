#include "search/page_parser.h"

#include <mutex>

#include "search/commands.h"
#include "session/search_state.h"
#include "sites/profile_catalogue.h"
#include "sites/profile_loader.h"

namespace quillmoss {
namespace {

const MarkersExtraction& seedMarkers() { return std::get<MarkersExtraction>(builtInProfile().extraction); }

Text pageTextCopy() {
    std::lock_guard lock(searchStateMutex());
    return searchState().pageText;
}

}  // namespace

TextArray detailBlocksOf(const Text& page) { return markerDetailBlocks(seedMarkers(), page); }

TextArray resultNamesOf(const Text& page) { return markerResultNames(seedMarkers(), page); }

TextArray resultLinksOf(const Text& page) { return markerResultLinks(seedMarkers(), page); }

ParsedPage parsePage(const Text& page) { return extractPage(*chosenProfile(), page, indexSiteBase()); }

void parseDetailBlocks() {
    TextArray blocks = parsePage(pageTextCopy()).detailTexts;
    std::lock_guard lock(searchStateMutex());
    searchState().detailTexts = std::move(blocks);
}

void parseResultNames() {
    TextArray names = parsePage(pageTextCopy()).resultNames;
    std::lock_guard lock(searchStateMutex());
    searchState().resultNames = std::move(names);
}

void parseResultLinks() {
    TextArray links = parsePage(pageTextCopy()).resultLinks;
    std::lock_guard lock(searchStateMutex());
    searchState().resultLinks = std::move(links);
}

}  // namespace quillmoss
