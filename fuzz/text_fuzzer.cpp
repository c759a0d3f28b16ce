// Drives every text primitive, the code-page conversions and urlEncode with
// fuzzed arguments over fuzzed bytes. The character-stepping operations are
// checked against plain byte-by-byte walks written straight from their rules;
// the rest against cheap invariants (no 0x00, lengths and positions in range,
// round trips).
#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include "fuzz_support.h"
#include "text/charset.h"
#include "text/codepage.h"
#include "text/text.h"
#include "text/url_encode.h"

namespace {

using namespace quillmoss;
using fuzzing::consumeOptionalPosition;
using fuzzing::consumePosition;
using fuzzing::consumeText;
using fuzzing::holdsNoZero;

// ---- walks written from the rules, one byte at a time ----------------------

bool isLead(char c) { return static_cast<unsigned char>(c) >= 0x80; }
// Folds only the ASCII capitals A–Z, one byte at a time; sameAt applies it to every byte of the
// window, trail bytes of two-byte characters included.
char fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// Compares s with the bytes of t starting at the 0-based offset p; the callers' loop conditions
// keep p + s.size() within t, so no bounds check is made here.
bool sameAt(std::string_view t, size_t p, std::string_view s, bool ignoreCase) {
    for (size_t i = 0; i < s.size(); ++i) {
        char a = t[p + i], b = s[i];
        if (ignoreCase) a = fold(a), b = fold(b);
        if (a != b) return false;
    }
    return true;
}

// Next character boundary after p, or npos when a dangling lead byte ends the walk.
size_t step(std::string_view t, size_t p) {
    if (!isLead(t[p])) return p + 1;
    // For example, in "a\x81" a walk at p = 1 meets a lead byte with nothing after it and returns
    // npos, so the caller's loop ends there.
    return p + 1 >= t.size() ? std::string_view::npos : p + 2;
}

// Reference for findText: positions are 1-based, -1 means not found, and start is turned into a
// 0-based skip with anything below 1 treated as 1 (start 3 gives skip 2). An empty pattern is
// found at 1 whenever t is non-empty and skip lies inside it; matches are tried only at character
// boundaries counted from skip.
int32_t walkFind(std::string_view t, std::string_view s, std::optional<int32_t> start, bool ic) {
    const int64_t skip = start ? std::max<int64_t>(int64_t{*start} - 1, 0) : 0;
    if (skip >= static_cast<int64_t>(t.size())) return -1;
    if (s.empty()) return 1;
    for (size_t p = static_cast<size_t>(skip); p != std::string_view::npos && p + s.size() <= t.size();
         p = step(t, p)) {
        if (sameAt(t, p, s, ic)) return static_cast<int32_t>(p + 1);
    }
    return -1;
}

// Reference for findTextLast: a match must end within the first start - 1 bytes. For t = "abcabc",
// s = "bc", start = 5, limit is 4, the match at offset 1 ends at 3 and counts, the one at 4 ends
// at 6 and does not, so the result is 2. The walk always steps from offset 0, so boundaries follow
// the whole text.
int32_t walkFindLast(std::string_view t, std::string_view s, std::optional<int32_t> start, bool ic) {
    const int64_t length = static_cast<int64_t>(t.size());
    int64_t limit = length;
    if (start) limit = *start <= 1 ? 0 : std::min<int64_t>(int64_t{*start} - 1, length);
    if (s.empty()) return limit > 0 ? 1 : -1;
    int32_t last = -1;
    for (size_t p = 0; p != std::string_view::npos && static_cast<int64_t>(p + s.size()) <= limit;
         p = step(t, p)) {
        if (sameAt(t, p, s, ic)) last = static_cast<int32_t>(p + 1);
    }
    return last;
}

// A space is either the byte ' ' (width 1) or the pair 0xA1 0xA1 (width 2); the width is written
// through the pointer so callers can step past it.
bool spaceAt(std::string_view t, size_t p, size_t* width) {
    if (t[p] == ' ') return *width = 1, true;
    if (static_cast<unsigned char>(t[p]) == 0xA1 && p + 1 < t.size() &&
        static_cast<unsigned char>(t[p + 1]) == 0xA1)
        return *width = 2, true;
    return false;
}

// Reference for trimSpaces: leading spaces are skipped, then runStart remembers where the latest
// unbroken run of spaces began, and the result stops there. For "  ab  " p is 2 and runStart is 4,
// giving "ab". A dangling lead byte ends the text at that byte, and the spaces just before it are
// returned as they stand.
std::string walkTrim(std::string_view t) {
    size_t p = 0, w = 0;
    while (p < t.size() && spaceAt(t, p, &w)) p += w;
    size_t runStart = std::string_view::npos;
    for (size_t q = p; q < t.size();) {
        if (isLead(t[q]) && q + 1 >= t.size()) return std::string(t.substr(p, q - p));  // dangling lead
        if (spaceAt(t, q, &w)) {
            if (runStart == std::string_view::npos) runStart = q;
            q += w;
        } else {
            runStart = std::string_view::npos;
            q += isLead(t[q]) ? 2 : 1;
        }
    }
    const size_t end = runStart == std::string_view::npos ? t.size() : runStart;
    return std::string(t.substr(p, end - p));
}

// Reference for removeSpaces: every space of either width is dropped, two-byte characters are
// copied whole, and a lead byte with nothing after it is dropped.
std::string walkRemoveSpaces(std::string_view t) {
    std::string out;
    size_t w = 0;
    for (size_t p = 0; p < t.size();) {
        if (isLead(t[p]) && p + 1 >= t.size()) break;  // dangling lead byte goes
        if (spaceAt(t, p, &w)) {
            p += w;
        } else {
            const size_t n = isLead(t[p]) ? 2 : 1;
            out.append(t.substr(p, n));
            p += n;
        }
    }
    return out;
}

// Reference for toLower: only single-byte characters fold; both bytes of a two-byte character are
// skipped, so "A\x81Bc" becomes "a\x81Bc" with the trail byte 'B' unchanged.
std::string walkLower(std::string_view t) {
    std::string out(t);
    for (size_t p = 0; p < out.size();) {
        if (isLead(out[p])) {
            p += 2;
        } else {
            out[p] = fold(out[p]);
            ++p;
        }
    }
    return out;
}

// Reference for splitText: no parts for empty text or a non-positive maxParts, the whole text for
// an empty delimiter, and the delimiter is matched case-sensitively at character boundaries only.
// A trailing empty piece is not added: "a,,b," gives "a", "", "b". Reaching maxParts returns at
// once without the rest, so "a,b,c" with 2 gives "a", "b".
std::vector<std::string> walkSplit(std::string_view t, std::string_view d, std::optional<int32_t> maxParts) {
    std::vector<std::string> parts;
    if (t.empty() || (maxParts && *maxParts <= 0)) return parts;
    if (d.empty()) return {std::string(t)};
    size_t pieceStart = 0;
    size_t p = 0;
    while (p != std::string_view::npos && p + d.size() <= t.size()) {
        if (t.compare(p, d.size(), d) == 0) {
            parts.emplace_back(t.substr(pieceStart, p - pieceStart));
            if (maxParts && static_cast<int64_t>(parts.size()) == *maxParts) return parts;
            p += d.size();
            pieceStart = p;
            continue;
        }
        // A dangling lead byte makes step return npos; the loop ends and the remainder from
        // pieceStart becomes the last piece.
        p = step(t, p);
    }
    if (pieceStart < t.size()) parts.emplace_back(t.substr(pieceStart));
    return parts;
}

// Reference for replaceText: the text comes back unchanged when it or the pattern is empty, start
// lies past the end, or count is 0. Bytes before start are copied untouched, and matching uses the
// same per-byte fold as sameAt unless matchCase is set.
std::string walkReplace(std::string_view t, std::string_view s, std::string_view r,
                        std::optional<int32_t> start, std::optional<int32_t> count, bool matchCase) {
    if (t.empty() || s.empty() || (start && int64_t{*start} - 1 >= static_cast<int64_t>(t.size())) ||
        (count && *count == 0))
        return std::string(t);
    size_t p = start && *start > 1 ? static_cast<size_t>(*start - 1) : 0;
    std::string out(t.substr(0, p));
    int32_t made = 0;
    // Only bytes met while a full pattern still fits are examined. With t = "ab\x81" and s = "x"
    // the dangling 0x81 is reached and dropped, giving "ab"; with s = "xy" the loop stops at
    // offset 2 and the tail copy below keeps it.
    while (p + s.size() <= t.size()) {
        if (sameAt(t, p, s, !matchCase)) {
            out.append(r);
            p += s.size();
            if (count && ++made == *count) break;
            continue;
        }
        if (!isLead(t[p])) {
            out += t[p++];
        } else if (p + 1 < t.size()) {
            out.append(t.substr(p, 2));
            p += 2;
        } else {
            ++p;  // a dangling lead byte met by the walk is dropped
        }
    }
    out.append(t.substr(std::min(p, t.size())));
    return out;
}

// Reference for toInt: first some two-byte characters map to ASCII, with 0xA3 followed by
// 0xA1–0xFE becoming the second byte minus 0x80 (0xA3 0xB5 gives 0x35, the digit 5) and 0xA1 0xA1
// becoming a space. Then comes an atoi-style read: leading 0x09–0x0D or space, an optional sign,
// digits up to the first non-digit.
int32_t walkToInt(std::string_view t) {
    std::string ascii;
    for (size_t p = 0; p < t.size();) {
        const auto b0 = static_cast<unsigned char>(t[p]);
        if (b0 >= 0x80 && p + 1 < t.size()) {
            const auto b1 = static_cast<unsigned char>(t[p + 1]);
            if (b0 == 0xA3 && b1 >= 0xA1 && b1 <= 0xFE) ascii += static_cast<char>(b1 - 0x80);
            else if (b0 == 0xA1 && b1 == 0xA1) ascii += ' ';
            else if (b0 == 0xA1 && b1 == 0xAB) ascii += '~';
            else if (b0 == 0xA1 && (b1 == 0xEE || b1 == 0xEF)) ascii += '*';
            else ascii.append(t.substr(p, 2));
            p += 2;
        } else {
            ascii += t[p++];
        }
    }
    size_t p = 0;
    while (p < ascii.size() && ((ascii[p] >= 0x09 && ascii[p] <= 0x0D) || ascii[p] == ' ')) ++p;
    bool negative = false;
    if (p < ascii.size() && (ascii[p] == '+' || ascii[p] == '-')) negative = ascii[p++] == '-';
    // The value is kept unsigned so overflow wraps modulo 2^32: "4294967297" yields 1, and "-5"
    // yields 0u - 5, which converts to -5.
    uint32_t value = 0;
    for (; p < ascii.size() && ascii[p] >= '0' && ascii[p] <= '9'; ++p)
        value = value * 10u + static_cast<uint32_t>(ascii[p] - '0');
    if (negative) value = 0u - value;
    return static_cast<int32_t>(value);
}

// Formats one value with snprintf into 64 bytes, the expected text for toText and toHexText.
std::string printed(const char* format, auto value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

// The bytes urlEncode keeps as they are when keepSafe is set: '-', '.', the digits, and the ASCII
// letters of both cases.
bool isSafeByte(unsigned char b) {
    return (b > 0x2C && b < 0x3A && b != 0x2F) || (b > 0x40 && b < 0x5B) || (b > 0x60 && b < 0x7B);
}

// Undoes urlEncode; nullopt when the text is not in its output form.
std::optional<std::string> percentDecode(std::string_view e, bool keepSafe) {
    static constexpr std::string_view kHex = "0123456789ABCDEF";
    std::string out;
    for (size_t p = 0; p < e.size();) {
        if (e[p] != '%') {
            // Without keepSafe no byte may appear unescaped; with it, only the safe bytes may.
            if (!keepSafe || !isSafeByte(static_cast<unsigned char>(e[p]))) return std::nullopt;
            out += e[p++];
            continue;
        }
        if (p + 3 > e.size()) return std::nullopt;
        // Only uppercase hex digits count, so "%2f" is rejected.
        const size_t hi = kHex.find(e[p + 1]), lo = kHex.find(e[p + 2]);
        if (hi == std::string_view::npos || lo == std::string_view::npos) return std::nullopt;
        const auto b = static_cast<unsigned char>(hi * 16 + lo);
        if (keepSafe && isSafeByte(b)) return std::nullopt;  // should have been kept as is
        out += static_cast<char>(b);
        p += 3;
    }
    return out;
}

// Strict UTF-8 check used as the reference for quillmoss::isValidUtf8: lead bytes 0xC0, 0xC1 and
// above 0xF4 are refused, as are truncated sequences, bad continuation bytes, overlong forms (E0
// 80 80 decodes to 0, below 0x800), surrogates and code points above 0x10FFFF.
bool isValidUtf8(std::string_view s) {
    for (size_t p = 0; p < s.size();) {
        const auto b = static_cast<unsigned char>(s[p]);
        size_t n = 0;
        uint32_t cp = 0;
        if (b < 0x80) n = 1, cp = b;
        else if (b >= 0xC2 && b <= 0xDF) n = 2, cp = b & 0x1F;
        else if (b >= 0xE0 && b <= 0xEF) n = 3, cp = b & 0x0F;
        else if (b >= 0xF0 && b <= 0xF4) n = 4, cp = b & 0x07;
        else return false;
        if (p + n > s.size()) return false;
        for (size_t i = 1; i < n; ++i) {
            const auto c = static_cast<unsigned char>(s[p + i]);
            if ((c & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (c & 0x3F);
        }
        if ((n == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
            return false;
        p += n;
    }
    return true;
}

// The NFC form of valid UTF-8, straight from ICU.
std::string composedUtf8(std::string_view utf8) {
    // The error code is not read; callers pass only text that isValidUtf8 accepted.
    UErrorCode err = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(err);
    const icu::UnicodeString composed =
        nfc->normalize(icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size()))), err);
    std::string out;
    composed.toUTF8String(out);
    return out;
}

// ---- the driver ------------------------------------------------------------

constexpr size_t kPool = 4;
// Size cap for each starting pool text; keep refuses results above four times this, 2048 bytes, so
// chained results cannot keep growing.
constexpr size_t kMaxTextBytes = 512;

// Holds four texts that every operation picks its inputs from and some write results back to, so
// one input can chain a replace into a split into a search. Every choice is drawn from fdp, so the
// same bytes always replay the same sequence.
struct Driver {
    FuzzedDataProvider& fdp;
    Text pool[kPool];

    // Returns a reference into the pool; two picks may name the same slot, and a later keep may
    // overwrite a slot that an earlier pick still refers to.
    Text& pick() { return pool[fdp.ConsumeIntegralInRange<size_t>(0, kPool - 1)]; }
    // Keeps a result for later operations, so operations feed each other.
    void keep(Text t) {
        FUZZ_CHECK(holdsNoZero(t));
        if (t.size() <= static_cast<int32_t>(4 * kMaxTextBytes)) pick() = std::move(t);
    }

    void search() {
        Text t = pick();
        Text s = pick();
        // Now and then a text longer than the window the case-folding
        // search works in, with the interesting bytes on either side of
        // the window's edges.
        if (fdp.ConsumeIntegralInRange<int>(0, 7) == 0) {
            static constexpr char kFillers[] = {'a', 'A', '\x81', ' '};
            const char filler = kFillers[fdp.ConsumeIntegralInRange<size_t>(0, 3)];
            // The filler run is 65536 bytes plus a drawn offset of -16 to 16, and the pattern is
            // cut to its first 16 bytes, so a match can start just before or after the window's
            // edge; a '\x81' filler makes a run of lead bytes.
            const auto length = static_cast<size_t>((64 << 10) + fdp.ConsumeIntegralInRange<int>(-16, 16));
            t = t + Text(std::string(length, filler)) + pick();
            s = textLeft(s, 16);
        }
        const auto start = consumeOptionalPosition(fdp, t.size());
        const bool ic = fdp.ConsumeBool();
        const int32_t found = findText(t, s, start, ic);
        FUZZ_CHECK(found == walkFind(t.view(), s.view(), start, ic));
        const int32_t last = findTextLast(t, s, start, ic);
        FUZZ_CHECK(last == walkFindLast(t.view(), s.view(), start, ic));
    }

    void slice() {
        const Text& t = pick();
        // n and start are drawn by the same helper, so both can lie outside the text.
        const int32_t n = consumePosition(fdp, t.size());
        const int32_t start = consumePosition(fdp, t.size());
        const auto len = static_cast<int64_t>(t.size());
        // textLength counts bytes, not characters.
        FUZZ_CHECK(textLength(t) == t.size());
        const int64_t keepN = std::clamp<int64_t>(n, 0, len);
        FUZZ_CHECK(textLeft(t, n).view() == t.view().substr(0, keepN));
        FUZZ_CHECK(textRight(t, n).view() == t.view().substr(len - keepN));
        const Text mid = textMid(t, start, n);
        if (start < 1 || start > len || n <= 0) {
            FUZZ_CHECK(mid.empty());
        } else {
            // textMid takes a 1-based start and at most the bytes left: for "hello", start 4 and n
            // 5 give "lo".
            FUZZ_CHECK(mid.view() == t.view().substr(start - 1, std::min<int64_t>(n, len - start + 1)));
        }
        keep(mid);
    }

    void clean() {
        const Text& t = pick();
        const Text trimmed = trimSpaces(t);
        FUZZ_CHECK(trimmed.view() == walkTrim(t.view()));
        const Text removed = removeSpaces(t);
        FUZZ_CHECK(removed.view() == walkRemoveSpaces(t.view()));
        const Text lower = toLower(t);
        FUZZ_CHECK(lower.view() == walkLower(t.view()));
        keep(trimmed);
    }

    void split() {
        const Text& t = pick();
        Text d = fdp.ConsumeBool() ? pick() : consumeText(fdp, 4);
        // The range -2 to 8 includes zero and negatives, which must give no parts.
        const std::optional<int32_t> maxParts =
            fdp.ConsumeBool() ? std::optional<int32_t>(fdp.ConsumeIntegralInRange<int32_t>(-2, 8)) : std::nullopt;
        const TextArray parts = splitText(t, d, maxParts);
        const auto expected = walkSplit(t.view(), d.view(), maxParts);
        FUZZ_CHECK(parts.size() == static_cast<int32_t>(expected.size()));
        // TextArray indexes from 1.
        for (int32_t i = 1; i <= parts.size(); ++i) FUZZ_CHECK(parts.at(i).view() == expected[i - 1]);
        if (!parts.empty()) keep(parts.at(parts.size()));
        const TextArray commas = splitText(t);
        // The one-argument form is checked only for its piece count, against a split on a comma.
        FUZZ_CHECK(commas.size() == static_cast<int32_t>(walkSplit(t.view(), ",", std::nullopt).size()));
    }

    void replace() {
        const Text& t = pick();
        const Text& s = pick();
        const Text r = fdp.ConsumeBool() ? pick() : consumeText(fdp, 8);
        const auto start = consumeOptionalPosition(fdp, t.size());
        // The range -1 to 6 includes 0, which must change nothing, and a negative count.
        const std::optional<int32_t> count =
            fdp.ConsumeBool() ? std::optional<int32_t>(fdp.ConsumeIntegralInRange<int32_t>(-1, 6)) : std::nullopt;
        const bool matchCase = fdp.ConsumeBool();
        const Text out = replaceText(t, s, r, start, count, matchCase);
        FUZZ_CHECK(holdsNoZero(out));
        // A negative count is not one the rules give a meaning to.
        if (!count || *count >= 0)
            FUZZ_CHECK(out.view() == walkReplace(t.view(), s.view(), r.view(), start, count, matchCase));
        keep(out);
    }

    void numbers() {
        const Text& t = pick();
        FUZZ_CHECK(toInt(t) == walkToInt(t.view()));
        const auto i = fdp.ConsumeIntegral<int32_t>();
        FUZZ_CHECK(toInt(i) == i);
        FUZZ_CHECK(toText(i).view() == printed("%d", i));
        FUZZ_CHECK(toInt(toText(i)) == i);
        // toHexText writes the bit pattern in uppercase hex, so -1 gives "FFFFFFFF".
        FUZZ_CHECK(toHexText(i).view() == printed("%X", static_cast<uint32_t>(i)));
        static constexpr double kOddDoubles[] = {
            std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
            -std::numeric_limits<double>::infinity(), -0.0, std::numeric_limits<double>::denorm_min(),
            2147483647.5, 2147483648.0, -2147483648.9, -2147483649.0, 1e300};
        const double d = fdp.ConsumeBool() ? kOddDoubles[fdp.ConsumeIntegralInRange<size_t>(0, std::size(kOddDoubles) - 1)]
                                           : fdp.ConsumeFloatingPoint<double>();
        const Text dt = toText(d);
        FUZZ_CHECK(!dt.empty() && dt.size() < 40 && holdsNoZero(dt));
        const double magnitude = d < 0 ? -d : d;
        // Since -0.0 == 0.0, this also requires toText(-0.0) to equal "%.13g" output, "-0".
        if (d == 0.0 || (magnitude >= 1e-4 && magnitude < 1e12)) FUZZ_CHECK(dt.view() == printed("%.13g", d));
        // Inside the open range conversion truncates like a cast: 2147483647.5 gives 2147483647,
        // while -2147483648.9 falls outside and is only called.
        if (d > -2147483648.0 && d < 2147483648.0) FUZZ_CHECK(toInt(d) == static_cast<int32_t>(d));
        else (void)toInt(d);  // out of range: any value, but no trap
        const Text c = charFromCode(i);
        // Only the low byte is used; a low byte of zero yields empty text, so 0x141 gives "A" and
        // 0x100 gives "".
        FUZZ_CHECK((i & 0xFF) == 0 ? c.empty() : c.view() == std::string(1, static_cast<char>(i & 0xFF)));
        const int32_t n = fdp.ConsumeIntegralInRange<int32_t>(-8, 64);
        FUZZ_CHECK(blankText(n).view() == std::string(std::max(n, 0), ' '));
        FUZZ_CHECK(bytesLength(blankBytes(n)) == std::max(n, 0));
        // Unlike Text, a ByteBuffer holds zero bytes, so blankBytes keeps them all.
        FUZZ_CHECK(blankBytes(n).view() == std::string(std::max(n, 0), '\0'));
        const int32_t a = fdp.ConsumeIntegral<int32_t>(), b = fdp.ConsumeIntegral<int32_t>();
        FUZZ_CHECK(bitOr({a, b, i}) == (a | b | i));
        keep(toText(i) + c);
    }

    void dateTime() {
        DateTime value;
        value.year = fdp.ConsumeIntegral<int32_t>();
        value.month = fdp.ConsumeIntegral<int32_t>();
        value.day = fdp.ConsumeIntegral<int32_t>();
        // The -1 and one-past-maximum values test times outside the normal range.
        value.hour = fdp.ConsumeIntegralInRange<int32_t>(-1, 24);
        value.minute = fdp.ConsumeIntegralInRange<int32_t>(-1, 60);
        value.second = fdp.ConsumeIntegralInRange<int32_t>(-1, 60);
        const Text t = toText(value);
        FUZZ_CHECK(holdsNoZero(t) && t.size() > 0 && t.size() < 128);
        // The date part is always there, in the integer form.
        FUZZ_CHECK(t.view().substr(0, toText(value.year).view().size()) == toText(value.year).view());
    }

    void bytes() {
        const std::string raw = fuzzing::consumeBytes(fdp, 64);
        const ByteBuffer buffer(raw);
        // Construction from bytes ends before the first zero byte.
        const std::string_view beforeZero = std::string_view(raw).substr(0, raw.find('\0'));
        // When raw holds no zero byte, find gives npos and beforeZero is the whole of raw.
        FUZZ_CHECK(Text(std::string_view(raw)).view() == beforeZero);
        FUZZ_CHECK(Text(std::string(raw)).view() == beforeZero);
        FUZZ_CHECK(toText(buffer).view() == beforeZero);
        const Text& t = pick();
        FUZZ_CHECK(toText(toBytes(t)) == t);
        FUZZ_CHECK(toText(t) == t);
        FUZZ_CHECK(bytesLength(toBytes(t)) == t.size());
        const int32_t n = consumePosition(fdp, buffer.size());
        FUZZ_CHECK(bytesLeft(buffer, n).view() == buffer.view().substr(0, std::clamp<int64_t>(n, 0, buffer.size())));

        const ByteBuffer sought(fuzzing::consumeBytes(fdp, 4));
        const auto start = consumeOptionalPosition(fdp, buffer.size());
        const int32_t found = findBytes(buffer, sought, start);
        const size_t from = start && *start > 1 ? static_cast<size_t>(*start - 1) : 0;
        // An empty sought buffer is never found, unlike findText, where an empty pattern is found
        // at 1.
        const size_t expected = sought.empty() || from > buffer.view().size()
                                    ? std::string_view::npos
                                    : buffer.view().find(sought.view(), from);
        FUZZ_CHECK(found == (expected == std::string_view::npos ? -1 : static_cast<int32_t>(expected + 1)));

        Text joined = t;
        joined += Text(beforeZero);
        FUZZ_CHECK(joined == t + Text(beforeZero));
        FUZZ_CHECK(joined.view() == std::string(t.view()) + std::string(beforeZero));
        // Concatenating buffers keeps raw's zero bytes, so the comparison is against raw, not
        // beforeZero.
        FUZZ_CHECK((toBytes(t) + buffer).view() == std::string(t.view()) + raw);
        keep(joined);
    }

    void arrays() {
        TextArray items;
        const int count = fdp.ConsumeIntegralInRange<int>(0, 6);
        // reserve must accept negative requests without failing; the size afterwards depends only
        // on the appends.
        items.reserve(fdp.ConsumeIntegralInRange<int32_t>(-2, 8));
        for (int i = 0; i < count; ++i) items.append(pick());
        FUZZ_CHECK(items.size() == count);
        TextArray copy = items;
        FUZZ_CHECK(copy == items);
        for (int32_t i = 1; i <= items.size(); ++i) FUZZ_CHECK(holdsNoZero(items.at(i)));
        copy.clear();
        FUZZ_CHECK(copy.empty() && copy.size() == 0);
    }

    void codePages() {
        const Text& t = pick();
        const Text utf8 = ansiToUtf8(t);
        FUZZ_CHECK(holdsNoZero(utf8) && isValidUtf8(utf8.view()));
        // Only the euro sign (one byte) grows more than twofold, to three.
        FUZZ_CHECK(utf8.size() <= 3 * t.size());
        // A malformed byte grows the most: to the four bytes of U+FFFD.
        const ByteBuffer gbk = utf8ToAnsi(toBytes(t));
        FUZZ_CHECK(gbk.size() <= 4 * t.size());
        const ByteBuffer rawUtf8(fuzzing::consumeBytes(fdp, 64));
        const ByteBuffer model = utf8ToAnsi(rawUtf8);
        FUZZ_CHECK(model.size() <= 4 * rawUtf8.size());
        // Nothing is lost: valid UTF-8 comes back as its composed (NFC) form.
        if (isValidUtf8(rawUtf8.view()) && holdsNoZero(rawUtf8.view()))
            FUZZ_CHECK(ansiToUtf8(Text(model.view())).view() == composedUtf8(rawUtf8.view()));
        static constexpr int32_t kPages[] = {kCodePageAnsi, kCodePageGbk, kCodePageUtf8, 1252, -1};
        const std::optional<int32_t> page =
            fdp.ConsumeBool() ? std::optional<int32_t>(kPages[fdp.ConsumeIntegralInRange<size_t>(0, 4)]) : std::nullopt;
        const ByteBuffer wide = toWide(t, page);
        // A non-empty result ends with one zero two-byte unit, checked on the next line.
        FUZZ_CHECK(wide.size() % 2 == 0);
        if (!wide.empty()) FUZZ_CHECK(wide.view().substr(wide.size() - 2) == std::string_view("\0\0", 2));
        const Text back = fromWide(wide, page);
        FUZZ_CHECK(holdsNoZero(back));
        const ByteBuffer rawWide(fuzzing::consumeBytes(fdp, 64));
        // rawWide can have an odd length and any bytes, including lone surrogate units.
        FUZZ_CHECK(holdsNoZero(fromWide(rawWide, page)));
        FUZZ_CHECK(utf8ToWide(rawUtf8).size() % 2 == 0);
        FUZZ_CHECK(utf8ToWide(rawUtf8).size() <= 2 * rawUtf8.size());

        const std::u16string units = gbkToUtf16(t);
        // Each unit comes from at least one byte, so there are never more units than bytes.
        FUZZ_CHECK(units.find(u'\0') == std::u16string::npos && units.size() <= static_cast<size_t>(t.size()));
        FUZZ_CHECK(holdsNoZero(utf16ToGbk(units)));
        const std::string rawUnits = fuzzing::consumeBytes(fdp, 64);
        // The raw bytes are read as units in host byte order; an odd last byte is left out.
        std::u16string fuzzedUnits(rawUnits.size() / 2, u'\0');
        std::memcpy(fuzzedUnits.data(), rawUnits.data(), fuzzedUnits.size() * 2);
        const Text fromUnits = utf16ToGbk(fuzzedUnits);
        FUZZ_CHECK(holdsNoZero(fromUnits) && fromUnits.size() <= static_cast<int32_t>(4 * fuzzedUnits.size()));
        FUZZ_CHECK(holdsNoZero(gbkFromUtf8(std::string_view(rawUtf8.view()))));
        keep(back);
    }

    // The page charsets: the prescan reads no further than its window, the
    // UTF-8 check agrees with the walk above, and every decoder (the
    // replacement one and the missing ones included) gives text without NUL.
    void charsets() {
        const std::string raw = fuzzing::consumeBytes(fdp, 2048);
        FUZZ_CHECK(quillmoss::isValidUtf8(raw) == isValidUtf8(raw));
        const std::optional<Charset> meta = prescanMetaCharset(raw);
        // The prescan over only the first kPrescanBytes must give the same answer as over the
        // whole input.
        FUZZ_CHECK(prescanMetaCharset(std::string_view(raw).substr(0, std::min(raw.size(), kPrescanBytes))) == meta);
        if (meta) FUZZ_CHECK(*meta != Charset::utf16le && *meta != Charset::utf16be && *meta != Charset::xUserDefined);
        if (const std::optional<Charset> named = charsetForLabel(fuzzing::consumeBytes(fdp, 24)))
            FUZZ_CHECK(charsetForLabel(charsetName(*named)) == named);
        const auto charset =
            static_cast<Charset>(fdp.ConsumeIntegralInRange<int>(0, static_cast<int>(Charset::xUserDefined)));
        FUZZ_CHECK(holdsNoZero(decodeToText(raw, charset)));
    }

    void encode() {
        const Text& t = pick();
        const bool keepSafe = fdp.ConsumeBool(), asUtf8 = fdp.ConsumeBool();
        const Text e = urlEncode(t, keepSafe, asUtf8);
        const std::string source = asUtf8 ? std::string(ansiToUtf8(t).view()) : std::string(t.view());
        const auto decoded = percentDecode(e.view(), keepSafe);
        FUZZ_CHECK(decoded && *decoded == source);
        // Without keepSafe every byte is escaped, so "ab" becomes "%61%62", three times the
        // length.
        if (!keepSafe) FUZZ_CHECK(e.size() == 3 * static_cast<int32_t>(source.size()));
        keep(e);
    }

    void clock() {
        const DateTime now = currentTime();
        FUZZ_CHECK(now.month >= 1 && now.month <= 12 && now.day >= 1 && now.day <= 31);
        FUZZ_CHECK(now.hour >= 0 && now.hour <= 23 && now.minute >= 0 && now.minute <= 59);
        // Second 60 is allowed for a leap second.
        FUZZ_CHECK(now.second >= 0 && now.second <= 60);
        const Text dir = runDirectory();
        FUZZ_CHECK(!dir.empty() && holdsNoZero(dir) && dir.view().back() != '/');
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider fdp(data, size);
    Driver driver{fdp, {}};
    for (Text& t : driver.pool) t = consumeText(fdp, kMaxTextBytes);
    // At most 32 operations run, and fewer when the input runs out.
    for (int steps = 0; steps < 32 && fdp.remaining_bytes() > 0; ++steps) {
        // Value 12 mostly runs search again, so search is drawn a little more often than the
        // others.
        switch (fdp.ConsumeIntegralInRange<int>(0, 12)) {
        case 0: driver.search(); break;
        case 1: driver.slice(); break;
        case 2: driver.clean(); break;
        case 3: driver.split(); break;
        case 4: driver.replace(); break;
        case 5: driver.numbers(); break;
        case 6: driver.dateTime(); break;
        case 7: driver.bytes(); break;
        case 8: driver.arrays(); break;
        case 9: driver.codePages(); break;
        case 10: driver.encode(); break;
        case 11: driver.charsets(); break;
        default:
            // Rarely: the clock and the run directory are not fuzzable, only called.
            if (fdp.ConsumeIntegralInRange<int>(0, 15) == 0) driver.clock();
            else driver.search();
            break;
        }
    }
    return 0;
}
