#include "text/charset.h"

#include "convert_detail.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "search.h"
#include "text/codepage.h"

namespace quillmoss {
namespace {

struct Label {
    std::string_view label;
    Charset charset;
};

// The Encoding Standard's table of labels, every one of them, by encoding.
constexpr Label kLabels[] = {
    {"unicode-1-1-utf-8", Charset::utf8}, {"unicode11utf8", Charset::utf8}, {"unicode20utf8", Charset::utf8},
    {"utf-8", Charset::utf8}, {"utf8", Charset::utf8}, {"x-unicode20utf8", Charset::utf8},

    {"866", Charset::ibm866}, {"cp866", Charset::ibm866}, {"csibm866", Charset::ibm866}, {"ibm866", Charset::ibm866},

    {"csisolatin2", Charset::iso8859_2}, {"iso-8859-2", Charset::iso8859_2}, {"iso-ir-101", Charset::iso8859_2},
    {"iso8859-2", Charset::iso8859_2}, {"iso88592", Charset::iso8859_2}, {"iso_8859-2", Charset::iso8859_2},
    {"iso_8859-2:1987", Charset::iso8859_2}, {"l2", Charset::iso8859_2}, {"latin2", Charset::iso8859_2},

    {"csisolatin3", Charset::iso8859_3}, {"iso-8859-3", Charset::iso8859_3}, {"iso-ir-109", Charset::iso8859_3},
    {"iso8859-3", Charset::iso8859_3}, {"iso88593", Charset::iso8859_3}, {"iso_8859-3", Charset::iso8859_3},
    {"iso_8859-3:1988", Charset::iso8859_3}, {"l3", Charset::iso8859_3}, {"latin3", Charset::iso8859_3},

    {"csisolatin4", Charset::iso8859_4}, {"iso-8859-4", Charset::iso8859_4}, {"iso-ir-110", Charset::iso8859_4},
    {"iso8859-4", Charset::iso8859_4}, {"iso88594", Charset::iso8859_4}, {"iso_8859-4", Charset::iso8859_4},
    {"iso_8859-4:1988", Charset::iso8859_4}, {"l4", Charset::iso8859_4}, {"latin4", Charset::iso8859_4},

    {"csisolatincyrillic", Charset::iso8859_5}, {"cyrillic", Charset::iso8859_5}, {"iso-8859-5", Charset::iso8859_5},
    {"iso-ir-144", Charset::iso8859_5}, {"iso8859-5", Charset::iso8859_5}, {"iso88595", Charset::iso8859_5},
    {"iso_8859-5", Charset::iso8859_5}, {"iso_8859-5:1988", Charset::iso8859_5},

    {"arabic", Charset::iso8859_6}, {"asmo-708", Charset::iso8859_6}, {"csiso88596e", Charset::iso8859_6},
    {"csiso88596i", Charset::iso8859_6}, {"csisolatinarabic", Charset::iso8859_6}, {"ecma-114", Charset::iso8859_6},
    {"iso-8859-6", Charset::iso8859_6}, {"iso-8859-6-e", Charset::iso8859_6}, {"iso-8859-6-i", Charset::iso8859_6},
    {"iso-ir-127", Charset::iso8859_6}, {"iso8859-6", Charset::iso8859_6}, {"iso88596", Charset::iso8859_6},
    {"iso_8859-6", Charset::iso8859_6}, {"iso_8859-6:1987", Charset::iso8859_6},

    {"csisolatingreek", Charset::iso8859_7}, {"ecma-118", Charset::iso8859_7}, {"elot_928", Charset::iso8859_7},
    {"greek", Charset::iso8859_7}, {"greek8", Charset::iso8859_7}, {"iso-8859-7", Charset::iso8859_7},
    {"iso-ir-126", Charset::iso8859_7}, {"iso8859-7", Charset::iso8859_7}, {"iso88597", Charset::iso8859_7},
    {"iso_8859-7", Charset::iso8859_7}, {"iso_8859-7:1987", Charset::iso8859_7}, {"sun_eu_greek", Charset::iso8859_7},

    {"csiso88598e", Charset::iso8859_8}, {"csisolatinhebrew", Charset::iso8859_8}, {"hebrew", Charset::iso8859_8},
    {"iso-8859-8", Charset::iso8859_8}, {"iso-8859-8-e", Charset::iso8859_8}, {"iso-ir-138", Charset::iso8859_8},
    {"iso8859-8", Charset::iso8859_8}, {"iso88598", Charset::iso8859_8}, {"iso_8859-8", Charset::iso8859_8},
    {"iso_8859-8:1988", Charset::iso8859_8}, {"visual", Charset::iso8859_8},

    {"csiso88598i", Charset::iso8859_8i}, {"iso-8859-8-i", Charset::iso8859_8i}, {"logical", Charset::iso8859_8i},

    {"csisolatin6", Charset::iso8859_10}, {"iso-8859-10", Charset::iso8859_10}, {"iso-ir-157", Charset::iso8859_10},
    {"iso8859-10", Charset::iso8859_10}, {"iso885910", Charset::iso8859_10}, {"l6", Charset::iso8859_10},
    {"latin6", Charset::iso8859_10},

    {"iso-8859-13", Charset::iso8859_13}, {"iso8859-13", Charset::iso8859_13}, {"iso885913", Charset::iso8859_13},

    {"iso-8859-14", Charset::iso8859_14}, {"iso8859-14", Charset::iso8859_14}, {"iso885914", Charset::iso8859_14},

    {"csisolatin9", Charset::iso8859_15}, {"iso-8859-15", Charset::iso8859_15}, {"iso8859-15", Charset::iso8859_15},
    {"iso885915", Charset::iso8859_15}, {"iso_8859-15", Charset::iso8859_15}, {"l9", Charset::iso8859_15},

    {"iso-8859-16", Charset::iso8859_16},

    {"cskoi8r", Charset::koi8r}, {"koi", Charset::koi8r}, {"koi8", Charset::koi8r}, {"koi8-r", Charset::koi8r},
    {"koi8_r", Charset::koi8r},

    {"koi8-ru", Charset::koi8u}, {"koi8-u", Charset::koi8u},

    {"csmacintosh", Charset::macintosh}, {"mac", Charset::macintosh}, {"macintosh", Charset::macintosh},
    {"x-mac-roman", Charset::macintosh},

    {"dos-874", Charset::windows874}, {"iso-8859-11", Charset::windows874}, {"iso8859-11", Charset::windows874},
    {"iso885911", Charset::windows874}, {"tis-620", Charset::windows874}, {"windows-874", Charset::windows874},

    {"cp1250", Charset::windows1250}, {"windows-1250", Charset::windows1250}, {"x-cp1250", Charset::windows1250},
    {"cp1251", Charset::windows1251}, {"windows-1251", Charset::windows1251}, {"x-cp1251", Charset::windows1251},

    {"ansi_x3.4-1968", Charset::windows1252}, {"ascii", Charset::windows1252}, {"cp1252", Charset::windows1252},
    {"cp819", Charset::windows1252}, {"csisolatin1", Charset::windows1252}, {"ibm819", Charset::windows1252},
    {"iso-8859-1", Charset::windows1252}, {"iso-ir-100", Charset::windows1252}, {"iso8859-1", Charset::windows1252},
    {"iso88591", Charset::windows1252}, {"iso_8859-1", Charset::windows1252}, {"iso_8859-1:1987", Charset::windows1252},
    {"l1", Charset::windows1252}, {"latin1", Charset::windows1252}, {"us-ascii", Charset::windows1252},
    {"windows-1252", Charset::windows1252}, {"x-cp1252", Charset::windows1252},

    {"cp1253", Charset::windows1253}, {"windows-1253", Charset::windows1253}, {"x-cp1253", Charset::windows1253},

    {"cp1254", Charset::windows1254}, {"csisolatin5", Charset::windows1254}, {"iso-8859-9", Charset::windows1254},
    {"iso-ir-148", Charset::windows1254}, {"iso8859-9", Charset::windows1254}, {"iso88599", Charset::windows1254},
    {"iso_8859-9", Charset::windows1254}, {"iso_8859-9:1989", Charset::windows1254}, {"l5", Charset::windows1254},
    {"latin5", Charset::windows1254}, {"windows-1254", Charset::windows1254}, {"x-cp1254", Charset::windows1254},

    {"cp1255", Charset::windows1255}, {"windows-1255", Charset::windows1255}, {"x-cp1255", Charset::windows1255},
    {"cp1256", Charset::windows1256}, {"windows-1256", Charset::windows1256}, {"x-cp1256", Charset::windows1256},
    {"cp1257", Charset::windows1257}, {"windows-1257", Charset::windows1257}, {"x-cp1257", Charset::windows1257},
    {"cp1258", Charset::windows1258}, {"windows-1258", Charset::windows1258}, {"x-cp1258", Charset::windows1258},

    {"x-mac-cyrillic", Charset::xMacCyrillic}, {"x-mac-ukrainian", Charset::xMacCyrillic},

    {"chinese", Charset::gbk}, {"csgb2312", Charset::gbk}, {"csiso58gb231280", Charset::gbk}, {"gb2312", Charset::gbk},
    {"gb_2312", Charset::gbk}, {"gb_2312-80", Charset::gbk}, {"gbk", Charset::gbk}, {"iso-ir-58", Charset::gbk},
    {"x-gbk", Charset::gbk},

    {"gb18030", Charset::gb18030},

    {"big5", Charset::big5}, {"big5-hkscs", Charset::big5}, {"cn-big5", Charset::big5}, {"csbig5", Charset::big5},
    {"x-x-big5", Charset::big5},

    {"cseucpkdfmtjapanese", Charset::eucJp}, {"euc-jp", Charset::eucJp}, {"x-euc-jp", Charset::eucJp},

    {"csiso2022jp", Charset::iso2022Jp}, {"iso-2022-jp", Charset::iso2022Jp},

    {"csshiftjis", Charset::shiftJis}, {"ms932", Charset::shiftJis}, {"ms_kanji", Charset::shiftJis},
    {"shift-jis", Charset::shiftJis}, {"shift_jis", Charset::shiftJis}, {"sjis", Charset::shiftJis},
    {"windows-31j", Charset::shiftJis}, {"x-sjis", Charset::shiftJis},

    {"cseuckr", Charset::eucKr}, {"csksc56011987", Charset::eucKr}, {"euc-kr", Charset::eucKr},
    {"iso-ir-149", Charset::eucKr}, {"korean", Charset::eucKr}, {"ks_c_5601-1987", Charset::eucKr},
    {"ks_c_5601-1989", Charset::eucKr}, {"ksc5601", Charset::eucKr}, {"ksc_5601", Charset::eucKr},
    {"windows-949", Charset::eucKr},

    {"csiso2022kr", Charset::replacement}, {"hz-gb-2312", Charset::replacement}, {"iso-2022-cn", Charset::replacement},
    {"iso-2022-cn-ext", Charset::replacement}, {"iso-2022-kr", Charset::replacement},
    {"replacement", Charset::replacement},

    {"unicodefffe", Charset::utf16be}, {"utf-16be", Charset::utf16be},

    {"csunicode", Charset::utf16le}, {"iso-10646-ucs-2", Charset::utf16le}, {"ucs-2", Charset::utf16le},
    {"unicode", Charset::utf16le}, {"unicodefeff", Charset::utf16le}, {"utf-16", Charset::utf16le},
    {"utf-16le", Charset::utf16le},

    {"x-user-defined", Charset::xUserDefined},
};

constexpr size_t kCharsets = static_cast<size_t>(Charset::xUserDefined) + 1;

struct CharsetInfo {
    std::string_view name;  // the Encoding Standard's
    const char* converter;  // ICU's, or null where none is used
};

// ICU converters chosen for the Encoding Standard's decoders, compared byte by
// byte with its indexes where ICU offers more than one table:
// - windows-125x, windows-874, IBM866, KOI8-R, macintosh, x-mac-cyrillic: the
//   Windows and Mac tables under their own names (windows-1252 holds the five
//   C1 bytes as the standard does).
// - ISO-8859-x: ICU's tables map 0x80-0x9F to the C1 controls as the standard
//   does. ISO-8859-8-I is ISO-8859-8's table; only the layout differs.
// - KOI8-U: ICU has no KOI8-RU, which is what the standard's table is; KOI8-U
//   differs from it only at 0xAE and 0xBE (box drawing instead of ў and Ў).
// - Shift_JIS: ibm-943_P15A-2003 is Windows-31J, as the standard's table is
//   (0x5C is '\', 0x8160 is U+FF5E, the NEC and IBM rows included), not the
//   JIS X 0208 mapping of ibm-943_P130-1999.
// - EUC-JP: euc-jp-2007 reads JIS X 0208 with the same Windows mappings and
//   JIS X 0212 after 0x8F; ibm-954 uses the JIS ones.
// - Big5: the standard's table is Big5 with HKSCS-2008, which is
//   ibm-1375_P100-2008; ICU's "Big5" is Microsoft's 950 and lacks HKSCS.
// - EUC-KR: the standard's table is Windows 949 (Unified Hangul Code); ICU's
//   "EUC-KR" is the narrower KS X 1001 form.
// - ISO-2022-JP: version 0 reads ASCII, JIS-Roman, JIS X 0208 and half-width
//   katakana, and no JIS X 0212, as the standard's decoder does.
// - UTF-16LE/BE: without a byte order mark of their own, which is taken off
//   before decoding.
// ISO-8859-16 is not in every build of ICU's data; without it a page in it is
// read by the next step of the page's rule.
constexpr std::array<CharsetInfo, kCharsets> kInfo = {{
    {"UTF-8", nullptr},
    {"IBM866", "ibm-866_P100-1995"},
    {"ISO-8859-2", "ibm-912_P100-1995"},
    {"ISO-8859-3", "ibm-913_P100-2000"},
    {"ISO-8859-4", "ibm-914_P100-1995"},
    {"ISO-8859-5", "ibm-915_P100-1995"},
    {"ISO-8859-6", "ibm-1089_P100-1995"},
    {"ISO-8859-7", "ibm-9005_X110-2007"},
    {"ISO-8859-8", "ibm-5012_P100-1999"},
    {"ISO-8859-8-I", "ibm-5012_P100-1999"},
    {"ISO-8859-10", "iso-8859_10-1998"},
    {"ISO-8859-13", "ibm-921_P100-1995"},
    {"ISO-8859-14", "iso-8859_14-1998"},
    {"ISO-8859-15", "ibm-923_P100-1998"},
    {"ISO-8859-16", "iso-8859_16-2001"},
    {"KOI8-R", "ibm-878_P100-1996"},
    {"KOI8-U", "ibm-1168_P100-2002"},
    {"macintosh", "macos-0_2-10.2"},
    {"windows-874", "windows-874-2000"},
    {"windows-1250", "ibm-5346_P100-1998"},
    {"windows-1251", "ibm-5347_P100-1998"},
    {"windows-1252", "ibm-5348_P100-1997"},
    {"windows-1253", "ibm-5349_P100-1998"},
    {"windows-1254", "ibm-5350_P100-1998"},
    {"windows-1255", "ibm-9447_P100-2002"},
    {"windows-1256", "ibm-9448_X100-2005"},
    {"windows-1257", "ibm-9449_P100-2002"},
    {"windows-1258", "ibm-5354_P100-1998"},
    {"x-mac-cyrillic", "macos-7_3-10.2"},
    {"GBK", nullptr},
    {"gb18030", nullptr},
    {"Big5", "ibm-1375_P100-2008"},
    {"EUC-JP", "euc-jp-2007"},
    {"ISO-2022-JP", "ISO_2022,locale=ja,version=0"},
    {"Shift_JIS", "ibm-943_P15A-2003"},
    {"EUC-KR", "windows-949-2000"},
    {"replacement", nullptr},
    {"UTF-16BE", "UTF-16BE"},
    {"UTF-16LE", "UTF-16LE"},
    {"x-user-defined", nullptr},
}};

const CharsetInfo& infoOf(Charset charset) { return kInfo[static_cast<size_t>(charset)]; }

constexpr char16_t kReplacement = u'\uFFFD';

bool isAsciiWhitespace(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

// ---- ICU converters -----------------------------------------------------------

// Every error becomes one U+FFFD, as the standard's decoders do; ICU's own
// substitute for a single-byte table is U+001A, which a page would show as
// nothing at all.
void substituteReplacement(const void*, UConverterToUnicodeArgs* args, const char*, int32_t,
                           UConverterCallbackReason reason, UErrorCode* err) {
    if (reason > UCNV_IRREGULAR) return;  // reset, close, clone: nothing to substitute
    *err = U_ZERO_ERROR;
    ucnv_cbToUWriteUChars(args, reinterpret_cast<const UChar*>(&kReplacement), 1, 0, err);
}

struct ConverterCloser {
    void operator()(UConverter* c) const { ucnv_close(c); }
};
using ConverterPtr = std::unique_ptr<UConverter, ConverterCloser>;

UConverter* openConverter(const char* name) {
    UErrorCode err = U_ZERO_ERROR;
    ConverterPtr cnv(ucnv_open(name, &err));
    if (U_FAILURE(err) || !cnv) return nullptr;
    ucnv_setToUCallBack(cnv.get(), substituteReplacement, nullptr, nullptr, nullptr, &err);
    if (U_FAILURE(err)) return nullptr;
    return cnv.release();
}

// A UConverter keeps state and must not be shared between threads, so each
// thread opens its own, once per charset (and remembers one that is missing):
// a per-thread cache of objects that hold no result of their own.
UConverter* converterFor(Charset charset) {
    struct Slot {
        bool tried = false;
        ConverterPtr converter;
    };
    thread_local std::array<Slot, kCharsets> slots;
    Slot& slot = slots[static_cast<size_t>(charset)];
    if (!slot.tried) {
        slot.tried = true;
        if (const char* name = infoOf(charset).converter) slot.converter.reset(openConverter(name));
    }
    return slot.converter.get();
}


// The standard's x-user-defined: ASCII as it is, every other byte into the
// private-use block at U+F780. No ICU converter reads it.
std::u16string decodeUserDefined(std::string_view bytes) {
    std::u16string out(bytes.size(), u'\0');
    for (size_t i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        out[i] = static_cast<char16_t>(b < 0x80 ? b : 0xF780 + (b - 0x80));
    }
    return out;
}

// ---- the <meta> prescan ---------------------------------------------------------

bool isPrescanSpace(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }
bool isAsciiAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

struct Attribute {
    std::string name;
    std::string value;
};

// The bytes the prescan reads, and where it is. Running out of bytes
// anywhere inside a tag ends the whole prescan without an answer, so a
// declaration the window cuts off counts for nothing.
class Prescan {
public:
    explicit Prescan(std::string_view bytes) : s_(bytes.substr(0, std::min(bytes.size(), kPrescanBytes))) {}

    std::optional<Charset> run();

private:
    bool more() const { return pos_ < s_.size(); }
    bool startsWith(std::string_view prefix, bool foldCase) const;
    std::optional<Attribute> ranOut() {
        exhausted_ = true;
        return std::nullopt;
    }
    void skipSpaces() {
        while (more() && isPrescanSpace(s_[pos_])) ++pos_;
    }
    std::optional<Attribute> attribute();
    std::optional<Charset> meta();

    std::string_view s_;
    size_t pos_ = 0;
    bool exhausted_ = false;
};

bool Prescan::startsWith(std::string_view prefix, bool foldCase) const {
    if (s_.size() - pos_ < prefix.size()) return false;
    for (size_t k = 0; k < prefix.size(); ++k) {
        const char c = s_[pos_ + k];
        if ((foldCase ? lowerAscii(c) : c) != prefix[k]) return false;
    }
    return true;
}

// The standard's "get an attribute": nothing at the tag's end (or when the
// bytes run out, which sets exhausted_).
std::optional<Attribute> Prescan::attribute() {
    while (more() && (isPrescanSpace(s_[pos_]) || s_[pos_] == '/')) ++pos_;
    if (!more()) return ranOut();
    if (s_[pos_] == '>') return std::nullopt;
    Attribute a;
    for (;; ++pos_) {
        if (!more()) return ranOut();
        const char c = s_[pos_];
        if (c == '=' && !a.name.empty()) break;
        if (isPrescanSpace(c)) {
            skipSpaces();
            if (!more()) return ranOut();
            if (s_[pos_] != '=') return a;
            break;
        }
        if (c == '/' || c == '>') return a;
        a.name += lowerAscii(c);
    }
    ++pos_;  // the '='
    skipSpaces();
    if (!more()) return ranOut();
    const char first = s_[pos_];
    if (first == '"' || first == '\'') {
        for (++pos_; more(); ++pos_) {
            if (s_[pos_] == first) {
                ++pos_;
                return a;
            }
            a.value += lowerAscii(s_[pos_]);
        }
        return ranOut();
    }
    if (first == '>') return a;
    for (; more(); ++pos_) {
        const char c = s_[pos_];
        if (isPrescanSpace(c) || c == '>') return a;
        a.value += lowerAscii(c);
    }
    return ranOut();
}

// The standard's "extracting a character encoding from a meta element", on
// the content attribute's value (lower case already): nothing when it names
// no charset or one the table does not know.
std::optional<Charset> charsetOfContent(std::string_view s) {
    size_t pos = 0;
    for (;;) {
        const size_t found = s.find("charset", pos);
        if (found == std::string_view::npos) return std::nullopt;
        pos = found + 7;
        while (pos < s.size() && isAsciiWhitespace(s[pos])) ++pos;
        if (pos < s.size() && s[pos] == '=') break;
    }
    ++pos;
    while (pos < s.size() && isAsciiWhitespace(s[pos])) ++pos;
    if (pos >= s.size()) return std::nullopt;
    const char c = s[pos];
    if (c == '"' || c == '\'') {
        const size_t close = s.find(c, pos + 1);
        if (close == std::string_view::npos) return std::nullopt;
        return charsetForLabel(s.substr(pos + 1, close - pos - 1));
    }
    size_t end = pos;
    while (end < s.size() && !isAsciiWhitespace(s[end]) && s[end] != ';') ++end;
    return charsetForLabel(s.substr(pos, end - pos));
}

// A <meta ...> tag, from just after its name and the blank or '/' after it.
std::optional<Charset> Prescan::meta() {
    enum class Pragma { unknown, needed, notNeeded };
    std::vector<std::string> seen;
    bool gotPragma = false;
    Pragma needPragma = Pragma::unknown;
    // A content attribute's charset counts only while no charset was read, and
    // a charset attribute with an unknown label counts as read.
    bool charsetRead = false;
    std::optional<Charset> charset;
    while (std::optional<Attribute> a = attribute()) {
        if (std::find(seen.begin(), seen.end(), a->name) != seen.end()) continue;
        seen.push_back(a->name);
        if (a->name == "http-equiv") {
            if (a->value == "content-type") gotPragma = true;
        } else if (a->name == "content") {
            if (std::optional<Charset> named = charsetOfContent(a->value); named && !charsetRead) {
                charsetRead = true;
                charset = named;
                needPragma = Pragma::needed;
            }
        } else if (a->name == "charset") {
            charsetRead = true;
            charset = charsetForLabel(a->value);
            needPragma = Pragma::notNeeded;
        }
    }
    if (exhausted_ || needPragma == Pragma::unknown || !charset) return std::nullopt;
    if (needPragma == Pragma::needed && !gotPragma) return std::nullopt;
    if (*charset == Charset::utf16be || *charset == Charset::utf16le) return Charset::utf8;
    if (*charset == Charset::xUserDefined) return Charset::windows1252;
    return charset;
}

std::optional<Charset> Prescan::run() {
    const auto letterAt = [&](size_t k) { return k < s_.size() && isAsciiAlpha(s_[k]); };
    for (; pos_ < s_.size() && !exhausted_; ++pos_) {
        if (startsWith("<!--", false)) {
            // The "-->" may share the dashes of "<!--": "<!-->" is a whole comment.
            const size_t end = s_.find("-->", pos_ + 2);
            if (end == std::string_view::npos) return std::nullopt;
            pos_ = end + 2;
        } else if (startsWith("<meta", true) && pos_ + 5 < s_.size() &&
                   (isPrescanSpace(s_[pos_ + 5]) || s_[pos_ + 5] == '/')) {
            pos_ += 6;
            if (std::optional<Charset> found = meta()) return found;
        } else if (s_[pos_] == '<' && (letterAt(pos_ + 1) || (s_.substr(pos_ + 1, 1) == "/" && letterAt(pos_ + 2)))) {
            // Another tag: its attributes are read and dropped, so that a
            // "<meta" inside one of their values is not taken for a tag.
            while (more() && !isPrescanSpace(s_[pos_]) && s_[pos_] != '>') ++pos_;
            while (attribute()) {
            }
        } else if (startsWith("<!", false) || startsWith("</", false) || startsWith("<?", false)) {
            const size_t end = s_.find('>', pos_ + 1);
            if (end == std::string_view::npos) return std::nullopt;
            pos_ = end;
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<Charset> charsetForLabel(std::string_view label) {
    while (!label.empty() && isAsciiWhitespace(label.front())) label.remove_prefix(1);
    while (!label.empty() && isAsciiWhitespace(label.back())) label.remove_suffix(1);
    constexpr size_t kLongestLabel = 19;  // "cseucpkdfmtjapanese"
    if (label.empty() || label.size() > kLongestLabel) return std::nullopt;
    char folded[kLongestLabel];
    for (size_t i = 0; i < label.size(); ++i) folded[i] = lowerAscii(label[i]);
    const std::string_view key(folded, label.size());
    for (const Label& entry : kLabels)
        if (entry.label == key) return entry.charset;
    return std::nullopt;
}

std::string_view charsetName(Charset charset) { return infoOf(charset).name; }

bool canDecode(Charset charset) {
    switch (charset) {
    case Charset::replacement: return false;
    case Charset::utf8:
    case Charset::gbk:
    case Charset::gb18030:
    case Charset::xUserDefined: return true;
    default: return converterFor(charset) != nullptr;
    }
}

bool readsAlike(Charset a, Charset b) {
    const auto group = [](Charset c) {
        if (c == Charset::gb18030) return Charset::gbk;
        if (c == Charset::iso8859_8i) return Charset::iso8859_8;
        return c;
    };
    return group(a) == group(b);
}

std::optional<ByteOrderMark> byteOrderMark(std::string_view bytes) {
    if (bytes.starts_with("\xEF\xBB\xBF")) return ByteOrderMark{Charset::utf8, 3};
    if (bytes.starts_with("\xFE\xFF")) return ByteOrderMark{Charset::utf16be, 2};
    if (bytes.starts_with("\xFF\xFE")) return ByteOrderMark{Charset::utf16le, 2};
    return std::nullopt;
}

std::optional<Charset> prescanMetaCharset(std::string_view bytes) { return Prescan(bytes).run(); }

bool isValidUtf8(std::string_view bytes) {
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    const auto continuation = [](unsigned char b) { return (b & 0xC0) == 0x80; };
    size_t i = 0;
    while (i < n) {
        // Pages are mostly ASCII markup: that is skipped a word at a time.
#ifdef __SSE2__
        while (i + 16 <= n &&
               _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i))) == 0)
            i += 16;
#endif
        while (i + 8 <= n && (detail::loadWord(bytes.data() + i) & detail::kHighBits) == 0) i += 8;
        // Then one character at a time until the next ASCII byte.
        while (i < n) {
            const unsigned char c = s[i];
            if (c < 0x80) {
                ++i;
                break;
            }
            if (c < 0xC2 || c > 0xF4) return false;  // a stray continuation, an overlong pair or no lead at all
            if (c < 0xE0) {
                if (i + 1 >= n || !continuation(s[i + 1])) return false;
                i += 2;
            } else if (c < 0xF0) {
                if (i + 2 >= n || !continuation(s[i + 1]) || !continuation(s[i + 2])) return false;
                // The code point's top ten bits: below 0x20 it is overlong,
                // 0x360-0x37F are the surrogates.
                const unsigned top = (c & 0x0Fu) << 6 | (s[i + 1] & 0x3Fu);
                if (top < 0x20 || (top >= 0x360 && top < 0x380)) return false;
                i += 3;
            } else {
                if (i + 3 >= n || !continuation(s[i + 1]) || !continuation(s[i + 2]) || !continuation(s[i + 3]))
                    return false;
                // The top nine bits: from 0x10 (U+10000) to 0x10F (U+10FFFF).
                const unsigned top = (c & 0x07u) << 6 | (s[i + 1] & 0x3Fu);
                if (top < 0x10 || top > 0x10F) return false;
                i += 4;
            }
        }
    }
    return true;
}

namespace {

// A NUL in a page is read as U+FFFD, as browsers read it, so that the rest of
// the page is not lost where a Text would end. In the text model 0x00 is
// never part of another character, so the bytes can be replaced as they are.
Text modelWithoutNul(std::string bytes) {
    if (bytes.find('\0') == std::string::npos) return Text(std::move(bytes));
    static constexpr std::string_view kReplacementInModel = "\x84\x31\xA4\x37";
    std::string out;
    out.reserve(bytes.size() + 16);
    for (const char c : bytes) {
        if (c == '\0') out += kReplacementInModel;
        else out += c;
    }
    return Text(std::move(out));
}

Text unitsWithoutNul(std::u16string units) {
    std::replace(units.begin(), units.end(), u'\0', kReplacement);
    return utf16ToGbk(units);
}

}  // namespace

Text decodeToText(std::string bytes, Charset charset) {
    switch (charset) {
    case Charset::gbk:
    case Charset::gb18030: return modelWithoutNul(std::move(bytes));
    case Charset::utf8: {
        ByteBuffer converted = utf8ToAnsi(ByteBuffer(std::move(bytes)));
        return modelWithoutNul(std::move(converted.bytes()));
    }
    case Charset::xUserDefined: return unitsWithoutNul(decodeUserDefined(bytes));
    case Charset::replacement:
        // The standard's replacement decoder: one error for the whole input.
        return bytes.empty() ? Text() : utf16ToGbk(std::u16string_view(&kReplacement, 1));
    default: break;
    }
    UConverter* cnv = converterFor(charset);
    if (!cnv) return modelWithoutNul(std::move(bytes));
    return unitsWithoutNul(detail::decodeWith(cnv, bytes));
}

}  // namespace quillmoss
