// One HTML character reference read the way a browser's tokenizer reads it,
// over bytes in which every reference is ASCII: GBK and UTF-8 alike, as
// neither has a multi-byte character with an ASCII lead byte. Private to the
// sites module; pure; any thread.
#pragma once

#include <cstddef>
#include <string_view>

#include "text/text.h"

namespace quillmoss {

// Where the reference stands. In an attribute value a name without ';' that
// is followed by a letter, a digit or '=' is left as written (`?a=1&region=2`
// keeps its "&reg"), as browsers do for links written before HTML had ';'.
enum class ReferencePlace { text, attributeValue };

struct CharacterReference {
    size_t length = 0;  // bytes from the '&'; 0: no reference starts there, the '&' is itself
    bool numeric = false;
    // A numeric reference's number as written, anything above U+10FFFF as
    // 0x110000; it differs from characters[0] where the number was replaced.
    char32_t number = 0;
    // What the reference stands for; characters[1] is 0 unless a name stands
    // for two code points.
    char32_t characters[2] = {0, 0};
};

// The reference that starts with the '&' at `ampersand`: the longest name of
// the HTML standard's list (a name without ';' only where the list has it
// so), or &#DIGITS / &#xHEX with or without its ';'. A number that is no
// character (0, a surrogate, above U+10FFFF) stands for U+FFFD and 0x80-0x9F
// for the Windows-1252 characters, as browsers read them.
CharacterReference referenceAt(std::string_view text, size_t ampersand, ReferencePlace place);

// `html` (GBK) with every reference replaced by what it stands for; what
// is no reference stays as written. html_text.h has the one for text.
Text decodeCharacterReferences(const Text& html, ReferencePlace place);

}  // namespace quillmoss
