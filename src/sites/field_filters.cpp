#include "field_filters.h"

#include <algorithm>
#include <climits>
#include <cstdint>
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
Text firstCapture(const Text& pattern, const Text& value, bool* stoppedEarly, WorkBudget& budget) {
    RegexMatcher matcher;
    ExecuteOptions options;
    options.caseSensitive = true;
    options.multiline = false;
    options.global = false;
    options.budget = &budget;
    if (!matcher.execute(pattern, value, options)) return {};
    if (matcher.stoppedEarly()) *stoppedEarly = true;
    if (matcher.matchCount() == 0) return {};
    return matcher.subMatchCount() > 0 ? matcher.subMatchText(1, 1) : matcher.matchText(1);
}

Text joinWithPage(const Text& reference, const Text& pageAddress) {
    if (reference.empty()) return reference;
    return gbkFromUtf8(joinUrl(ansiToUtf8(reference).bytes(), ansiToUtf8(pageAddress).bytes()));
}

// Every occurrence replaced while the result fits in maxBytes; the rest stay.
Text boundedReplace(const Text& value, const Text& sought, const Text& replacement, size_t maxBytes, bool* cut) {
    if (replacement.view().size() <= sought.view().size()) return replaceText(value, sought, replacement);
    const size_t growth = replacement.view().size() - sought.view().size();
    const size_t room = maxBytes > value.view().size() ? maxBytes - value.view().size() : 0;
    const auto fitting = static_cast<int32_t>(std::min<size_t>(room / growth, INT32_MAX - 1));
    Text replaced = replaceText(value, sought, replacement, std::nullopt, fitting + 1);
    if (replaced.view().size() <= maxBytes) return replaced;
    *cut = true;
    return replaceText(value, sought, replacement, std::nullopt, fitting);
}

Text applyOne(const FieldFilter& filter, const Text& value, const Text& pageAddress, bool* stoppedEarly,
              WorkBudget& budget, size_t maxBytes) {
    switch (filter.kind) {
        case FilterKind::trim: return trimBlanks(value);
        case FilterKind::replace:
            return filter.argument.empty() ? value
                                           : boundedReplace(value, filter.argument, filter.replacement, maxBytes,
                                                            stoppedEarly);
        case FilterKind::regexCapture: return firstCapture(filter.argument, value, stoppedEarly, budget);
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
                       bool* stoppedEarly, WorkBudget& budget, size_t maxBytes) {
    for (const FieldFilter& filter : filters) {
        if (!budget.charge(value.view().size() + 1)) {
            *stoppedEarly = true;
            return Text();
        }
        value = applyOne(filter, value, pageAddress, stoppedEarly, budget, maxBytes);
        if (value.view().size() > maxBytes) {
            // html-decode and url-join may grow a little; nothing grows past the bound.
            value = cutText(value, maxBytes);
            *stoppedEarly = true;
        }
        if (!budget.charge(value.view().size())) {
            *stoppedEarly = true;
            return Text();
        }
    }
    return value;
}

Text cutText(const Text& text, size_t maxBytes) {
    const std::string_view bytes = text.view();
    if (bytes.size() <= maxBytes) return text;
    size_t end = 0;
    for (;;) {
        const auto lead = static_cast<unsigned char>(bytes[end]);
        size_t length = 1;
        if (lead >= 0x81 && lead <= 0xFE && end + 1 < bytes.size()) {
            const auto second = static_cast<unsigned char>(bytes[end + 1]);
            length = second >= 0x30 && second <= 0x39 ? 4 : 2;
        }
        if (end + length > maxBytes) break;
        end += length;
    }
    return Text(bytes.substr(0, end));
}

Text escapeHtml(const Text& text) {
    const std::string_view in = text.view();
    if (in.find_first_of("&<>") == std::string_view::npos) return text;
    std::string out;
    out.reserve(in.size() + 16);
    // Byte by byte: no byte of a GBK or four-byte character but the first is
    // ever '&', '<' or '>', and stepping over pairs would take the byte after
    // the one-byte euro sign (0x80) for a trail byte and leave it unescaped.
    for (const char c : in) {
        if (c == '&') {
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
