#include "text/codepage.h"

#include "convert_detail.h"

#include <unicode/normalizer2.h>
#include <unicode/ucnv.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "search.h"
#include "text/charset.h"

namespace quillmoss {

namespace {

constexpr UChar32 kReplacement = 0xFFFD;
constexpr size_t kMaxIcuLength = static_cast<size_t>(std::numeric_limits<int32_t>::max());

struct ConverterCloser {
    void operator()(UConverter* c) const { ucnv_close(c); }
};
using ConverterPtr = std::unique_ptr<UConverter, ConverterCloser>;

int32_t normalisedCodePage(int32_t codePage) {
    return codePage == kCodePageAnsi ? kCodePageGbk : codePage;
}

UConverter* openConverter(int32_t codePage) {
    std::vector<std::string> names;
    if (codePage == kCodePageGbk) {
        // Exactly Microsoft's 936: 0x80 is the euro sign.
        names = {"windows-936-2000"};
    } else {
        const std::string number = std::to_string(codePage);
        names = {"windows-" + number, "cp" + number, "ibm-" + number};
    }
    for (const std::string& name : names) {
        UErrorCode err = U_ZERO_ERROR;
        UConverter* cnv = ucnv_open(name.c_str(), &err);
        if (U_FAILURE(err) || !cnv) continue;
        err = U_ZERO_ERROR;
        ucnv_setSubstChars(cnv, "?", 1, &err);
        return cnv;
    }
    return nullptr;
}

// A UConverter keeps conversion state and must not be shared between
// threads, so each thread opens its own, once per code page: a per-thread
// cache of objects that hold no result, only ICU's conversion tables.
UConverter* converterFor(int32_t codePage) {
    thread_local std::vector<std::pair<int32_t, ConverterPtr>> cache;
    const int32_t key = normalisedCodePage(codePage);
    for (auto& [cp, cnv] : cache)
        if (cp == key) return cnv.get();
    cache.emplace_back(key, ConverterPtr(openConverter(key)));
    return cache.back().second.get();
}

// ---- UTF-16 <-> bytes of a code page ----------------------------------------

std::u16string decodeUtf8(std::string_view bytes) {
    if (bytes.empty() || bytes.size() > kMaxIcuLength) return {};
    // UTF-8 never needs more UTF-16 units than it has bytes.
    std::u16string out(bytes.size(), u'\0');
    UErrorCode err = U_ZERO_ERROR;
    int32_t len = 0;
    u_strFromUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &len, bytes.data(),
                         static_cast<int32_t>(bytes.size()), kReplacement, nullptr, &err);
    if (U_FAILURE(err)) return {};
    out.resize(static_cast<size_t>(len));
    return out;
}

std::string encodeUtf8(std::u16string_view units) {
    if (units.empty() || units.size() * 3 > kMaxIcuLength) return {};
    std::string out(units.size() * 3, '\0');
    UErrorCode err = U_ZERO_ERROR;
    int32_t len = 0;
    u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &len, units.data(),
                       static_cast<int32_t>(units.size()), kReplacement, nullptr, &err);
    if (U_FAILURE(err)) return {};
    out.resize(static_cast<size_t>(len));
    return out;
}

std::string encodeWith(UConverter* cnv, std::u16string_view units) {
    if (!cnv || units.empty()) return {};
    const size_t guess = (units.size() + 10) * static_cast<size_t>(ucnv_getMaxCharSize(cnv));
    if (guess > kMaxIcuLength) return {};
    std::string out(guess, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode err = U_ZERO_ERROR;
        const int32_t len = ucnv_fromUChars(cnv, out.data(), static_cast<int32_t>(out.size()),
                                            units.data(), static_cast<int32_t>(units.size()), &err);
        if (err == U_BUFFER_OVERFLOW_ERROR) {
            out.assign(static_cast<size_t>(len), '\0');
            continue;
        }
        if (U_FAILURE(err)) return {};
        out.resize(static_cast<size_t>(len));
        return out;
    }
    return {};
}

// ---- GB18030 four-byte sequences: characters code page 936 lacks ------------

// A four-byte sequence is lead 0x81-0xFE, digit, lead, digit; its linear
// number counts them in that order. Numbers below kBmpFourBytes stand for
// characters of the basic plane, from kSupplementaryFirst on for the planes
// above it, one after another from U+10000.
constexpr uint32_t kBmpFourBytes = 39420;
constexpr uint32_t kSupplementaryFirst = 189000;  // 90 30 81 30
constexpr uint32_t kSupplementaryCount = 0x100000;

bool isDigitByte(unsigned char b) { return b >= 0x30 && b <= 0x39; }
bool isLeadByte(unsigned char b) { return b >= 0x81 && b <= 0xFE; }

uint32_t linearOf(const unsigned char* b) {
    return ((static_cast<uint32_t>(b[0] - 0x81) * 10 + (b[1] - 0x30)) * 126 + (b[2] - 0x81)) * 10 + (b[3] - 0x30);
}

void appendLinear(uint32_t linear, std::string& out) {
    const char b4 = static_cast<char>(0x30 + linear % 10);
    linear /= 10;
    const char b3 = static_cast<char>(0x81 + linear % 126);
    linear /= 126;
    const char b2 = static_cast<char>(0x30 + linear % 10);
    const char b1 = static_cast<char>(0x81 + linear / 10);
    out += b1;
    out += b2;
    out += b3;
    out += b4;
}

// ---- GBK to UTF-16 without ICU where the answer is certain -----------------

constexpr unsigned kLeadFirst = 0x81, kLeadLast = 0xFE;
constexpr unsigned kTrailFirst = 0x40, kTrailLast = 0xFE;
constexpr unsigned kTrails = kTrailLast - kTrailFirst + 1;
constexpr size_t kAsciiRunToSplit = 16;

// For every two-byte character: the one unit ICU decodes it to, else 0 (a
// malformed or unmapped pair, which ICU itself must handle). Built once by
// ICU, each pair on a line of its own so that none can affect another.
// Process-wide because it is an immutable table of the code page.
const std::vector<char16_t>& gbkPairUnits() {
    static const std::vector<char16_t> table = [] {
        std::string all;
        for (unsigned lead = kLeadFirst; lead <= kLeadLast; ++lead) {
            for (unsigned trail = kTrailFirst; trail <= kTrailLast; ++trail) {
                all.push_back(static_cast<char>(lead));
                all.push_back(static_cast<char>(trail));
                all.push_back('\n');
            }
        }
        const std::u16string units = detail::decodeWith(converterFor(kCodePageGbk), all);
        std::vector<char16_t> pairs((kLeadLast - kLeadFirst + 1) * kTrails, 0);
        size_t at = 0;
        for (char16_t& unit : pairs) {
            const size_t lf = units.find(u'\n', at);
            if (lf == std::u16string::npos) break;
            if (lf == at + 1 && units[at] != kReplacement) unit = units[at];
            at = lf + 1;
        }
        return pairs;
    }();
    return table;
}

// Copies the ASCII bytes from s[i] on as units; returns where they end.
size_t widenAscii(const unsigned char* s, size_t i, size_t n, char16_t* out, size_t& o) {
#ifdef __SSE2__
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= n; i += 16, o += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        if (_mm_movemask_epi8(bytes) != 0) break;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + o), _mm_unpacklo_epi8(bytes, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + o + 8), _mm_unpackhi_epi8(bytes, zero));
    }
#endif
    for (; i < n && s[i] < 0x80; ++i) out[o++] = s[i];
    return i;
}

// The units of the four-byte sequence at s[0..3], appended; false when the
// bytes are not one of the text model's sequences.
bool appendFourByteUnits(const unsigned char* s, char16_t* out, size_t& o);

// The text model read as ICU's windows-936-2000 reads code page 936, with
// GB18030 four-byte sequences for the characters 936 lacks. ASCII, the
// pairs and the four-byte sequences are looked up; only what is left
// (malformed or unmapped bytes, the one-byte euro sign) goes through ICU,
// one character's bytes at a time, so it turns out as ICU makes it: U+FFFD
// for a malformed byte or pair, which a later conversion back keeps as the
// four-byte sequence of U+FFFD.
std::u16string decodeGbk(std::string_view bytes) {
    UConverter* cnv = converterFor(kCodePageGbk);
    if (!cnv || bytes.empty() || bytes.size() > kMaxIcuLength) return {};
    const char16_t* pairs = gbkPairUnits().data();
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    std::u16string out;
    out.resize(n);  // one unit per byte at most: a four-byte sequence gives two at most
    char16_t* units = out.data();
    size_t i = 0, o = 0;
    while (i < n) {
        i = widenAscii(s, i, n, units, o);
        if (i >= n) break;
        const unsigned char lead = s[i];
        if (lead >= kLeadFirst && lead <= kLeadLast && i + 1 < n) {
            const unsigned char trail = s[i + 1];
            if (trail >= kTrailFirst && trail <= kTrailLast) {
                if (const char16_t unit = pairs[(lead - kLeadFirst) * kTrails + (trail - kTrailFirst)]; unit != 0) {
                    units[o++] = unit;
                    i += 2;
                    continue;
                }
            } else if (i + 3 < n && isDigitByte(trail) && isLeadByte(s[i + 2]) && isDigitByte(s[i + 3])) {
                if (!appendFourByteUnits(s + i, units, o)) units[o++] = kReplacement;
                i += 4;
                continue;
            }
        }
        const size_t length =
            lead >= kLeadFirst && lead <= kLeadLast && i + 1 < n && s[i + 1] >= kTrailFirst && s[i + 1] <= kTrailLast ? 2 : 1;
        const std::u16string piece = detail::decodeWith(cnv, bytes.substr(i, length));
        std::copy(piece.begin(), piece.end(), units + o);
        o += piece.size();
        i += length;
    }
    out.resize(o);
    return out;
}

const std::vector<uint16_t>& gbkOfUnits();

// The basic-plane characters of the four-byte range, both ways. ICU's
// gb18030 gives most of them. For about eighty characters that GB18030-2005
// moved into the two-byte range (where code page 936 keeps a private-use
// character in their place) the sequence is the one GB18030-2000 gave them,
// which ICU now reads as that private-use character: a sequence of ours
// never means a character that 936 already has.
struct BmpFourBytes {
    std::vector<char16_t> unitOfLinear = std::vector<char16_t>(kBmpFourBytes, 0);
    std::vector<uint16_t> linearOfUnit = std::vector<uint16_t>(0x10000, 0);  // linear + 1; 0 for none
};

// Process-wide because they are immutable tables of the code page.
const BmpFourBytes& bmpFourBytes() {
    static const BmpFourBytes tables = [] {
        BmpFourBytes t;
        UErrorCode err = U_ZERO_ERROR;
        const ConverterPtr gb18030(ucnv_open("gb18030", &err));
        if (U_FAILURE(err) || !gb18030) return t;
        const std::vector<uint16_t>& gbk = gbkOfUnits();
        const auto lacksGbk = [&](char16_t u) { return u >= 0x80 && (u < 0xD800 || u > 0xDFFF) && gbk[u] == 0; };
        const auto decodeOne = [&](const char* bytes, int32_t n) -> char16_t {
            char16_t unit[2] = {0, 0};
            UErrorCode e = U_ZERO_ERROR;
            const int32_t got = ucnv_toUChars(gb18030.get(), unit, 2, bytes, n, &e);
            return U_SUCCESS(e) && got == 1 ? unit[0] : 0;
        };
        std::string seq;
        for (uint32_t linear = 0; linear < kBmpFourBytes; ++linear) {
            seq.clear();
            appendLinear(linear, seq);
            char16_t u = decodeOne(seq.data(), 4);
            if (u != 0 && !lacksGbk(u) && u >= 0x80 && gbk[u] >= 0x100) {
                const char pair[2] = {static_cast<char>(gbk[u] >> 8), static_cast<char>(gbk[u] & 0xFF)};
                u = decodeOne(pair, 2);
            }
            if (u == 0 || !lacksGbk(u) || t.linearOfUnit[u] != 0) continue;
            t.unitOfLinear[linear] = u;
            t.linearOfUnit[u] = static_cast<uint16_t>(linear + 1);
        }
        return t;
    }();
    return tables;
}

bool appendFourByteUnits(const unsigned char* s, char16_t* out, size_t& o) {
    const uint32_t linear = linearOf(s);
    if (linear < kBmpFourBytes) {
        const char16_t unit = bmpFourBytes().unitOfLinear[linear];
        if (unit == 0) return false;
        out[o++] = unit;
        return true;
    }
    if (linear < kSupplementaryFirst || linear >= kSupplementaryFirst + kSupplementaryCount) return false;
    const char32_t cp = 0x10000 + (linear - kSupplementaryFirst);
    out[o++] = static_cast<char16_t>(U16_LEAD(cp));
    out[o++] = static_cast<char16_t>(U16_TRAIL(cp));
    return true;
}

// Appends the four-byte sequence of a code point that code page 936 lacks.
// A surrogate on its own is no character: it is written as U+FFFD.
void appendFourByte(char32_t cp, std::string& out) {
    if (cp >= 0x10000 && cp <= 0x10FFFF) {
        appendLinear(kSupplementaryFirst + (cp - 0x10000), out);
        return;
    }
    uint16_t linear = cp < 0x10000 ? bmpFourBytes().linearOfUnit[cp] : 0;
    if (linear == 0) linear = bmpFourBytes().linearOfUnit[kReplacement];
    if (linear != 0) appendLinear(linear - 1u, out);
}

// ---- UTF-16 to GBK without ICU where the answer is certain -----------------

// For every unit from 0x80 on: its GBK bytes as ICU encodes it alone (one
// byte b as b, two as lead << 8 | trail), else 0 (a surrogate, or a unit
// that has no GBK form). Built once by ICU, each unit on a line of its own.
// Process-wide because it is an immutable table of the code page.
const std::vector<uint16_t>& gbkOfUnits() {
    static const std::vector<uint16_t> table = [] {
        std::u16string all;
        for (uint32_t u = 0x80; u <= 0xFFFF; ++u) {
            all.push_back(static_cast<char16_t>(u >= 0xD800 && u <= 0xDFFF ? u'?' : u));
            all.push_back(u'\n');
        }
        const std::string bytes = encodeWith(converterFor(kCodePageGbk), all);
        std::vector<uint16_t> gbk(0x10000, 0);
        size_t at = 0;
        for (uint32_t u = 0x80; u <= 0xFFFF; ++u) {
            const size_t lf = bytes.find('\n', at);
            if (lf == std::string::npos) break;
            const auto b = [&](size_t k) { return static_cast<uint16_t>(static_cast<unsigned char>(bytes[k])); };
            const bool surrogate = u >= 0xD800 && u <= 0xDFFF;
            if (!surrogate && lf == at + 1 && b(at) >= 0x80) gbk[u] = b(at);
            if (!surrogate && lf == at + 2 && b(at) >= 0x81) gbk[u] = static_cast<uint16_t>(b(at) << 8 | b(at + 1));
            at = lf + 1;
        }
        return gbk;
    }();
    return table;
}

// Appends the text-model form of `units`: the GBK bytes of each unit that
// code page 936 holds, the four-byte sequence of every other character.
void appendGbk(std::u16string_view units, std::string& out) {
    const uint16_t* table = gbkOfUnits().data();
    const size_t n = units.size();
    for (size_t i = 0; i < n; ++i) {
        const char16_t u = units[i];
        const uint16_t gbk = u < 0x80 ? u : table[u];
        if (u < 0x80 || gbk != 0) {
            if (gbk >= 0x100) out.push_back(static_cast<char>(gbk >> 8));
            out.push_back(static_cast<char>(gbk & 0xFF));
            continue;
        }
        char32_t cp = u;
        if (U16_IS_LEAD(u) && i + 1 < n && U16_IS_TRAIL(units[i + 1])) cp = static_cast<char32_t>(U16_GET_SUPPLEMENTARY(u, units[++i]));
        appendFourByte(cp, out);
    }
}

std::string encodeGbk(std::u16string_view units) {
    std::string out;
    out.reserve(units.size() * 2);
    appendGbk(units, out);
    return out;
}

std::u16string decode(int32_t codePage, std::string_view bytes) {
    if (codePage == kCodePageUtf8) return decodeUtf8(bytes);
    if (normalisedCodePage(codePage) == kCodePageGbk) return decodeGbk(bytes);
    return detail::decodeWith(converterFor(codePage), bytes);
}

std::string encode(int32_t codePage, std::u16string_view units) {
    if (codePage == kCodePageUtf8) return encodeUtf8(units);
    if (normalisedCodePage(codePage) == kCodePageGbk) return encodeGbk(units);
    return encodeWith(converterFor(codePage), units);
}

// Joins base characters and combining marks into precomposed characters
// (NFC). Text that is already composed, ASCII above all, is only scanned.
// Taken once through a function-local static: ICU publishes its singleton
// with atomics of its own, which a thread sanitizer cannot see. Process-wide
// because ICU's instance is: it is immutable and owned by ICU.
const icu::Normalizer2* nfcInstance() {
    static const icu::Normalizer2* const nfc = [] {
        UErrorCode err = U_ZERO_ERROR;
        const icu::Normalizer2* instance = icu::Normalizer2::getNFCInstance(err);
        return U_SUCCESS(err) ? instance : nullptr;
    }();
    return nfc;
}

void compose(std::u16string& units) {
    const icu::Normalizer2* nfc = nfcInstance();
    if (!nfc || units.empty()) return;
    UErrorCode err = U_ZERO_ERROR;
    const icu::UnicodeString whole(false, units.data(), static_cast<int32_t>(units.size()));
    const int32_t done = nfc->spanQuickCheckYes(whole, err);
    if (U_FAILURE(err) || done == whole.length()) return;
    icu::UnicodeString out(whole, 0, done);
    nfc->normalizeSecondAndAppend(out, whole.tempSubString(done), err);
    if (U_FAILURE(err)) return;
    units.assign(out.getBuffer(), static_cast<size_t>(out.length()));
}

// ---- little-endian unit buffers ---------------------------------------------

ByteBuffer unitsToBytes(std::u16string_view units, bool terminate) {
    const size_t count = units.size() + (terminate ? 1 : 0);
    std::string out(count * 2, '\0');
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(out.data(), units.data(), units.size() * 2);
    } else {
        for (size_t i = 0; i < units.size(); ++i) {
            out[2 * i] = static_cast<char>(units[i] & 0xFF);
            out[2 * i + 1] = static_cast<char>(units[i] >> 8);
        }
    }
    return ByteBuffer(std::move(out));
}

// The units of `bytes`, up to the first zero unit when stopAtZero is set. An
// odd last byte is not a unit and is ignored.
std::u16string bytesToUnits(std::string_view bytes, bool stopAtZero) {
    std::u16string units;
    units.reserve(bytes.size() / 2);
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const auto unit = static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                                (static_cast<unsigned char>(bytes[i + 1]) << 8));
        if (stopAtZero && unit == 0) break;
        units.push_back(unit);
    }
    return units;
}

bool isAscii(std::string_view s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

}  // namespace

Text ansiToUtf8(const Text& text) {
    if (isAscii(text.view())) return text;
    return Text(encodeUtf8(decode(kCodePageGbk, text.view())));
}

ByteBuffer utf8ToAnsi(const ByteBuffer& data) {
    // ASCII is the same bytes in UTF-8 and GBK, so long ASCII runs are copied
    // and only the stretches around other characters go through ICU. Each
    // stretch takes the ASCII byte before it along, as a combining mark may
    // compose with it; ASCII never composes with or reorders around what
    // follows it, so the stretches convert exactly as the whole text would.
    const std::string_view s = data.view();
    const size_t n = s.size();
    UConverter* cnv = converterFor(kCodePageGbk);
    if (!cnv) return ByteBuffer();
    std::string out;
    out.reserve(n);
    std::u16string units;
    size_t i = 0;
    while (i < n) {
        size_t high = i;
        while (high + 8 <= n && (detail::loadWord(s.data() + high) & detail::kHighBits) == 0) high += 8;
        while (high < n && static_cast<unsigned char>(s[high]) < 0x80) ++high;
        if (high == n) {
            out.append(s.substr(i));
            break;
        }
        const size_t begin = high > i ? high - 1 : high;
        out.append(s.substr(i, begin - i));
        size_t end = high;
        while (end < n) {
            while (end < n && static_cast<unsigned char>(s[end]) >= 0x80) ++end;
            size_t run = end;
            while (run < n && run - end < kAsciiRunToSplit && static_cast<unsigned char>(s[run]) < 0x80) ++run;
            if (run - end >= kAsciiRunToSplit || run == n) break;
            end = run;
        }
        units = decodeUtf8(s.substr(begin, end - begin));
        compose(units);
        appendGbk(units, out);
        i = end;
    }
    return ByteBuffer(std::move(out));
}

namespace {

// Characters that neither compose with a neighbour nor change when composed
// (their NFC quick check is yes and their combining class 0): ASCII and the
// rest below the combining marks, CJK punctuation and kana without the
// voicing marks, ideographs, Hangul syllables, full-width forms and the
// planes above the first. A Hangul syllable may still take a trailing jamo,
// but the jamo is not among these.
bool composesWithNothing(char32_t c) {
    return c < 0x300 || (c >= 0x3000 && c <= 0x3029) || (c >= 0x3030 && c <= 0x3098) ||
           (c >= 0x309B && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
           (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xFF01 && c <= 0xFFEF) || (c >= 0x1F000 && c <= 0x1FAFF) ||
           (c >= 0x20000 && c <= 0x2A6DF);
}

// Whether well-formed UTF-8 holds only such characters: the common case of
// a page, told without the normaliser's slower look at each character.
bool onlyCharactersThatComposeWithNothing(std::string_view utf8) {
    const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
    const size_t n = utf8.size();
    size_t i = 0;
    while (i < n) {
        while (i + 8 <= n && (detail::loadWord(utf8.data() + i) & detail::kHighBits) == 0) i += 8;
        if (i >= n) break;
        const unsigned char lead = s[i];
        char32_t c = lead;
        size_t length = 1;
        if (lead >= 0xF0) {
            c = lead & 0x07u;
            length = 4;
        } else if (lead >= 0xE0) {
            c = lead & 0x0Fu;
            length = 3;
        } else if (lead >= 0xC0) {
            c = lead & 0x1Fu;
            length = 2;
        }
        for (size_t k = 1; k < length; ++k) c = (c << 6) | (s[i + k] & 0x3Fu);
        if (!composesWithNothing(c)) return false;
        i += length;
    }
    return true;
}

}  // namespace

bool utf8ToAnsiKeeps(std::string_view utf8) {
    if (utf8.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()) ||
        utf8.find('\0') != std::string_view::npos || !isValidUtf8(utf8))
        return false;
    if (onlyCharactersThatComposeWithNothing(utf8)) return true;
    const icu::Normalizer2* nfc = nfcInstance();
    if (!nfc) return true;  // then utf8ToAnsi composes nothing either
    UErrorCode err = U_ZERO_ERROR;
    const bool composed =
        nfc->isNormalizedUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())), err);
    return U_SUCCESS(err) && composed;
}

ByteBuffer toWide(const Text& text, std::optional<int32_t> codePage) {
    const int32_t cp = codePage.value_or(kCodePageUtf8);
    if (cp != kCodePageUtf8 && !converterFor(cp)) return ByteBuffer();
    return unitsToBytes(decode(cp, text.view()), true);
}

Text fromWide(const ByteBuffer& wide, std::optional<int32_t> codePage) {
    // Sized by the converter of the code page actually written, so no
    // character, however much it grows, can overrun the buffer.
    return Text(encode(codePage.value_or(kCodePageAnsi), bytesToUnits(wide.view(), true)));
}

ByteBuffer utf8ToWide(const ByteBuffer& data) {
    return unitsToBytes(decodeUtf8(data.view()), false);
}

std::u16string gbkToUtf16(const Text& text) { return decode(kCodePageGbk, text.view()); }

int32_t fourByteCodePoint(std::string_view bytes) {
    if (bytes.size() < 4) return -1;
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    if (!isLeadByte(s[0]) || !isDigitByte(s[1]) || !isLeadByte(s[2]) || !isDigitByte(s[3])) return -1;
    char16_t units[2];
    size_t count = 0;
    if (!appendFourByteUnits(s, units, count)) return -1;
    return count == 1 ? static_cast<int32_t>(units[0]) : static_cast<int32_t>(U16_GET_SUPPLEMENTARY(units[0], units[1]));
}

Text utf16ToGbk(std::u16string_view units) { return Text(encode(kCodePageGbk, units)); }

namespace detail {

std::u16string decodeWith(UConverter* cnv, std::string_view bytes) {
    if (!cnv || bytes.empty() || bytes.size() > kMaxIcuLength) return {};
    // One unit per byte is enough for 936; other code pages may ask for more,
    // and ICU then tells the exact size.
    std::u16string out(bytes.size(), u'\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode err = U_ZERO_ERROR;
        const int32_t len = ucnv_toUChars(cnv, out.data(), static_cast<int32_t>(out.size()),
                                          bytes.data(), static_cast<int32_t>(bytes.size()), &err);
        if (err == U_BUFFER_OVERFLOW_ERROR) {
            out.assign(static_cast<size_t>(len), u'\0');
            continue;
        }
        if (U_FAILURE(err)) return {};
        out.resize(static_cast<size_t>(len));
        return out;
    }
    return {};
}

std::u16string gbkToUtf16Whole(std::string_view gbk) { return decodeWith(converterFor(kCodePageGbk), gbk); }

std::string utf8ToGbkWhole(std::string_view utf8) {
    std::u16string units = decodeUtf8(utf8);
    compose(units);
    return encode(kCodePageGbk, units);
}

}  // namespace detail

Text gbkFromUtf8(std::string_view utf8) { return Text(std::move(utf8ToAnsi(ByteBuffer(utf8)).bytes())); }

}  // namespace quillmoss
