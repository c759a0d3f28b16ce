// Every way the index site can fail, end to end through the real window: a
// good search first, then the same button against the fault. A failed
// exchange must say why in the status box and keep the list, the state and
// the page counter; a page that arrived but holds no results reports 0. In
// every case the window keeps answering while the command runs.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "app/worker.h"
#include "demo-site/demo_site.h"
#include "http/fetch.h"
#include "http/fetch_testing.h"
#include "reliability_harness.h"
#include "search/fetch_failure.h"
#include "search/report.h"
#include "search/search_testing.h"
#include "session/search_state.h"
#include "support/compressed.h"
#include "support/process_reset.h"
#include "support/test_server.h"
#include "text/codepage.h"
#include "support/site_choice.h"

namespace quillmoss::reliability {
namespace {

namespace ts = quillmoss::testsupport;
using std::chrono::milliseconds;

const DateTime kReportTime{2015, 3, 7, 14, 5, 9};
// What the stall cases wait for. The other cases never meet it: while the
// test holds their replies the exchange gets the built-in stall time-out.
constexpr milliseconds kStallTimeout{1200};
// Long enough to see the window answer while a trickle runs, and still far
// below the time the trickle would need to finish its page.
constexpr milliseconds kShortDeadline{1500};

// Holds a server's replies until the test lets each one go, so that the
// window is seen answering while a command waits on the site, however slow
// the machine is.
class ReplyGate {
public:
    // Called on a server thread: waits for a pass, or for the gate to open for good.
    void pass() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return open_ || passes_ > 0; });
        if (!open_) --passes_;
    }
    void letOneThrough() { change([this] { ++passes_; }); }
    void openForGood() { change([this] { open_ = true; }); }

private:
    template <typename Change>
    void change(Change what) {
        {
            std::lock_guard lock(mutex_);
            what();
        }
        changed_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    int passes_ = 0;
    bool open_ = false;
};

// Opens the gate when the test ends, whatever its outcome; made after the
// server, it goes first, so no reply is left waiting when the server stops.
struct GateOpener {
    ReplyGate& gate;
    ~GateOpener() { gate.openForGood(); }
};

std::string page(const std::string& results, const std::string& pager) {
    std::string html = "<html><head><meta charset=\"utf-8\"></head><body>\n" + results;
    if (!pager.empty()) html += "<table class=\"pager\"><tr><td>上一个</td><td>" + pager + "</td><td>下一个</td></tr></table>\n";
    return html + "</body></html>\n";
}

std::string utf8Page(const std::string& body) {
    return ts::response("HTTP/1.1 200 OK", "Content-Type: text/html; charset=utf-8\r\n", body);
}

std::string randomBytes(size_t n, uint32_t seed) {
    std::mt19937 generator(seed);
    std::string bytes(n, '\0');
    for (char& c : bytes) c = static_cast<char>(generator() & 0xFF);
    return bytes;
}

const std::string kGoodBody = page(resultBlock("Good One", "magnet:?xt=urn:btih:11&amp;dn=one") +
                                       resultBlock("Good Two", "magnet:?xt=urn:btih:22&amp;dn=two"),
                                   "1/1");

FetchOutcome failedWith(FetchLimit limit) {
    FetchOutcome outcome;
    outcome.limit = limit;
    return outcome;
}

FetchOutcome failedWith(FetchFailure failure) {
    FetchOutcome outcome;
    outcome.failure = failure;
    return outcome;
}

FetchOutcome lostAfterPart() {
    FetchOutcome outcome = failedWith(FetchFailure::connectionLost);
    outcome.receivedBytes = 1;
    return outcome;
}

FetchOutcome answeredWith(int32_t status) {
    FetchOutcome outcome;
    outcome.completed = true;
    outcome.httpStatus = status;
    return outcome;
}

struct FaultCase {
    const char* name;
    // The reply of a local server (given its port), or, when empty, `address`.
    std::function<ts::Reply(uint16_t port)> reply;
    std::function<std::string()> address;
    // The test holds the reply, so the window is seen answering meanwhile.
    bool held = false;
    // A failure names this cause; otherwise the page reports `rows` results,
    // the first one's name starting with namePrefix and ending with
    // nameSuffix, its link `link`.
    std::optional<FetchOutcome> cause;
    int rows = 0;
    const char* namePrefix = "";
    const char* nameSuffix = "";
    const char* link = "";
    // Changes to the suite's limits for this case alone.
    std::function<void(FetchLimits&)> limits = {};
};

// gtest names a failing case by this instead of its bytes.
void PrintTo(const FaultCase& fault, std::ostream* out) { *out << fault.name; }

// A UTF-8 page sent with a Content-Encoding the tool never asked for.
std::string encodedPage(const std::string& encoding, const std::string& bytes) {
    return ts::response("HTTP/1.1 200 OK",
                        "Content-Type: text/html; charset=utf-8\r\nContent-Encoding: " + encoding + "\r\n", bytes);
}

ts::Reply heldReply(std::string bytes) {
    ts::Reply reply;
    reply.bytes = std::move(bytes);
    return reply;
}

const FaultCase kCases[] = {
    {"ConnectionRefused", {}, [] { return "http://127.0.0.1:" + std::to_string(ts::unusedPort()); }, false,
     failedWith(FetchFailure::connectionRefused)},
    // A 64-byte label is not a valid DNS name, so the resolver refuses it
    // locally and no query leaves the machine (a .invalid name would still be
    // sent to the configured name server).
    {"HostDoesNotResolve", {}, [] { return "http://" + std::string(64, 'q') + ".invalid"; }, false,
     failedWith(FetchFailure::hostNotFound)},
    {"ResetMidBody",
     [](uint16_t) {
         ts::Reply reply = heldReply(utf8Page(kGoodBody));
         reply.sendLimit = reply.bytes.size() / 2;
         reply.ending = ts::Ending::reset;
         return reply;
     },
     {}, true, lostAfterPart()},
    {"ClosedBeforeAnyByte",
     [](uint16_t) {
         ts::Reply reply = heldReply("");
         reply.ending = ts::Ending::reset;
         return reply;
     },
     {}, true, failedWith(FetchFailure::connectionLost)},
    // A byte now and then, quicker than the stall limit: never stalled, but
    // never a whole page either.
    {"TricklingServer",
     [](uint16_t) {
         ts::Reply reply;
         reply.bytes = utf8Page(kGoodBody + std::string(4096, ' '));
         reply.trickleBytes = 1;
         reply.trickleGap = milliseconds(100);
         return reply;
     },
     {}, true, failedWith(FetchLimit::deadline), 0, "", "", "",
     [](FetchLimits& limits) { limits.deadline = kShortDeadline; }},
    {"UndecodablePage", [](uint16_t) { return heldReply(encodedPage("x-unknown", kGoodBody)); }, {}, true,
     failedWith(FetchFailure::undecodableBody)},
    {"GzipBomb", [](uint16_t) { return heldReply(encodedPage("gzip", ts::gzipped(kGoodBody + std::string(4 << 20, ' ')))); },
     {}, true, failedWith(FetchLimit::bodyTooLarge)},
    {"StalledBeforeFirstByte",
     [](uint16_t) {
         ts::Reply reply;
         reply.bytes = utf8Page(kGoodBody);
         reply.sendLimit = 0;
         reply.ending = ts::Ending::stall;
         return reply;
     },
     {}, true, failedWith(FetchLimit::stalled)},
    {"StalledMidBody",
     [](uint16_t) {
         ts::Reply reply;
         reply.bytes = utf8Page(kGoodBody);
         reply.sendLimit = reply.bytes.size() - 40;
         reply.ending = ts::Ending::stall;
         return reply;
     },
     {}, true, failedWith(FetchLimit::stalled)},
    {"MovedInALoop",
     [](uint16_t port) {
         ts::Reply reply;
         reply.bytes = ts::response("HTTP/1.1 301 Moved Permanently",
                                    "Location: http://127.0.0.1:" + std::to_string(port) + "/again\r\n", "");
         return reply;
     },
     {}, false, failedWith(FetchLimit::tooManyRedirects)},
    {"OversizedHeaderBlock",
     [](uint16_t) {
         return heldReply(ts::response("HTTP/1.1 200 OK", "X-Filler: " + std::string(200 << 10, 'h') + "\r\n", kGoodBody));
     },
     {}, true, failedWith(FetchLimit::headerTooLarge)},
    {"OversizedBodyWithLength",
     [](uint16_t) { return heldReply(utf8Page(kGoodBody + std::string(2 << 20, ' '))); }, {}, true,
     failedWith(FetchLimit::bodyTooLarge)},
    {"OversizedBodyWithoutLength",
     [](uint16_t) {
         return heldReply("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\n\r\n" + kGoodBody +
                          std::string(2 << 20, ' '));
     },
     {}, true, failedWith(FetchLimit::bodyTooLarge)},
    {"ServerError500",
     [](uint16_t) {
         return heldReply(ts::response("HTTP/1.1 500 Internal Server Error", "Content-Type: text/html\r\n",
                                       page(resultBlock("Not A Result", "magnet:?xt=urn:btih:99"), "1/1")));
     },
     {}, true, answeredWith(500)},
    {"BinaryGarbageInsteadOfHttp",
     [](uint16_t) { return heldReply("\x16\x03\x01" + randomBytes(4096, 7)); }, {}, true,
     failedWith(FetchFailure::badResponse)},
    // Pages that did arrive: not failures.
    {"EmptyPage", [](uint16_t) { return heldReply(ts::response("HTTP/1.1 200 OK", "", "")); }, {}, true,
     std::nullopt, 0},
    {"BinaryGarbagePage",
     [](uint16_t) {
         return heldReply(ts::response("HTTP/1.1 200 OK", "Content-Type: application/octet-stream\r\n",
                                       randomBytes(64 << 10, 11)));
     },
     {}, true, std::nullopt, 0},
    {"InvalidUtf8Page",
     [](uint16_t) {
         // Stray continuation bytes, a cut-off sequence, bytes UTF-8 never uses.
         const std::string bad = "Bad\x80\xBF\xE4\xB8\xFF\xFE\xC0\xAFName";
         return heldReply(utf8Page(page("\xF0\x9F\n" + resultBlock(bad, "magnet:?xt=urn:btih:33&amp;dn=bad") + "\xED\xA0\x80\n", "1/1")));
     },
     {}, true, std::nullopt, 1, "Bad", "Name", "magnet:?xt=urn:btih:33&dn=bad"},
    // Compressed although no encoding was asked for: still read.
    {"GzipPage", [](uint16_t) { return heldReply(encodedPage("gzip", ts::gzipped(kGoodBody))); }, {}, true,
     std::nullopt, 2, "Good One", "", "magnet:?xt=urn:btih:11&dn=one"},
    {"DeflatePage", [](uint16_t) { return heldReply(encodedPage("deflate", ts::deflated(kGoodBody))); }, {}, true,
     std::nullopt, 2, "Good One", "", "magnet:?xt=urn:btih:11&dn=one"},
};

struct Snapshot {
    Text pageText;
    int32_t currentPage = 0;
    int32_t totalPages = 0;
    QString caption;
    std::vector<std::pair<QString, QString>> rows;

    static Snapshot take() {
        Snapshot s;
        {
            std::lock_guard lock(searchStateMutex());
            s.pageText = searchState().pageText;
            s.currentPage = searchState().currentPage;
            s.totalPages = searchState().totalPages;
        }
        s.caption = pageLabel()->text();
        s.rows = shownRows();
        return s;
    }
};

// A good search has filled the list when each test starts.
class AfterAGoodSearch : public ::testing::Test {
protected:
    // Only the stall cases wait for a short stall limit; the others get the
    // built-in one, so a reply the test holds never turns into a stall.
    static FetchLimits suiteLimits(bool stallCase = false) {
        FetchLimits limits;
        limits.connectTimeout = milliseconds(2000);
        if (stallCase) limits.stallTimeout = kStallTimeout;
        limits.maxBodyBytes = 1 << 20;
        limits.maxHeaderBytes = 64 << 10;
        return limits;
    }

    static void SetUpTestSuite() {
        setFetchLimitsForTesting(suiteLimits());
        setReportClockForTesting([] { return kReportTime; });
    }

    static void TearDownTestSuite() { ts::resetProcessState(); }

    void SetUp() override {
        ASSERT_TRUE(demo_.start());
        testsupport::useIndexSite(Text(demo_.baseUrl()));
        keywordBox()->setText(QStringLiteral("中国"));
        // The demo site has 20 results for it: 10 on this page of 2.
        press("按钮1");
        const QString summary = shownAs(statusSummary(kReportTime, 10, 20.0));
        ASSERT_TRUE(waitUntil([&] { return statusText() == summary; })) << utf8(statusText());
        before_ = Snapshot::take();
        ASSERT_EQ(before_.rows.size(), 10u);
        ASSERT_EQ(before_.caption, QStringLiteral(" 1/2 "));
    }

    void TearDown() override {
        testsupport::useIndexSite(std::nullopt);
        setFetchLimitsForTesting(suiteLimits());
    }

    // Presses a button and waits for its command, checking on the way that
    // the window answers: a callback posted meanwhile runs, and while a held
    // reply is pending it runs before the command has finished.
    void press(const char* buttonName, const ts::TestServer* heldBy = nullptr, ReplyGate* gate = nullptr) {
        const size_t requestsBefore = heldBy != nullptr ? heldBy->requestCount() : 0;
        QTest::mouseClick(button(buttonName), Qt::LeftButton);
        if (heldBy != nullptr) {
            ASSERT_TRUE(waitUntil([&] { return heldBy->requestCount() > requestsBefore; })) << "no request arrived";
        }
        bool ran = false;
        QString statusWhenRun;
        QTimer::singleShot(0, &window(), [&] {
            ran = true;
            statusWhenRun = statusText();
        });
        ASSERT_TRUE(waitUntil([&] { return ran; })) << "the window never ran a posted callback";
        if (heldBy != nullptr) {
            const bool search = std::string_view(buttonName) == "按钮1";
            EXPECT_EQ(statusWhenRun, QString::fromUtf8(search ? "开始搜索。。。。网络资源较多，请稍等。" : "跳转中。。"))
                << "the command ended before the window ran a posted callback";
            gate->letOneThrough();
        }
        // The control operations never wait for the window thread, so it
        // may block here; the queued updates are applied afterwards.
        windowWorker().waitIdle();
        // Those updates travel in one flush, queued before this marker: once it
        // has run, the window shows the whole outcome of the command. Without
        // it, a status left by an earlier command with the same text (the
        // report clock is fixed) would pass for this one's.
        bool applied = false;
        QMetaObject::invokeMethod(&window(), [&applied] { applied = true; }, Qt::QueuedConnection);
        ASSERT_TRUE(waitUntil([&] { return applied; })) << "the window never ran a posted callback";
    }

    // Everything the command could have changed is as before it ran.
    void expectUnchanged(const Snapshot& after) {
        EXPECT_EQ(after.rows, before_.rows) << "the previous results must stay listed";
        EXPECT_EQ(after.pageText, before_.pageText);
        EXPECT_EQ(after.currentPage, before_.currentPage);
        EXPECT_EQ(after.totalPages, before_.totalPages);
        EXPECT_EQ(after.caption, before_.caption);
    }

    // The same search again, against the demo site, lists what it did before.
    void expectASearchWorksAgain() {
        testsupport::useIndexSite(Text(demo_.baseUrl()));
        press("按钮1");
        const QString summary = shownAs(statusSummary(kReportTime, 10, 20.0));
        EXPECT_TRUE(waitUntil([&] { return statusText() == summary && shownRows() == before_.rows; }))
            << utf8(statusText());
    }

    demo::DemoSite demo_;
    Snapshot before_;
};

class FaultMatrix : public AfterAGoodSearch, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(FaultMatrix, ReportsTheFaultAndKeepsTheWindowUsable) {
    const FaultCase& fault = GetParam();
    std::atomic<uint16_t> port{0};
    ReplyGate gate;  // outlives the server, whose threads may be waiting in it
    std::unique_ptr<ts::TestServer> server;
    if (fault.reply) {
        server = std::make_unique<ts::TestServer>([&fault, &port, &gate](const ts::RecordedRequest&) {
            if (fault.held) gate.pass();
            return fault.reply(port.load());
        });
        port.store(server->port());
    }
    const std::string site = server ? server->url("") : fault.address();
    testsupport::useIndexSite(Text(site));
    FetchLimits limits = suiteLimits(fault.cause && fault.cause->limit == FetchLimit::stalled);
    if (fault.limits) fault.limits(limits);
    setFetchLimitsForTesting(limits);
    const GateOpener opener{gate};
    const ts::TestServer* held = fault.held ? server.get() : nullptr;

    press("按钮1", held, &gate);

    if (fault.cause) {
        // The list still holds the good search's results.
        const FailureContext context{kReportTime, Text(site), gbkFromUtf8("中国"), indexSiteChoiceHelp()};
        const QString message = shownAs(fetchFailureMessage(*fault.cause, context));
        EXPECT_TRUE(waitUntil([&] { return statusText() == message; })) << utf8(statusText());
        const Snapshot after = Snapshot::take();
        EXPECT_EQ(after.rows, before_.rows) << "the previous results must stay listed";
        EXPECT_EQ(after.pageText, before_.pageText);
        EXPECT_EQ(after.currentPage, 1);
        EXPECT_EQ(after.caption, before_.caption);

        // A paging command fails the same way and does not move the counter.
        press("按钮2", held, &gate);
        EXPECT_TRUE(waitUntil([&] { return statusText() == message; })) << utf8(statusText());
        const Snapshot paged = Snapshot::take();
        EXPECT_EQ(paged.rows, before_.rows);
        EXPECT_EQ(paged.currentPage, 1);
        EXPECT_EQ(paged.totalPages, before_.totalPages);
        EXPECT_EQ(paged.caption, before_.caption);
    } else {
        const double estimate = 1.0 * fault.rows;  // their pager says 1/1
        // A page without results says after the summary that the keyword
        // found nothing on the site searched (the built-in profile names it
        // by its address).
        Text status = statusSummary(kReportTime, fault.rows, estimate);
        if (fault.rows == 0) status += nothingFoundNote(gbkFromUtf8("中国"), Text(site));
        const QString summary = shownAs(status);
        EXPECT_TRUE(waitUntil([&] { return statusText() == summary; })) << utf8(statusText());
        const Snapshot after = Snapshot::take();
        EXPECT_EQ(static_cast<int>(after.rows.size()), fault.rows);
        EXPECT_EQ(after.currentPage, 1);
        EXPECT_EQ(after.caption, fault.rows > 0 ? QStringLiteral(" 1/1 ") : QStringLiteral("  "));
        if (fault.rows > 0) {
            const QString name = after.rows[0].first;
            EXPECT_TRUE(name.startsWith(QString::fromUtf8(fault.namePrefix))) << name.toStdString();
            EXPECT_TRUE(name.endsWith(QString::fromUtf8(fault.nameSuffix))) << name.toStdString();
            EXPECT_EQ(after.rows[0].second, QString::fromUtf8(fault.link));
        }
    }

    // The fault is gone: the same button simply works again.
    setFetchLimitsForTesting(suiteLimits());
    expectASearchWorksAgain();
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultMatrix, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<FaultCase>& test) { return std::string(test.param.name); });

// A server that takes the request and never answers. The stall limit is
// raised far above any wait here, so only the user's stop or a new search
// can end the exchange.
class StuckServer : public AfterAGoodSearch {
protected:
    void SetUp() override {
        AfterAGoodSearch::SetUp();
        FetchLimits limits = defaultFetchLimits();
        limits.stallTimeout = std::chrono::minutes(5);
        setFetchLimitsForTesting(limits);
    }

    void TearDown() override {
        SetUpTestSuite();  // the matrix's own limits again
        AfterAGoodSearch::TearDown();
    }

    static ts::Reply silent() {
        ts::Reply reply;
        reply.bytes = utf8Page(kGoodBody);
        reply.sendLimit = 0;
        reply.ending = ts::Ending::stall;
        return reply;
    }

    // Clicks and waits for the request to reach the server, which holds it.
    static void pressUntilRequested(const char* buttonName, const ts::TestServer& server) {
        const size_t before = server.requestCount();
        QTest::mouseClick(button(buttonName), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return server.requestCount() > before; })) << "no request arrived";
    }

    static bool busyCursorShown() { return window().cursor().shape() == Qt::BusyCursor; }
    static bool cursorRestored() { return window().cursor().shape() == Qt::ArrowCursor; }
};

TEST_F(StuckServer, EscStopsTheCommandAndKeepsListStateAndCounter) {
    window().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window()));
    ts::TestServer server(silent());
    testsupport::useIndexSite(Text(server.url("")));
    // The list still holds the good search's results.
    const FailureContext context{kReportTime, Text(server.url("")), gbkFromUtf8("中国"), indexSiteChoiceHelp()};
    const QString stopped = shownAs(fetchFailureMessage(failedWith(FetchLimit::aborted), context));
    ASSERT_TRUE(stopped.contains(QStringLiteral("搜索已停止。"))) << utf8(stopped);

    const struct {
        const char* button;
        const char* progress;
        const char* escTo;  // where the key goes: the focus widget or the window itself
    } cases[] = {{"按钮1", "开始搜索。。。。网络资源较多，请稍等。", "编辑框1"},
                 {"按钮2", "跳转中。。", "window"},
                 {"按钮3", "跳转中。。", "按钮3"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.button) + ", Esc to " + c.escTo);
        pressUntilRequested(c.button, server);
        EXPECT_TRUE(waitUntil([&] { return statusText() == QString::fromUtf8(c.progress); })) << utf8(statusText());
        EXPECT_TRUE(waitUntil(busyCursorShown)) << "no busy cursor while the command runs";

        QWidget* target = std::string_view(c.escTo) == "window" ? static_cast<QWidget*>(&window())
                                                                 : window().findChild<QWidget*>(QString::fromUtf8(c.escTo));
        ASSERT_NE(target, nullptr);
        target->setFocus();
        const auto escAt = std::chrono::steady_clock::now();
        QTest::keyClick(target, Qt::Key_Escape);
        ASSERT_TRUE(waitUntil([&] { return statusText() == stopped; })) << utf8(statusText());
        const auto tookMs =
            std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - escAt).count();
        std::printf("Esc to \"stopped\" in the status box (%s): %lld ms\n", c.button, static_cast<long long>(tookMs));
        RecordProperty("escToStoppedMs_" + std::to_string(&c - cases), static_cast<int>(tookMs));

        windowWorker().waitIdle();
        EXPECT_TRUE(waitUntil(cursorRestored)) << "the busy cursor stayed after the stop";
        expectUnchanged(Snapshot::take());
    }

    // Esc with nothing running changes nothing, and no stop is left over for
    // the next search.
    QTest::keyClick(keywordBox(), Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_EQ(statusText(), stopped);
    expectUnchanged(Snapshot::take());
    expectASearchWorksAgain();
    EXPECT_TRUE(waitUntil(cursorRestored));
}

TEST_F(StuckServer, ANewSearchGoesOutAtOnceAndItsResultsShow) {
    // The first request is held for good; the second gets a page.
    ts::TestServer server(std::vector<ts::Reply>{silent(), heldReply(utf8Page(kGoodBody))});
    testsupport::useIndexSite(Text(server.url("")));
    pressUntilRequested("按钮1", server);
    EXPECT_TRUE(waitUntil(busyCursorShown));

    // The stall limit is minutes away: the second request can only arrive
    // now because the press stopped the first exchange.
    pressUntilRequested("按钮4", server);
    EXPECT_EQ(server.requestCount(), 2u);
    const QString summary = shownAs(statusSummary(kReportTime, 2, 2.0));
    EXPECT_TRUE(waitUntil([&] { return statusText() == summary; })) << utf8(statusText());
    windowWorker().waitIdle();
    const Snapshot after = Snapshot::take();
    ASSERT_EQ(after.rows.size(), 2u);
    EXPECT_EQ(after.rows[0].first, QStringLiteral("Good One"));
    EXPECT_EQ(after.rows[1].second, QStringLiteral("magnet:?xt=urn:btih:22&dn=two"));
    EXPECT_EQ(after.caption, QStringLiteral(" 1/1 "));
    EXPECT_TRUE(waitUntil(cursorRestored)) << "the busy cursor stayed after the search";
}

}  // namespace
}  // namespace quillmoss::reliability
