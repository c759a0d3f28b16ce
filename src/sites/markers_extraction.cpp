#include <new>
#include <utility>

#include "character_references.h"
#include "regex/regex_matcher.h"
#include "sites/extraction.h"
#include "sites/html_text.h"
#include "text/markers.h"

namespace quillmoss {
namespace {

// The options every pattern runs with: case ignored, "." stops at a line
// feed, every match up to the row bound.
ExecuteOptions pageMatchOptions(WorkBudget* budget) {
    ExecuteOptions options;
    options.caseSensitive = false;
    options.multiline = false;
    options.global = true;
    options.quotePlaceholder = false;
    options.budget = budget;
    options.maxMatches = kMaxRows;
    return options;
}

// The cleaned match texts; *stopped tells whether the search stopped early.
// Matches never overlap, so what they add up to is no more than the page.
template <typename Clean>
TextArray matchesBetween(const Text& page, const Text& pattern, const Text& front, const Text& back, Clean clean,
                         bool* stopped, WorkBudget& budget) {
    TextArray found;
    RegexMatcher matcher;  // one per step, as each step stands alone
    matcher.execute(pattern, page, pageMatchOptions(&budget));
    const int32_t count = matcher.matchCount();
    found.reserve(count);
    for (int32_t i = 1; i <= count; ++i) {
        const Text match = matcher.matchText(i);
        if (!budget.charge(match.view().size() + 1)) break;
        found.append(clean(textBetween(match, front, back)));
    }
    if (stopped != nullptr) *stopped = matcher.stoppedEarly() || found.size() < count;
    return found;
}

TextArray resultNames(const MarkersExtraction& markers, const Text& page, bool* stopped, WorkBudget& budget) {
    // Kept as cut: whether a row has a name is decided on this text, and the
    // list shows its display form.
    return matchesBetween(page, markers.namePattern, markers.nameStart, markers.nameEnd,
                          [](const Text& name) { return name; }, stopped, budget);
}

TextArray resultLinks(const MarkersExtraction& markers, const Text& page, bool* stopped, WorkBudget& budget) {
    return matchesBetween(page, markers.linkPattern, markers.linkStart, markers.linkEnd, [](const Text& href) {
        // A browser strips the blanks around an attribute's address as well.
        return trimSpaces(decodeCharacterReferences(href, ReferencePlace::attributeValue));
    }, stopped, budget);
}

TextArray detailBlocks(const MarkersExtraction& markers, const Text& page, bool* cut) {
    TextArray blocks;
    extractAllBetween(page, markers.detailStart, markers.detailEnd, blocks);
    if (blocks.size() <= kMaxRows) return blocks;
    TextArray kept;
    kept.reserve(kMaxRows);
    for (int32_t i = 1; i <= kMaxRows; ++i) kept.append(blocks.at(i));
    *cut = true;
    return kept;
}

void readMarkers(const MarkersExtraction& markers, const Text& page, WorkBudget& budget, ParsedPage& parsed) {
    bool namesStopped = false;
    bool linksStopped = false;
    bool blocksCut = false;
    // The blocks cost one pass over the page.
    if (budget.charge(page.view().size())) parsed.detailTexts = detailBlocks(markers, page, &blocksCut);
    parsed.resultNames = resultNames(markers, page, &namesStopped, budget);
    parsed.resultLinks = resultLinks(markers, page, &linksStopped, budget);
    if (budget.charge(page.view().size())) parsed.pagerText = textBetween(page, markers.pagerStart, markers.pagerEnd);
    parsed.readInPart = namesStopped || linksStopped || blocksCut || budget.exhausted();
}

}  // namespace

TextArray markerDetailBlocks(const MarkersExtraction& markers, const Text& page) {
    bool cut = false;
    return detailBlocks(markers, page, &cut);
}

TextArray markerResultNames(const MarkersExtraction& markers, const Text& page, bool* stopped) {
    WorkBudget budget = WorkBudget::forPage(page.view().size());
    return resultNames(markers, page, stopped, budget);
}

TextArray markerResultLinks(const MarkersExtraction& markers, const Text& page, bool* stopped) {
    WorkBudget budget = WorkBudget::forPage(page.view().size());
    return resultLinks(markers, page, stopped, budget);
}

ParsedPage extractMarkers(const MarkersExtraction& markers, const Text& page, WorkBudget& budget) {
    ParsedPage parsed;
    try {
        readMarkers(markers, page, budget, parsed);
    } catch (const std::bad_alloc&) {
        // What was read stays; the page says it was read in part.
        parsed.readInPart = true;
    }
    parsed.stopped = budget.stopped();
    return parsed;
}

ParsedPage extractMarkers(const MarkersExtraction& markers, const Text& page) {
    WorkBudget budget = WorkBudget::forPage(page.view().size());
    return extractMarkers(markers, page, budget);
}

ParsedPage extractPage(const SiteProfile& profile, const Text& page, std::string_view utf8Page,
                       const Text& pageAddress, std::stop_token stop) {
    WorkBudget budget = WorkBudget::forPage(page.view().size(), std::move(stop));
    ParsedPage parsed =
        std::holds_alternative<MarkersExtraction>(profile.extraction)
            ? extractMarkers(std::get<MarkersExtraction>(profile.extraction), page, budget)
            : extractRows(std::get<RowsExtraction>(profile.extraction), page, utf8Page, pageAddress, budget);
    if (!profile.noResultsMarker.empty() && !parsed.stopped) {
        parsed.saysNoResults = findText(page, profile.noResultsMarker) != -1;
    }
    return parsed;
}

ParsedPage extractPage(const SiteProfile& profile, const Text& page, const Text& pageAddress, std::stop_token stop) {
    return extractPage(profile, page, {}, pageAddress, std::move(stop));
}

}  // namespace quillmoss
