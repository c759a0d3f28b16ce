#include <utility>

#include "character_references.h"
#include "regex/regex_matcher.h"
#include "sites/extraction.h"
#include "sites/html_text.h"
#include "text/markers.h"

namespace quillmoss {
namespace {

// The options every pattern runs with: case ignored, "." stops at a line
// feed, every match.
ExecuteOptions pageMatchOptions() {
    ExecuteOptions options;
    options.caseSensitive = false;
    options.multiline = false;
    options.global = true;
    options.quotePlaceholder = false;
    return options;
}

// The cleaned match texts; *stopped tells whether the search stopped early.
template <typename Clean>
TextArray matchesBetween(const Text& page, const Text& pattern, const Text& front, const Text& back, Clean clean,
                         bool* stopped) {
    TextArray found;
    RegexMatcher matcher;  // one per step, as each step stands alone
    matcher.execute(pattern, page, pageMatchOptions());
    const int32_t count = matcher.matchCount();
    found.reserve(count);
    for (int32_t i = 1; i <= count; ++i) found.append(clean(textBetween(matcher.matchText(i), front, back)));
    if (stopped != nullptr) *stopped = matcher.stoppedEarly();
    return found;
}

}  // namespace

TextArray markerDetailBlocks(const MarkersExtraction& markers, const Text& page) {
    TextArray blocks;
    extractAllBetween(page, markers.detailStart, markers.detailEnd, blocks);
    return blocks;
}

// Kept as cut: whether a row has a name is decided on this text, and the
// list shows its display form.
TextArray markerResultNames(const MarkersExtraction& markers, const Text& page, bool* stopped) {
    return matchesBetween(page, markers.namePattern, markers.nameStart, markers.nameEnd,
                          [](const Text& name) { return name; }, stopped);
}

TextArray markerResultLinks(const MarkersExtraction& markers, const Text& page, bool* stopped) {
    return matchesBetween(page, markers.linkPattern, markers.linkStart, markers.linkEnd, [](const Text& href) {
        // A browser strips the blanks around an attribute's address as well.
        return trimSpaces(decodeCharacterReferences(href, ReferencePlace::attributeValue));
    }, stopped);
}

ParsedPage extractMarkers(const MarkersExtraction& markers, const Text& page) {
    ParsedPage parsed;
    bool namesStopped = false;
    bool linksStopped = false;
    parsed.detailTexts = markerDetailBlocks(markers, page);
    parsed.resultNames = markerResultNames(markers, page, &namesStopped);
    parsed.resultLinks = markerResultLinks(markers, page, &linksStopped);
    parsed.pagerText = textBetween(page, markers.pagerStart, markers.pagerEnd);
    parsed.readInPart = namesStopped || linksStopped;
    return parsed;
}

ParsedPage extractPage(const SiteProfile& profile, const Text& page, const Text& pageAddress) {
    ParsedPage parsed = std::holds_alternative<MarkersExtraction>(profile.extraction)
                            ? extractMarkers(std::get<MarkersExtraction>(profile.extraction), page)
                            : extractRows(std::get<RowsExtraction>(profile.extraction), page, pageAddress);
    if (!profile.noResultsMarker.empty()) parsed.saysNoResults = findText(page, profile.noResultsMarker) != -1;
    return parsed;
}

}  // namespace quillmoss
