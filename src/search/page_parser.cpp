#include "search/page_parser.h"

#include <mutex>
#include <string_view>

#include "regex/regex_matcher.h"
#include "search/html_text.h"
#include "session/search_state.h"
#include "text/markers.h"

namespace quillmoss {
namespace {

// The literals are written by their GBK bytes.
// "[云端下载]" and "</pre>"
const Text kDetailStart(std::string_view("[\xD4\xC6\xB6\xCB\xCF\xC2\xD4\xD8]"));
const Text kDetailEnd("</pre>");

// &amp;q=(.*)">(.*)</a></td></tr></table>
const Text kNamePattern(std::string_view("&amp;q=(.*)\">(.*)</a></td></tr></table>"));
const Text kNameStart(">");
const Text kNameEnd("</a>");

// f\)" href="(.*)" title="magnet链接下载">
const Text kLinkPattern(std::string_view("f\\)\" href=\"(.*)\" title=\"magnet\xC1\xB4\xBD\xD3\xCF\xC2\xD4\xD8\">"));
const Text kLinkStart("=\"");
const Text kLinkEnd("\" t");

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
TextArray matchesBetween(const Text& page, const Text& pattern, const Text& front, const Text& back,
                         Clean clean, bool* stopped = nullptr) {
    TextArray found;
    RegexMatcher matcher;  // one per step, as each step stands alone
    matcher.execute(pattern, page, pageMatchOptions());
    const int32_t count = matcher.matchCount();
    found.reserve(count);
    for (int32_t i = 1; i <= count; ++i) found.append(clean(textBetween(matcher.matchText(i), front, back)));
    if (stopped != nullptr) *stopped = matcher.stoppedEarly();
    return found;
}

// Kept as cut: whether a row has a name is decided on this text, and the
// list shows its display form (see fillResultList).
TextArray namesOf(const Text& page, bool* stopped) {
    return matchesBetween(page, kNamePattern, kNameStart, kNameEnd, [](const Text& name) { return name; }, stopped);
}

TextArray linksOf(const Text& page, bool* stopped) {
    return matchesBetween(page, kLinkPattern, kLinkStart, kLinkEnd, [](const Text& href) {
        // A browser strips the blanks around an attribute's address as well.
        return trimSpaces(decodeCharacterReferences(href));
    }, stopped);
}

Text pageTextCopy() {
    std::lock_guard lock(searchStateMutex());
    return searchState().pageText;
}

}  // namespace

TextArray detailBlocksOf(const Text& page) {
    TextArray blocks;
    extractAllBetween(page, kDetailStart, kDetailEnd, blocks);
    return blocks;
}

TextArray resultNamesOf(const Text& page) { return namesOf(page, nullptr); }

TextArray resultLinksOf(const Text& page) { return linksOf(page, nullptr); }

ParsedPage parsePage(const Text& page) {
    ParsedPage parsed;
    bool namesStopped = false;
    bool linksStopped = false;
    parsed.detailTexts = detailBlocksOf(page);
    parsed.resultNames = namesOf(page, &namesStopped);
    parsed.resultLinks = linksOf(page, &linksStopped);
    parsed.readInPart = namesStopped || linksStopped;
    return parsed;
}

void parseDetailBlocks() {
    TextArray blocks = detailBlocksOf(pageTextCopy());
    std::lock_guard lock(searchStateMutex());
    searchState().detailTexts = std::move(blocks);
}

void parseResultNames() {
    TextArray names = resultNamesOf(pageTextCopy());
    std::lock_guard lock(searchStateMutex());
    searchState().resultNames = std::move(names);
}

void parseResultLinks() {
    TextArray links = resultLinksOf(pageTextCopy());
    std::lock_guard lock(searchStateMutex());
    searchState().resultLinks = std::move(links);
}

}  // namespace quillmoss
