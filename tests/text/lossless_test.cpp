// The text model keeps every character: what code page 936 holds stays its
// 936 bytes, everything else travels as its GB18030 four-byte sequence.
#include <gtest/gtest.h>

#include <unicode/normalizer2.h>
#include <unicode/ucnv.h>
#include <unicode/unistr.h>

#include <memory>
#include <random>
#include <string>

#include "printers.h"
#include "text/codepage.h"
#include "text/url_encode.h"

namespace quillmoss {
namespace {

using namespace std::string_view_literals;

// One script's expected results: gbkEncoded keeps digits unescaped, so "\x83\x36" reads "%836".
struct ScriptCase {
    const char* what;
    std::string_view utf8;
    std::string_view model;  // the bytes the text model holds
    const char* gbkEncoded;  // urlEncode without asUtf8, safe bytes kept
};

// Characters of several scripts and symbols, and what each path makes of them.
const ScriptCase kScripts[] = {
    {"plain GBK Chinese", "中文", "\xD6\xD0\xCE\xC4"sv, "%D6%D0%CE%C4"},
    {"the euro sign, one byte in 936", "€", "\x80"sv, "%80"},
    {"Cyrillic, which 936 holds", "Жж", "\xA7\xA8\xA7\xD8"sv, "%A7%A8%A7%D8"},
    {"Hangul", "한", "\x83\x36\x84\x33"sv, "%836%843"},
    {"an emoji", "😀", "\x94\x39\xFC\x36"sv, "%949%FC6"},
    {"a bullet", "•", "\x81\x36\xA6\x31"sv, "%816%A61"},
    {"a no-break space", "89.33\u00A0MiB", "89.33\x81\x30\x84\x32MiB"sv, "89.33%810%842MiB"},
    {"Latin letters 936 lacks", "ñÁöß", "\x81\x30\x8A\x39\x81\x30\x86\x39\x81\x30\x8B\x32\x81\x30\x89\x38"sv,
     "%810%8A9%810%869%810%8B2%810%898"},
    {"a CJK Extension B character", "𠀀", "\x95\x32\x82\x36"sv, "%952%826"},
    {"a character GB18030-2005 moved to two bytes", "\u2E81", "\x83\x36\xC9\x34"sv, "%836%C94"},
};

TEST(LosslessText, EveryScriptThroughEveryConversion) {
    for (const ScriptCase& c : kScripts) {
        SCOPED_TRACE(c.what);
        // gbkFromUtf8, utf8ToAnsi and ansiToUtf8 must all agree on the model bytes in both
        // directions.
        const Text model = gbkFromUtf8(c.utf8);
        EXPECT_EQ(model, Text(c.model));
        EXPECT_EQ(utf8ToAnsi(ByteBuffer(c.utf8)), ByteBuffer(c.model));
        EXPECT_EQ(ansiToUtf8(model), Text(c.utf8));
        // The display side: a QString is built from these units.
        const icu::UnicodeString expected = icu::UnicodeString::fromUTF8(icu::StringPiece(c.utf8.data(), static_cast<int32_t>(c.utf8.size())));
        // The expected units come from ICU's own reading of the UTF-8, so they do not depend on
        // the code under test.
        const std::u16string units = gbkToUtf16(model);
        EXPECT_EQ(units, std::u16string(expected.getBuffer(), static_cast<size_t>(expected.length())));
        EXPECT_EQ(utf16ToGbk(units), model);
        // The wide form read and written with the GBK code page must give the model back
        // unchanged.
        EXPECT_EQ(fromWide(toWide(model, kCodePageGbk), kCodePageGbk), model);
        // The keyword in the query: UTF-8 for the seed site, the model's own bytes otherwise.
        std::string utf8Encoded;
        // Builds the expected UTF-8 query by hand: only digits, ASCII letters, '-' and '.' stay,
        // and every other byte becomes %XX, e.g. € (E2 82 AC) gives "%E2%82%AC".
        for (const char ch : c.utf8) {
            const auto b = static_cast<unsigned char>(ch);
            const bool safe = (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || b == '-' || b == '.';
            char hex[4];
            // Four bytes hold '%', two hex digits and the terminator.
            std::snprintf(hex, sizeof hex, "%%%02X", b);
            utf8Encoded += safe ? std::string(1, ch) : std::string(hex);
        }
        EXPECT_EQ(urlEncode(model, true, true), Text(utf8Encoded));
        EXPECT_EQ(urlEncode(model, true, false), Text(c.gbkEncoded));
    }
}

// Every character 936 holds keeps its 936 bytes, and every other one of the
// basic plane comes back from the model as itself.
TEST(LosslessText, EveryBasicPlaneCharacterRoundTripsAndKeeps936Bytes) {
    UErrorCode err = U_ZERO_ERROR;
    // ICU's windows-936-2000 converter serves as the reference for which characters code page 936
    // holds; the deleter closes it.
    const std::unique_ptr<UConverter, void (*)(UConverter*)> cp936(ucnv_open("windows-936-2000", &err), ucnv_close);
    ASSERT_TRUE(U_SUCCESS(err));
    // The stop callback makes an unmappable character an error instead of a substitute, so a
    // failing conversion marks a character 936 lacks.
    ucnv_setFromUCallBack(cp936.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
    int fourByte = 0;
    // Surrogates are skipped because a lone unit is no character and cannot round-trip as itself.
    for (char32_t cp = 1; cp <= 0xFFFF; ++cp) {
        if (cp >= 0xD800 && cp <= 0xDFFF) continue;
        const char16_t unit = static_cast<char16_t>(cp);
        const Text model = utf16ToGbk(std::u16string_view(&unit, 1));
        ASSERT_EQ(gbkToUtf16(model), std::u16string(1, unit)) << std::hex << static_cast<uint32_t>(cp);
        char bytes[8];
        // Reset on each pass, since ICU calls do nothing while the error code already holds a
        // failure.
        err = U_ZERO_ERROR;
        const int32_t n = ucnv_fromUChars(cp936.get(), bytes, sizeof bytes, &unit, 1, &err);
        // A character 936 holds must get exactly 936's bytes; any other must become one four-byte
        // sequence.
        if (U_SUCCESS(err) && n > 0) {
            ASSERT_EQ(model.view(), std::string_view(bytes, static_cast<size_t>(n))) << std::hex << static_cast<uint32_t>(cp);
        } else {
            ASSERT_EQ(model.size(), 4) << std::hex << static_cast<uint32_t>(cp);
            ++fourByte;
        }
    }
    EXPECT_GT(fourByte, 39000);  // Hangul, most symbols, and the rest of the plane's scripts
}

TEST(LosslessText, SupplementaryPlanesRoundTrip) {
    // Stepping by 97 samples about 10,800 code points spread over all planes.
    for (char32_t cp = 0x10000; cp <= 0x10FFFF; cp += 97) {
        // The standard UTF-16 split, e.g. U+1F600 leaves 0xF600, giving 0xD83D and 0xDE00.
        const char16_t pair[2] = {static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)),
                                  static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF))};
        const Text model = utf16ToGbk(std::u16string_view(pair, 2));
        ASSERT_EQ(model.size(), 4);
        // The four bytes must decode to exactly the code point they were made from.
        ASSERT_EQ(fourByteCodePoint(model.view()), static_cast<int32_t>(cp));
        ASSERT_EQ(gbkToUtf16(model), std::u16string(pair, 2)) << std::hex << static_cast<uint32_t>(cp);
    }
}

TEST(LosslessText, MalformedSequencesBecomeTheReplacementCharacterAndReadingGoesOn) {
    const struct {
        std::string_view model;
        std::u16string_view units;
        const char* what;
    } cases[] = {
        {"a\x85\x30\x81\x30z"sv, u"a\uFFFDz", "a four-byte sequence between the planes"},
        {"a\x84\x31\xA5\x30z"sv, u"a\uFFFDz", "past the basic plane's sequences"},
        {"a\xE4\x30\x81\x30z"sv, u"a\uFFFDz", "past U+10FFFF"},
        {"\x82\x37\xCF"sv, u"\uFFFD7\uFFFD", "a sequence cut short"},
        {"\x82\x37"sv "\xD6\xD0"sv, u"\uFFFD7\u4E2D", "half a sequence before a GBK character"},
        {"\xD6\xD0\x82\x37\xCF\x35\xD6\xD0"sv, u"\u4E2D\uAC00\u4E2D", "a sequence between GBK characters"},
    };
    // In "\x82\x37\xCF" the lead byte cannot start a sequence, so it becomes U+FFFD, '7' reads as
    // ASCII, and the dangling 0xCF gives a second U+FFFD.
    for (const auto& c : cases) EXPECT_EQ(gbkToUtf16(Text(c.model)), c.units) << c.what;
}

// Random valid UTF-8 from every plane, combining marks among it, comes back
// from the text model as its NFC form, byte for byte.
TEST(LosslessText, ValidUtf8ComesBackAsItsComposedForm) {
    UErrorCode err = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(err);
    ASSERT_TRUE(U_SUCCESS(err));
    // A fixed seed makes any failing input repeat on the next run.
    std::mt19937 rng(2026);
    // No range covers surrogates, 0xFFFE or 0xFFFF, so every generated code point is a valid
    // character; the combining marks and jamo make NFC change some inputs.
    const char32_t ranges[][2] = {{0x20, 0x7E},     {0xA0, 0x24F},    {0x300, 0x36F},  {0x370, 0x52F},
                                  {0x1100, 0x11FF}, {0x2000, 0x2BFF}, {0x3000, 0x9FFF}, {0xAC00, 0xD7A3},
                                  {0xE000, 0xF8FF}, {0xFB00, 0xFFFD}, {0x10000, 0x10FFFF}};
    for (int round = 0; round < 2000; ++round) {
        icu::UnicodeString text;
        const int length = static_cast<int>(rng() % 24);
        for (int k = 0; k < length; ++k) {
            const auto& r = ranges[rng() % std::size(ranges)];
            // Picks uniformly within the chosen inclusive range.
            const char32_t cp = r[0] + static_cast<char32_t>(rng() % (r[1] - r[0] + 1));
            text.append(static_cast<UChar32>(cp));
        }
        std::string utf8, composed;
        text.toUTF8String(utf8);
        nfc->normalize(text, err).toUTF8String(composed);
        const ByteBuffer model = utf8ToAnsi(ByteBuffer(utf8));
        // The model must give back the NFC form, not the input, because utf8ToAnsi composes before
        // encoding.
        ASSERT_EQ(ansiToUtf8(Text(model.view())), Text(composed)) << ::testing::PrintToString(ByteBuffer(utf8));
    }
}

}  // namespace
}  // namespace quillmoss
