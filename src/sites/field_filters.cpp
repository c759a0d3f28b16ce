#include "field_filters.h"

#include <string>

#include "regex/regex_matcher.h"
#include "sites/html_text.h"
#include "text/codepage.h"
#include "url_join.h"

namespace quillmoss {
namespace {

bool isAsciiBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Blanks off both ends: the ASCII ones a page's markup leaves around text,
// and the full-width space. GBK trail bytes are never ASCII blanks.
Text trimBlanks(Text value) {
    for (;;) {
        const std::string_view v = value.view();
        size_t begin = 0;
        size_t end = v.size();
        while (begin < end && isAsciiBlank(v[begin])) ++begin;
        while (end > begin && isAsciiBlank(v[end - 1])) --end;
        Text cut = trimSpaces(Text(v.substr(begin, end - begin)));
        if (cut.size() == value.size()) return cut;
        value = std::move(cut);
    }
}

// The first match; its first group when the pattern has groups.
Text firstCapture(const Text& pattern, const Text& value, bool* stoppedEarly) {
    RegexMatcher matcher;
    ExecuteOptions options;
    options.caseSensitive = true;
    options.multiline = false;
    options.global = false;
    if (!matcher.execute(pattern, value, options)) return {};
    if (matcher.stoppedEarly()) *stoppedEarly = true;
    if (matcher.matchCount() == 0) return {};
    return matcher.subMatchCount() > 0 ? matcher.subMatchText(1, 1) : matcher.matchText(1);
}

Text joinWithPage(const Text& reference, const Text& pageAddress) {
    if (reference.empty()) return reference;
    return gbkFromUtf8(joinUrl(ansiToUtf8(reference).bytes(), ansiToUtf8(pageAddress).bytes()));
}

Text applyOne(const FieldFilter& filter, const Text& value, const Text& pageAddress, bool* stoppedEarly) {
    switch (filter.kind) {
        case FilterKind::trim: return trimBlanks(value);
        case FilterKind::replace:
            return filter.argument.empty() ? value : replaceText(value, filter.argument, filter.replacement);
        case FilterKind::regexCapture: return firstCapture(filter.argument, value, stoppedEarly);
        case FilterKind::htmlDecode: return decodeCharacterReferences(value);
        case FilterKind::urlJoin: return joinWithPage(value, pageAddress);
        // An empty value stays empty, so a row without the part is still
        // skipped rather than listed with a link that is only the prefix.
        case FilterKind::prepend: return value.empty() ? value : filter.argument + value;
        case FilterKind::append: return value.empty() ? value : value + filter.argument;
    }
    return value;
}

}  // namespace

Text applyFieldFilters(const std::vector<FieldFilter>& filters, Text value, const Text& pageAddress,
                       bool* stoppedEarly) {
    for (const FieldFilter& filter : filters) value = applyOne(filter, value, pageAddress, stoppedEarly);
    return value;
}

Text escapeHtml(const Text& text) {
    const std::string_view in = text.view();
    if (in.find_first_of("&<>") == std::string_view::npos) return text;
    std::string out;
    out.reserve(in.size() + 16);
    for (size_t i = 0; i < in.size(); ++i) {
        const char c = in[i];
        if (static_cast<unsigned char>(c) >= 0x80 && i + 1 < in.size()) {
            out.append(in.substr(i, 2));  // a trail byte is never taken for one of the three
            ++i;
        } else if (c == '&') {
            out += "&amp;";
        } else if (c == '<') {
            out += "&lt;";
        } else if (c == '>') {
            out += "&gt;";
        } else {
            out += c;
        }
    }
    return Text(std::move(out));
}

}  // namespace quillmoss
