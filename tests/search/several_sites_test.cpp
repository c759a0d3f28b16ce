// One keyword sent to several sites at once: the merged rows, each site's
// line in the status box, the asking in parallel, the paging together, and
// what a failing or stalled site leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "search/commands.h"
#include "sites/extraction.h"
#include "list_layout.h"
#include "search_fixture.h"
#include "sites/profile_catalogue.h"
#include "sites/profile_loader.h"
#include "support/site_choice.h"
#include "support/test_server.h"

namespace quillmoss::searchtest {
namespace {

using testsupport::Ending;
using testsupport::RecordedRequest;
using testsupport::Reply;
using testsupport::response;
using testsupport::TestServer;

const std::string kHashA = "0123456789ABCDEF0123456789ABCDEF01234567";
const std::string kHashB = "89ABCDEF0123456789ABCDEF0123456789ABCDEF";
const std::string kHashC = "FEDCBA9876543210FEDCBA9876543210FEDCBA98";

std::string magnetOf(const std::string& hash, const std::string& more = "") {
    return "magnet:?xt=urn:btih:" + hash + more;
}

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string serverError() { return response("HTTP/1.1 500 Internal Server Error", "", "oops"); }

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The lines of a status, without their CRLFs.
std::vector<std::string> linesOf(const std::string& status) {
    std::vector<std::string> lines;
    for (size_t start = 0;;) {
        const size_t end = status.find("\r\n", start);
        lines.push_back(status.substr(start, end - start));
        if (end == std::string::npos) return lines;
        start = end + 2;
    }
}

// A rows profile whose pages give no count: one <p> per result.
std::shared_ptr<const SiteProfile> uncountedProfile(const std::string& base, const std::string& id) {
    const std::string toml = R"(schema = 1
id = ")" + id + R"("
name = ")" + id + R"("
address = ")" + base + R"("
[query]
first_page = "/u?q={keyword}"
other_pages = "/u?q={keyword}&p={page}"
[page]
charset = "utf-8"
[rows]
row = "//p"
[rows.name]
path = "./b"
[rows.link]
path = "./a"
attribute = "href"
[rows.details]
path = "./b"
)";
    const ProfileLoad load = parseProfile(toml, "/tmp/" + id + ".toml");
    EXPECT_TRUE(load.profile) << load.error.text();
    return load.profile ? std::make_shared<const SiteProfile>(*load.profile) : nullptr;
}

// Pages 1 and 2 of an uncounted site hold one result each; page 3 is empty.
Reply uncountedPage(const RecordedRequest& request, char site) {
    const std::string& line = request.requestLine;
    const std::string page = contains(line, "&p=2") ? "3" : contains(line, "&p=1") ? "2" : "1";
    std::string body = "<html><body>";
    if (page != "3") {
        body += "<p><b>" + std::string(1, site) + page + "</b><a href=\"" +
                magnetOf(std::string(39, site) + page) + "\">m</a></p>";
    }
    return Reply{response("HTTP/1.1 200 OK", "Content-Type: text/html; charset=utf-8\r\n", body + "</body></html>")};
}

class SeveralSites : public SearchStateTest {
protected:
    std::vector<std::string> rowNames() const {
        std::vector<std::string> names;
        for (const auto& row : controls.rows()) names.push_back(utf8(row.name));
        return names;
    }
    std::string status() const { return utf8(controls.lastStatus()); }
};

// The same torrent listed by two sites is one row where the first listed it,
// whatever the spelling of its hash and the link's other parameters; links
// without an info-hash are never merged; the row's details name every site
// that lists it; the status says each site's fate and the merged total.
TEST_F(SeveralSites, MergesByInfoHashAndSaysEachSitesFate) {
    TestServer alpha(Reply{ok(listPageOf({{"甲一", magnetOf(kHashA, "&dn=a"), "a1"},
                                          {"甲二", magnetOf(kHashB), "a2"},
                                          {"甲三", "magnet:?dn=same", "a3"}},
                                         "1/3"))});
    TestServer beta(Reply{ok(listPageOf({{"乙一", "magnet:?dn=x&xt=urn:btih:" + lower(kHashB) + "&tr=udp%3A%2F%2Ft", "b1"},
                                         {"乙二", magnetOf(kHashC), "b2"},
                                         {"乙三", "magnet:?dn=same", "b3"}},
                                        "1/5"))});
    TestServer gamma(Reply{serverError()});
    // An index site named at start-up stands in for one site searched
    // alone; sites searched together each keep their own address.
    TestServer named(Reply{ok(listPageOf({{"别处", magnetOf(kHashC), ""}}, "1/1"))});
    testsupport::useIndexSite(Text(named.url("")));
    chooseProfiles({listProfile(alpha.url(""), "alpha", "甲站"), listProfile(beta.url(""), "beta", "乙站"),
                    listProfile(gamma.url(""), "gamma", "丙站")});
    controls.setKeyword(gbk("长安"));
    searchFirstPage();

    EXPECT_EQ(rowNames(), (std::vector<std::string>{"甲一", "甲二", "甲三", "乙二", "乙三"}));
    const SearchState state = stateCopy();
    ASSERT_EQ(state.resultLinks.size(), 5);
    EXPECT_EQ(utf8(state.resultLinks.at(2)), magnetOf(kHashB));  // the first listing's own link
    EXPECT_EQ(utf8(state.detailTexts.at(1)), "a1<br>站点：甲站");
    EXPECT_EQ(utf8(state.detailTexts.at(2)), "a2<br>站点：甲站、乙站");
    EXPECT_EQ(utf8(state.detailTexts.at(5)), "b3<br>站点：乙站");
    EXPECT_EQ(state.rowSites, (std::vector<size_t>{0, 0, 0, 1, 1}));
    EXPECT_EQ(state.currentPage, 1);
    EXPECT_EQ(state.totalPages, 5);
    EXPECT_EQ(utf8(controls.pageCaption()), " 1/5 ");

    const std::vector<std::string> lines = linesOf(status());
    ASSERT_EQ(lines.size(), 5u) << status();
    EXPECT_EQ(lines.back(), "2015年3月7日14时5分9秒");
    EXPECT_EQ(lines[0], "搜索完成：3个站点，合并重复后本页共有资源5个。");
    EXPECT_EQ(lines[1], "站点“甲站”：本页共有资源3个，共3页。");
    EXPECT_EQ(lines[2], "站点“乙站”：本页共有资源3个，共5页。");
    EXPECT_TRUE(contains(lines[3], "站点“丙站”：搜索站点返回了错误（HTTP 500")) << lines[3];
    EXPECT_TRUE(named.requests().empty());
}

// Each site's request waits at the server until the other's has come too:
// asked one after the other, the first would never be answered in time.
// A site that fails, a slow one and one that stalls hold nothing back: the
// good site's rows are listed while the slow and the stalled ones are still
// waited for, the slow one's join them when it answers, and a stop ends the
// wait for the stalled one, keeping what was listed.
TEST_F(SeveralSites, SitesAreAskedTogetherAndNoneHoldsTheOthersBack) {
    std::mutex mutex;
    std::condition_variable changed;
    int waiting = 0;
    bool together = false;
    bool slowMayAnswer = false;
    const auto meetTheOther = [&] {
        std::unique_lock lock(mutex);
        ++waiting;
        changed.notify_all();
        together = changed.wait_for(lock, std::chrono::seconds(20), [&] { return waiting >= 2; });
    };
    TestServer good([&](const RecordedRequest&) {
        meetTheOther();
        return Reply{ok(listPageOf({{"好一", magnetOf(kHashA), "g1"}}, "1/1"))};
    });
    TestServer failing([&](const RecordedRequest&) {
        meetTheOther();
        return Reply{serverError()};
    });
    TestServer slow([&](const RecordedRequest&) {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, std::chrono::seconds(20), [&] { return slowMayAnswer; });
        return Reply{ok(listPageOf({{"慢一", magnetOf(kHashB), "s1"}}, "1/1"))};
    });
    Reply stall;
    stall.ending = Ending::stall;
    TestServer stalled(stall);
    chooseProfiles({listProfile(good.url(""), "good", "好站"), listProfile(failing.url(""), "failing", "坏站"),
                    listProfile(slow.url(""), "slow", "慢站"), listProfile(stalled.url(""), "stalled", "卡站")});
    controls.setKeyword(gbk("k"));

    std::stop_source stop;
    std::thread command([&] { searchFirstPage(stop.get_token()); });
    EXPECT_TRUE(controls.waitForStatus([](const ByteBuffer& content) {
        const std::string text = utf8(content);
        return contains(text, "坏站”：搜索站点返回了错误") && contains(text, "合并重复后本页共有资源1个");
    })) << status();
    EXPECT_EQ(rowNames(), std::vector<std::string>{"好一"});
    EXPECT_TRUE(contains(status(), "搜索中：还有2个站点没有回答")) << status();
    EXPECT_TRUE(contains(status(), "慢站”：正在搜索")) << status();

    {
        std::lock_guard lock(mutex);
        slowMayAnswer = true;
    }
    changed.notify_all();
    EXPECT_TRUE(controls.waitForStatus(
        [](const ByteBuffer& content) { return contains(utf8(content), "合并重复后本页共有资源2个"); }))
        << status();
    EXPECT_EQ(rowNames(), (std::vector<std::string>{"好一", "慢一"}));
    EXPECT_TRUE(contains(status(), "搜索中：还有1个站点没有回答")) << status();
    stop.request_stop();
    command.join();

    {
        std::lock_guard lock(mutex);
        EXPECT_TRUE(together);
    }
    EXPECT_EQ(rowNames(), (std::vector<std::string>{"好一", "慢一"}));
    const std::vector<std::string> lines = linesOf(status());
    ASSERT_EQ(lines.size(), 6u) << status();
    EXPECT_EQ(lines[0], "搜索已停止：合并重复后本页共有资源2个。");
    EXPECT_EQ(lines[4], "站点“卡站”：搜索已停止。");
    // What is listed is the state's: the actions act on the rows shown.
    const SearchState state = stateCopy();
    EXPECT_EQ(state.resultNames.size(), 2);
    EXPECT_EQ(state.sites.at(3).fate, SiteListing::Fate::stopped);
}

// The paging moves every site to the same page; a site whose count says its
// pages ran out is not asked and adds nothing, without an error; the label
// shows the largest count; going back asks both again.
TEST_F(SeveralSites, PagingMovesEverySiteAndOneWhosePagesRanOutAddsNothing) {
    const auto pages = [](const std::string& site, const std::string& count) {
        return [site, count](const RecordedRequest& request) {
            const std::string& line = request.requestLine;
            const std::string page = contains(line, "from=0") ? "1" : contains(line, "pg=1") ? "2" : "3";
            const std::string hash = std::string(39, site == "甲" ? 'A' : 'B') + page;
            return Reply{ok(listPageOf({{site + page, magnetOf(hash), ""}}, page + "/" + count))};
        };
    };
    TestServer alpha(pages("甲", "2"));
    TestServer beta(pages("乙", "3"));
    chooseProfiles({listProfile(alpha.url(""), "alpha", "甲站"), listProfile(beta.url(""), "beta", "乙站")});
    controls.setKeyword(gbk("k"));

    searchFirstPage();
    EXPECT_EQ(rowNames(), (std::vector<std::string>{"甲1", "乙1"}));
    EXPECT_EQ(pagingReach(false), (PagingReach{false, false, true}));
    ASSERT_TRUE(wantPage(+1, false));
    showNextPage();
    EXPECT_EQ(rowNames(), (std::vector<std::string>{"甲2", "乙2"}));
    EXPECT_EQ(utf8(controls.pageCaption()), " 2/3 ");
    ASSERT_TRUE(wantPage(+1, false));
    showNextPage();
    EXPECT_EQ(rowNames(), std::vector<std::string>{"乙3"});
    EXPECT_EQ(utf8(controls.pageCaption()), " 3/3 ");
    EXPECT_EQ(alpha.requests().size(), 2u);
    EXPECT_EQ(beta.requests().size(), 3u);
    const std::vector<std::string> lines = linesOf(status());
    ASSERT_EQ(lines.size(), 4u) << status();
    EXPECT_EQ(lines[1], "站点“甲站”：已没有更多页。");
    EXPECT_EQ(pagingReach(false), (PagingReach{true, true, false}));

    ASSERT_TRUE(wantPage(-1, false));
    showPreviousPage();
    EXPECT_EQ(rowNames(), (std::vector<std::string>{"甲2", "乙2"}));
    EXPECT_EQ(alpha.requests().back().requestLine, "GET /find/k?pg=1 HTTP/1.1");
    EXPECT_EQ(beta.requests().back().requestLine, "GET /find/k?pg=1 HTTP/1.1");
}

// A site whose pages give no count ends at its first empty page and adds
// nothing after it; the label gives "?" while no site has a count; when no
// site has a page after the one shown, the list stays and the status says
// it was the last page.
TEST_F(SeveralSites, SitesWithoutAPageCountEndAtTheirFirstEmptyPage) {
    TestServer first([](const RecordedRequest& request) { return uncountedPage(request, 'C'); });
    TestServer second([](const RecordedRequest& request) { return uncountedPage(request, 'D'); });
    chooseProfiles({uncountedProfile(first.url(""), "u1"), uncountedProfile(second.url(""), "u2")});
    controls.setKeyword(gbk("k"));
    searchFirstPage();
    EXPECT_EQ(rowNames(), (std::vector<std::string>{"C1", "D1"}));
    EXPECT_EQ(utf8(controls.pageCaption()), " 1/? ");
    ASSERT_TRUE(wantPage(+1, false));
    showNextPage();
    EXPECT_EQ(rowNames(), (std::vector<std::string>{"C2", "D2"}));
    EXPECT_EQ(pagingReach(false), (PagingReach{true, true, true}));

    ASSERT_TRUE(wantPage(+1, false));
    showNextPage();
    EXPECT_EQ(rowNames(), (std::vector<std::string>{"C2", "D2"}));
    EXPECT_EQ(utf8(controls.pageCaption()), " 2/2 ");
    EXPECT_EQ(stateCopy().currentPage, 2);
    const std::vector<std::string> lines = linesOf(status());
    ASSERT_EQ(lines.size(), 5u) << status();
    EXPECT_EQ(lines[1], "站点“u1”：已没有更多页。");
    EXPECT_EQ(lines[3], "注意：已是最后一页。");
    EXPECT_EQ(pagingReach(false), (PagingReach{true, true, false}));
}

// Two sites each at the most rows a page may give: the merged list is cut
// at as many rows as one page may hold, and the status says so.
TEST_F(SeveralSites, TheMergedListHoldsNoMoreRowsThanAPageMay) {
    const auto manyRows = [](char site) {
        std::vector<ListResult> results;
        for (int i = 0; i < kMaxRows; ++i) results.push_back({std::string(1, site), "magnet:?dn=" + std::to_string(i), ""});
        return ok(listPageOf(results, "1/1"));
    };
    TestServer alpha(Reply{manyRows('a')});
    TestServer beta(Reply{manyRows('b')});
    chooseProfiles({listProfile(alpha.url(""), "alpha", "甲站"), listProfile(beta.url(""), "beta", "乙站")});
    controls.setKeyword(gbk("k"));
    searchFirstPage();
    EXPECT_EQ(controls.rows().size(), static_cast<size_t>(kMaxRows));
    EXPECT_EQ(stateCopy().resultNames.size(), kMaxRows);
    EXPECT_TRUE(contains(status(), "站点“乙站”：本页共有资源20000个")) << status();
    EXPECT_TRUE(contains(status(), "注意：合并后的结果太多，列表只列出了前20000个。")) << status();
}

// Choosing sites says which the next search uses, and whose results the
// list still holds when they are other sites'.
TEST_F(SeveralSites, AChoiceOfSitesSaysWhichTheNextSearchUses) {
    TestServer alpha(Reply{ok(listPageOf({{"甲", magnetOf(kHashA), ""}}, "1/1"))});
    TestServer beta(Reply{ok(listPageOf({{"乙", magnetOf(kHashB), ""}}, "1/1"))});
    const auto first = listProfile(alpha.url(""), "alpha", "甲站");
    chooseProfiles({first, listProfile(beta.url(""), "beta", "乙站")});
    reportSiteChoice();
    EXPECT_EQ(status(), "下一次搜索使用站点“甲站”、“乙站”。");
    controls.setKeyword(gbk("k"));
    searchFirstPage();
    chooseProfile(first);
    reportSiteChoice();
    EXPECT_EQ(status(), "下一次搜索使用站点“甲站”。\r\n列表中仍是上一个站点“甲站、乙站”的结果。");
    EXPECT_EQ(pagingReach(false), (PagingReach{false, false, false}));
}

// When every site fails, nothing of the list is taken for the new keyword's
// results: it stays, and the status says whose it is; a search where every
// site answers without a result empties it and says so for each.
TEST_F(SeveralSites, AFailureOfEverySiteKeepsTheListAndSaysWhose) {
    const auto site = [](const std::string& name) {
        return [name](const RecordedRequest& request) {
            if (contains(request.requestLine, "/find/bad")) return Reply{serverError()};
            if (contains(request.requestLine, "/find/none")) return Reply{ok(listPageOf({}, "", "没有找到"))};
            return Reply{ok(listPageOf({{name, magnetOf(std::string(40, name == "甲" ? 'A' : 'B')), ""}}, "1/1"))};
        };
    };
    TestServer alpha(site("甲"));
    TestServer beta(site("乙"));
    chooseProfiles({listProfile(alpha.url(""), "alpha", "甲站"), listProfile(beta.url(""), "beta", "乙站")});
    controls.setKeyword(gbk("good"));
    searchFirstPage();
    ASSERT_EQ(rowNames(), (std::vector<std::string>{"甲", "乙"}));

    controls.setKeyword(gbk("bad"));
    searchFirstPage();
    EXPECT_EQ(rowNames(), (std::vector<std::string>{"甲", "乙"}));
    EXPECT_EQ(utf8(stateCopy().listKeyword), "good");
    std::vector<std::string> lines = linesOf(status());
    ASSERT_EQ(lines.size(), 5u) << status();
    EXPECT_EQ(lines[0], "搜索完成：2个站点。");
    EXPECT_EQ(lines[3], "列表中仍是上一次搜索“good”的结果。");

    controls.setKeyword(gbk("none"));
    searchFirstPage();
    EXPECT_TRUE(rowNames().empty());
    lines = linesOf(status());
    ASSERT_EQ(lines.size(), 4u) << status();
    EXPECT_EQ(lines[0], "搜索完成：2个站点，合并重复后本页共有资源0个。");
    EXPECT_EQ(lines[1], "站点“甲站”：没有找到资源。");
}

}  // namespace
}  // namespace quillmoss::searchtest
