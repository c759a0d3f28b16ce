// The commands with a site profile other than the built-in one: the queries,
// the keyword's encoding, the page's charset, the mirrors and the notes a
// profile adds to the summary.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "demo-site/catalogue.h"
#include "demo-site/demo_site.h"
#include "regex/regex_testing.h"
#include "search/commands.h"
#include "search/site_check.h"
#include "list_layout.h"
#include "search_fixture.h"
#include "sites/profile_catalogue.h"
#include "sites/profile_loader.h"
#include "support/compressed.h"
#include "support/test_server.h"
#include "support/site_choice.h"

namespace quillmoss::searchtest {
namespace {

using testsupport::Reply;
using testsupport::response;
using testsupport::TestServer;

using ProfileCommands = SearchStateTest;

// The templates are filled with the keyword as GBK percent-encoding and the
// page number; a GBK page that names utf-8 is still read as GBK, as the
// profile says.
TEST_F(ProfileCommands, QueriesAndPagesFollowTheProfile) {
    TestServer server(Reply{ok(listPage({"长安 一", "长安 二"}, "1/3"))});
    chooseProfile(listProfile(server.url("")));
    controls.setKeyword(gbk("长安"));
    searchFirstPage();
    showNextPage();

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].requestLine, "GET /find/%B3%A4%B0%B2?from=0 HTTP/1.1");
    EXPECT_EQ(requests[1].requestLine, "GET /find/%B3%A4%B0%B2?pg=1 HTTP/1.1");
    const auto rows = controls.rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(utf8(rows[1].name), "长安 二");
    EXPECT_EQ(utf8(rows[1].link), "magnet:?xt=urn:btih:1");
    EXPECT_EQ(utf8(controls.pageCaption()), " 2/3 ");  // the page shown
    const SearchState state = stateCopy();
    EXPECT_EQ(state.currentPage, 2);
    EXPECT_EQ(state.totalPages, 3);
    EXPECT_EQ(utf8(state.detailTexts.at(2)), "d1");
    EXPECT_EQ(utf8(controls.lastStatus()), summaryUtf8(2, "6"));
}

// What "{page}" becomes by each numbering, for the first page, two steps on
// and one back; every numbering but the old one labels the page it shows and
// stops at the first page.
TEST_F(ProfileCommands, PagesAreNumberedAsTheProfileSays) {
    struct Case {
        PageNumbering numbering;
        int32_t perPage;
        // first, next, next, previous, previous; a third previous, on the
        // first page, asks for nothing
        std::vector<std::string> numbers;
        std::string lastCaption;
    };
    const Case cases[] = {
        {PageNumbering::pagesFrom1, 0, {"1", "2", "3", "2", "1"}, " 1/3 "},
        {PageNumbering::pagesFrom0, 0, {"0", "1", "2", "1", "0"}, " 1/3 "},
        {PageNumbering::offsetFrom0, 50, {"0", "50", "100", "50", "0"}, " 1/3 "},
        {PageNumbering::offsetFrom1, 20, {"1", "21", "41", "21", "1"}, " 1/3 "},
    };
    for (const Case& c : cases) {
        TestServer server(Reply{ok(listPage({"a"}, "1/3"))});
        auto profile = listProfile(server.url(""));
        profile->firstPageQuery = Text("/find/{keyword}?n={page}");
        profile->pageNumbering = c.numbering;
        profile->resultsPerPage = c.perPage;
        chooseProfile(profile);
        controls.setKeyword(Text("k"));
        searchFirstPage();
        showNextPage();
        EXPECT_EQ(utf8(controls.pageCaption()), " 2/3 ");
        showNextPage();
        showPreviousPage();
        showPreviousPage();
        showPreviousPage();
        std::vector<std::string> numbers;
        for (const auto& request : server.requests()) {
            const std::string& line = request.requestLine;
            const size_t at = line.find("=");
            numbers.push_back(line.substr(at + 1, line.find(' ', at) - at - 1));
        }
        EXPECT_EQ(numbers, c.numbers);
        EXPECT_EQ(utf8(controls.pageCaption()), c.lastCaption);
        EXPECT_EQ(stateCopy().currentPage, 1);
    }
}

// A profile whose pages show no count pages on until a page comes back
// empty: the label gives the count as "?" until then, the empty page
// leaves the list as it was and makes the page before it the last one, and
// no later press asks the site for more.
TEST_F(ProfileCommands, WithoutAPagerPagingStopsAtTheFirstEmptyPage) {
    const auto page = [](const std::vector<std::string>& names) {
        std::string body = "<html><body><ul>";
        for (const std::string& name : names) body += "<li><b>" + name + "</b><a href=\"magnet:?xt=" + name + "\">m</a></li>";
        return ok(body + "</ul></body></html>");
    };
    TestServer server({Reply{page({"a", "b"})}, Reply{page({"c"})}, Reply{page({})}});
    const std::string file = ::testing::TempDir() + "pagerless.toml";
    std::ofstream(file) << "schema = 1\nid = \"pagerless\"\nname = \"P\"\naddress = \"" << server.url("")
                        << "\"\n[query]\nfirst_page = \"/s?q={keyword}\"\nother_pages = \"/s?q={keyword}&p={page}\"\n"
                           "numbering = \"pages-from-1\"\n[rows]\nrow = \"//li\"\n[rows.name]\npath = \"./b\"\n"
                           "[rows.link]\npath = \"./a\"\nattribute = \"href\"\n[rows.details]\npath = \"./i\"\n";
    const ProfileLoad load = loadProfileFile(file);
    ASSERT_TRUE(load.profile) << load.error.text();
    chooseProfile(std::make_shared<SiteProfile>(*load.profile));
    controls.setKeyword(Text("k"));
    searchFirstPage();
    EXPECT_EQ(utf8(controls.pageCaption()), " 1/? ");
    EXPECT_EQ(utf8(controls.lastStatus()), summaryWithoutTotalUtf8(2));
    EXPECT_TRUE(pagingReach(false).next);
    showNextPage();
    EXPECT_EQ(utf8(controls.pageCaption()), " 2/? ");
    showNextPage();
    EXPECT_EQ(utf8(controls.pageCaption()), " 2/2 ");
    const auto rows = controls.rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(utf8(rows[0].name), "c");
    EXPECT_NE(utf8(controls.lastStatus()).find("注意：已是最后一页。"), std::string::npos) << utf8(controls.lastStatus());
    EXPECT_EQ(stateCopy().currentPage, 2);
    EXPECT_FALSE(pagingReach(false).next);
    showNextPage();
    EXPECT_EQ(server.requestCount(), 3u);
}

// A template that starts with '?' keeps its query on an address without a
// path (the root's '/' goes in front of it) and on one with a path.
TEST_F(ProfileCommands, AQueryTemplateMayStartWithAQuestionMark) {
    TestServer server(Reply{ok(listPage({"长安 一"}, "1/1"))});
    for (const std::string path : {"", "/sub"}) {
        auto profile = listProfile(server.url(path));
        profile->firstPageQuery = Text("?q={keyword}");
        chooseProfile(profile);
        controls.setKeyword(Text("ab"));
        searchFirstPage();
    }
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].requestLine, "GET /?q=ab HTTP/1.1");
    EXPECT_EQ(requests[1].requestLine, "GET /sub?q=ab HTTP/1.1");
    EXPECT_EQ(controls.rows().size(), 1u);
}

// A UTF-8 page without any mark is still read as UTF-8 when the profile says so.
TEST_F(ProfileCommands, AFixedUtf8CharsetNeedsNoMark) {
    std::string body = "<ul><li><u>长安</u><s>magnet:?xt=1</s><i>d</i></ul><b>1/1</b>";
    TestServer server(Reply{ok(body)});
    auto profile = listProfile(server.url(""));
    profile->pageCharset = CharsetRule::fixed(Charset::utf8);
    chooseProfile(profile);
    searchFirstPage();
    const auto rows = controls.rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(utf8(rows[0].name), "长安");
}

// An address that cannot be reached hands over to the next mirror; an
// address that answers, even with an error, ends the search there.
TEST_F(ProfileCommands, MirrorsAreTriedOnlyWhenAnAddressCannotBeReached) {
    TestServer mirror(Reply{ok(listPage({"a"}, "1/1"))});
    std::string unreachableBase;
    {
        TestServer gone(Reply{ok("")});
        unreachableBase = gone.url("");
    }  // nothing listens there any more
    auto profile = listProfile(unreachableBase);
    profile->mirrors = {Text(mirror.url(""))};
    chooseProfile(profile);
    searchFirstPage();
    EXPECT_EQ(mirror.requests().size(), 1u);
    EXPECT_EQ(controls.rows().size(), 1u);

    TestServer refusing(Reply{response("HTTP/1.1 404 Not Found", "", "")});
    profile = listProfile(refusing.url(""));
    profile->mirrors = {Text(mirror.url(""))};
    chooseProfile(profile);
    searchFirstPage();
    EXPECT_EQ(refusing.requests().size(), 1u);
    EXPECT_EQ(mirror.requests().size(), 1u);
    EXPECT_EQ(controls.rows().size(), 1u);  // the list stays as it was
}

// Zero results on a page that says so are the keyword finding nothing on
// the site; on any other page a profile loaded from a file may no longer fit
// the site, and the summary says which one. The built-in profile keeps its
// summary as it always was, and names the site by its address.
TEST_F(ProfileCommands, ZeroResultsWithoutTheNoResultsTextPointAtTheProfile) {
    struct Case {
        const char* what;
        std::string page;
        bool fromFile;
        std::string note;  // "{site}" stands for the server's address
    };
    const Case cases[] = {
        {"says nothing found", "<ul></ul><b></b>没有找到", true, "\r\n关键字“长安”在站点“List”上没有找到资源。"},
        {"layout changed", "<html><div class=new>长安</div></html>", true,
         "\r\n注意：未能识别站点的页面布局，站点配置“list”可能已过时。"},
        {"built-in profile", "<html><div class=new>长安</div></html>", false,
         "\r\n关键字“长安”在站点“{site}”上没有找到资源。"},
    };
    controls.setKeyword(gbk("长安"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestServer server(Reply{ok(gbk(c.page).bytes())});
        auto profile = listProfile(server.url(""));
        if (!c.fromFile) {
            profile = std::make_shared<SiteProfile>(builtInProfile());
            profile->baseAddress = Text(server.url(""));
        }
        chooseProfile(profile);
        searchFirstPage();
        std::string note = c.note;
        if (const size_t at = note.find("{site}"); at != std::string::npos) note.replace(at, 6, server.url(""));
        EXPECT_EQ(utf8(controls.lastStatus()), summaryUtf8(0, "0") + note);
    }
}

// A pattern that backtracks without end on a long line is stopped by the
// work bound: the status box says the page was read in part, and the
// command returns.
TEST_F(ProfileCommands, ACatastrophicPatternEndsWithAPartialRead) {
    const std::string line = "<li>" + std::string(20000, 'a') + "\n";
    TestServer server(Reply{ok(listPage({"x"}, "1/1", line))});
    auto profile = listProfile(server.url(""));
    std::get<MarkersExtraction>(profile->extraction).namePattern = Text("<li>(a|aa)*c|<li><u>(.*)</u>");
    chooseProfile(profile);
    searchFirstPage();
    EXPECT_NE(utf8(controls.lastStatus()).find("注意：只读出了"), std::string::npos) << utf8(controls.lastStatus());
}

// The shipped profile of the demo site's GBK table layout, against the demo
// site itself: GBK keyword, GBK page, the rows strategy and the author's
// check of the live site.
class ShippedTableProfile : public ProfileCommands {
protected:
    void SetUp() override {
        ProfileCommands::SetUp();
        ASSERT_TRUE(site.start());
        const ProfileLoad load = loadProfileFile(QUILLMOSS_SHIPPED_SITES_DIR "/demo-table-gbk.toml");
        ASSERT_TRUE(load.profile) << load.error.text();
        auto profile = std::make_shared<SiteProfile>(*load.profile);
        profile->baseAddress = Text(site.baseUrl() + "/table-gbk");
        chooseProfile(profile);
    }
    void TearDown() override {
        site.stop();
        ProfileCommands::TearDown();
    }
    demo::DemoSite site;
};

TEST_F(ShippedTableProfile, SearchesAndPagesTheGbkLayout) {
    controls.setKeyword(gbk("第"));
    searchFirstPage();
    showNextPage();
    EXPECT_EQ(site.requestTargets(), (std::vector<std::string>{"/table-gbk/search?q=%B5%DA", "/table-gbk/search?q=%B5%DA&p=1"}));
    const auto rows = controls.rows();
    ASSERT_EQ(rows.size(), 10u);
    EXPECT_EQ(utf8(rows[0].link).rfind("magnet:?xt=urn:btih:", 0), 0u);
    const SearchState state = stateCopy();
    EXPECT_EQ(state.currentPage, 2);
    EXPECT_EQ(state.totalPages, 12);
    EXPECT_EQ(state.detailTexts.size(), 10);
    EXPECT_NE(utf8(state.detailTexts.at(1)).find("大小："), std::string::npos);
    EXPECT_EQ(utf8(controls.lastStatus()), summaryUtf8(10, "120"));
}

TEST_F(ShippedTableProfile, TheCheckReadsTheLiveSite) {
    testsupport::useIndexSite(Text(site.baseUrl() + "/table-gbk"));
    struct Case {
        const char* keyword;
        int status;
        const char* shown;
    };
    const Case cases[] = {{"第", 0, "\nnames: 10\n"}, {"no such title at all", 1, "\nsays no results: yes\n"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keyword);
        std::ostringstream out, err;
        EXPECT_EQ(checkSite({QUILLMOSS_SHIPPED_SITES_DIR "/demo-table-gbk.toml", std::nullopt, c.keyword}, out, err),
                  c.status)
            << err.str();
        EXPECT_NE(out.str().find(c.shown), std::string::npos) << out.str();
    }
}

// A site the check cannot read is described as the window describes it, not
// in libcurl's words: a body that inflates past the size limit, an error
// status, an address where nothing listens.
TEST_F(ShippedTableProfile, TheCheckSaysWhyTheSiteCouldNotBeReadInTheWindowsWords) {
    std::string bomb((64u << 20) + 1, '\0');  // one byte past the size limit, inflated
    testsupport::TestServer inflating(testsupport::Reply{testsupport::response(
        "HTTP/1.1 200 OK", "Content-Type: text/html\r\nContent-Encoding: gzip\r\n", testsupport::gzipped(bomb))});
    bomb.clear();
    testsupport::TestServer failing(testsupport::Reply{testsupport::response("HTTP/1.1 503 Busy", "", "busy")});
    const struct {
        const char* what;
        std::string base;
        std::string said;
    } cases[] = {{"decompression bomb", inflating.url(""), "\n搜索站点返回的页面太大，已停止接收。"},
                 {"error status", failing.url(""), "\n搜索站点返回了错误（HTTP 503"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::useIndexSite(Text(c.base));
        std::ostringstream out, err;
        EXPECT_EQ(checkSite({QUILLMOSS_SHIPPED_SITES_DIR "/demo-table.toml", std::nullopt, "x"}, out, err), 1);
        const std::string problem = err.str();
        // The address, then the window's lines: no time stamp, no libcurl text.
        EXPECT_EQ(problem.rfind(c.base, 0), 0u) << problem;
        EXPECT_EQ(problem.find("curl"), std::string::npos) << problem;
        EXPECT_EQ(problem.find("2015年"), std::string::npos) << problem;
        EXPECT_NE(problem.find(c.base + "/search?q=x:" + c.said), std::string::npos) << problem;
    }
}

// The world catalogue as Latin-1 sites send it: windows-1252 bytes with
// numeric references for the rest, a header saying ISO-8859-1 and a <meta>
// claiming UTF-8. The shipped world profile with its charset left to "auto"
// reads it as the header says.
class Latin1WorldProfile : public ProfileCommands {
protected:
    void SetUp() override {
        ProfileCommands::SetUp();
        ASSERT_TRUE(site.start());
        std::ifstream shipped(QUILLMOSS_SHIPPED_SITES_DIR "/demo-world.toml");
        std::stringstream text;
        text << shipped.rdbuf();
        autoProfile = text.str();
        const size_t at = autoProfile.find("charset = \"utf-8\"");
        ASSERT_NE(at, std::string::npos);
        autoProfile.replace(at, 17, "charset = \"auto\"");
        testsupport::useIndexSite(Text(site.baseUrl() + "/world-latin1"));
    }
    void TearDown() override {
        site.stop();
        ProfileCommands::TearDown();
    }
    demo::DemoSite site;
    std::string autoProfile;
};

TEST_F(Latin1WorldProfile, NamesInEveryScriptArriveIntact) {
    const ProfileLoad load = parseProfile(autoProfile, "demo-world-auto.toml");
    ASSERT_TRUE(load.profile) << load.error.text();
    chooseProfile(std::make_shared<SiteProfile>(*load.profile));
    searchFirstPage();
    const auto rows = controls.rows();
    const auto& world = demo::worldCatalogue();
    ASSERT_EQ(rows.size(), 10u);
    for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(utf8(rows[i].name), world[i].name) << i;
}

TEST_F(Latin1WorldProfile, TheCheckSaysWhichCharsetItReadAndWhatTheMetaClaimed) {
    const std::string file = ::testing::TempDir() + "quillmoss-demo-world-auto.toml";
    {
        std::ofstream out(file, std::ios::binary);
        out << autoProfile;
    }
    std::ostringstream out, err;
    EXPECT_EQ(checkSite({file, std::nullopt, ""}, out, err), 0) << err.str();
    std::remove(file.c_str());
    EXPECT_NE(out.str().find("\ncharset: windows-1252, from the Content-Type header\n"
                             "note: read as windows-1252, from the Content-Type header; its <meta> names UTF-8\n"),
              std::string::npos)
        << out.str();
    EXPECT_NE(out.str().find("\n1. " + demo::worldCatalogue()[0].name + "\n"), std::string::npos) << out.str();
}

}  // namespace
}  // namespace quillmoss::searchtest
