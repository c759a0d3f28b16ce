#include "sites/html_text.h"

#include <gtest/gtest.h>

#include "text/codepage.h"

namespace quillmoss {
namespace {

struct Case {
    const char* html;       // UTF-8, converted to GBK for the call
    const char* expected;   // UTF-8
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.html; }

// Each result is compared as UTF-8, so that a character the text model lost
// or replaced shows in the failure as itself.
class DecodeReferences : public ::testing::TestWithParam<Case> {};

TEST_P(DecodeReferences, GivesTheCharacters) {
    EXPECT_EQ(ansiToUtf8(decodeCharacterReferences(gbkFromUtf8(GetParam().html))).bytes(), GetParam().expected)
        << GetParam().html;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeReferences,
    ::testing::Values(
        Case{"Tom &amp; Jerry", "Tom & Jerry"}, Case{"&lt;Live&gt;", "<Live>"},
        Case{"&quot;x&quot; &apos;y&apos; &#39;z&#39;", "\"x\" 'y' 'z'"}, Case{"&AMP;&LT;", "&<"},
        // Names from across the list, not only those HTML 4 had.
        Case{"&eacute;&uuml;&alpha;&rarr;&bull;&Aacute;&hellip;&rarrw;&Afr;", "éüα→•Á…↝𝔄"},
        Case{"a&nbsp;b&#160;c", "a\u00A0b\u00A0c"},
        // Names that stand for two code points.
        Case{"&NotEqualTilde;|&fjlig;|&nvlt;", "\u2242\u0338|fj|<\u20D2"},
        // The longest name that fits; without ';' only the names the list
        // has so, even when a letter or '=' follows in text.
        Case{"&copy2024 &copy;2024 &copy", "©2024 ©2024 ©"}, Case{"&notit; &notin; &not;", "¬it; ∉ ¬"},
        Case{"&amp &ampx &amp=1 &Eacutex;", "& &x &=1 Éx;"}, Case{"&hellip &rarr", "&hellip &rarr"},
        // Names the list lacks, and names in another letter case, stay.
        Case{"AT&T &foo; &Amp; &EACUTE; &#; &#x; & ;", "AT&T &foo; &Amp; &EACUTE; &#; &#x; & ;"},
        Case{"&#233;&#xe9;&#XE9;&#0233;", "éééé"}, Case{"&#20013;&#x6587;", "中文"},
        Case{"&#x1F600;", "😀"},
        // Numbers that are no characters, and those browsers read as
        // Windows-1252; a hole there stays the number it is.
        Case{"&#0;|&#xD800;|&#xDFFF;|&#x110000;|&#99999999999;", "\uFFFD|\uFFFD|\uFFFD|\uFFFD|\uFFFD"},
        Case{"&#128;&#x9F;&#150;&#129;", "€Ÿ–\u0081"},
        // ';' may be left out after a number too.
        Case{"&#65x &#x41g &#38", "Ax Ag &"},
        // Decoded once only.
        Case{"&amp;amp; &amp;eacute; &#38;eacute;", "&amp; &eacute; &eacute;"},
        Case{"中文&amp;字&eacute;", "中文&字é"}, Case{"", ""},
        Case{"magnet:?xt=urn:btih:AB12&amp;dn=a%20b&amp;tr=udp%3A%2F%2Ft%3A1",
             "magnet:?xt=urn:btih:AB12&dn=a%20b&tr=udp%3A%2F%2Ft%3A1"}));

class DisplayText : public ::testing::TestWithParam<Case> {};

TEST_P(DisplayText, IsWhatABrowserShows) {
    EXPECT_EQ(ansiToUtf8(htmlToDisplayText(gbkFromUtf8(GetParam().html))).bytes(), GetParam().expected)
        << GetParam().html;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DisplayText,
    ::testing::Values(
        Case{"<b>长安</b>十二时辰 第01集", "长安十二时辰 第01集"},
        Case{"Tom &amp; <b>Jerry</b>", "Tom & Jerry"},
        // An escaped tag is text, not markup.
        Case{"&lt;b&gt;x&lt;/b&gt;", "<b>x</b>"},
        Case{"a <!-- <b>hidden</b> --> b", "a  b"},
        Case{"<span title=\"a>b\" class='c>d'>x</span>", "x"},
        // Blanks stay where the page put them, ends included; each line
        // break (CR LF is one) and each tab is one blank.
        Case{"  a \t\r\n  b  ", "  a     b  "}, Case{"a\r\rb\n\nc\td", "a  b  c d"},
        Case{"   ", "   "}, Case{"<b> </b>", " "}, Case{"x&nbsp;&nbsp;y", "x\u00A0\u00A0y"},
        Case{"中文\t字", "中文 字"}, Case{"1 < 2 and 3 > 2", "1 < 2 and 3 > 2"},
        Case{"text <i", "text "}, Case{"<b></b>", ""}, Case{"", ""}));

}  // namespace
}  // namespace quillmoss
