// Hundreds of quick presses of the four buttons, mixed with result actions on
// the window thread (row clicks, the result menu, double-clicks), against the
// demo site. The commands queue up behind each other while the actions read
// the list and the state; at the end the page counter, the caption, the list
// and the requests the site received must be what the presses add up to.
// Then the same with stops and new searches cutting commands short, against
// a site that answers late, at random lengths, or not properly at all.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizer runtimes' allocator statistics (GCC installs no header for them).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

#include "actions/result_actions.h"
#include "app/worker.h"
#include "demo-site/demo_site.h"
#include "faulty_site.h"
#include "http/fetch.h"
#include "http/fetch_testing.h"
#include "reliability_harness.h"
#include "search/search_testing.h"
#include "session/controls.h"
#include "session/search_state.h"
#include "sites/extraction.h"
#include "sites/html_text.h"
#include "sites/profile_loader.h"
#include "support/process_reset.h"
#include "text/url_encode.h"
#include "support/site_choice.h"

namespace {

// A page read as the built-in profile reads it.
quillmoss::ParsedPage parsePage(const quillmoss::Text& page) {
    return quillmoss::extractPage(quillmoss::builtInProfile(), page, quillmoss::Text());
}

}  // namespace

namespace quillmoss::reliability {
namespace {

int fromEnvironment(const char* name, int fallback) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? std::atoi(value) : fallback;
}

bool waitForIdleWorker() {
    return waitUntil([] { return !windowWorker().busy(); }, std::chrono::seconds(120));
}

enum class Press { search, firstPage, previous, next };

const char* buttonOf(Press press) {
    switch (press) {
    case Press::search: return "按钮1";
    case Press::firstPage: return "按钮4";
    case Press::previous: return "按钮3";
    case Press::next: return "按钮2";
    }
    return "";
}

// The page counter's rules: a search or the first-page button sets it to 1
// and takes the page count from the site; next asks for p = counter and then
// counts up, previous asks for p = counter - 1 and then counts down; the
// label shows the counter before the move.
struct PressModel {
    int32_t counter = 1;  // set when the window was created
    int32_t totalPages = 0;
    std::string caption;
    std::vector<std::string> targets;  // what the site must have received, in order

    void apply(Press press, const std::string& keyword, int32_t sitePages) {
        switch (press) {
        case Press::search:
        case Press::firstPage:
            targets.push_back("/search?info_hash=&q=" + keyword);
            counter = 1;
            totalPages = sitePages;
            caption = " 1/" + std::to_string(sitePages) + " ";
            break;
        case Press::next:
            targets.push_back("/search?q=" + keyword + "&p=" + std::to_string(counter));
            caption = " " + std::to_string(counter) + "/" + std::to_string(totalPages) + " ";
            counter += 1;
            break;
        case Press::previous:
            targets.push_back("/search?q=" + keyword + "&p=" + std::to_string(counter - 1));
            caption = " " + std::to_string(counter) + "/" + std::to_string(totalPages) + " ";
            counter -= 1;
            break;
        }
    }
};

class Soak : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(demo_.start());
        testsupport::useIndexSite(Text(demo_.baseUrl()));
        testsupport::useCloudPlaySite(Text(demo_.baseUrl()));
    }

    // The window outlives the test, so its list is emptied with the state:
    // the next test (or the next round of a repeated run) starts from an
    // empty window that agrees with the empty state.
    void TearDown() override {
        ASSERT_TRUE(waitForIdleWorker());
        testsupport::resetProcessState();
        clearRows();
        EXPECT_TRUE(waitUntil([] { return shownRows().empty(); }));
    }

    // Clicks a visible row of the list, when there is one.
    bool clickRow(std::mt19937& random, Qt::MouseButton which) {
        QTreeView* list = resultList();
        const int rows = list->model()->rowCount();
        if (rows == 0) return false;
        const QModelIndex index = list->model()->index(static_cast<int>(random() % std::min(rows, 8)), 0);
        const QRect rect = list->visualRect(index);
        if (!rect.isValid()) return false;
        if (which == Qt::RightButton) {
            // What a right press produces on the desktop: the mouse context-menu request.
            QContextMenuEvent request(QContextMenuEvent::Mouse, rect.center(), list->viewport()->mapToGlobal(rect.center()));
            QApplication::sendEvent(list->viewport(), &request);
        } else if (random() % 4 == 0) {
            QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, rect.center());
        } else {
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
        }
        return true;
    }

    // Picks an item of the result menu if it opened, as the user would.
    void chooseFromMenu(std::mt19937& random) {
        QCoreApplication::processEvents();
        QMenu* menu = window().resultMenu();
        if (!menu->isVisible()) return;
        const QList<QAction*> items = menu->actions();
        QAction* item = items.at(static_cast<int>(random() % items.size()));
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
        if (menu->isVisible()) menu->hide();
        ++menuChoices_;
    }

    demo::DemoSite demo_;
    int menuChoices_ = 0;
};

TEST_F(Soak, QuickPressesAndActionsAddUp) {
    const int presses = fromEnvironment("QUILLMOSS_SOAK_PRESSES", 500);
    const auto seed = static_cast<uint32_t>(fromEnvironment("QUILLMOSS_SOAK_SEED", 20150307));
    std::mt19937 random(seed);
    SCOPED_TRACE("seed " + std::to_string(seed) + ", " + std::to_string(presses) + " presses");
    DesktopRecorder desktop;

    // "&" has 60 results, 6 pages: next and previous walk through real pages
    // and past both ends of them.
    const std::string keyword = "&";
    const std::string encoded = urlEncode(Text(keyword), true, true).bytes();
    constexpr int32_t kSitePages = 6;
    keywordBox()->setText(QString::fromStdString(keyword));

    PressModel model;
    model.caption = pageLabel()->text().toStdString();
    int actions = 0;
    for (int i = 0; i < presses; ++i) {
        const Press press = [&] {
            // Mostly paging, so the counter wanders well away from 1.
            const auto r = static_cast<uint32_t>(random() % 10);
            return r < 1 ? Press::search : r < 2 ? Press::firstPage : r < 6 ? Press::next : Press::previous;
        }();
        // A search replaces whatever still runs or waits; here the user lets
        // the paging finish first, so every press adds up.
        if (press == Press::search || press == Press::firstPage) {
            ASSERT_TRUE(waitForIdleWorker());
        }
        QTest::mouseClick(button(buttonOf(press)), Qt::LeftButton);
        model.apply(press, encoded, kSitePages);

        // Between the presses: the user works with whatever the list shows.
        switch (random() % 6) {
        case 0:
            if (clickRow(random, Qt::LeftButton)) ++actions;
            break;
        case 1:
            if (clickRow(random, Qt::RightButton)) {
                ++actions;
                chooseFromMenu(random);
            }
            break;
        case 2:
            // Let the queued list updates in now and then.
            QTest::qWait(static_cast<int>(random() % 3));
            break;
        default:
            QCoreApplication::processEvents();
            break;
        }
    }

    // The commands run one after another in the order of the presses.
    ASSERT_TRUE(waitUntil([&] { return demo_.requestTargets().size() >= model.targets.size(); },
                          std::chrono::seconds(120)))
        << demo_.requestTargets().size() << " of " << model.targets.size() << " requests arrived";
    windowWorker().waitIdle();
    EXPECT_EQ(demo_.requestTargets(), model.targets);

    {
        std::lock_guard lock(searchStateMutex());
        EXPECT_EQ(searchState().currentPage, model.counter);
        EXPECT_EQ(searchState().totalPages, model.totalPages);
    }
    EXPECT_TRUE(waitUntil([&] { return pageLabel()->text().toStdString() == model.caption; }))
        << "caption " << utf8(pageLabel()->text()) << ", expected " << model.caption;

    // The list shows the page of the last request, as the site serves it.
    const ParsedPage last = parsePage(fetchUrl(Text(demo_.baseUrl() + model.targets.back())));
    std::vector<std::pair<QString, QString>> expected;
    for (int32_t i = 1; i <= last.resultNames.size(); ++i) {
        expected.emplace_back(toQString(htmlToDisplayText(last.resultNames.at(i))),
                              i <= last.resultLinks.size() ? toQString(last.resultLinks.at(i)) : QString());
    }
    EXPECT_TRUE(waitUntil([&] { return shownRows() == expected; }))
        << shownRows().size() << " rows shown, " << expected.size() << " expected";
    EXPECT_EQ(rowCount(), static_cast<int32_t>(expected.size()));
    for (int32_t row = 0; row < static_cast<int32_t>(expected.size()); ++row) {
        EXPECT_EQ(toQString(cellText(row, 0)), expected[static_cast<size_t>(row)].first);
        EXPECT_EQ(toQString(cellText(row, 1)), expected[static_cast<size_t>(row)].second);
    }

    // Everything handed to the desktop came from the list: magnet links of
    // the catalogue, or its cloud-play page for one (for no link at all when
    // a double-click met a list that a command had just emptied).
    QCoreApplication::processEvents();
    const QString cloudPlay = QString::fromStdString(demo_.baseUrl() + "/?u=");
    const QString magnet = QStringLiteral("magnet:?xt=urn:btih:");
    for (const QUrl& url : desktop.urls()) {
        const QString address = url.toString();
        EXPECT_TRUE(address.startsWith(magnet) || address == cloudPlay || address.startsWith(cloudPlay + magnet))
            << utf8(address);
    }
    const QString clipboard = QGuiApplication::clipboard()->text();
    EXPECT_TRUE(clipboard.isEmpty() || clipboard.startsWith(QStringLiteral("magnet:?xt=urn:btih:"))) << utf8(clipboard);
    // The mix really happened (a fixed seed makes it the same every run).
    EXPECT_GT(actions, presses / 10);
    RecordProperty("actions", actions);
    RecordProperty("menuChoices", menuChoices_);
    RecordProperty("desktopHandOvers", static_cast<int>(desktop.urls().size()));
}

// Bytes the program holds on the heap right now: a count of live blocks, so
// unlike the resident size it does not move with the allocator's caches.
std::size_t liveHeapBytes() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

// The threads of the process, but for the idle ones of Qt's global thread
// pool: the raster paint engine draws large areas on them, starting them
// whenever such a paint first comes, and they linger for the pool's expiry
// time (30 s) whatever the tool does.
std::size_t threadCount() {
    std::error_code error;
    std::size_t count = 0;
    for (auto it = std::filesystem::directory_iterator("/proc/self/task", error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        std::ifstream comm(it->path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name != "Thread (pooled)") ++count;
    }
    return count;
}

// Names, links and detail blocks are what the page text holds, and the list
// shows exactly the names and links.
void expectConsistentWindow() {
    Text page;
    TextArray names, links, details;
    {
        std::lock_guard lock(searchStateMutex());
        page = searchState().pageText;
        names = searchState().resultNames;
        links = searchState().resultLinks;
        details = searchState().detailTexts;
    }
    const ParsedPage reparsed = parsePage(page);
    EXPECT_EQ(reparsed.resultNames, names);
    EXPECT_EQ(reparsed.resultLinks, links);
    EXPECT_EQ(reparsed.detailTexts, details);
    EXPECT_EQ(links.size(), names.size());  // the site's pages hold one link per name
    std::vector<std::pair<QString, QString>> expected;
    for (int32_t i = 1; i <= names.size(); ++i) expected.emplace_back(toQString(names.at(i)), toQString(links.at(i)));
    EXPECT_TRUE(waitUntil([&] { return shownRows() == expected; }))
        << shownRows().size() << " rows shown, " << expected.size() << " in the state";
    EXPECT_EQ(rowCount(), names.size());
}


class StoppingSoak : public Soak {
protected:
    void SetUp() override {
        Soak::SetUp();
        setFetchLimitsForTesting(soakLimits());
        window().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window()));
    }

    static FetchLimits soakLimits() {
        FetchLimits limits;
        limits.connectTimeout = std::chrono::milliseconds(2000);
        // Stalled replies end soon unless a stop or a search ends them first.
        limits.stallTimeout = std::chrono::milliseconds(250);
        limits.maxBodyBytes = FaultySite::kBodyLimit;
        return limits;
    }

    // One press of a button or Esc, or a result action, as random picks it.
    void userStep(std::mt19937& random) {
        const auto r = static_cast<uint32_t>(random() % 100);
        if (r < 8) QTest::mouseClick(button("按钮1"), Qt::LeftButton);
        else if (r < 12) QTest::mouseClick(button("按钮4"), Qt::LeftButton);
        else if (r < 38) QTest::mouseClick(button("按钮2"), Qt::LeftButton);
        else if (r < 58) QTest::mouseClick(button("按钮3"), Qt::LeftButton);
        else if (r < 68) QTest::keyClick(keywordBox(), Qt::Key_Escape);
        else if (r < 80) clickRow(random, Qt::LeftButton);
        else if (r < 90 && clickRow(random, Qt::RightButton)) chooseFromMenu(random);
        else QCoreApplication::processEvents();
        // Now and then the user waits for the answer and reads the list.
        if (random() % 16 == 0) {
            ASSERT_TRUE(waitForIdleWorker());
            expectConsistentWindow();
            expectHandOversFromTheSite();
        }
    }

    // Only magnet links of the site's pages, or the cloud-play page for one,
    // reach the desktop.
    void expectHandOversFromTheSite() {
        const QString magnet = QStringLiteral("magnet:?xt=urn:btih:");
        for (const QUrl& url : desktop_.takeUrls()) {
            QString address = url.toString();
            if (address.startsWith(cloudPlay_)) address.remove(0, cloudPlay_.size());
            EXPECT_TRUE(address.isEmpty() || address.startsWith(magnet)) << utf8(url.toString());
        }
    }

    DesktopRecorder desktop_;
    QString cloudPlay_;

    // The search every phase ends with: a page that is the same every time,
    // so the heap can be compared between the ends of two phases.
    void finalSearch() {
        // A loaded machine under a sanitizer may keep the site's first byte
        // past the soak's short stall limit; this page must arrive.
        setFetchLimitsForTesting(defaultFetchLimits());
        keywordBox()->setText(QString::fromUtf8(FaultySite::kFinalKeyword));
        QTest::mouseClick(button("按钮1"), Qt::LeftButton);
        ASSERT_TRUE(waitForIdleWorker());
        setFetchLimitsForTesting(soakLimits());
        std::vector<std::pair<QString, QString>> expected;
        for (int row = 0; row < FaultySite::kFinalRows; ++row) {
            expected.emplace_back(QString::fromStdString(FaultySite::finalName(row)),
                                  QString::fromStdString(FaultySite::finalLink(row)));
        }
        // The label is written after the rows, in a later hand-over to the
        // window: once it shows, the whole page has arrived.
        EXPECT_TRUE(waitUntil([&] { return pageLabel()->text() == QStringLiteral(" 1/1 "); }))
            << utf8(pageLabel()->text());
        EXPECT_TRUE(waitUntil([&] { return shownRows() == expected; })) << utf8(statusText());
        expectConsistentWindow();
        {
            std::lock_guard lock(searchStateMutex());
            EXPECT_EQ(searchState().currentPage, 1);
            EXPECT_EQ(searchState().totalPages, 1);
        }
        EXPECT_EQ(pageLabel()->text(), QStringLiteral(" 1/1 "));
        expectHandOversFromTheSite();
        keywordBox()->setText(QStringLiteral("soak"));
    }
};

TEST_F(StoppingSoak, StopsNewSearchesAndFaultsLeaveAConsistentWindow) {
    const int presses = fromEnvironment("QUILLMOSS_SOAK_PRESSES", 500);
    const auto seed = static_cast<uint32_t>(
        fromEnvironment("QUILLMOSS_SOAK_SEED", static_cast<int>(std::random_device()() & 0x7FFFFFFF)));
    std::printf("stopping soak: seed %u (QUILLMOSS_SOAK_SEED repeats it), %d presses\n", seed, presses);
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    FaultySite site(seed);
    testsupport::useIndexSite(Text(site.baseUrl()));
    testsupport::useCloudPlaySite(Text(site.baseUrl()));
    cloudPlay_ = QString::fromStdString(site.baseUrl() + "/?u=");
    const auto started = std::chrono::steady_clock::now();

    // A fifth of the presses warms up every path (messages, menus, caches)
    // before the heap and the threads are counted.
    keywordBox()->setText(QStringLiteral("soak"));
    const int warmUp = presses / 5;
    for (int i = 0; i < warmUp; ++i) ASSERT_NO_FATAL_FAILURE(userStep(random));
    ASSERT_NO_FATAL_FAILURE(finalSearch());
    const std::size_t heapBefore = liveHeapBytes();
    const std::size_t threadsBefore = threadCount();

    for (int i = warmUp; i < presses; ++i) ASSERT_NO_FATAL_FAILURE(userStep(random));
    ASSERT_NO_FATAL_FAILURE(finalSearch());

    // The window answers: a callback posted now runs.
    bool answered = false;
    QTimer::singleShot(0, &window(), [&answered] { answered = true; });
    EXPECT_TRUE(waitUntil([&] { return answered; }));
    EXPECT_EQ(window().cursor().shape(), Qt::ArrowCursor) << "the busy cursor stayed";

    // Every exchange has ended and let go of its connection.
    EXPECT_TRUE(waitUntil([&] { return threadCount() <= threadsBefore; }))
        << threadCount() << " threads, " << threadsBefore << " before";
    const std::size_t heapAfter = liveHeapBytes();
    const auto grown = static_cast<long long>(heapAfter) - static_cast<long long>(heapBefore);
    // What one page may hold on to: the listed page with its rows, and the
    // worker's converted copy of the last page it searched (GBK and UTF-16),
    // which a stopped command may leave larger than the listed one. Qt's
    // caches move by some ten kilobytes; a page kept per request would move
    // it by far more over a hundred requests.
    EXPECT_LT(grown, 4 * static_cast<long long>(site.largestPageBytes()))
        << "the heap grew by more than one page's worth of the largest page the site served";
    const auto tookMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
    std::printf("stopping soak: %zu requests, heap %+lld bytes (largest page %zu), %zu threads, %lld ms\n",
                site.requestCount(), grown, site.largestPageBytes(), threadCount(), static_cast<long long>(tookMs));
    RecordProperty("requests", static_cast<int>(site.requestCount()));
    RecordProperty("heapGrowthBytes", static_cast<int>(grown));
}

}  // namespace
}  // namespace quillmoss::reliability
