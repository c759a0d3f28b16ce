// The charsets of the Encoding Standard as a browser finds them for a page:
// the label table, the byte order mark, the <meta> prescan of the HTML
// standard, and decoding a page into the text model. Pure; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "text/text.h"

namespace quillmoss {

// Every encoding of the Encoding Standard, and no other.
enum class Charset : uint8_t {
    utf8,
    ibm866,
    iso8859_2,
    iso8859_3,
    iso8859_4,
    iso8859_5,
    iso8859_6,
    iso8859_7,
    iso8859_8,
    iso8859_8i,
    iso8859_10,
    iso8859_13,
    iso8859_14,
    iso8859_15,
    iso8859_16,
    koi8r,
    koi8u,
    macintosh,
    windows874,
    windows1250,
    windows1251,
    windows1252,
    windows1253,
    windows1254,
    windows1255,
    windows1256,
    windows1257,
    windows1258,
    xMacCyrillic,
    gbk,
    gb18030,
    big5,
    eucJp,
    iso2022Jp,
    shiftJis,
    eucKr,
    replacement,
    utf16be,
    utf16le,
    xUserDefined,
};

// The Encoding Standard's "get an encoding": the label trimmed of ASCII
// whitespace and compared without ASCII case. Nothing for a label the table
// does not hold.
std::optional<Charset> charsetForLabel(std::string_view label);

// The Encoding Standard's name: "UTF-8", "windows-1252", "Shift_JIS", ...
std::string_view charsetName(Charset charset);

// Whether a page can be read in it here: not the replacement encoding (which
// reads every page as one error), nor a charset this build's ICU lacks.
bool canDecode(Charset charset);

// Two charsets that read every page the same way here (GBK and gb18030 are
// both the text model; ISO-8859-8 and -8-I differ only in layout direction).
bool readsAlike(Charset a, Charset b);

struct ByteOrderMark {
    Charset charset;
    size_t length;  // bytes of the mark, which are not part of the text
};

// A UTF-8, UTF-16LE or UTF-16BE byte order mark at the start of `bytes`.
std::optional<ByteOrderMark> byteOrderMark(std::string_view bytes);

// How much of a page the <meta> prescan reads.
inline constexpr size_t kPrescanBytes = 1024;

// The HTML standard's "prescan a byte stream to determine its encoding" over
// the first kPrescanBytes of `bytes`: the first <meta charset> or <meta
// http-equiv="Content-Type" content="...charset=..."> that names a known
// label, with comments and the attributes of other tags skipped. A meta that
// the window cuts off is not seen. UTF-16 is read as UTF-8 and
// x-user-defined as windows-1252, as the standard says for a page that could
// be scanned as ASCII.
std::optional<Charset> prescanMetaCharset(std::string_view bytes);

// Whether `bytes` are well-formed UTF-8 from start to end (no overlong forms,
// surrogates or code points past U+10FFFF, nothing cut off at the end).
bool isValidUtf8(std::string_view bytes);

// The page's bytes (without a byte order mark) in the text model. GBK and
// gb18030 are the model already and stay as they are; UTF-8 goes through
// utf8ToAnsi; every other charset through ICU into UTF-16 and utf16ToGbk.
// Malformed input becomes U+FFFD, as in a browser, and so does a NUL, so
// that the rest of the page is read. A charset canDecode refuses leaves the
// bytes as they are (NULs replaced).
Text decodeToText(std::string bytes, Charset charset);

// How the charset of a page is chosen.
struct CharsetRule {
    enum class Kind : uint8_t {
        // The page is UTF-8 when "utf-8" is named in its first 499 bytes or
        // anywhere in the response headers, else GBK: the built-in profile's
        // rule, kept as it always was.
        utf8WhenMarked,
        // A byte order mark, the Content-Type header's charset, the <meta>
        // prescan, then UTF-8 when the whole body is valid UTF-8, else `charset`.
        automatic,
        // `charset`, unless a byte order mark names another.
        fixed,
    };
    Kind kind = Kind::utf8WhenMarked;
    Charset charset = Charset::gbk;  // automatic: the fallback; fixed: the charset

    static constexpr CharsetRule utf8WhenMarked() { return {}; }
    static constexpr CharsetRule automatic(Charset fallback = Charset::gbk) { return {Kind::automatic, fallback}; }
    static constexpr CharsetRule fixed(Charset charset) { return {Kind::fixed, charset}; }
    friend bool operator==(const CharsetRule&, const CharsetRule&) = default;
};

}  // namespace quillmoss
