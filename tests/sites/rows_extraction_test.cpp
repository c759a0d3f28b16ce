/*
 * Tests the rows strategy of page extraction. A RowsExtraction names an XPath for each result row
 * and a RowField (path, optional attribute, filters) for the name, link, details, size, seeders
 * and pager. extractRows, or extractPage with a loaded profile, turns a GBK page into a
 * ParsedPage: 1-based text lists, the pager text, a count of skipped rows and a readInPart flag.
 * Pages are written in UTF-8, passed through gbk(), and read back with asUtf8 or ansiToUtf8,
 * except where a test compares raw Text to check exact bytes. Parameterised suites cover single
 * field reads, HTML references and UTF-8 pages read from their bytes.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "sites/extraction.h"
#include "sites/profile_loader.h"
#include "text/charset.h"
#include "text/codepage.h"

namespace quillmoss {
namespace {

// Pages and texts are written in UTF-8 here and handed over as GBK, as the
// fetch hands them over.
Text gbk(const std::string& utf8) { return gbkFromUtf8(utf8); }

// Turns each extracted Text back to UTF-8 so a result list can be compared with readable literals
// in one EXPECT_EQ, keeping the list's order.
std::vector<std::string> asUtf8(const TextArray& texts) {
    std::vector<std::string> out;
    for (const Text& text : texts) out.push_back(ansiToUtf8(text).bytes());
    return out;
}

// Builds a filter whose argument and replacement go through the same GBK conversion as the page,
// so a pattern or a replacement with Chinese text matches the page's bytes. Both default to empty,
// which for replace means deleting what matches.
FieldFilter filter(FilterKind kind, const std::string& argument = {}, const std::string& replacement = {}) {
    return FieldFilter{kind, gbk(argument), gbk(replacement)};
}

// The address the page is taken to come from; url-join resolves relative links against it, so
// "../get/2.torrent" from /table/search becomes /get/2.torrent.
const Text kPageAddress = "http://127.0.0.1:47810/table/search?q=x";

// One table per result, as index sites that lay results out in tables do;
// the second row's name needs escaping and its link is relative, the third
// has no link at all.
const std::string kTablePage = R"(<!DOCTYPE html>
<html><head><meta charset="gbk"><title>搜索结果</title></head><body>
<table class="result">
 <tr><td class="name"><a href="/detail?id=1&amp;q=x">
   流浪地球 2 </a></td><td class="size">1.5 GB</td><td class="seeds">12</td></tr>
 <tr><td class="links"><a href="magnet:?xt=urn:btih:AAAA&amp;dn=earth">磁力链接</a></td></tr>
 <tr><td class="info"><pre>文件 <b>earth.mkv</b> &amp; 字幕</pre></td></tr>
</table>
<table class="result">
 <tr><td class="name"><a>Tom &amp; Jerry &lt;Live&gt;</a></td><td class="size"></td></tr>
 <tr><td class="links"><a href="../get/2.torrent">种子</a></td></tr>
 <tr><td class="info"></td></tr>
</table>
<table class="result">
 <tr><td class="name"><a>没有链接</a></td></tr>
 <tr><td class="info">x</td></tr>
</table>
<div class="pager">上一页 第 2 / 5 页 下一页</div>
</body></html>
)";

// The layout kTablePage uses. The pager's two filters turn "上一页 第 2 / 5 页 下一页" first into "2 / 5"
// with the whole regex match, since the pattern has no group, and then into "2/5" by deleting the
// blanks.
RowsExtraction tableLayout() {
    RowsExtraction rows;
    rows.rowPath = "//table[@class='result']";
    rows.name = RowField{".//td[@class='name']/a", "", {filter(FilterKind::trim)}};
    rows.link = RowField{".//td[@class='links']/a", "href", {filter(FilterKind::urlJoin)}};
    rows.details = RowField{".//td[@class='info']", "", {}};
    rows.size = RowField{".//td[@class='size']", "", {}};
    rows.seeders = RowField{".//td[@class='seeds']", "", {}};
    rows.pager = RowField{"//div[@class='pager']", "",
                          {filter(FilterKind::regexCapture, R"(\d+\s*/\s*\d+)"), filter(FilterKind::replace, " ", "")}};
    return rows;
}

// Of the three result tables, the third has no link and is dropped, which is why only two names
// come out and skippedRows is 1.
TEST(RowsExtraction, ReadsATableLayoutPage) {
    const ParsedPage parsed = extractRows(tableLayout(), gbk(kTablePage), kPageAddress);

    // The trim filter strips the newline and blanks around the first name. The second name keeps
    // its references escaped because names come out as HTML.
    EXPECT_EQ(asUtf8(parsed.resultNames), (std::vector<std::string>{"流浪地球 2", "Tom &amp; Jerry &lt;Live&gt;"}));
    // The parser decodes &amp; in an attribute; a relative link is resolved
    // against the page's own address.
    EXPECT_EQ(asUtf8(parsed.resultLinks), (std::vector<std::string>{"magnet:?xt=urn:btih:AAAA&dn=earth",
                                                                    "http://127.0.0.1:47810/get/2.torrent"}));
    // Inner HTML, then the optional fields that have a value, in their order.
    EXPECT_EQ(asUtf8(parsed.detailTexts),
              (std::vector<std::string>{"<pre>文件 <b>earth.mkv</b> &amp; 字幕</pre><br>大小：1.5 GB<br>做种：12", ""}));
    // The pager result depends on both pager filters running in order, regex first, then the blank
    // removal.
    EXPECT_EQ(ansiToUtf8(parsed.pagerText).bytes(), "2/5");
    EXPECT_EQ(parsed.skippedRows, 1);
    EXPECT_FALSE(parsed.readInPart);
}

// Compares raw Text, not UTF-8, so any byte the parse or the XPath engine alters in a double-byte
// character fails here.
TEST(RowsExtraction, KeepsGbkTextExactly) {
    // Characters from across GBK, including ones whose second byte is an
    // ASCII character ('\\', '|', '@', '[').
    const std::string names[] = {"中文名称", "繁體字幕", "癨縗暣", "€・ー¥", "予能吗"};
    std::string page = "<html><body>";
    for (const std::string& name : names) page += "<p><a href=\"magnet:?dn=" + name + "\">" + name + "</a></p>";
    page += "</body></html>";
    RowsExtraction rows;
    rows.rowPath = "//p";
    rows.name = RowField{"a", "", {}};
    rows.link = RowField{"a", "href", {}};
    // Details read the same href as the link. These values contain no '&' or '<', so escaping the
    // details leaves them equal to the link.
    rows.details = RowField{"a", "href", {}};

    const ParsedPage parsed = extractRows(rows, gbk(page), kPageAddress);

    // TextArray is read with at(1) to at(5) after a size of 5, so its indexes run from 1.
    ASSERT_EQ(parsed.resultNames.size(), 5);
    for (int32_t i = 1; i <= 5; ++i) {
        const std::string& name = names[i - 1];
        EXPECT_EQ(parsed.resultNames.at(i), gbk(name)) << name;
        EXPECT_EQ(parsed.resultLinks.at(i), gbk("magnet:?dn=" + name)) << name;
        EXPECT_EQ(parsed.detailTexts.at(i), gbk("magnet:?dn=" + name)) << name;
    }
}

// What a field reads: the pager field shows a value as it comes out, without
// the escaping or the skipping that names and links get.
struct FieldCase {
    // Label printed in place of the parameter when a case fails.
    const char* what;
    // Wrapped in html and body by the test itself.
    std::string body;  // HTML inside <body>
    // Set as the pager field, so the value comes back in pagerText as the field gives it.
    RowField field;
    // UTF-8, compared after converting pagerText back.
    std::string expected;
};

// googletest picks up this overload to print a case by its label instead of its bytes.
void PrintTo(const FieldCase& c, std::ostream* out) { *out << c.what; }

class FieldReading : public ::testing::TestWithParam<FieldCase> {};

// Name, link and details are given empty fields so that only the pager field under test selects
// anything on its own. The base address has a path and query so that relative, root-relative and
// fragment joins each give a different result.
TEST_P(FieldReading, GivesTheValue) {
    RowsExtraction rows;
    rows.rowPath = "//p";
    rows.name = RowField{};
    rows.link = RowField{};
    rows.details = RowField{};
    rows.pager = GetParam().field;
    // For url-join, "../x/y.torrent" against /a/b/c drops "c", climbs out of "b" and gives
    // /a/x/y.torrent.
    const ParsedPage parsed =
        extractRows(rows, gbk("<html><body>" + GetParam().body + "</body></html>"), "http://h.example/a/b/c?q=1");
    EXPECT_EQ(ansiToUtf8(parsed.pagerText).bytes(), GetParam().expected);
}

// The two "filters in order" cases show that filters run left to right. Replace first turns " a b
// " into "_a_b_", leaving trim nothing to strip; trim first gives "a b" and then "a_b".
INSTANTIATE_TEST_SUITE_P(
    Cases, FieldReading,
    ::testing::Values(
        FieldCase{"text of the first node", "<p>one</p><p>two</p>", {"//p", "", {}}, "one"},
        FieldCase{"text of descendants", "<p>a <b>b</b> c</p>", {"//p", "", {}}, "a b c"},
        FieldCase{"attribute", R"(<p title="t&amp;u">x</p>)", {"//p", "title", {}}, "t&u"},
        FieldCase{"missing attribute", "<p>x</p>", {"//p", "title", {}}, ""},
        FieldCase{"a string expression", R"(<a href="h1">x</a>)", {"concat('[', //a/@href, ']')", "", {}}, "[h1]"},
        FieldCase{"an attribute node", R"(<a href="h1">x</a>)", {"//a/@href", "", {}}, "h1"},
        FieldCase{"nothing selected", "<p>x</p>", {"//table", "", {}}, ""},
        FieldCase{"an expression that does not compile", "<p>x</p>", {"//p[", "", {}}, ""},
        FieldCase{"trim: markup blanks and the full-width space", "<p>\n\t 　a b　 \r\n</p>",
                  {"//p", "", {filter(FilterKind::trim)}}, "a b"},
        FieldCase{"replace: every occurrence", "<p>a-b-c</p>", {"//p", "", {filter(FilterKind::replace, "-", "+")}},
                  "a+b+c"},
        FieldCase{"filters in order", "<p> a b </p>",
                  {"//p", "", {filter(FilterKind::replace, " ", "_"), filter(FilterKind::trim)}}, "_a_b_"},
        FieldCase{"filters in the other order", "<p> a b </p>",
                  {"//p", "", {filter(FilterKind::trim), filter(FilterKind::replace, " ", "_")}}, "a_b"},
        FieldCase{"regex: the first group", "<p>第 3 / 7 页</p>",
                  {"//p", "", {filter(FilterKind::regexCapture, R"(第\s*(\d+)\s*/\s*(\d+))")}}, "3"},
        FieldCase{"regex: the whole first match without groups", "<p>12 GB, 3 GB</p>",
                  {"//p", "", {filter(FilterKind::regexCapture, R"(\d+ GB)")}}, "12 GB"},
        FieldCase{"regex: case counts", "<p>Size</p>", {"//p", "", {filter(FilterKind::regexCapture, "size")}}, ""},
        FieldCase{"regex: no match is empty", "<p>none</p>", {"//p", "", {filter(FilterKind::regexCapture, R"(\d)")}},
                  ""},
        FieldCase{"html-decode: references left in the text", "<p>&amp;lt;b&amp;gt; &amp;#20013;</p>",
                  {"//p", "", {filter(FilterKind::htmlDecode)}}, "<b> 中"},
        FieldCase{"url-join: relative path", R"(<a href="../x/y.torrent">t</a>)",
                  {"//a", "href", {filter(FilterKind::urlJoin)}}, "http://h.example/a/x/y.torrent"},
        FieldCase{"url-join: root-relative", R"(<a href="/d?id=1&amp;k=2">t</a>)",
                  {"//a", "href", {filter(FilterKind::urlJoin)}}, "http://h.example/d?id=1&k=2"},
        FieldCase{"url-join: scheme-relative", R"(<a href="//cdn.example/p">t</a>)",
                  {"//a", "href", {filter(FilterKind::urlJoin)}}, "http://cdn.example/p"},
        FieldCase{"url-join: absolute stays", R"(<a href="magnet:?xt=urn:btih:AB&amp;dn=a">t</a>)",
                  {"//a", "href", {filter(FilterKind::urlJoin)}}, "magnet:?xt=urn:btih:AB&dn=a"},
        FieldCase{"url-join: another scheme stays as written, blanks too", R"(<a href="magnet:?dn=a b">t</a>)",
                  {"//a", "href", {filter(FilterKind::urlJoin)}}, "magnet:?dn=a b"},
        FieldCase{"url-join: blanks and brackets as a browser writes them", R"(<a href="[BT] a b.torrent?n=[1] 2">t</a>)",
                  {"//a", "href", {filter(FilterKind::urlJoin)}}, "http://h.example/a/b/[BT]%20a%20b.torrent?n=[1]%202"},
        FieldCase{"url-join: non-ASCII as UTF-8, upper-case digits", R"(<a href="/t/长安.torrent?k=长">t</a>)",
                  {"//a", "href", {filter(FilterKind::urlJoin)}},
                  "http://h.example/t/%E9%95%BF%E5%AE%89.torrent?k=%E9%95%BF"},
        FieldCase{"url-join: blanks around and line breaks inside are dropped", "<a href=\" \n/d?i\nd=1 \">t</a>",
                  {"//a", "href", {filter(FilterKind::urlJoin)}}, "http://h.example/d?id=1"},
        FieldCase{"url-join: a fragment keeps the whole base", R"(<a href="#top">t</a>)",
                  {"//a", "href", {filter(FilterKind::urlJoin)}}, "http://h.example/a/b/c?q=1#top"},
        FieldCase{"url-join: an absolute address with a blank", R"(<a href="https://o.example/a b">t</a>)",
                  {"//a", "href", {filter(FilterKind::urlJoin)}}, "https://o.example/a%20b"},
        FieldCase{"prepend: an info-hash becomes a magnet link", "<p>ABCDEF</p>",
                  {"//p", "", {filter(FilterKind::prepend, "magnet:?xt=urn:btih:")}}, "magnet:?xt=urn:btih:ABCDEF"},
        FieldCase{"prepend and append leave an empty value empty", "<p><i></i></p>",
                  {"//i", "", {filter(FilterKind::prepend, "x"), filter(FilterKind::append, "y")}}, ""},
        FieldCase{"append after the other filters", "<p> 7 </p>",
                  {"//p", "", {filter(FilterKind::trim), filter(FilterKind::append, " GB")}}, "7 GB"},
        FieldCase{"a string expression: concat", R"(<p data-h="AB">x</p>)",
                  {"concat('magnet:?xt=urn:btih:', //p/@data-h)", "", {}}, "magnet:?xt=urn:btih:AB"},
        FieldCase{"a string expression: substring-after", R"(<a href="/t/AB12.torrent">t</a>)",
                  {"substring-before(substring-after(//a/@href, '/t/'), '.torrent')", "", {}}, "AB12"},
        FieldCase{"a string expression: normalize-space", "<p>\n  a \n  b  </p>",
                  {"normalize-space(//p)", "", {}}, "a b"}));

// References as a browser reads them, also those libxml2 itself reads
// otherwise or not at all: each markup stands once as an element's text and
// once as an attribute value.
struct ReferenceCase {
    // Written once as an element's text and once as a title attribute value.
    const char* markup;
    // Expected text of the first p element.
    const char* inText;       // UTF-8
    // Expected value of its title attribute; it differs from inText only where the attribute rules
    // for references without ';' apply.
    const char* inAttribute;  // UTF-8
};

// Prints the markup itself as the case name.
void PrintTo(const ReferenceCase& c, std::ostream* out) { *out << c.markup; }

class PageReferences : public ::testing::TestWithParam<ReferenceCase> {};

// Reads one field through a page that holds only the given body and returns the pager text in
// UTF-8. Tests use it to check what a single path and attribute yield.
std::string readField(const std::string& body, const RowField& field) {
    RowsExtraction rows;
    rows.rowPath = "//p";
    rows.pager = field;
    return ansiToUtf8(extractRows(rows, gbk("<html><body>" + body + "</body></html>"), kPageAddress).pagerText).bytes();
}

// The markup goes into a double-quoted attribute as well, so each case's markup holds no raw '"'
// that would end the value early.
TEST_P(PageReferences, ReadAsABrowserReadsThem) {
    const std::string markup = GetParam().markup;
    const std::string body = "<p title=\"" + markup + "\">" + markup + "</p><p>after</p>";
    EXPECT_EQ(readField(body, RowField{"//p", "", {}}), GetParam().inText);
    EXPECT_EQ(readField(body, RowField{"//p", "title", {}}), GetParam().inAttribute);
    // Nothing of the page after the reference is lost.
    EXPECT_EQ(readField(body, RowField{"//p[2]", "", {}}), "after");
}

// In "&copy2024 &copy", the text reads both references, but the attribute leaves the first because
// a digit follows it. The bare "&copy" at the end reads as © in both.
INSTANTIATE_TEST_SUITE_P(
    Cases, PageReferences,
    ::testing::Values(
        ReferenceCase{"&amp;&lt;&gt;&quot;&apos;", "&<>\"'", "&<>\"'"},
        ReferenceCase{"&eacute;&uuml;&alpha;&rarr;&bull;&Aacute;&hellip;", "éüα→•Á…", "éüα→•Á…"},
        ReferenceCase{"a&nbsp;b&#160;c", "a\u00A0b\u00A0c", "a\u00A0b\u00A0c"},
        // Names HTML 4 lacks, and names that stand for two code points.
        ReferenceCase{"&rarrw;&Afr;&AMP;", "↝𝔄&", "↝𝔄&"},
        ReferenceCase{"&NotEqualTilde;&fjlig;", "\u2242\u0338fj", "\u2242\u0338fj"},
        // Names HTML 4 had for other characters.
        ReferenceCase{"&lang;&rang;", "\u27E8\u27E9", "\u27E8\u27E9"},
        // Without ';': in an attribute value not before a letter, digit or '='.
        ReferenceCase{"&copy2024 &copy", "©2024 ©", "&copy2024 ©"},
        ReferenceCase{"?a=1&region=2&not=3&not", "?a=1®ion=2¬=3¬", "?a=1&region=2&not=3¬"},
        ReferenceCase{"&notit; &notin;", "¬it; ∉", "&notit; ∉"},
        // Escaped on purpose: decoded once, never twice.
        ReferenceCase{"&amp;eacute; &amp;amp; &AMP;eacute; &#38;rarrw;", "&eacute; &amp; &eacute; &rarrw;",
                      "&eacute; &amp; &eacute; &rarrw;"},
        ReferenceCase{"&foo; &Amp; AT&T & ;", "&foo; &Amp; AT&T & ;", "&foo; &Amp; AT&T & ;"},
        ReferenceCase{"&#233;&#x1F600;&#65", "é😀A", "é😀A"},
        ReferenceCase{"&#128;&#150;&#x9F;", "€–Ÿ", "€–Ÿ"},
        ReferenceCase{"[&#0;|&#xD800;|&#x110000;]", "[\uFFFD|\uFFFD|\uFFFD]", "[\uFFFD|\uFFFD|\uFFFD]"},
        ReferenceCase{"[&#;|&#x;|&#a]", "[&#;|&#x;|&#a]", "[&#;|&#x;|&#a]"},
        // A control character: text drops it, as it drops one the page
        // writes out, and it joins nothing into a reference; an attribute
        // value keeps it.
        ReferenceCase{"[&#1;|&am&#1;p;]", "[|&amp;]", "[\x01|&am\x01p;]"}));

// Where no reference is read: a script's or a style's text, a comment.
TEST(RowsExtraction, ReadsNoReferencesInScriptsStylesAndComments) {
    // The script's string holds "</p>" to check that script text runs to </script> and not to the
    // first end tag. STYLE is upper case, yet //style finds it, since HTML element names are
    // matched without case.
    const std::string body = "<script>var s = '&eacute;&#128;</p>';</script><STYLE>p::after{content:'&rarrw;'}</STYLE>"
                             "<p><!-- &eacute; --></p><p>&eacute;</p>";
    EXPECT_EQ(readField(body, RowField{"//script", "", {}}), "var s = '&eacute;&#128;</p>';");
    EXPECT_EQ(readField(body, RowField{"//style", "", {}}), "p::after{content:'&rarrw;'}");
    EXPECT_EQ(readField(body, RowField{"//p[1]/comment()", "", {}}), " &eacute; ");
    // The same reference outside a comment is decoded, which shows the comment case is not a
    // general refusal to decode.
    EXPECT_EQ(readField(body, RowField{"//p[2]", "", {}}), "é");
}

// A site profile of the rows strategy over a small page: what the list, the
// links and the details get.
TEST(RowsExtraction, AProfileReadsEveryReference) {
    // Each optional field is set differently: the name is trimmed, the link is a plain attribute,
    // the details come from an attribute and the size has its own html-decode. The error text is
    // streamed if loading fails.
    const ProfileLoad load = parseProfile(R"toml(schema = 1
id = "refs"
name = "References"
address = "https://refs.example.org"

[query]
first_page = "/find?q={keyword}"
other_pages = "/find?q={keyword}&page={page}"

[rows]
row = "//tr[@class='hit']"

[rows.name]
path = "td[1]"
filters = [ { kind = "trim" } ]

[rows.link]
path = "td[2]/a"
attribute = "href"

[rows.details]
path = "td[3]"
attribute = "title"

[rows.size]
path = "td[4]"
filters = [ { kind = "html-decode" } ]
)toml",
                                          "refs.toml");
    ASSERT_TRUE(load.profile.has_value()) << load.error.text();
    const std::string page = R"(<html><body><table>
<tr class="hit"><td> Caf&eacute; &rarrw; &NotEqualTilde; &amp;eacute; </td>
 <td><a href="magnet:?xt=urn:btih:AA&amp;dn=Caf&eacute;&region=cn">m</a></td>
 <td title="&lt;b&gt; &hellip; &#x1F600;">d</td><td>1&amp;nbsp;GB &amp;hellip;</td></tr>
</table></body></html>)";

    // extractPage takes the whole profile and reads the page by its [rows] table.
    const ParsedPage parsed = extractPage(*load.profile, gbk(page), kPageAddress);

    // The page's "&amp;eacute;" is read once to "&eacute;" and then escaped as a name, giving
    // "&amp;eacute;" again, while the named references read to their characters.
    EXPECT_EQ(asUtf8(parsed.resultNames), (std::vector<std::string>{"Café ↝ \u2242\u0338 &amp;eacute;"}));
    // Links come out unescaped: "&amp;" becomes "&", "&eacute;" becomes é, and "&region" stays
    // because '=' follows it inside an attribute.
    EXPECT_EQ(asUtf8(parsed.resultLinks), (std::vector<std::string>{"magnet:?xt=urn:btih:AA&dn=Café&region=cn"}));
    // The size field's own html-decode reads what the page escaped on purpose.
    EXPECT_EQ(asUtf8(parsed.detailTexts), (std::vector<std::string>{"&lt;b&gt; … 😀<br>大小：1\u00A0GB …"}));
}

TEST(RowsExtraction, EscapesPlainValuesAsHtml) {
    RowsExtraction rows;
    rows.rowPath = "//p";
    rows.name = RowField{"", "", {}};  // the row itself
    rows.link = RowField{"", "data-link", {}};
    rows.details = RowField{"", "title", {}};
    // The euro sign is one byte (0x80) in the text model: what follows it is
    // escaped like anything else, and it stays itself at the very end.
    const Text page = gbk(
        R"(<p data-link="magnet:?a&amp;b" title="&lt;i&gt; &amp; 中">A &lt;b&gt; &amp; 字 €&lt;i&gt;€&amp;€</p>)");

    // Name and details are escaped HTML while the link is the plain decoded attribute, so
    // "magnet:?a&amp;b" becomes "magnet:?a&b".
    const ParsedPage parsed = extractRows(rows, page, kPageAddress);

    EXPECT_EQ(asUtf8(parsed.resultNames), (std::vector<std::string>{"A &lt;b&gt; &amp; 字 €&lt;i&gt;€&amp;€"}));
    EXPECT_EQ(asUtf8(parsed.resultLinks), (std::vector<std::string>{"magnet:?a&b"}));
    EXPECT_EQ(asUtf8(parsed.detailTexts), (std::vector<std::string>{"&lt;i&gt; &amp; 中"}));
}

// Rows are judged after filters: the second row's name is blanks that trim empties, and the fifth
// has an empty href. Both count as skipped, along with the rows missing an element, giving 4.
TEST(RowsExtraction, SkipsAndCountsRowsWithoutANameOrALink) {
    RowsExtraction rows;
    rows.rowPath = "//li";
    rows.name = RowField{"b", "", {filter(FilterKind::trim)}};
    rows.link = RowField{"a", "href", {}};
    rows.details = RowField{"i", "", {}};
    const Text page = gbk(
        R"(<ul><li><b>kept</b><a href="magnet:?1">m</a></li>
               <li><b>  </b><a href="magnet:?2">blank name, trimmed away</a></li>
               <li><a href="magnet:?3">no name</a></li>
               <li><b>no link</b></li>
               <li><b>empty link</b><a href="">m</a></li>
               <li><b>kept too</b><a href="magnet:?6">m</a><i>d</i></li></ul>)");

    const ParsedPage parsed = extractRows(rows, page, kPageAddress);

    EXPECT_EQ(asUtf8(parsed.resultNames), (std::vector<std::string>{"kept", "kept too"}));
    EXPECT_EQ(asUtf8(parsed.resultLinks), (std::vector<std::string>{"magnet:?1", "magnet:?6"}));
    // The first kept row has no <i>, so its details are empty but the row still counts.
    EXPECT_EQ(asUtf8(parsed.detailTexts), (std::vector<std::string>{"", "d"}));
    EXPECT_EQ(parsed.skippedRows, 4);
    EXPECT_FALSE(parsed.readInPart);
}

// Empty input, plain text, a page without result tables and a run of markup characters each parse
// without rows and without counting anything as skipped or cut short.
TEST(RowsExtraction, PagesWithoutRowsGiveEmptyLists) {
    for (const char* page : {"", "not html at all", "<html><body><p>没有找到相关资源</p></body></html>", "<<<>>>&&&"}) {
        const ParsedPage parsed = extractRows(tableLayout(), gbk(page), kPageAddress);
        EXPECT_TRUE(parsed.resultNames.empty()) << page;
        EXPECT_TRUE(parsed.resultLinks.empty()) << page;
        EXPECT_EQ(parsed.skippedRows, 0) << page;
        EXPECT_FALSE(parsed.readInPart) << page;
    }
}

// Rows whose name is the anchor's text and whose link its href; details use an empty path.
RowsExtraction simpleRows(const std::string& rowPath) {
    RowsExtraction rows;
    rows.rowPath = rowPath;
    rows.name = RowField{"a", "", {}};
    rows.link = RowField{"a", "href", {}};
    rows.details = RowField{"", "", {}};
    return rows;
}

// Builds count paragraphs, each with link "magnet:?i" for i from 0.
std::string manyRows(int count) {
    std::string page = "<html><body>";
    for (int i = 0; i < count; ++i) page += "<p><a href=\"magnet:?" + std::to_string(i) + "\">n</a></p>";
    return page + "</body></html>";
}

// Reading stops at 20000 rows: of 100000, the last kept link is "magnet:?19999" at index 20000. A
// page of exactly 20000 rows is not marked as read in part, so the bound itself is not a cut.
TEST(RowsExtraction, StopsAtTheRowBound) {
    const ParsedPage parsed = extractRows(simpleRows("//p"), gbk(manyRows(100000)), kPageAddress);
    EXPECT_EQ(parsed.resultNames.size(), 20000);
    EXPECT_EQ(parsed.resultLinks.at(20000), Text("magnet:?19999"));
    EXPECT_TRUE(parsed.readInPart);

    const ParsedPage atTheBound = extractRows(simpleRows("//p"), gbk(manyRows(20000)), kPageAddress);
    EXPECT_EQ(atTheBound.resultNames.size(), 20000);
    EXPECT_FALSE(atTheBound.readInPart);
}

// Nesting 100000 divs deep goes past the parser's nesting limit before the row is reached.
TEST(RowsExtraction, DeepNestingEndsBounded) {
    const int depth = 100000;
    std::string page;
    for (int i = 0; i < depth; ++i) page += "<div>";
    page += "<p><a href=\"magnet:?deep\">deep</a></p>";
    for (int i = 0; i < depth; ++i) page += "</div>";

    const ParsedPage parsed = extractRows(simpleRows("//p"), gbk(page), kPageAddress);

    // The parser stops at its nesting limit, short of the row.
    EXPECT_TRUE(parsed.resultNames.empty());
    EXPECT_TRUE(parsed.readInPart);

    // Nesting an honest page has is read whole.
    std::string nested;
    // The nested divs are left unclosed; the parser closes them and the row still reads.
    for (int i = 0; i < 100; ++i) nested += "<div>";
    nested += "<p><a href=\"magnet:?deep\">deep</a></p>";
    const ParsedPage read = extractRows(simpleRows("//p"), gbk(nested), kPageAddress);
    EXPECT_EQ(read.resultNames.size(), 1);
    EXPECT_FALSE(read.readInPart);
}

// Both row paths do work over the whole document for each node they test. On 20000 rows that runs
// past the work bound, which ends reading and sets readInPart.
TEST(RowsExtraction, AnExplodingExpressionEndsReadInPart) {
    const Text page = gbk(manyRows(20000));
    for (const char* rowPath : {"//*[count(//*) > 0]", "//p[count(preceding::*) >= 0]"}) {
        const ParsedPage parsed = extractRows(simpleRows(rowPath), page, kPageAddress);
        EXPECT_TRUE(parsed.readInPart) << rowPath;
    }
    // The same bound holds for an expression a field runs once per row.
    RowsExtraction rows = simpleRows("//p");
    // This details path counts every matching element once per row, so the cost grows with the
    // square of the rows. The bound stops it before all 20000 rows are read.
    rows.details = RowField{"count(//*[. = 'n'])", "", {}};
    const ParsedPage parsed = extractRows(rows, page, kPageAddress);
    EXPECT_TRUE(parsed.readInPart);
    EXPECT_LT(parsed.resultNames.size(), 20000);
}

// A page that came in UTF-8 is parsed from its own bytes, with its text
// beside them as the fetch decoded it; what comes out must be what the text
// alone gives, also where decoding changes bytes (malformed sequences and
// NULs, which the text holds as U+FFFD, and characters it composes) and for
// characters at the edges of the text model (those GBK lacks, the euro sign
// that GBK has in one byte, private use, U+FFFD itself).
struct Utf8PageCase {
    const char* what;
    std::string bytes;
    std::vector<std::string> names;  // as the text alone gives them
};

void PrintTo(const Utf8PageCase& c, std::ostream* out) { *out << c.what; }

class Utf8PageBytes : public ::testing::TestWithParam<Utf8PageCase> {};

TEST_P(Utf8PageBytes, ReadAsTheirText) {
    const Utf8PageCase& c = GetParam();
    // The text as the fetch would hold it, with malformed bytes and NULs as U+FFFD and characters
    // composed.
    const Text text = decodeToText(c.bytes, Charset::utf8);
    const RowsExtraction rows = tableLayout();
    const ParsedPage fromText = extractRows(rows, text, kPageAddress);
    // The budget is sized from the length of the decoded text and passed explicitly to the
    // overload that also takes the original bytes.
    WorkBudget budget = WorkBudget::forPage(text.view().size());
    // Both calls share one layout and one text; only the bytes and the explicit budget differ.
    const ParsedPage fromBytes = extractRows(rows, text, c.bytes, kPageAddress, budget);

    // Only the text path is checked against literal names; the byte path must then match it field
    // by field, including the skip count and the flag.
    EXPECT_EQ(asUtf8(fromText.resultNames), c.names);
    EXPECT_EQ(fromBytes.resultNames, fromText.resultNames);
    EXPECT_EQ(fromBytes.resultLinks, fromText.resultLinks);
    EXPECT_EQ(fromBytes.detailTexts, fromText.detailTexts);
    EXPECT_EQ(fromBytes.pagerText, fromText.pagerText);
    EXPECT_EQ(fromBytes.skippedRows, fromText.skippedRows);
    EXPECT_EQ(fromBytes.readInPart, fromText.readInPart);
}

// Places the name in the name cell, the size cell, a title attribute and the details text, and the
// link in the href. An altered character in any of them then shows up in a compared field. The
// pager "1 / 2" gives the pager filters something to match.
std::string oneResult(const std::string& name, const std::string& link) {
    return "<html><body><table class=\"result\"><tr><td class=\"name\"><a>" + name +
           "</a></td><td class=\"size\">" + name + "</td></tr><tr><td class=\"links\"><a href=\"" + link +
           "\">x</a></td></tr><tr><td class=\"info\"><b title=\"" + name + "\">" + name +
           "</b></td></tr></table><div class=\"pager\">1 / 2</div></body></html>";
}

// "a mark after markup" expects no rows: U+0338 right after '>' composes with it into one
// character, so the <a> tag no longer reads as a tag and the row has no name.
INSTANTIATE_TEST_SUITE_P(
    RowsExtraction, Utf8PageBytes,
    ::testing::Values(
        // Its <meta> names GBK; the bytes are UTF-8 all the same.
        Utf8PageCase{"meta naming another charset", kTablePage, {"流浪地球 2", "Tom &amp; Jerry &lt;Live&gt;"}},
        Utf8PageCase{"edges of the text model",
                     oneResult("€ \u0080 \u00A0 \uE5E5 \uFFFD \U0001F600 \u3000 \uFEFF 𠀀 Ω",
                               "magnet:?dn=€\U0001F600"),
                     {"€ \u0080 \u00A0 \uE5E5 \uFFFD \U0001F600 \u3000 \uFEFF 𠀀 Ω"}},
        Utf8PageCase{"malformed sequences",
                     oneResult("a\xFF" "b\xE4\xB8" "c\xC0\xAF" "d\xED\xA0\x80", "magnet:?dn=\xFE"),
                     {"a\uFFFDb\uFFFDc\uFFFD\uFFFDd\uFFFD\uFFFD\uFFFD"}},
        // Decoding composes characters; those pages are read from their text.
        Utf8PageCase{"combining marks", oneResult("Cafe\u0301 \uF900 \u1100\u1161", "magnet:?dn=e\u0301"),
                     {"Café \u8C48 \uAC00"}},
        Utf8PageCase{"a mark after markup", oneResult("\u0338x", "magnet:?dn=1"), {}},
        Utf8PageCase{"a NUL", oneResult(std::string("nul\0here", 8), "magnet:?dn=1"), {"nul\uFFFDhere"}},
        Utf8PageCase{"references", oneResult("&amp;&#128;&eacute;&#x1F600;", "magnet:?dn=&copy;"),
                     {"&amp;€é\U0001F600"}}));

// Two threads each run the same extraction 50 times over one shared layout and page, each writing
// only its own ParsedPage. The results are read only after both joins.
TEST(RowsExtraction, TwoThreadsAtOnce) {
    const Text page = gbk(kTablePage);
    const RowsExtraction rows = tableLayout();
    // The single-threaded result every threaded run must equal.
    const ParsedPage expected = extractRows(rows, page, kPageAddress);
    ParsedPage results[2];
    std::vector<std::thread> threads;
    for (ParsedPage& result : results) {
        threads.emplace_back([&] {
            for (int i = 0; i < 50; ++i) result = extractRows(rows, page, kPageAddress);
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (const ParsedPage& result : results) {
        EXPECT_EQ(result.resultNames, expected.resultNames);
        EXPECT_EQ(result.resultLinks, expected.resultLinks);
        EXPECT_EQ(result.detailTexts, expected.detailTexts);
        EXPECT_EQ(result.pagerText, expected.pagerText);
    }
}

}  // namespace
}  // namespace quillmoss
