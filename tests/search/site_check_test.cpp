// The profile author's check, offline and against a live site: every result
// or the first few, the findings as JSON, why a page gave nothing, links the
// actions would refuse, and the second page.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "search/site_check.h"
#include "support/test_server.h"

namespace quillmoss {
namespace {

using testsupport::Reply;
using testsupport::response;
using testsupport::TestServer;

// Builds a profile in TOML whose address is the given one: the first page is /s?q={keyword}, later
// pages add &p={page}, keyword and page are UTF-8, each //li node is a row, the name is ./b, and
// the link is the href attribute of linkPath. Details come from ./i, which pageOf never writes, so
// every result's details are empty.
std::string profileText(const std::string& address, const std::string& linkPath) {
    return "schema = 1\nid = \"check\"\nname = \"Check\"\naddress = \"" + address +
           "\"\n[query]\nfirst_page = \"/s?q={keyword}\"\nother_pages = \"/s?q={keyword}&p={page}\"\n"
           "keyword_encoding = \"utf-8\"\n[page]\ncharset = \"utf-8\"\n[rows]\nrow = \"//li\"\n"
           "[rows.name]\npath = \"./b\"\n[rows.link]\npath = \"" +
           linkPath + "\"\nattribute = \"href\"\n[rows.details]\npath = \"./i\"\n";
}

// <li><b>name</b><a href="link">…</a></li> per result.
std::string pageOf(const std::vector<std::pair<std::string, std::string>>& results) {
    std::string page = "<html><body><ul>";
    // Names and links go into the markup as given, with no escaping, so a case can pass HTML
    // entities such as &quot; inside a name.
    for (const auto& [name, link] : results) page += "<li><b>" + name + "</b><a href=\"" + link + "\">m</a></li>";
    return page + "</ul></body></html>";
}

// Numbers the results from 1, so numbered(2) gives {名字1, magnet:?xt=urn:btih:1} and {名字2,
// magnet:?xt=urn:btih:2}; a count of 0 or less gives no results.
std::vector<std::pair<std::string, std::string>> numbered(int count) {
    std::vector<std::pair<std::string, std::string>> results;
    for (int i = 1; i <= count; ++i)
        results.push_back({"名字" + std::to_string(i), "magnet:?xt=urn:btih:" + std::to_string(i)});
    return results;
}

class SiteCheck : public ::testing::Test {
protected:
    // mkdtemp replaces the XXXXXX inside pattern's own buffer, so pattern holds the new folder's
    // path only after the call. The ASSERT stops the test before dir is set if the folder cannot
    // be made.
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "quillmoss-check-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    // Removes the folder and every file write put in it, so no test sees another's files.
    void TearDown() override { std::filesystem::remove_all(dir); }

    // Writes in binary so the bytes reach the file unchanged. The same name overwrites the earlier
    // file, which lets the looped cases reuse live.toml.
    std::string write(const std::string& name, const std::string& text) {
        const std::string path = (dir / name).string();
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    struct Run {
        int status;
        std::string out, err;
    };
    // An offline run: the third request field is the keyword, left empty, and the saved page file
    // stands in for the site's reply. Both output streams are captured so cases can search them as
    // text.
    Run check(const std::string& page, bool everyResult, bool json, const std::string& linkPath = "./a") {
        SiteCheckRequest request{write("check.toml", profileText("http://127.0.0.1:9", linkPath)),
                                 write("page.html", page), std::nullopt};
        request.everyResult = everyResult;
        request.json = json;
        std::ostringstream out, err;
        const int status = checkSite(request, out, err);
        return {status, out.str(), err.str()};
    }

    std::filesystem::path dir;
};

bool holds(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Three results by default and a line saying how many more; --all prints
// every one and no such line.
TEST_F(SiteCheck, TheFirstFewOrEveryResult) {
    const std::string page = pageOf(numbered(5));
    // Five results with the default view: three are printed and the line counts the other 5 - 3 =
    // 2.
    const Run few = check(page, false, false);
    EXPECT_EQ(few.status, 0) << few.err;
    EXPECT_TRUE(holds(few.out, "3. 名字3\n")) << few.out;
    EXPECT_FALSE(holds(few.out, "4. 名字4")) << few.out;
    EXPECT_TRUE(holds(few.out, "(2 more; --all prints them)\n")) << few.out;
    const Run all = check(page, true, false);
    EXPECT_EQ(all.status, 0) << all.err;
    EXPECT_TRUE(holds(all.out, "5. 名字5\n   link: magnet:?xt=urn:btih:5\n")) << all.out;
    EXPECT_FALSE(holds(all.out, "more;")) << all.out;
}

// One JSON object with every result, names escaped as JSON wants them.
TEST_F(SiteCheck, JsonHoldsEveryResultEscaped) {
    const Run run = check(pageOf({{"a &quot;quoted&quot; \\ name", "magnet:?xt=1"}, {"b", "magnet:?xt=2"}}), false, true);
    EXPECT_EQ(run.status, 0) << run.err;
    // rfind with position 0 succeeds only at the start, so this checks that the output begins with
    // the object's first keys.
    EXPECT_EQ(run.out.rfind("{\"charset\": \"UTF-8\", \"names\": 2, \"links\": 2,", 0), 0u) << run.out;
    EXPECT_TRUE(holds(run.out, "\"complete_results\": 2, \"refused_links\": 0,")) << run.out;
    EXPECT_TRUE(holds(run.out, "\"results\": [{\"name\": \"a \\\"quoted\\\" \\\\ name\", \"link\": \"magnet:?xt=1\", "
                               "\"details\": \"\", \"complete\": true}, {\"name\": \"b\"")) << run.out;
    EXPECT_TRUE(run.out.ends_with("]}\n")) << run.out;
}

// Links the window's actions refuse are listed, warned of and not counted;
// with none complete the check fails. Nothing found says which expression
// selected what.
TEST_F(SiteCheck, RefusedLinksAndEmptyFieldsAreNamed) {
    // /detail/1.html is not one of the three schemes, so only b counts as complete. With one
    // complete result the status stays 0.
    const Run refused = check(pageOf({{"a", "/detail/1.html"}, {"b", "magnet:?xt=2"}}), false, false);
    EXPECT_EQ(refused.status, 0) << refused.err;
    EXPECT_TRUE(holds(refused.out, "complete results: 1\n")) << refused.out;
    EXPECT_TRUE(holds(refused.out, "warning: 1 link(s) are not magnet:, thunder: or ed2k:")) << refused.out;
    EXPECT_TRUE(holds(refused.out, "  (refused by the actions)\n")) << refused.out;

    // With the single link refused, no result is complete, the status is 1, and the reason goes to
    // err.
    const Run none = check(pageOf({{"a", "/detail/1.html"}}), false, false);
    EXPECT_EQ(none.status, 1);
    EXPECT_TRUE(holds(none.err, "no complete result")) << none.err;

    // ./span matches nothing inside a row, so both rows have a name but an empty link. The output
    // names the row expression and how many nodes it selected.
    const Run empty = check(pageOf(numbered(2)), false, false, "./span");
    EXPECT_EQ(empty.status, 1);
    EXPECT_TRUE(holds(empty.out, "row: \"//li\" selected 2 node(s)\nrow 1: name found, link empty\n"
                                 "row 2: name found, link empty\n"))
        << empty.out;
}

// With a keyword the live first page is read, then the second, and whether
// the second worked is said.
TEST_F(SiteCheck, TheSecondPageIsTriedAndSaid) {
    const std::string first = response("HTTP/1.1 200 OK", "Content-Type: text/html\r\n", pageOf(numbered(2)));
    struct Case {
        const char* what;
        std::string second;
        std::string said;
    };
    const Case cases[] = {
        {"worked", response("HTTP/1.1 200 OK", "Content-Type: text/html\r\n", pageOf(numbered(1))),
         "second page: worked: 1 complete result(s) at "},
        {"empty", response("HTTP/1.1 200 OK", "Content-Type: text/html\r\n", pageOf({})),
         "second page: did not work: 0 complete result(s) at "},
        {"missing", response("HTTP/1.1 404 Not Found", "", "gone"), "second page: not read: "},
    };
    // Each case gets a new server that answers the two requests in order: the first page, then the
    // case's second page. Even the 404 case must see exactly two requests.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestServer server({Reply{first}, Reply{c.second}});
        SiteCheckRequest request{write("live.toml", profileText(server.url(""), "./a")), std::nullopt, "词"};
        std::ostringstream out, err;
        EXPECT_EQ(checkSite(request, out, err), 0) << err.str();
        EXPECT_TRUE(holds(out.str(), c.said)) << out.str();
        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), 2u);
        // 词 is sent as its UTF-8 bytes, percent-encoded. The second page is asked for as p=1, so
        // page numbers in the address start from 0.
        EXPECT_EQ(requests[1].requestLine, "GET /s?q=%E8%AF%8D&p=1 HTTP/1.1");
    }
}

// A profile whose links are on each result's own page: offline the check
// says they are not checked and counts the results with a page's address;
// live it reads the first result's page and says whether it gave a link the
// actions take.
TEST_F(SiteCheck, TheFirstDetailPageIsTriedAndSaid) {
    const auto detailProfile = [](const std::string& address) {
        std::string text = profileText(address, "./a");
        // Renames the link table so that ./a's href becomes the address of each result's own page.
        // The [detail] table then takes the link from the href of the a whose id is dl.
        text.replace(text.find("[rows.link]"), std::string("[rows.link]").size(), "[rows.detail_page]");
        return text + "[detail]\n[detail.link]\npath = \"//a[@id='dl']\"\nattribute = \"href\"\n";
    };
    const std::string list = pageOf({{"甲", "/d/1"}, {"乙", "/d/2"}});
    const auto ok = [](const std::string& body) { return response("HTTP/1.1 200 OK", "Content-Type: text/html\r\n", body); };

    SiteCheckRequest offline{write("offline.toml", detailProfile("http://127.0.0.1:9")), write("page.html", list),
                             std::nullopt};
    std::ostringstream out, err;
    EXPECT_EQ(checkSite(offline, out, err), 0) << err.str();
    EXPECT_TRUE(holds(out.str(), "complete results: 2\n")) << out.str();
    // Offline, the relative /d/1 is shown joined to the profile's address.
    EXPECT_TRUE(holds(out.str(), "   link: http://127.0.0.1:9/d/1\n")) << out.str();
    EXPECT_TRUE(holds(out.str(), "detail page: not checked: the links come from each result's own page")) << out.str();

    struct Case {
        const char* what;
        std::string detail;
        int status;
        std::string said;
    };
    const Case cases[] = {
        {"worked", ok("<a id='dl' href='magnet:?xt=urn:btih:1'>m</a>"), 0, "gave magnet:?xt=urn:btih:1\n"},
        {"refused link", ok("<a id='dl' href='http://x/setup.exe'>m</a>"), 1,
         "gave http://x/setup.exe, which is not magnet:, thunder: or ed2k: and which the window's actions refuse\n"},
        {"no link", ok("<p>nothing</p>"), 1, ": 这个资源的详情页上没有找到下载地址。\n"},
        {"missing", response("HTTP/1.1 404 Not Found", "", "gone"), 1, "（网站回答 HTTP 404）"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Any request for /d/ gets the case's detail page, and every other request gets the list.
        // This way the search succeeds and only the detail reply varies between cases.
        TestServer server([&](const testsupport::RecordedRequest& request) {
            return Reply{request.requestLine.starts_with("GET /d/") ? c.detail : ok(list)};
        });
        SiteCheckRequest live{write("live.toml", detailProfile(server.url(""))), std::nullopt, "词"};
        std::ostringstream liveOut, liveErr;
        EXPECT_EQ(checkSite(live, liveOut, liveErr), c.status) << liveErr.str();
        // Only the first result's page, /d/1, is expected to be read. The line says worked or did
        // not work, depending on the case's status, followed by that page's full address.
        const std::string said = "detail page: " + std::string(c.status == 0 ? "worked: " : "did not work: ") +
                                 server.url("/d/1");
        EXPECT_TRUE(holds(liveOut.str(), said)) << liveOut.str();
        EXPECT_TRUE(holds(liveOut.str(), c.said)) << liveOut.str();
    }
}

}  // namespace
}  // namespace quillmoss
