// Links read from each result's own page: fetched beside the commands, in
// list order, a few at a time, each landing in its own row; faults stay in
// their rows, and a cancel ends everything pending at once.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "search/commands.h"
#include "search/detail_fetches.h"
#include "list_layout.h"
#include "search_fixture.h"
#include "sites/profile_catalogue.h"
#include "sites/profile_loader.h"
#include "support/test_server.h"

namespace quillmoss::searchtest {
namespace {

using testsupport::Ending;
using testsupport::RecordedRequest;
using testsupport::Reply;
using testsupport::response;
using testsupport::TestServer;
using Stage = DetailPageRow::Stage;

std::string okUtf8(const std::string& body) {
    return response("HTTP/1.1 200 OK", "Content-Type: text/html; charset=utf-8\r\n", body);
}

// One result per <table>, whose name links to its detail page /d/N.
std::string resultPage(int rows, const std::string& keyword = "k") {
    std::string body = "<html><body>";
    for (int i = 0; i < rows; ++i) {
        body += "<table class='result'><tr><td class='name'><a href='/d/" + keyword + "/" + std::to_string(i) +
                "'>" + keyword + " 第" + std::to_string(i) + "个</a></td></tr></table>";
    }
    return okUtf8(body + "</body></html>");
}

std::string detailPage(const std::string& link, const std::string& info) {
    return okUtf8("<html><body><div class='info'>" + info + "</div>" +
              (link.empty() ? "" : "<a id='dl' href='" + link + "'>下载</a>") + "</body></html>");
}

std::string magnet(int i) { return "magnet:?xt=urn:btih:" + std::to_string(1000 + i); }

std::shared_ptr<const SiteProfile> detailProfile(const std::string& base, int concurrency) {
    const std::string toml = R"(schema = 1
id = "detail-test"
name = "详情页站"
address = ")" + base + R"("
[query]
first_page = "/find?q={keyword}"
other_pages = "/find?q={keyword}&p={page}"
[page]
charset = "utf-8"
[rows]
row = "//table[@class='result']"
[rows.name]
path = ".//td[@class='name']/a"
[rows.detail_page]
path = ".//td[@class='name']/a"
attribute = "href"
[rows.details]
path = ".//td[@class='name']"
[detail]
concurrency = )" + std::to_string(concurrency) + R"(
[detail.link]
path = "//a[@id='dl']"
attribute = "href"
[detail.details]
path = "//div[@class='info']"
)";
    const ProfileLoad load = parseProfile(toml, "/tmp/detail-test.toml");
    EXPECT_TRUE(load.profile) << load.error.text();
    return load.profile ? std::make_shared<const SiteProfile>(*load.profile) : nullptr;
}

// The detail page's number in "/d/KEYWORD/N", or -1 for any other request.
int detailNumber(const RecordedRequest& request) {
    const std::string& line = request.requestLine;
    if (line.rfind("GET /d/", 0) != 0) return -1;
    const size_t slash = line.find('/', 7);
    return std::stoi(line.substr(slash + 1));
}

// Blocks until the row's page has been read (or was read before): an action's
// own wait, standing in for the window's.
bool waitForRow(int32_t row) {
    auto read = std::make_shared<std::promise<bool>>();
    std::future<bool> answer = read->get_future();
    if (!awaitDetailPage(row, [read](bool wasRead) { read->set_value(wasRead); })) return true;
    return answer.get();
}

class DetailPages : public SearchStateTest {
protected:
    void TearDown() override {
        stopDetailFetches();
        SearchStateTest::TearDown();
    }
};

// A 404, a stalled page, a trickling one, a link the actions refuse, a page
// without a link and a good one: each outcome stays in its row, the list's
// names and the status summary are untouched, and the cancel ends the stall
// at once, leaving its row to be asked for again.
TEST_F(DetailPages, FaultsStayInTheirRowsAndACancelEndsThePending) {
    TestServer server([](const RecordedRequest& request) {
        switch (detailNumber(request)) {
        case -1: return Reply{resultPage(6)};
        case 0: return Reply{response("HTTP/1.1 404 Not Found", "", "gone")};
        case 1: return Reply{detailPage(magnet(1), "stalled"), {}, 0, {}, 20, Ending::stall};
        case 2: return Reply{detailPage(magnet(2), "慢慢来"), {}, 7, std::chrono::milliseconds(1)};
        case 3: return Reply{detailPage("http://127.0.0.1:9/setup.exe", "refused")};
        case 4: return Reply{detailPage("", "no link")};
        default: return Reply{detailPage(magnet(5), "<b>大小</b>：1 GB")};
        }
    });
    chooseProfile(detailProfile(server.url(""), 2));
    controls.setKeyword(Text("k"));
    searchFirstPage();
    const std::vector<ByteBuffer> statusAfterSearch = controls.statusHistory();
    ASSERT_EQ(utf8(statusAfterSearch.back()), summaryWithoutTotalUtf8(6));
    for (int32_t row : {0, 2, 3, 4, 5}) EXPECT_TRUE(waitForRow(row)) << row;

    const auto rows = controls.rows();
    ASSERT_EQ(rows.size(), 6u);
    const std::vector<std::string> links = {"", "", magnet(2), "http://127.0.0.1:9/setup.exe", "", magnet(5)};
    const std::vector<Stage> stages = {Stage::failed, Stage::waiting, Stage::arrived,
                                       Stage::arrived, Stage::failed, Stage::arrived};
    SearchState state = stateCopy();
    ASSERT_EQ(state.detailPageRows.size(), 6u);
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(utf8(rows[i].name), "k 第" + std::to_string(i) + "个");
        EXPECT_EQ(utf8(rows[i].link), links[i]);
        EXPECT_EQ(utf8(state.resultLinks.at(static_cast<int32_t>(i) + 1)), links[i]);
        EXPECT_EQ(state.detailPageRows[i].stage, stages[i]);
        EXPECT_EQ(utf8(state.detailPageRows[i].address), server.url("/d/k/" + std::to_string(i)));
    }
    EXPECT_EQ(utf8(state.detailPageRows[0].failure), "这个资源的详情页没有读到（网站回答 HTTP 404），所以没有下载地址。");
    EXPECT_EQ(utf8(state.detailPageRows[4].failure), "这个资源的详情页上没有找到下载地址。");
    EXPECT_EQ(utf8(state.detailTexts.at(5)), "<a href=\"/d/k/4\">k 第4个</a>");  // the row's own, kept
    EXPECT_EQ(utf8(state.detailTexts.at(6)), "<b>大小</b>：1 GB");
    EXPECT_EQ(controls.statusHistory(), statusAfterSearch);

    const auto before = std::chrono::steady_clock::now();
    cancelDetailFetches();
    waitForDetailFetchesIdle();
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2));
    state = stateCopy();
    EXPECT_EQ(state.detailPageRows[1].stage, Stage::waiting);
    EXPECT_TRUE(state.resultLinks.at(2).empty());
    EXPECT_TRUE(controls.rows()[1].link.empty());
    EXPECT_EQ(controls.statusHistory(), statusAfterSearch);
}

// One at a time they go in list order; a new search cancels what the last
// one left pending (stalled pages here), and nothing of it lands in the new
// list.
TEST_F(DetailPages, GoInListOrderAndANewSearchCancelsTheOld) {
    TestServer server([](const RecordedRequest& request) {
        const int number = detailNumber(request);
        if (number < 0) return Reply{resultPage(4, request.requestLine.find("q=old") != std::string::npos ? "old" : "new")};
        if (request.requestLine.find("/d/old/") != std::string::npos) {
            return Reply{detailPage(magnet(number), "old"), {}, 0, {}, 10, Ending::stall};
        }
        return Reply{detailPage(magnet(number), "new")};
    });
    chooseProfile(detailProfile(server.url(""), 1));
    controls.setKeyword(Text("old"));
    searchFirstPage();
    controls.setKeyword(Text("new"));
    const auto before = std::chrono::steady_clock::now();
    searchFirstPage();
    waitForDetailFetchesIdle();
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));

    std::vector<int> newOrder;
    for (const RecordedRequest& request : server.requests()) {
        if (request.requestLine.find("/d/new/") != std::string::npos) newOrder.push_back(detailNumber(request));
    }
    EXPECT_EQ(newOrder, (std::vector<int>{0, 1, 2, 3}));
    const auto rows = controls.rows();
    ASSERT_EQ(rows.size(), 4u);
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(utf8(rows[i].name), "new 第" + std::to_string(i) + "个");
        EXPECT_EQ(utf8(rows[i].link), magnet(static_cast<int>(i)));
    }
}

// A page of thousands of rows fetches a bounded number in the background;
// a row past them is fetched when an action asks for it.
TEST_F(DetailPages, ThousandsOfRowsAreBounded) {
    TestServer server(
        [](const RecordedRequest& request) {
            const int number = detailNumber(request);
            return Reply{number < 0 ? resultPage(1500) : detailPage(magnet(number), "x")};
        },
        testsupport::ServerOptions{false, false, false});
    chooseProfile(detailProfile(server.url(""), 6));
    controls.setKeyword(Text("k"));
    searchFirstPage();
    waitForDetailFetchesIdle();
    EXPECT_EQ(server.requestCount(), 1u + kMaxBackgroundDetailPages);
    EXPECT_TRUE(waitForRow(1400));
    EXPECT_EQ(server.requestCount(), 2u + kMaxBackgroundDetailPages);
    const SearchState state = stateCopy();
    EXPECT_EQ(utf8(state.resultLinks.at(1401)), magnet(1400));
    EXPECT_TRUE(state.resultLinks.at(kMaxBackgroundDetailPages + 1).empty());
}

// Searched beside a site whose links come with its page, a site with detail
// pages still gets each row's link from its own page, into the merged row
// it stands in, and its part of the search keeps what arrived.
TEST_F(DetailPages, ArriveInTheirMergedRowsWhenSeveralSitesAreSearched) {
    TestServer details([](const RecordedRequest& request) {
        const int number = detailNumber(request);
        return Reply{number < 0 ? resultPage(3) : detailPage(magnet(number), "info")};
    });
    TestServer list(Reply{ok(listPageOf({{"列一", "magnet:?xt=urn:btih:" + std::string(40, 'A'), "l1"}}, "1/1"))});
    chooseProfiles({listProfile(list.url(""), "list", "列表站"), detailProfile(details.url(""), 2)});
    controls.setKeyword(Text("k"));
    searchFirstPage();
    waitForDetailFetchesIdle();

    const auto rows = controls.rows();
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(utf8(rows[0].name), "列一");
    const SearchState state = stateCopy();
    for (int i = 0; i < 3; ++i) {
        const size_t row = static_cast<size_t>(i) + 1;
        EXPECT_EQ(utf8(rows[row].name), "k 第" + std::to_string(i) + "个");
        EXPECT_EQ(utf8(rows[row].link), magnet(i));
        EXPECT_EQ(utf8(state.resultLinks.at(i + 2)), magnet(i));
        EXPECT_NE(utf8(state.detailTexts.at(i + 2)).find("站点：详情页站"), std::string::npos);
        EXPECT_EQ(state.detailPageRows[row].stage, Stage::arrived);
        ASSERT_EQ(state.sites.size(), 2u);
        EXPECT_EQ(utf8(state.sites[1].links.at(i + 1)), magnet(i));
    }
    EXPECT_EQ(utf8(state.detailTexts.at(1)), "l1<br>站点：列表站");
}

}  // namespace
}  // namespace quillmoss::searchtest
