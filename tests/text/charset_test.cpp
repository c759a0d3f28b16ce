/*
 * Checks the charset layer through table-driven tests: label lookup and names, which charsets can
 * be decoded, byte order marks, the meta prescan, UTF-8 validation, and decoding into the model's
 * Text. Each test fills a local array of cases and walks it in a loop, streaming the case's label,
 * description or charset name into the failure message so a failing row names itself. Decoded
 * results are compared either after ansiToUtf8 or against modelOf, so the expected text can be
 * written in UTF-8 in the source.
 */
#include "text/charset.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "printers.h"
#include "text/codepage.h"

namespace quillmoss {

// gtest calls this overload to print a Charset in failure messages, so a mismatch shows the
// charset's name rather than its numeric value.
void PrintTo(Charset charset, std::ostream* os) { *os << charsetName(charset); }

namespace {

using namespace std::string_view_literals;

// The loops that claim to cover every charset walk only this list of 40 entries, so a charset left
// out here is silently untested by them.
constexpr Charset kEveryCharset[] = {
    Charset::utf8,        Charset::ibm866,       Charset::iso8859_2,   Charset::iso8859_3,   Charset::iso8859_4,
    Charset::iso8859_5,   Charset::iso8859_6,    Charset::iso8859_7,   Charset::iso8859_8,   Charset::iso8859_8i,
    Charset::iso8859_10,  Charset::iso8859_13,   Charset::iso8859_14,  Charset::iso8859_15,  Charset::iso8859_16,
    Charset::koi8r,       Charset::koi8u,        Charset::macintosh,   Charset::windows874,  Charset::windows1250,
    Charset::windows1251, Charset::windows1252,  Charset::windows1253, Charset::windows1254, Charset::windows1255,
    Charset::windows1256, Charset::windows1257,  Charset::windows1258, Charset::xMacCyrillic, Charset::gbk,
    Charset::gb18030,     Charset::big5,         Charset::eucJp,       Charset::iso2022Jp,   Charset::shiftJis,
    Charset::eucKr,       Charset::replacement,  Charset::utf16be,     Charset::utf16le,     Charset::xUserDefined,
};

TEST(CharsetLabels, AreFoundWithoutCaseAndAsciiWhitespace) {
    // Rows whose label holds a NUL or a no-break space use the sv suffix; without it the const
    // char* constructor would stop at the NUL, turning "utf-8\0" into "utf-8", which is a valid
    // label and would wrongly pass. The rows pin the whitespace rule: space, tab, LF, FF and CR
    // around a label are ignored, while a vertical tab or no-break space makes it unknown.
    const struct {
        std::string_view label;
        std::optional<Charset> charset;
    } cases[] = {
        {"utf-8", Charset::utf8},
        {"UTF8", Charset::utf8},
        {"unicode-1-1-utf-8", Charset::utf8},
        {"x-unicode20utf8", Charset::utf8},
        {"latin1", Charset::windows1252},
        {"ISO-8859-1", Charset::windows1252},
        {"ascii", Charset::windows1252},
        {"us-ascii", Charset::windows1252},
        {"gb2312", Charset::gbk},
        {"x-gbk", Charset::gbk},
        {"GB18030", Charset::gb18030},
        {"x-sjis", Charset::shiftJis},
        {"windows-31j", Charset::shiftJis},
        {"big5-hkscs", Charset::big5},
        {"ks_c_5601-1987", Charset::eucKr},
        {"iso-8859-9", Charset::windows1254},  // Latin-5 is read as its Windows superset
        {"tis-620", Charset::windows874},
        {"koi8-ru", Charset::koi8u},
        {"utf-16", Charset::utf16le},
        {"unicodefffe", Charset::utf16be},
        {"hz-gb-2312", Charset::replacement},
        {" \t\n\f\rShift_JIS \r\n", Charset::shiftJis},
        {"cseucpkdfmtjapanese", Charset::eucJp},  // the longest label
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"utf-8 x", std::nullopt},
        {"latin-1", std::nullopt},
        {"utf-32", std::nullopt},
        {"\vutf-8", std::nullopt},                   // a vertical tab is no ASCII whitespace
        {"utf-8\xC2\xA0"sv, std::nullopt},           // nor is a no-break space
        {"cseucpkdfmtjapanesex", std::nullopt},      // longer than any label
        {"utf-8\0"sv, std::nullopt},
    };
    // The label is wrapped in quotes in the message so leading and trailing whitespace stays
    // visible.
    for (const auto& c : cases) EXPECT_EQ(charsetForLabel(c.label), c.charset) << '"' << c.label << '"';
}

// Each charset's name is one of its own labels, which catches a name (or an
// ICU converter) written on the wrong line of the tables.
TEST(CharsetLabels, EveryNameIsALabelOfItsCharset) {
    // Round trip of name to label to charset for every listed charset; the two checks after it pin
    // the exact spelling of two names.
    for (Charset charset : kEveryCharset) EXPECT_EQ(charsetForLabel(charsetName(charset)), charset);
    EXPECT_EQ(charsetName(Charset::windows1252), "windows-1252");
    EXPECT_EQ(charsetName(Charset::shiftJis), "Shift_JIS");
}

TEST(CharsetLabels, EveryCharsetButReplacementCanBeDecoded) {
    for (Charset charset : kEveryCharset) {
        // Not every build of ICU's data holds ISO-8859-16.
        if (charset == Charset::iso8859_16) continue;
        // The expected value is derived per entry: true for every charset except replacement.
        EXPECT_EQ(canDecode(charset), charset != Charset::replacement) << charsetName(charset);
    }
}

// Only a complete mark at the very start counts: two of the three UTF-8 bytes, a lone 0xFF, a mark
// after other bytes and empty input all give no mark.
TEST(ByteOrderMarks, NameTheirCharsetAndLength) {
    const struct {
        std::string_view bytes;
        std::optional<Charset> charset;
        size_t length;
    } cases[] = {
        {"\xEF\xBB\xBF<html>"sv, Charset::utf8, 3},
        {"\xFF\xFE<\0"sv, Charset::utf16le, 2},
        {"\xFE\xFF\0<"sv, Charset::utf16be, 2},
        {"\xEF\xBB"sv, std::nullopt, 0},
        {"\xFF"sv, std::nullopt, 0},
        {"<html>\xEF\xBB\xBF"sv, std::nullopt, 0},
        {""sv, std::nullopt, 0},
    };
    for (const auto& c : cases) {
        const std::optional<ByteOrderMark> mark = byteOrderMark(c.bytes);
        // ASSERT rather than EXPECT, because the lines below dereference c.charset whenever a mark
        // was found; if a mark appeared for a row expecting none, continuing would read an empty
        // optional.
        ASSERT_EQ(mark.has_value(), c.charset.has_value()) << testing::PrintToString(Text(c.bytes));
        if (mark) {
            EXPECT_EQ(mark->charset, *c.charset);
            EXPECT_EQ(mark->length, c.length);
        }
    }
}

// Pads the tag with offset spaces so its first byte sits at index offset. The 21-byte tag "<meta
// charset=euc-kr>" placed by at(1003, ...) ends exactly at byte 1024 and is found; at(1004, ...)
// ends one byte later and is not, which fixes the prescan window at 1024 bytes.
std::string at(size_t offset, std::string_view tag) { return std::string(offset, ' ') + std::string(tag); }

// The rows set the rules: the first usable declaration wins, a charset attribute beats content,
// content counts only with http-equiv=content-type, unknown labels are passed over, UTF-16 labels
// become UTF-8 and x-user-defined becomes windows-1252, and text inside comments, processing
// instructions and other tags' attribute values is skipped.
TEST(MetaPrescan, FindsTheFirstDeclarationAsBrowsersDo) {
    const struct {
        const char* what;
        std::string page;
        std::optional<Charset> charset;
    } cases[] = {
        {"charset attribute", "<html><head><meta charset=\"utf-8\">", Charset::utf8},
        {"upper case, unquoted", "<META CHARSET=Shift_JIS>", Charset::shiftJis},
        {"single quotes and blanks", "<meta  charset = ' big5 ' >", Charset::big5},
        {"slash after meta", "<meta/charset=koi8-r>", Charset::koi8r},
        {"pragma", "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\">", Charset::gbk},
        {"pragma after content", "<meta content='text/html;charset=euc-jp' http-equiv=content-type>", Charset::eucJp},
        {"content charset with blanks and quotes", "<meta http-equiv=Content-Type content=\"text/html; charset = 'latin1'\">",
         Charset::windows1252},
        {"content without the pragma", "<meta content=\"text/html; charset=utf-8\"><meta charset=latin1>",
         Charset::windows1252},
        {"other http-equiv", "<meta http-equiv=refresh content=\"charset=utf-8\">", std::nullopt},
        {"charset attribute beats content", "<meta content='charset=utf-8' charset=latin1 http-equiv=content-type>",
         Charset::windows1252},
        {"first of a repeated attribute", "<meta charset=latin1 charset=utf-8>", Charset::windows1252},
        {"unknown label, then a known one", "<meta charset=utf-9><meta charset=sjis>", Charset::shiftJis},
        {"replacement is a label like any", "<meta charset=iso-2022-kr>", Charset::replacement},
        {"UTF-16 is read as UTF-8", "<meta charset=utf-16le>", Charset::utf8},
        {"x-user-defined as windows-1252", "<meta charset=x-user-defined>", Charset::windows1252},
        {"no blank after meta", "<metacharset=utf-8>", std::nullopt},
        {"inside a comment", "<!-- <meta charset=utf-8> --><meta charset=gbk>", Charset::gbk},
        {"a comment of <!-->", "<!--><meta charset=koi8-u>", Charset::koi8u},
        {"unclosed comment", "<!-- <meta charset=utf-8>", std::nullopt},
        {"inside another tag's attribute", "<a title=\"<meta charset=utf-8>\"><meta charset=big5>", Charset::big5},
        {"inside a closing tag's attribute", "</p title='<meta charset=utf-8>'>", std::nullopt},
        {"inside a processing instruction", "<?xml <meta charset=utf-8>?><meta charset=gbk>", Charset::gbk},
        {"a doctype", "<!DOCTYPE html><meta charset=\"windows-1251\">", Charset::windows1251},
        {"starting at byte 900", at(899, "<meta charset=shift_jis>"), Charset::shiftJis},
        {"ending at byte 1024", at(1024 - 21, "<meta charset=euc-kr>"), Charset::eucKr},
        {"cut off by the window", at(1024 - 20, "<meta charset=euc-kr>"), std::nullopt},
        {"past byte 1024", at(1030, "<meta charset=utf-8>"), std::nullopt},
        {"none", "<html><body>no declaration</body></html>", std::nullopt},
    };
    // Each row's description names the failing case, since many rows expect the same result.
    for (const auto& c : cases) EXPECT_EQ(prescanMetaCharset(c.page), c.charset) << c.what;
}

TEST(ValidUtf8, AcceptsOnlyWellFormedText) {
    const std::string ascii(40, 'a');
    // The split literal "\xE4\xB8" "a" is needed because "\xE4\xB8a" would read \xB8a as one hex
    // escape. The last row puts a single 0xFF between two 40-byte ASCII runs, so the bad byte is
    // neither at the start nor at the end.
    const struct {
        std::string bytes;
        bool valid;
        const char* what;
    } cases[] = {
        {"", true, "empty"},
        {ascii, true, "ASCII"},
        {"\xE4\xB8\xAD\xE6\x96\x87 caf\xC3\xA9 \xF0\x9F\x98\x80", true, "two, three and four bytes"},
        {"\xEF\xBF\xBF\xF4\x8F\xBF\xBF", true, "the last code points"},
        {"\xC0\x80", false, "overlong two bytes"},
        {"\xE0\x80\x80", false, "overlong three bytes"},
        {"\xF0\x80\x80\x80", false, "overlong four bytes"},
        {"\xED\xA0\x80", false, "a surrogate"},
        {"\xF4\x90\x80\x80", false, "past U+10FFFF"},
        {"\xF5\x80\x80\x80", false, "no such lead byte"},
        {"\x80", false, "a lone continuation byte"},
        {"\xE4\xB8", false, "cut off at the end"},
        {"\xE4\xB8" "a", false, "cut off by ASCII"},
        {"\xD6\xD0\xCE\xC4", false, "GBK"},
        {"caf\xE9", false, "Latin-1"},
        {ascii + "\xFF" + ascii, false, "one bad byte after a long ASCII run"},
    };
    for (const auto& c : cases) EXPECT_EQ(isValidUtf8(c.bytes), c.valid) << c.what;
}

// The model's own form of a text given in UTF-8, so that the expectations
// hold whether or not the model keeps characters that GBK lacks.
Text modelOf(std::string_view utf8) { return gbkFromUtf8(utf8); }

// UTF-16 inputs are built with an explicit length of 4 because they contain NUL bytes. The
// Shift_JIS row expects 0x5C to stay a backslash, and the ISO-2022-JP row switches in and out of
// the two-byte set with escape sequences before the final "!".
TEST(DecodeToText, ReadsEachCharsetIntoTheModel) {
    const struct {
        Charset charset;
        std::string bytes;
        std::string utf8;
    } cases[] = {
        {Charset::utf8, "\xE4\xB8\xAD\xE6\x96\x87 caf\xC3\xA9", "中文 café"},
        {Charset::windows1252, "caf\xE9 \x80\x85\x89\x8A\x91\x92\x93\x94\x97\x9F", "café €…‰Š‘’“”—Ÿ"},
        {Charset::eucKr, "\xC7\xD1\xB1\xDB \x81\x41", "한글 갂"},  // the second from Windows 949's extension
        {Charset::big5, "\xA4\xA4\xA4\xE5 \xA5\xBF\xC5\xE9", "中文 正體"},
        {Charset::shiftJis, "\x93\xFA\x96\x7B\x8C\xEA \x82\xA0\x83\x41 \\", "日本語 あア \\"},
        {Charset::eucJp, "\xC6\xFC\xCB\xDC \xA4\xA2", "日本 あ"},
        {Charset::koi8r, "\xF0\xD2\xC9\xD7\xC5\xD4", "Привет"},
        {Charset::windows1251, "\xCF\xF0\xE8", "При"},
        {Charset::iso8859_7, "\xC1\xE2\xE3", "Αβγ"},
        {Charset::utf16le, std::string("a\0\x2D\x4E", 4), "a中"},
        {Charset::utf16be, std::string("\0a\x4E\x2D", 4), "a中"},
        {Charset::iso2022Jp, "\x1B$B\x46\x7C\x4B\x5C\x1B(B!", "日本!"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ansiToUtf8(decodeToText(c.bytes, c.charset)), Text(c.utf8)) << charsetName(c.charset);
    }
}

TEST(DecodeToText, TakesGbkAndGb18030ByteForByte) {
    // A GB18030 four-byte sequence and a byte no character starts with are
    // kept as they came.
    const std::string bytes = "\xD6\xD0\x81\x30\x84\x36\xFF";
    // For GBK and GB18030 the decoded Text equals the input bytes exactly, including the four-byte
    // sequence 81 30 84 36 and the trailing 0xFF, so these charsets are passed through unconverted
    // rather than checked.
    EXPECT_EQ(decodeToText(bytes, Charset::gbk), Text(bytes));
    EXPECT_EQ(decodeToText(bytes, Charset::gb18030), Text(bytes));
}

// Each bad byte or sequence must give exactly one U+FFFD. In the UTF-16LE row, bytes 3D D8 form
// the code unit 0xD83D, a high surrogate with nothing after it; the replacement charset turns its
// entire input into a single U+FFFD.
TEST(DecodeToText, ErrorsBecomeOneReplacementCharacter) {
    const struct {
        Charset charset;
        std::string bytes;
        std::string utf8;
    } cases[] = {
        // ICU's own substitute for these is U+001A, which shows nothing.
        {Charset::shiftJis, "a\xA0" "b", "a\uFFFD" "b"},
        {Charset::windows1253, "a\xD2" "b", "a\uFFFD" "b"},
        {Charset::utf16le, std::string("a\0\x3D\xD8", 4), "a\uFFFD"},  // an unpaired surrogate
        {Charset::utf8, "a\xFF" "b", "a\uFFFD" "b"},
        {Charset::replacement, "anything", "\uFFFD"},
    };
    for (const auto& c : cases) {
        const Text decoded = decodeToText(c.bytes, c.charset);
        EXPECT_EQ(decoded, modelOf(c.utf8)) << charsetName(c.charset);
        // A separate check for 0x1A, so a decoder that substituted it would fail here even if the
        // comparison above somehow matched.
        EXPECT_EQ(decoded.view().find('\x1A'), std::string_view::npos) << charsetName(c.charset);
    }
}

// A NUL is read as U+FFFD, as browsers read it, and the page goes on.
TEST(DecodeToText, ANulBecomesAReplacementCharacterAndTheRestIsRead) {
    const struct {
        Charset charset;
        std::string bytes;
    } cases[] = {
        {Charset::windows1252, std::string("ab\0cd", 5)},
        {Charset::utf8, std::string("ab\0cd", 5)},
        {Charset::gbk, std::string("ab\0cd", 5)},
        {Charset::gb18030, std::string("ab\0cd", 5)},
        {Charset::utf16le, std::string("a\0b\0\0\0c\0d\0", 10)},
    };
    for (const auto& c : cases) EXPECT_EQ(decodeToText(c.bytes, c.charset), modelOf("ab\uFFFDcd")) << charsetName(c.charset);
}

}  // namespace
}  // namespace quillmoss
