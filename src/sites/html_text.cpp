#include "sites/html_text.h"

#include <string>
#include <string_view>

#include "character_references.h"
#include "text/codepage.h"

namespace quillmoss {
namespace {

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isLeadByte(char c) { return static_cast<unsigned char>(c) >= 0x80; }

void appendUtf16(std::u16string& units, char32_t cp) {
    if (cp < 0x10000) {
        units += static_cast<char16_t>(cp);
    } else {
        cp -= 0x10000;
        units += static_cast<char16_t>(0xD800 + (cp >> 10));
        units += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    }
}

void appendCharacters(std::string& out, const CharacterReference& reference) {
    if (reference.characters[0] < 0x80 && reference.characters[1] < 0x80) {
        out += static_cast<char>(reference.characters[0]);
        if (reference.characters[1] != 0) out += static_cast<char>(reference.characters[1]);
        return;
    }
    std::u16string units;
    appendUtf16(units, reference.characters[0]);
    if (reference.characters[1] != 0) appendUtf16(units, reference.characters[1]);
    out += utf16ToGbk(units).bytes();
}

}  // namespace

Text decodeCharacterReferences(const Text& html, ReferencePlace place) {
    const std::string_view text = html.view();
    // No byte of a multi-byte GBK or GB18030 character is '&', so every one
    // found is the page's own.
    size_t ampersand = text.find('&');
    if (ampersand == std::string_view::npos) return html;
    std::string out;
    out.reserve(text.size());
    size_t copied = 0;
    while (ampersand != std::string_view::npos) {
        const CharacterReference reference = referenceAt(text, ampersand, place);
        if (reference.length == 0) {
            ampersand = text.find('&', ampersand + 1);
            continue;
        }
        out.append(text.substr(copied, ampersand - copied));
        appendCharacters(out, reference);
        copied = ampersand + reference.length;
        ampersand = text.find('&', copied);
    }
    out.append(text.substr(copied));
    return Text(std::move(out));
}

namespace {

// Drops tags and comments; a tag's quoted attribute values may hold '>'.
std::string dropTags(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (isLeadByte(c)) {
            out.append(text.substr(i, 2));
            i += 2;
            continue;
        }
        const bool opensTag = c == '<' && i + 1 < text.size() &&
                              (isAsciiLetter(text[i + 1]) || text[i + 1] == '/' || text[i + 1] == '!' ||
                               text[i + 1] == '?');
        if (!opensTag) {
            out += c;
            ++i;
            continue;
        }
        if (text.substr(i, 4) == "<!--") {
            const size_t end = text.find("-->", i + 4);
            i = end == std::string_view::npos ? text.size() : end + 3;
            continue;
        }
        char quote = 0;
        ++i;
        while (i < text.size()) {
            const char t = text[i];
            if (quote != 0) {
                if (t == quote) quote = 0;
            } else if (t == '"' || t == '\'') {
                quote = t;
            } else if (t == '>') {
                break;
            }
            i += isLeadByte(t) ? 2 : 1;
        }
        ++i;  // past the '>' (or the end: an unclosed tag hides the rest, as in a browser)
    }
    return out;
}

// A list cell is one line: each line break (CR LF counts as one) and each
// tab shows as one blank. Every other blank stays where the page put it.
std::string lineBreaksToBlanks(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        // GBK trail bytes are 0x40 or above, so these bytes are always characters.
        out += (c == '\r' || c == '\n' || c == '\t') ? ' ' : c;
    }
    return out;
}

}  // namespace

Text decodeCharacterReferences(const Text& html) { return decodeCharacterReferences(html, ReferencePlace::text); }

Text htmlToDisplayText(const Text& html) {
    return Text(lineBreaksToBlanks(decodeCharacterReferences(Text(dropTags(html.view()))).view()));
}

}  // namespace quillmoss
