#include "character_references.h"

#include <algorithm>
#include <array>
#include <iterator>

namespace quillmoss {
namespace {

struct NamedReference {
    std::string_view name;  // without the '&', with the ';' where the list has one
    char32_t first;
    char32_t second;
};

#include "html_named_references.inc"

static_assert(std::is_sorted(std::begin(kNamedReferences), std::end(kNamedReferences),
                             [](const NamedReference& a, const NamedReference& b) { return a.name < b.name; }),
              "the lookup narrows a sorted table; regenerate html_named_references.inc");

// The numbers 0x80-0x9F as browsers read them; 0 where Windows-1252 has a
// hole, and the number stays.
constexpr std::array<char16_t, 32> kWindows1252High{0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                                    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                                    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                                    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

constexpr char32_t kBeyondUnicode = 0x110000;

bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }
bool isAsciiHexDigit(char c) { return isAsciiDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool isAsciiAlphanumeric(char c) { return isAsciiDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The longest name in the table that `text` starts with. Each character
// narrows the range of names that share the characters so far; in a sorted
// table they sit together, ordered by their next character, with the one that
// ends there first.
const NamedReference* longestNameAtStartOf(std::string_view text) {
    const NamedReference* first = std::begin(kNamedReferences);
    const NamedReference* last = std::end(kNamedReferences);
    const NamedReference* longest = nullptr;
    for (size_t k = 0; k < text.size() && first != last; ++k) {
        const char c = text[k];
        first = std::lower_bound(first, last, c, [k](const NamedReference& reference, char sought) {
            return reference.name.size() <= k || reference.name[k] < sought;
        });
        last = std::upper_bound(
            first, last, c, [k](char sought, const NamedReference& reference) { return sought < reference.name[k]; });
        if (first != last && first->name.size() == k + 1) longest = first;
    }
    return longest;
}

// Most references are a whole name and its ';', the longest name there can
// be where they stand: one search finds those. Only a name of the list that
// goes without ';' can be shorter than the letters and digits that follow.
const NamedReference* nameAtStartOf(std::string_view text) {
    size_t length = 0;
    while (length < text.size() && isAsciiAlphanumeric(text[length])) ++length;
    if (length < text.size() && text[length] == ';') {
        const std::string_view name = text.substr(0, length + 1);
        const NamedReference* found = std::lower_bound(
            std::begin(kNamedReferences), std::end(kNamedReferences), name,
            [](const NamedReference& reference, std::string_view sought) { return reference.name < sought; });
        if (found != std::end(kNamedReferences) && found->name == name) return found;
    }
    return longestNameAtStartOf(text.substr(0, length));
}

char32_t characterForNumber(char32_t number) {
    if (number == 0 || number >= kBeyondUnicode || (number >= 0xD800 && number <= 0xDFFF)) return 0xFFFD;
    if (number < 0x80 || number > 0x9F) return number;
    const char16_t windows1252 = kWindows1252High[number - 0x80];
    return windows1252 != 0 ? windows1252 : number;
}

CharacterReference numericReferenceAt(std::string_view text, size_t ampersand) {
    size_t i = ampersand + 2;  // past "&#"
    const bool hex = i < text.size() && (text[i] == 'x' || text[i] == 'X');
    if (hex) ++i;
    const size_t digitsStart = i;
    char32_t number = 0;
    for (; i < text.size() && (hex ? isAsciiHexDigit(text[i]) : isAsciiDigit(text[i])); ++i) {
        const char c = text[i];
        const char32_t digit =
            isAsciiDigit(c) ? static_cast<char32_t>(c - '0') : static_cast<char32_t>((c | 0x20) - 'a' + 10);
        // Every further digit keeps a number past Unicode there; the cap
        // keeps it from wrapping round to a character.
        if (number < kBeyondUnicode) number = std::min<char32_t>(number * (hex ? 16 : 10) + digit, kBeyondUnicode);
    }
    if (i == digitsStart) return {};  // "&#" or "&#x" without digits is text
    if (i < text.size() && text[i] == ';') ++i;
    CharacterReference reference;
    reference.length = i - ampersand;
    reference.numeric = true;
    reference.number = number;
    reference.characters[0] = characterForNumber(number);
    return reference;
}

}  // namespace

CharacterReference referenceAt(std::string_view text, size_t ampersand, ReferencePlace place) {
    if (ampersand + 1 >= text.size()) return {};
    if (text[ampersand + 1] == '#') return numericReferenceAt(text, ampersand);
    const NamedReference* named = nameAtStartOf(text.substr(ampersand + 1));
    if (named == nullptr) return {};
    const size_t end = ampersand + 1 + named->name.size();
    if (place == ReferencePlace::attributeValue && named->name.back() != ';' && end < text.size() &&
        (text[end] == '=' || isAsciiAlphanumeric(text[end]))) {
        return {};
    }
    CharacterReference reference;
    reference.length = end - ampersand;
    reference.characters[0] = named->first;
    reference.characters[1] = named->second;
    return reference;
}

}  // namespace quillmoss
