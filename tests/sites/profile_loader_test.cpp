/*
 * Tests the profile loader: parseProfile reads a TOML text and a file name into either a
 * SiteProfile or a ProfileError whose text joins file, TOML line, key path and message. Most tests
 * take one of the shared sample profiles, change one substring with edited() and compare the
 * result of errorOf(), so each case pins one rule of the schema and the exact message it gives.
 * Others read back every field of a loaded profile, check the defaults, compare a seed-layout file
 * with the built-in profile, probe which XPath shapes are refused, and run loads on several
 * threads and from a file on disk.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "profile_test_texts.h"
#include "sites/profile_loader.h"
#include "text/codepage.h"
#include "quillmoss/builtin_sites.h"

namespace quillmoss {
namespace {

using testing::kMarkersProfile;
using testing::kDetailPagesProfile;
using testing::kRowsProfile;
using testing::kSeedLayoutMarkers;

// The profile with the first `from` replaced by `to` (appended when `from`
// is empty).
std::string edited(const std::string& profile, const std::string& from, const std::string& to) {
    // A copy is edited so the shared sample stays untouched for the next case.
    std::string out = profile;
    // An empty `from` appends, which lets a case add a whole table after the sample's last line.
    if (from.empty()) return out + to;
    const size_t at = out.find(from);
    // A `from` that is not found fails the case here, and the text goes on unedited so the error
    // comparison fails too.
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) out.replace(at, from.size(), to);
    return out;
}

// A load collapses to one string, "(loaded)" or the error text, so a success and every refusal
// compare with EXPECT_EQ; every error starts with "f.toml".
std::string errorOf(const std::string& toml) {
    const ProfileLoad load = parseProfile(toml, "f.toml");
    if (load.profile) return "(loaded)";
    return load.error.text();
}

// One refusal: the base text, the edit applied to it by edited(), and the exact error the edited
// text must give.
struct BrokenCase {
    const char* what;
    std::string base;
    std::string from;
    std::string to;
    std::string error;
};

void expectErrors(const std::vector<BrokenCase>& cases) {
    for (const BrokenCase& c : cases) {
        // The trace names the failing case, since all cases run in one test.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(errorOf(edited(c.base, c.from, c.to)), c.error);
    }
}

TEST(ProfileLoader, TheBaseProfilesLoad) {
    EXPECT_EQ(errorOf(kMarkersProfile), "(loaded)");
    EXPECT_EQ(errorOf(kRowsProfile), "(loaded)");
}

TEST(ProfileLoader, RefusesBrokenDocumentsAndTopLevelKeys) {
    const std::string& m = kMarkersProfile;
    expectErrors({
        {"syntax", m, "schema = 1\n", "schema = \n", "f.toml:1: Error while parsing key-value pair: expected value, saw '\\n'"},
        {"duplicate key", m, "id = \"demo-table\"\n", "id = \"demo-table\"\nid = \"x\"\n", "f.toml:3: Error while parsing key-value pair: cannot redefine existing string 'id'"},
        {"schema missing", m, "schema = 1\n", "", "f.toml:1: schema: is required"},
        {"other schema", m, "schema = 1", "schema = 2", "f.toml:1: schema: schema 2 is not read by this build, which reads schema 1"},
        {"schema as string", m, "schema = 1", "schema = \"1\"", "f.toml:1: schema: must be an integer, not a string"},
        {"schema as float", m, "schema = 1", "schema = 1.0", "f.toml:1: schema: must be an integer, not a floating-point number"},
        {"typo at the top", m, "no_results", "no_result", "f.toml:7: no_result: unknown key"},
        {"typo in [page]", m, "charset", "charest", "f.toml:15: page.charest: unknown key"},
        {"typo in [query]", m, "keyword_encoding", "keyword-encoding", "f.toml:12: query.keyword-encoding: unknown key"},
        {"id missing", m, "id = \"demo-table\"\n", "", "f.toml:1: id: is required"},
        {"id upper case", m, "demo-table", "Demo", "f.toml:2: id: must be 1 to 64 of a-z, 0-9, '_' and '-', starting with a letter or a digit"},
        {"id starting with -", m, "demo-table", "-demo", "f.toml:2: id: must be 1 to 64 of a-z, 0-9, '_' and '-', starting with a letter or a digit"},
        {"id empty", m, "demo-table", "", "f.toml:2: id: must be 1 to 64 of a-z, 0-9, '_' and '-', starting with a letter or a digit"},
        {"id too long", m, "demo-table", std::string(65, 'a'), "f.toml:2: id: must be 1 to 64 of a-z, 0-9, '_' and '-', starting with a letter or a digit"},
        {"id of the built-in", m, "demo-table", "default", "f.toml:2: id: \"default\" is the built-in profile's id and cannot be taken by a file"},
        {"id as integer", m, "\"demo-table\"", "7", "f.toml:2: id: must be a string, not an integer"},
        {"name empty", m, "演示站（表格式）", "", "f.toml:3: name: must be 1 to 100 characters"},
        {"name too long", m, "演示站（表格式）", std::string(101, 'n'), "f.toml:3: name: must be 1 to 100 characters"},
        {"name with a tab", m, "演示站（表格式）", "a\\tb", "f.toml:3: name: holds a control character"},
        {"name with C1 control", m, "演示站（表格式）", "a\\u0085b", "f.toml:3: name: holds a control character"},
        {"address scheme", m, "http://127.0.0.1:47810/table\"", "ftp://x\"", "f.toml:4: address: the scheme must be http or https"},
        {"address query", m, "http://127.0.0.1:47810/table\"", "http://x/?q=1\"", "f.toml:4: address: a query ('?...') is not accepted"},
        {"second mirror", m, "https://[::1]:8443", "http://x:0", "f.toml:5: mirrors[2]: the port must be from 1 to 65535"},
        {"mirror not a string", m, "\"https://[::1]:8443\"", "3", "f.toml:5: mirrors[2]: must be a string, not an integer"},
        {"mirrors not an array", m, "mirrors = [\"http://127.0.0.2:47810/table/\", \"https://[::1]:8443\"]", "mirrors = \"http://x\"", "f.toml:5: mirrors: must be an array, not a string"},
        {"cloud_play", m, "http://play.example.org:8080/", "play.example.org", "f.toml:6: cloud_play: it does not start with http:// or https://"},
        {"NUL in a string", m, "没有找到相关资源", "a\\u0000b", "f.toml:7: no_results: holds a NUL character"},
        {"string over 1024 bytes", m, "没有找到相关资源", std::string(1025, 'x'), "f.toml:7: no_results: is longer than 1024 bytes"},
    });
}

TEST(ProfileLoader, RefusesBrokenQueriesAndCharsets) {
    const std::string& m = kMarkersProfile;
    expectErrors({
        {"query missing", m, "[query]", "[quary]", "f.toml:9: quary: unknown key"},
        {"query not a table", m.substr(0, m.find("[query]")) + "query = 1\n" + m.substr(m.find("[page]")), "", "", "f.toml:9: query: must be a table, not an integer"},
        {"first page missing", m, "first_page = \"/search?q={keyword}\"\n", "", "f.toml:9: query.first_page: is required"},
        {"no {keyword}", m, "/search?q={keyword}\"", "/search?q=\"", "f.toml:10: query.first_page: must contain {keyword}"},
        {"no {page}", m, "{keyword}&p={page}", "{keyword}&p=2", "f.toml:11: query.other_pages: must contain {page}"},
        {"relative", m, "\"/search?q={keyword}\"", "\"search?q={keyword}\"", "f.toml:10: query.first_page: must start with '/' or '?'"},
        {"blank", m, "/search?q={keyword}\"", "/search?q= {keyword}\"", "f.toml:10: query.first_page: holds a blank"},
        {"control", m, "/search?q={keyword}\"", "/search?q=\\r{keyword}\"", "f.toml:10: query.first_page: holds a control character"},
        {"fragment", m, "/search?q={keyword}\"", "/search?q={keyword}#top\"", "f.toml:10: query.first_page: holds '#'"},
        {"other placeholder", m, "/search?q={keyword}\"", "/search?q={keyword}&t={type}\"", "f.toml:10: query.first_page: holds a '{' that opens neither {keyword} nor {page}"},
        {"lone }", m, "/search?q={keyword}\"", "/search?q={keyword}}\"", "f.toml:10: query.first_page: holds a '}' that closes neither {keyword} nor {page}"},
        {"unclosed {", m, "/search?q={keyword}\"", "/search?q={keyword\"", "f.toml:10: query.first_page: holds a '{' that opens neither {keyword} nor {page}"},
        {"template over 1024 bytes", m, "/search?q={keyword}\"", "/" + std::string(1024, 's') + "{keyword}\"", "f.toml:10: query.first_page: is longer than 1024 bytes"},
        {"keyword encoding", m, "keyword_encoding = \"gbk\"", "keyword_encoding = \"latin1\"", "f.toml:12: query.keyword_encoding: must be one of \"utf-8\", \"gbk\""},
        {"charset not a label", m, "charset = \"gbk\"", "charset = \"utf9\"", "f.toml:15: page.charset: \"utf9\" is neither \"auto\", \"utf-8-mark\" nor a label of the Encoding Standard"},
        {"charset \"Auto\"", m, "charset = \"gbk\"", "charset = \"Auto\"", "f.toml:15: page.charset: \"Auto\" is neither \"auto\", \"utf-8-mark\" nor a label of the Encoding Standard"},
        {"charset of the replacement encoding", m, "charset = \"gbk\"", "charset = \"hz-gb-2312\"", "f.toml:15: page.charset: \"hz-gb-2312\" names the replacement encoding, which reads no page"},
        {"charset not a string", m, "charset = \"gbk\"", "charset = 936", "f.toml:15: page.charset: must be a string, not an integer"},
        {"fallback not a label", m, "charset = \"gbk\"", "charset = \"auto\"\nfallback = \"latin-1\"", "f.toml:16: page.fallback: \"latin-1\" is not a label of the Encoding Standard"},
        {"fallback of the replacement encoding", m, "charset = \"gbk\"", "fallback = \"replacement\"", "f.toml:15: page.fallback: \"replacement\" names the replacement encoding, which reads no page"},
        {"fallback beside a fixed charset", m, "charset = \"gbk\"", "charset = \"gbk\"\nfallback = \"big5\"", "f.toml:16: page.fallback: goes only with charset = \"auto\""},
        {"fallback beside utf-8-mark", m, "charset = \"gbk\"", "fallback = \"big5\"\ncharset = \"utf-8-mark\"", "f.toml:15: page.fallback: goes only with charset = \"auto\""},
        {"typo of fallback", m, "charset = \"gbk\"", "fallbak = \"big5\"", "f.toml:15: page.fallbak: unknown key"},
        {"page not a table", edited(m, "[page]\ncharset = \"gbk\"\n", ""), "schema = 1\n", "schema = 1\npage = \"gbk\"\n", "f.toml:2: page: must be a table, not a string"},
        {"numbering unknown", m, "keyword_encoding = \"gbk\"", "numbering = \"from-0\"", "f.toml:12: query.numbering: must be one of \"pages-from-0\", \"pages-from-1\", \"offset-from-0\", \"offset-from-1\""},
        {"offset without its step", m, "keyword_encoding = \"gbk\"", "numbering = \"offset-from-1\"", "f.toml:9: query.results_per_page: is required"},
        {"offset step of 0", m, "keyword_encoding = \"gbk\"", "numbering = \"offset-from-0\"\nresults_per_page = 0", "f.toml:13: query.results_per_page: must be 1 to 10000"},
        {"offset step too large", m, "keyword_encoding = \"gbk\"", "numbering = \"offset-from-0\"\nresults_per_page = 10001", "f.toml:13: query.results_per_page: must be 1 to 10000"},
        {"a step without offsets", m, "keyword_encoding = \"gbk\"", "numbering = \"pages-from-0\"\nresults_per_page = 50", "f.toml:13: query.results_per_page: goes only with numbering = \"offset-from-0\" or \"offset-from-1\""},
    });
}

// Every value [page] takes, and what a profile without one gets.
TEST(ProfileLoader, ReadsThePageCharsetRule) {
    // A profile with no [page] table, or an empty one, reads pages the automatic way with gbk as
    // the fallback. Labels are trimmed of blanks and matched ignoring case, and aliases resolve to
    // their encoding: "GB2312" to gbk, "latin1" to windows-1252, "utf-16" to UTF-16LE.
    const struct {
        std::string page;
        CharsetRule rule;
    } cases[] = {
        {"", CharsetRule::automatic(Charset::gbk)},
        {"[page]\n", CharsetRule::automatic(Charset::gbk)},
        {"[page]\ncharset = \"auto\"\n", CharsetRule::automatic(Charset::gbk)},
        {"[page]\ncharset = \"auto\"\nfallback = \"Big5\"\n", CharsetRule::automatic(Charset::big5)},
        {"[page]\nfallback = \" latin1 \"\n", CharsetRule::automatic(Charset::windows1252)},
        {"[page]\ncharset = \"utf-8-mark\"\n", CharsetRule::utf8WhenMarked()},
        {"[page]\ncharset = \"utf-8\"\n", CharsetRule::fixed(Charset::utf8)},
        {"[page]\ncharset = \"gbk\"\n", CharsetRule::fixed(Charset::gbk)},
        {"[page]\ncharset = \"GB2312\"\n", CharsetRule::fixed(Charset::gbk)},
        {"[page]\ncharset = \"\\tShift_JIS \"\n", CharsetRule::fixed(Charset::shiftJis)},
        {"[page]\ncharset = \"latin1\"\n", CharsetRule::fixed(Charset::windows1252)},
        {"[page]\ncharset = \"utf-16\"\n", CharsetRule::fixed(Charset::utf16le)},
    };
    for (const auto& c : cases) {
        // kRowsProfile has no [page] table, so each case's table is appended after its last line
        // without clashing.
        const ProfileLoad load = parseProfile(kRowsProfile + "\n" + c.page, "p.toml");
        ASSERT_TRUE(load.profile) << c.page << load.error.text();
        EXPECT_EQ(load.profile->pageCharset, c.rule) << c.page;
    }
}

TEST(ProfileLoader, RefusesBrokenMarkers) {
    const std::string& m = kMarkersProfile;
    expectErrors({
        {"neither strategy", m, "[markers]", "[other]", "f.toml:17: other: unknown key"},
        {"no strategy table", m.substr(0, m.find("[markers]")), "", "", "f.toml:1: a [markers] or a [rows] table is required"},
        {"both strategies", m, "", "[rows]\nrow = \"//tr\"\n", "f.toml:28: rows: a profile has either [markers] or [rows], not both"},
        {"typo", m, "detail_start", "detail_strat", "f.toml:18: markers.detail_strat: unknown key"},
        {"marker missing", m, "pager_end = \"</td><\"\n", "", "f.toml:17: markers.pager_end: is required"},
        {"marker empty", m, "detail_end = \"</pre>\"", "detail_end = \"\"", "f.toml:19: markers.detail_end: must not be empty"},
        {"pattern empty", m, "link_pattern = 'f", "link_pattern = '' #", "f.toml:23: markers.link_pattern: must not be empty"},
        {"pattern does not compile", m, "name_pattern = '&amp;q=(.*)", "name_pattern = '&amp;q=((.*)", "f.toml:20: markers.name_pattern: is not a valid regular expression"},
        {"marker not a string", m, "link_end = '\" t'", "link_end = ['\" t']", "f.toml:25: markers.link_end: must be a string, not an array"},
    });
}

TEST(ProfileLoader, RefusesBrokenRows) {
    const std::string& r = kRowsProfile;
    // Array items are counted from 1 in messages, so filters[2] is the second filter. Filter keys
    // depend on the kind: text belongs only to prepend and append, from and to only to replace,
    // pattern only to regex. Paths are checked as XPath 1.0 at load time, including what they
    // yield: a row must select nodes, and a field or pager must select nodes or build a string.
    expectErrors({
        {"row missing", r, "row = \"//table[@class='result']\"\n", "", "f.toml:10: rows.row: is required"},
        {"row empty", r, "row = \"//table[@class='result']\"", "row = \"\"", "f.toml:11: rows.row: must not be empty"},
        {"row not XPath", r, "row = \"//table[@class='result']\"", "row = \"//table[@class=\"", "f.toml:11: rows.row: is not a valid XPath 1.0 expression"},
        {"typo in [rows]", r, "row = ", "rows = ", "f.toml:11: rows.rows: unknown key"},
        {"unknown field", r, "[rows.size]", "[rows.magnet]", "f.toml:24: rows.magnet: unknown key"},
        {"name missing", r, "[rows.name]", "[rows.title]", "f.toml:13: rows.title: unknown key"},
        {"link missing", r.substr(0, r.find("[rows.link]")) + r.substr(r.find("[rows.details]")), "", "", "f.toml:10: rows.link: is required"},
        {"field not a table", edited(r, "[rows.name]\npath = \".//td[@class='name']/a\"\nfilters = [ { kind = \"trim\" }, { kind = \"html-decode\" } ]\n", ""), "row = \"//table[@class='result']\"\n", "row = \"//tr\"\nname = \"td\"\n", "f.toml:12: rows.name: must be a table, not a string"},
        {"typo in a field", r, "attribute = \"href\"", "atribute = \"href\"", "f.toml:19: rows.link.atribute: unknown key"},
        {"path not XPath", r, "path = \"td[3]\"", "path = \"td[3\"", "f.toml:25: rows.size.path: is not a valid XPath 1.0 expression"},
        {"pager path not XPath", r, "path = \"//div[@class='pager']\"", "path = \"//div[@class=='pager']\"", "f.toml:29: rows.pager.path: is not a valid XPath 1.0 expression"},
        // libxml2 compiles these; they would select nothing, without a word.
        {"unknown function", r, "row = \"//table[@class='result']\"", "row = \"//table[matches(@class, 'r')]\"", "f.toml:11: rows.row: calls matches(), which is not an XPath 1.0 function"},
        {"prefixed function", r, "path = \"td[3]\"", "path = \"td[str:trim(.)]\"", "f.toml:25: rows.size.path: calls str:trim(), which is not an XPath 1.0 function"},
        {"variable", r, "path = \"td[3]\"", "path = \"td[$n]\"", "f.toml:25: rows.size.path: uses the variable $n, and no variable is defined"},
        {"row on a following axis", r, "row = \"//table[@class='result']\"", "row = \"//p/following::table\"", "f.toml:11: rows.row: may not use the following, preceding or sibling axes here (they are allowed in a field's path, which is evaluated from its row)"},
        {"pager on a sibling axis", r, "path = \"//div[@class='pager']\"", "path = \"//p/preceding-sibling :: div\"", "f.toml:29: rows.pager.path: may not use the following, preceding or sibling axes here (they are allowed in a field's path, which is evaluated from its row)"},
        {"attribute with @", r, "attribute = \"href\"", "attribute = \"@href\"", "f.toml:19: rows.link.attribute: must be an attribute name (letters, digits, '-', '_', '.' and ':'), without '@'"},
        {"filters not an array", r, "filters = [ { kind = \"trim\" }, { kind = \"html-decode\" } ]", "filters = { kind = \"trim\" }", "f.toml:15: rows.name.filters: must be an array, not a table"},
        {"filter not a table", r, "{ kind = \"html-decode\" }", "\"html-decode\"", "f.toml:15: rows.name.filters[2]: must be a table, not a string"},
        {"filter kind missing", r, "{ kind = \"html-decode\" }", "{ }", "f.toml:15: rows.name.filters[2].kind: is required"},
        {"filter kind unknown", r, "\"html-decode\"", "\"lower\"", "f.toml:15: rows.name.filters[2].kind: must be one of \"trim\", \"replace\", \"regex\", \"html-decode\", \"url-join\", \"prepend\", \"append\""},
        {"prepend without text", r, "{ kind = \"trim\" }", "{ kind = \"prepend\" }", "f.toml:15: rows.name.filters[1].text: is required"},
        {"append with empty text", r, "{ kind = \"trim\" }", "{ kind = \"append\", text = \"\" }", "f.toml:15: rows.name.filters[1].text: must not be empty"},
        {"text on another kind", r, "{ kind = \"trim\" }", "{ kind = \"trim\", text = \"a\" }", "f.toml:15: rows.name.filters[1].text: unknown key"},
        // libxml2 compiles these, and the rows or the value would be wrong without a word.
        {"row yields a number", r, "row = \"//table[@class='result']\"", "row = \"count(//table)\"", "f.toml:11: rows.row: yields a number, not nodes: the rows are the nodes it selects"},
        {"row yields a string", r, "row = \"//table[@class='result']\"", "row = \"concat('a', //table)\"", "f.toml:11: rows.row: yields a string, not nodes: the rows are the nodes it selects"},
        {"field yields a boolean", r, "path = \"td[3]\"", "path = \"td[3] = 'x'\"", "f.toml:25: rows.size.path: yields a boolean (true or false), not a text: a field's path selects nodes or builds a string"},
        {"pager yields a boolean", r, "path = \"//div[@class='pager']\"", "path = \"not(//div)\"", "f.toml:29: rows.pager.path: yields a boolean (true or false), not a text: a field's path selects nodes or builds a string"},
        {"pager given twice", r + "\n[rows.pager_current]\npath = \"//b\"\n", "", "", "f.toml:32: rows.pager_current: a pager is either [rows.pager] or [rows.pager_current] with [rows.pager_count], not both"},
        {"pager's current without its count", r, "[rows.pager]", "[rows.pager_current]", "f.toml:28: rows.pager_count: is required with [rows.pager_current]"},
        {"pager's count yields a boolean", edited(r, "[rows.pager]", "[rows.pager_count]"), "[rows.details]", "[rows.pager_current]\npath = \"true()\"\n[rows.details]", "f.toml:23: rows.pager_current.path: yields a boolean (true or false), not a text: a field's path selects nodes or builds a string"},
        {"filter typo", r, "from = \"&amp;\"", "form = \"&amp;\"", "f.toml:20: rows.link.filters[1].form: unknown key"},
        {"key of another kind", r, "{ kind = \"trim\" }", "{ kind = \"trim\", from = \"a\" }", "f.toml:15: rows.name.filters[1].from: unknown key"},
        {"pattern on replace", r, "to = \"&\"", "pattern = \"&\"", "f.toml:20: rows.link.filters[1].pattern: unknown key"},
        {"replace without from", r, "from = \" \"", "to = \" \"", "f.toml:20: rows.link.filters[2].from: is required"},
        {"replace from empty", r, "from = \" \"", "from = \"\"", "f.toml:20: rows.link.filters[2].from: must not be empty"},
        {"regex does not compile", r, "(\\\\S+)", "(\\\\S+", "f.toml:26: rows.size.filters[1].pattern: is not a valid regular expression"},
        {"regex empty", r, "pattern = \"大小：\\\\s*(\\\\S+)\"", "pattern = \"\"", "f.toml:26: rows.size.filters[1].pattern: must not be empty"},
        {"regex without pattern", r, ", pattern = \"大小：\\\\s*(\\\\S+)\"", "", "f.toml:26: rows.size.filters[1].pattern: is required"},
        {"too many filters", r, "filters = [ { kind = \"trim\" }, { kind = \"html-decode\" } ]", "filters = [" + [] {
             // Seventeen trim items, one more than the cap of 16; a trailing comma is allowed
             // inside a TOML array.
             std::string items;
             for (int i = 0; i < 17; ++i) items += "{ kind = \"trim\" },";
             return items;
         }() + "]", "f.toml:15: rows.name.filters: has more than 16 items"},
    });
}

// The detail page's address gets url-join whatever the author wrote, the
// detail fields are read, and the concurrency has a small default.
TEST(ProfileLoader, ReadsDetailPages) {
    // The sample detail-pages profile loads, with its link and details fields read from the
    // [detail] table.
    const ProfileLoad load = parseProfile(kDetailPagesProfile, "d.toml");
    ASSERT_TRUE(load.profile) << load.error.text();
    const SiteProfile& profile = *load.profile;
    ASSERT_TRUE(profile.detailPages);
    EXPECT_EQ(profile.detailPages->concurrency, 4);
    EXPECT_EQ(profile.detailPages->link.path, "//a[starts-with(@href,'magnet:')]");
    EXPECT_EQ(profile.detailPages->link.attribute, "href");
    ASSERT_TRUE(profile.detailPages->details);
    EXPECT_EQ(profile.detailPages->details->path, "//div[@class='info']");
    // The row's address field ends with url-join, added by the loader whatever filters the author
    // gave.
    const RowField& address = std::get<RowsExtraction>(profile.extraction).link;
    ASSERT_FALSE(address.filters.empty());
    EXPECT_EQ(address.filters.back().kind, FilterKind::urlJoin);

    // Without a concurrency key the default is 3.
    const ProfileLoad plain = parseProfile(edited(kDetailPagesProfile, "concurrency = 4\n", ""), "d.toml");
    ASSERT_TRUE(plain.profile) << plain.error.text();
    EXPECT_EQ(plain.profile->detailPages->concurrency, 3);
    // A rows profile without [detail] has no detail pages.
    EXPECT_FALSE(parseProfile(kRowsProfile, "r.toml").profile->detailPages);
}

TEST(ProfileLoader, RefusesBrokenDetailPages) {
    const std::string& d = kDetailPagesProfile;
    // Concurrency must be from 1 to 6. [rows.detail_page] and [detail] need each other: with
    // detail pages the row has no [rows.link], since the link is cut from the detail page by
    // [detail.link], and [detail] is refused beside [markers].
    expectErrors({
        {"concurrency 0", d, "concurrency = 4", "concurrency = 0", "f.toml:33: detail.concurrency: must be 1 to 6"},
        {"concurrency over the bound", d, "concurrency = 4", "concurrency = 1000", "f.toml:33: detail.concurrency: must be 1 to 6"},
        {"concurrency not a number", d, "concurrency = 4", "concurrency = \"4\"", "f.toml:33: detail.concurrency: must be an integer, not a string"},
        {"link missing", d, "[detail.link]", "[detail.magnet]", "f.toml:35: detail.magnet: unknown key"},
        {"typo in [detail]", d, "concurrency = 4", "concurency = 4", "f.toml:33: detail.concurency: unknown key"},
        {"link beside detail_page", d, "[rows.details]", "[rows.link]\npath = \"a\"\n[rows.details]", "f.toml:22: rows.link: goes not with [rows.detail_page]: the link is [detail.link]"},
        {"detail_page without [detail]", d.substr(0, d.find("[detail]")), "", "", "f.toml:17: rows.detail_page: goes only with a [detail] table that says how the link is cut from the page"},
        {"[detail] without detail_page", edited(d, "[rows.detail_page]", "[rows.link]"), "", "", "f.toml:17: rows.link: goes not with [rows.detail_page]: the link is [detail.link]"},
        {"[detail] with markers", testing::kMarkersProfile + "\n[detail]\n", "", "", "f.toml:29: detail: goes only with [rows]"},
        {"detail link on a sibling axis", d, "path = \"//a[starts-with(@href,'magnet:')]\"", "path = \"//p/following-sibling::a\"", "f.toml:36: detail.link.path: may not use the following, preceding or sibling axes here (they are allowed in a field's path, which is evaluated from its row)"},
        {"detail link yields a boolean", d, "path = \"//a[starts-with(@href,'magnet:')]\"", "path = \"not(//a)\"", "f.toml:36: detail.link.path: yields a boolean (true or false), not a text: a field's path selects nodes or builds a string"},
    });
}

TEST(ProfileLoader, RefusesMoreThanSixteenMirrors) {
    std::string mirrors = "mirrors = [";
    // Seventeen new addresses go in front of the sample's two mirrors, 19 in all, past the cap of
    // 16.
    for (int i = 0; i < 17; ++i) mirrors += "\"http://m" + std::to_string(i) + ".example.org\",";
    EXPECT_EQ(errorOf(edited(kMarkersProfile, "mirrors = [", mirrors)), "f.toml:5: mirrors: has more than 16 items");
}

TEST(ProfileLoader, RefusesAFileOverItsSizeCapBeforeParsing) {
    // Comment lines keep the text valid TOML, so only the cap can refuse it.
    std::string big = kMarkersProfile;
    while (big.size() <= 256 * 1024) big += "# " + std::string(76, 'c') + "\n";
    // No TOML line is given, since the size is checked before any parsing.
    EXPECT_EQ(errorOf(big), "f.toml: the file is larger than 256 KiB");
    // Exactly 262144 bytes is still accepted; the cap refuses only what is larger.
    big.resize(256 * 1024);
    // The cut may fall inside a comment line, and the newline closes that line so the text stays
    // valid TOML.
    big.back() = '\n';
    EXPECT_EQ(errorOf(big), "(loaded)");
}

TEST(ProfileLoader, ErrorTextLeavesOutEmptyParts) {
    // A line of 0 drops ":line" and an empty key drops "key: ", each part with its own separator.
    EXPECT_EQ((ProfileError{"a.toml", 3, "rows.row", "is required"}.text()), "a.toml:3: rows.row: is required");
    EXPECT_EQ((ProfileError{"a.toml", 0, "rows.row", "is required"}.text()), "a.toml: rows.row: is required");
    EXPECT_EQ((ProfileError{"a.toml", 3, "", "bad"}.text()), "a.toml:3: bad");
    EXPECT_EQ((ProfileError{"", 0, "", "bad"}.text()), "bad");
}

// Expected values of strings read from a profile are built through the same UTF-8 conversion,
// gbkFromUtf8.
Text gbk(std::string_view utf8) { return gbkFromUtf8(utf8); }

// Each marker by its key, so a mismatch names the field.
std::vector<std::pair<std::string, Text>> markerFields(const MarkersExtraction& m) {
    // The key order fixes the index: fields[4] is name_end and fields[9] is pager_end.
    return {{"detail_start", m.detailStart}, {"detail_end", m.detailEnd},   {"name_pattern", m.namePattern},
            {"name_start", m.nameStart},     {"name_end", m.nameEnd},       {"link_pattern", m.linkPattern},
            {"link_start", m.linkStart},     {"link_end", m.linkEnd},       {"pager_start", m.pagerStart},
            {"pager_end", m.pagerEnd}};
}

TEST(ProfileLoader, ReadsEveryKeyOfAMarkersProfile) {
    const ProfileLoad load = parseProfile(kMarkersProfile, "sites/demo.toml");
    ASSERT_TRUE(load.profile) << load.error.text();
    const SiteProfile& p = *load.profile;
    EXPECT_EQ(p.id, "demo-table");
    // The name stays UTF-8, while the strings matched against pages are converted, as gbk() is
    // used for them below.
    EXPECT_EQ(p.name, "演示站（表格式）");  // UTF-8, as the window shows it
    EXPECT_EQ(p.sourceFile, "sites/demo.toml");
    EXPECT_EQ(p.baseAddress, Text("http://127.0.0.1:47810/table"));
    // Addresses are kept as the address check accepts them: no trailing slash.
    EXPECT_EQ(p.mirrors, (std::vector<Text>{Text("http://127.0.0.2:47810/table"), Text("https://[::1]:8443")}));
    // The cloud_play address also loses its trailing slash.
    EXPECT_EQ(p.cloudPlayAddress, Text("http://play.example.org:8080"));
    EXPECT_EQ(p.noResultsMarker, gbk("没有找到相关资源"));
    EXPECT_EQ(p.firstPageQuery, Text("/search?q={keyword}"));
    EXPECT_EQ(p.otherPageQuery, Text("/search?q={keyword}&p={page}"));
    EXPECT_EQ(p.keywordEncoding, KeywordEncoding::gbk);
    EXPECT_EQ(p.pageCharset, CharsetRule::fixed(Charset::gbk));
    ASSERT_TRUE(std::holds_alternative<MarkersExtraction>(p.extraction));
    const std::vector<std::pair<std::string, Text>> expected = {
        {"detail_start", gbk("[云端下载]")},
        {"detail_end", Text("</pre>")},
        {"name_pattern", Text("&amp;q=(.*)\">(.*)</a></td></tr></table>")},
        {"name_start", Text(">")},
        {"name_end", Text("</a>")},
        {"link_pattern", gbk("f\\)\" href=\"(.*)\" title=\"magnet链接下载\">")},
        {"link_start", Text("=\"")},
        {"link_end", Text("\" t")},
        {"pager_start", gbk("上一个</td><td>")},
        {"pager_end", Text("</td><")}};
    EXPECT_EQ(markerFields(std::get<MarkersExtraction>(p.extraction)), expected);
}

TEST(ProfileLoader, KeepsCharactersOutsideGbkInEveryString) {
    // A marker with a no-break space, an emoji in no_results, Hangul and a
    // won sign written as escapes: each is kept, and composed as pages are.
    std::string toml = edited(kMarkersProfile, "没有找到相关资源", "결과 없음 😀");
    // A no-break space and a won sign written as TOML escapes, characters outside GBK that must
    // survive the conversion.
    toml = edited(toml, "name_end = \"</a>\"", "name_end = \"\\u00A0</a>\\u20A9\"");
    // "e" followed by a combining acute accent, which is composed into a single é, as the
    // expectation below shows.
    toml = edited(toml, "pager_end = \"</td><\"", "pager_end = \"e\\u0301</td><\"");
    const ProfileLoad load = parseProfile(toml, "f.toml");
    ASSERT_TRUE(load.profile) << load.error.text();
    EXPECT_EQ(load.profile->noResultsMarker, gbk("결과 없음 😀"));
    const auto fields = markerFields(std::get<MarkersExtraction>(load.profile->extraction));
    EXPECT_EQ(fields[4].second, gbk("\u00A0</a>\u20A9"));
    // The composed é is what the stored pager_end starts with.
    EXPECT_EQ(fields[9].second, gbk("\u00E9</td><"));
}

TEST(ProfileLoader, ReadsEveryKeyOfARowsProfileAndTheDefaults) {
    const ProfileLoad load = parseProfile(kRowsProfile, "rows.toml");
    ASSERT_TRUE(load.profile) << load.error.text();
    const SiteProfile& p = *load.profile;
    EXPECT_EQ(p.id, "demo-rows_2");
    EXPECT_EQ(p.baseAddress, Text("https://example.org/idx"));
    EXPECT_TRUE(p.mirrors.empty());
    // A profile without cloud_play takes the built-in profile's address.
    EXPECT_EQ(p.cloudPlayAddress, builtInProfile().cloudPlayAddress);
    // A missing no_results leaves an empty marker.
    EXPECT_EQ(p.noResultsMarker, Text());
    EXPECT_EQ(p.firstPageQuery, Text("?q={keyword}"));
    EXPECT_EQ(p.otherPageQuery, Text("/s/{keyword}/{page}"));
    EXPECT_EQ(p.keywordEncoding, KeywordEncoding::utf8);
    EXPECT_EQ(p.pageCharset, CharsetRule::automatic(Charset::gbk));  // as a browser reads it
    ASSERT_TRUE(std::holds_alternative<RowsExtraction>(p.extraction));
    const RowsExtraction& rows = std::get<RowsExtraction>(p.extraction);
    EXPECT_EQ(rows.rowPath, "//table[@class='result']");

    EXPECT_EQ(rows.name.path, ".//td[@class='name']/a");
    EXPECT_EQ(rows.name.attribute, "");
    ASSERT_EQ(rows.name.filters.size(), 2u);
    EXPECT_EQ(rows.name.filters[0].kind, FilterKind::trim);
    EXPECT_EQ(rows.name.filters[1].kind, FilterKind::htmlDecode);

    EXPECT_EQ(rows.link.attribute, "href");
    ASSERT_EQ(rows.link.filters.size(), 3u);
    EXPECT_EQ(rows.link.filters[0].kind, FilterKind::replace);
    EXPECT_EQ(rows.link.filters[0].argument, Text("&amp;"));
    EXPECT_EQ(rows.link.filters[0].replacement, Text("&"));
    EXPECT_EQ(rows.link.filters[1].kind, FilterKind::replace);
    EXPECT_EQ(rows.link.filters[1].argument, Text(" "));
    // A replace whose "to" is left out removes the matched text.
    EXPECT_EQ(rows.link.filters[1].replacement, Text());  // "to" left out: the text is removed
    // url-join is the last of the three link filters.
    EXPECT_EQ(rows.link.filters[2].kind, FilterKind::urlJoin);

    // An empty table: the row itself, its text, unfiltered.
    EXPECT_EQ(rows.details.path, "");
    EXPECT_EQ(rows.details.attribute, "");
    EXPECT_TRUE(rows.details.filters.empty());

    ASSERT_TRUE(rows.size);
    EXPECT_EQ(rows.size->path, "td[3]");
    ASSERT_EQ(rows.size->filters.size(), 1u);
    EXPECT_EQ(rows.size->filters[0].kind, FilterKind::regexCapture);
    // A regex filter's pattern is converted like the other page strings.
    EXPECT_EQ(rows.size->filters[0].argument, gbk("大小：\\s*(\\S+)"));
    EXPECT_FALSE(rows.seeders);
    EXPECT_FALSE(rows.leechers);
    EXPECT_FALSE(rows.date);
    ASSERT_TRUE(rows.pager);
    EXPECT_EQ(rows.pager->path, "//div[@class='pager']");
    EXPECT_EQ(rows.pager->attribute, "data-pages");
}

// The keys of links built from parts and of paging as sites number it; the
// seed layout's numbering is what a profile without them gets.
TEST(ProfileLoader, ReadsNumberingPagerFieldsAndBuildingFilters) {
    EXPECT_EQ(std::get<RowsExtraction>(parseProfile(kRowsProfile, "f.toml").profile->extraction).pagerCurrent,
              std::nullopt);
    // A profile without numbering gets asBefore, the seed layout's numbering.
    EXPECT_EQ(parseProfile(kRowsProfile, "f.toml").profile->pageNumbering, PageNumbering::asBefore);
    std::string text = edited(kRowsProfile, "other_pages = \"/s/{keyword}/{page}\"",
                              "other_pages = \"/s/{keyword}/{page}\"\nnumbering = \"offset-from-1\"\nresults_per_page = 25");
    // The single pager is swapped for a current and a count path; the count path yields a number,
    // which a pager path may.
    text = edited(text, "[rows.pager]\npath = \"//div[@class='pager']\"\nattribute = \"data-pages\"\n",
                  "[rows.pager_current]\npath = \"string(//b)\"\n[rows.pager_count]\npath = \"count(//ul/li)\"\n");
    // url-join is swapped for prepend and append, so the link keeps its two replace filters ahead
    // of the new two.
    text = edited(text, "{ kind = \"url-join\" }", "{ kind = \"prepend\", text = \"磁力\" }, { kind = \"append\", text = \"&tr=x\" }");
    const ProfileLoad load = parseProfile(text, "f.toml");
    ASSERT_TRUE(load.profile) << load.error.text();
    EXPECT_EQ(load.profile->pageNumbering, PageNumbering::offsetFrom1);
    EXPECT_EQ(load.profile->resultsPerPage, 25);
    const RowsExtraction& rows = std::get<RowsExtraction>(load.profile->extraction);
    // With the split pager keys, the single pager stays unset.
    EXPECT_FALSE(rows.pager);
    ASSERT_TRUE(rows.pagerCurrent && rows.pagerCount);
    EXPECT_EQ(rows.pagerCurrent->path, "string(//b)");
    EXPECT_EQ(rows.pagerCount->path, "count(//ul/li)");
    ASSERT_EQ(rows.link.filters.size(), 4u);
    EXPECT_EQ(rows.link.filters[2].kind, FilterKind::prepend);
    EXPECT_EQ(rows.link.filters[2].argument, gbk("磁力"));
    EXPECT_EQ(rows.link.filters[3].kind, FilterKind::append);
    EXPECT_EQ(rows.link.filters[3].argument, Text("&tr=x"));
}

TEST(ProfileLoader, TheSeedLayoutWrittenAsAFileEqualsTheBuiltInProfile) {
    // The seed layout written as a profile file from the same built-in address constants and
    // marker text, with charset utf-8-mark.
    const std::string seed = std::string(R"toml(schema = 1
id = "seed"
name = "Seed layout"
address = ")toml") + kBuiltInIndexSite + R"toml("
cloud_play = ")toml" + kBuiltInCloudPlaySite + R"toml("

[query]
first_page = "/search?info_hash=&q={keyword}"
other_pages = "/search?q={keyword}&p={page}"
keyword_encoding = "utf-8"

[page]
charset = "utf-8-mark"

)toml" + kSeedLayoutMarkers;
    const ProfileLoad load = parseProfile(seed, "seed.toml");
    ASSERT_TRUE(load.profile) << load.error.text();
    const SiteProfile& file = *load.profile;
    const SiteProfile& builtIn = builtInProfile();
    EXPECT_EQ(file.baseAddress, builtIn.baseAddress);
    EXPECT_EQ(file.mirrors, builtIn.mirrors);
    EXPECT_EQ(file.cloudPlayAddress, builtIn.cloudPlayAddress);
    EXPECT_EQ(file.noResultsMarker, builtIn.noResultsMarker);
    EXPECT_EQ(file.firstPageQuery, builtIn.firstPageQuery);
    EXPECT_EQ(file.otherPageQuery, builtIn.otherPageQuery);
    EXPECT_EQ(file.keywordEncoding, builtIn.keywordEncoding);
    EXPECT_EQ(file.pageCharset, builtIn.pageCharset);
    ASSERT_TRUE(std::holds_alternative<MarkersExtraction>(file.extraction));
    // The markers are compared field by field through markerFields, so a mismatch names its key.
    EXPECT_EQ(markerFields(std::get<MarkersExtraction>(file.extraction)),
              markerFields(std::get<MarkersExtraction>(builtIn.extraction)));
}

TEST(ProfileLoader, XPathNamesInsideStringsAndNodeTestsAreNoCalls) {
    // Names inside string literals, node tests such as text() and node(), and axis names are not
    // function calls, and a '$' inside a literal is no variable. In the last path the C++ escapes
    // become \" in the TOML string, which reads as " in the XPath.
    for (const std::string path : {"td[contains(., 'f(x) $y')]", "td[3]/text()", "td[not(position() = 1) and (1 div 1)]",
                                    "child::td[count(descendant::node()) mod 2 = 0]", "td[starts-with(normalize-space(\\\"$a\\\"), 'b')]"}) {
        // Each path replaces td[3], the size field's path in kRowsProfile.
        EXPECT_EQ(errorOf(edited(kRowsProfile, "path = \"td[3]\"", "path = \"" + path + "\"")), "(loaded)") << path;
    }
}

// What libxml2 does not count is refused with a message that names it; the
// same shapes written in a way it counts are loaded.
TEST(ProfileLoader, XPathThatLibxmlCannotCountIsRefused) {
    // The ending shared by every refused axis; each message names the axis before it.
    const std::string merge = "after a step that may select several nodes: libxml2 merges what each node selects "
                              "comparing every node with every other, and does not count that work; start the path "
                              "with that step, or test it in a predicate, e.g. //a[ancestor::div[@id='x']] for "
                              "//div[@id='x']//a";
    // The message for comparing or computing with the string value of elements.
    const std::string values = "compares or computes with the string value of elements (or of nodes reached by "
                               "other than child steps), which libxml2 reads without counting; compare an attribute "
                               "(@name) or text() reached by child steps, or a string function's result such as "
                               "normalize-space(PATH)";
    const struct {
        const char* path;
        std::string error;  // after "f.toml:25: rows.size.path: "
    } refused[] = {
        {"//td | //th", "uses '|': libxml2 merges the two node sets comparing every node of one with every node of the "
                        "other, and does not count that work; select both in one path, e.g. //*[self::a or self::b]"},
        {"td[count(ancestor::*/descendant::*) > 0]", "uses the descendant axis " + merge},
        {"//table//td", "uses the descendant-or-self (//) axis " + merge},
        {"td/..", "uses the parent axis " + merge},
        {"(//td)//a", "uses the descendant-or-self (//) axis " + merge},
        {"td[. = 'x']", values},
        {"td[a > 3]", values},
        {"td[/ = '']", values},
        {"td[../@class = 'x']", values},
        {"td[-a]", values},
        {"td[.//text() = 'x']", values},
    };
    for (const auto& c : refused) {
        EXPECT_EQ(errorOf(edited(kRowsProfile, "path = \"td[3]\"", std::string("path = \"") + c.path + "\"")),
                  "f.toml:25: rows.size.path: " + c.error)
            << c.path;
    }
    // The same shapes written in the accepted way: a string function over the value, text() or an
    // attribute reached by child steps, a leading // or a leading parent step, and an ancestor
    // axis tested in a predicate.
    for (const char* path : {"td[normalize-space(.) = 'x']", "td[a/text() = 'x']", "td[@class = 'size']",
                             "td[string-length(/) > 0]", ".//td[@class='x']/a", "../td[2]", "td[ancestor::table[@id='r']]",
                             "td[count(a) > 1]", "td[position() = last()]", "td[1]/@title"}) {
        EXPECT_EQ(errorOf(edited(kRowsProfile, "path = \"td[3]\"", std::string("path = \"") + path + "\"")), "(loaded)")
            << path;
    }
}

TEST(ProfileLoader, ARefusedXPathPrintsNothing) {
    ::testing::internal::CaptureStderr();
    const std::string error = errorOf(edited(kRowsProfile, "td[3]", "td[3"));
    // A refused path must leave stderr empty, so libxml2 reports nothing of its own when an
    // expression fails to compile.
    const std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(error, "f.toml:25: rows.size.path: is not a valid XPath 1.0 expression");
    EXPECT_EQ(printed, "");
}

// Threads loading at once each get their own result, the refusals through
// libxml2's and the regex engine's error paths included.
TEST(ProfileLoader, LoadsOnSeveralThreadsAtOnce) {
    const std::vector<std::pair<std::string, std::string>> inputs = {
        {kMarkersProfile, "(loaded)"},
        {kRowsProfile, "(loaded)"},
        {edited(kRowsProfile, "td[3]", "td[3"), "f.toml:25: rows.size.path: is not a valid XPath 1.0 expression"},
        {edited(kMarkersProfile, "name_pattern = '&amp;q=(.*)", "name_pattern = '&amp;q=((.*)"),
         "f.toml:20: markers.name_pattern: is not a valid regular expression"},
    };
    // Each thread writes only its own vector, so the threads share nothing but the inputs, which
    // they only read.
    std::vector<std::vector<std::string>> seen(4);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < seen.size(); ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round) {
                // Thread t starts at input t, so at every moment the threads load different texts,
                // successes and refusals mixed.
                for (size_t i = 0; i < inputs.size(); ++i) seen[t].push_back(errorOf(inputs[(i + t) % inputs.size()].first));
            }
        });
    }
    // Every thread is joined before any result is read.
    for (std::thread& thread : threads) thread.join();
    for (size_t t = 0; t < seen.size(); ++t) {
        for (size_t k = 0; k < seen[t].size(); ++k)
            ASSERT_EQ(seen[t][k], inputs[(k % inputs.size() + t) % inputs.size()].second) << "thread " << t;
    }
}

TEST(ProfileLoader, LoadsAFileAndNamesAFileItCannotOpen) {
    const std::string path = ::testing::TempDir() + "quillmoss-loader-test.toml";
    {
        std::ofstream out(path, std::ios::binary);
        out << kRowsProfile;
    }
    const ProfileLoad load = loadProfileFile(path);
    ASSERT_TRUE(load.profile) << load.error.text();
    // A profile loaded from a file keeps the path it was loaded from.
    EXPECT_EQ(load.profile->sourceFile, path);
    std::remove(path.c_str());

    const ProfileLoad missing = loadProfileFile(path);
    EXPECT_FALSE(missing.profile);
    // A file that cannot be opened gives an error with no TOML line and no key, only the path and
    // the message.
    EXPECT_EQ(missing.error.text(), path + ": cannot be opened");
}

}  // namespace
}  // namespace quillmoss
