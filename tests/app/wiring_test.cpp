#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTreeView>
#include <QWindow>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "app/application.h"
#include "app/worker.h"
#include "window_fixture.h"

namespace quillmoss::testing {
namespace {

// What ran, in order, and whether two commands ever ran at once.
class Journal {
public:
    void record(const std::string& what) {
        std::lock_guard lock(mutex_);
        entries_.push_back(what);
    }
    std::vector<std::string> entries() {
        std::lock_guard lock(mutex_);
        return entries_;
    }
    // Between cases, with the worker idle.
    void clear() {
        std::lock_guard lock(mutex_);
        entries_.clear();
        maxInFlight_ = 0;
    }
    // A command that records its name while it runs, and whether it was
    // asked to stop by the time it returns.
    Command command(std::string name) {
        return [this, name](std::stop_token stop) {
            const int running = ++inFlight_;
            int seen = maxInFlight_.load();
            while (running > seen && !maxInFlight_.compare_exchange_weak(seen, running)) {}
            waitIfHeld();
            record(stop.stop_requested() ? name + " (stopped)" : name);
            --inFlight_;
        };
    }
    std::function<void()> handler(std::string name) {
        return [this, name] { record(name); };
    }
    void hold() {
        std::lock_guard lock(mutex_);
        held_ = true;
    }
    void release() {
        {
            std::lock_guard lock(mutex_);
            held_ = false;
        }
        released_.notify_all();
    }
    int maxInFlight() const { return maxInFlight_.load(); }
    int inFlight() const { return inFlight_.load(); }

private:
    void waitIfHeld() {
        std::unique_lock lock(mutex_);
        released_.wait(lock, [this] { return !held_; });
    }

    std::mutex mutex_;
    std::condition_variable released_;
    bool held_ = false;
    std::vector<std::string> entries_;
    std::atomic<int> inFlight_{0};
    std::atomic<int> maxInFlight_{0};
};

class WiringTest : public WindowTest {
protected:
    void SetUp() override {
        AppWiring wiring;
        wiring.searchFirstPage = journal_.command("searchFirstPage");
        wiring.showPreviousPage = journal_.command("showPreviousPage");
        wiring.showNextPage = journal_.command("showNextPage");
        wiring.onResultRightClick = [this] { journal_.record("rightClick row " + std::to_string(selectedRow())); };
        wiring.onResultDoubleClick = [this] { journal_.record("doubleClick row " + std::to_string(selectedRow())); };
        for (const char* name : {"sendToMagnetHandler", "copyLink", "playOnline", "showDetails"}) {
            auto action = [this, name = std::string(name)] {
                journal_.record(name + (window().resultMenu()->isVisible() ? " (menu open)" : ""));
            };
            if (name == std::string("sendToMagnetHandler")) wiring.sendToMagnetHandler = action;
            if (name == std::string("copyLink")) wiring.copyLink = action;
            if (name == std::string("playOnline")) wiring.playOnline = action;
            if (name == std::string("showDetails")) wiring.showDetails = action;
        }
        wiring_ = wiring;
        makeWindow(windowHandlers(wiring, worker_));
    }

    void TearDown() override {
        journal_.release();
        worker_.waitIdle();
        worker_.setBusyListener({});
        WindowTest::TearDown();
    }

    // A click through the window system, as a user's would arrive.
    void clickList(Qt::MouseButton button, QPoint inViewport, bool twice = false) {
        auto* list = get<QTreeView>("超级列表框1");
        const QPoint at = list->viewport()->mapTo(&window(), inViewport);
        if (twice) QTest::mouseDClick(window().windowHandle(), button, {}, at);
        else QTest::mouseClick(window().windowHandle(), button, {}, at);
    }

    QPoint rowCentre(int row) {
        auto* list = get<QTreeView>("超级列表框1");
        return list->visualRect(list->model()->index(row, 0)).center();
    }

    Journal journal_;
    AppWiring wiring_;
    Worker worker_;
};

TEST_F(WiringTest, EachButtonStartsItsCommandOnTheWorker) {
    const struct {
        const char* button;
        const char* command;
    } cases[] = {{"按钮1", "searchFirstPage"},
                 {"按钮4", "searchFirstPage"},
                 {"按钮3", "showPreviousPage"},
                 {"按钮2", "showNextPage"}};
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        QTest::mouseClick(get<QPushButton>(c.button), Qt::LeftButton);
        worker_.waitIdle();  // a search would replace a command still waiting
        expected.push_back(c.command);
    }
    EXPECT_EQ(journal_.entries(), expected);
}

// Paging presses queue behind the running command in press order; a search
// or first-page press stops the running command and drops the waiting ones.
TEST_F(WiringTest, PagingPressesQueueInOrderAndASearchReplacesTheRest) {
    const char* buttons[] = {"按钮1", "按钮2", "按钮3", "按钮4"};
    const char* commands[] = {"searchFirstPage", "showNextPage", "showPreviousPage", "searchFirstPage"};
    const struct {
        const char* name;
        std::vector<int> presses;  // indexes into buttons; the first one holds the worker
    } cases[] = {
        {"paging only", {2, 1, 1, 2, 1, 2, 2}},
        {"search last", {1, 2, 1, 0}},
        {"first page among paging", {0, 1, 2, 3, 1, 1, 2}},
        {"search after search", {0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        journal_.clear();
        // The first command holds the worker while every other press arrives,
        // so commands started in parallel would be seen running together.
        journal_.hold();
        QTest::mouseClick(get<QPushButton>(buttons[c.presses[0]]), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([this] { return journal_.inFlight() == 1; }));
        std::string first = commands[c.presses[0]];
        std::vector<std::string> waiting;
        for (size_t i = 1; i < c.presses.size(); ++i) {
            const int which = c.presses[i];
            QTest::mouseClick(get<QPushButton>(buttons[which]), Qt::LeftButton);
            if (buttons[which] == std::string("按钮1") || buttons[which] == std::string("按钮4")) {
                if (first.find(" (stopped)") == std::string::npos) first += " (stopped)";
                waiting.clear();
            }
            waiting.push_back(commands[which]);
        }
        journal_.release();
        worker_.waitIdle();
        std::vector<std::string> expected{first};
        expected.insert(expected.end(), waiting.begin(), waiting.end());
        EXPECT_EQ(journal_.entries(), expected);
        EXPECT_EQ(journal_.maxInFlight(), 1);
    }
}

// Where a press only moves the page wanted, its command replaces the paging
// commands before it: the running one is stopped, a waiting one dropped, and
// a burst of presses ends in one command. Other commands keep their place,
// and the press is told whether a paging command was pending.
TEST_F(WiringTest, PagingPressesThatMoveThePageWantedReplaceEachOther) {
    std::vector<std::string> asked;
    wiring_.wantPage = [&asked](int32_t step, bool pending) {
        asked.push_back(std::to_string(step) + (pending ? " pending" : ""));
        return true;
    };
    makeWindow(windowHandlers(wiring_, worker_));
    const struct {
        const char* name;
        std::vector<const char*> presses;  // the first one holds the worker
        std::vector<std::string> ran;
        std::vector<std::string> asked;
    } cases[] = {
        {"a burst of paging", {"按钮2", "按钮2", "按钮3", "按钮2"}, {"showNextPage (stopped)", "showNextPage"},
         {"1", "1 pending", "-1 pending", "1 pending"}},
        {"paging behind a search", {"按钮1", "按钮2", "按钮2"}, {"searchFirstPage", "showNextPage"},
         {"1", "1 pending"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        journal_.clear();
        asked.clear();
        journal_.hold();
        QTest::mouseClick(get<QPushButton>(c.presses[0]), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([this] { return journal_.inFlight() == 1; }));
        for (size_t i = 1; i < c.presses.size(); ++i) QTest::mouseClick(get<QPushButton>(c.presses[i]), Qt::LeftButton);
        journal_.release();
        worker_.waitIdle();
        EXPECT_EQ(journal_.entries(), c.ran);
        EXPECT_EQ(asked, c.asked);
        EXPECT_EQ(journal_.maxInFlight(), 1);
    }
}

// The paging buttons follow what the wiring says they can reach: after a
// press, and once the worker falls idle.
TEST_F(WiringTest, PagingButtonsAreEnabledWhereTheyCanGo) {
    PagingReach reach{false, false, true};
    wiring_.pagingReach = [&reach](bool) { return reach; };
    makeWindow(windowHandlers(wiring_, worker_));
    wireStopAndBusyCursor(window(), worker_);
    const auto shown = [this] {
        return PagingReach{get<QPushButton>("按钮4")->isEnabled(), get<QPushButton>("按钮3")->isEnabled(),
                           get<QPushButton>("按钮2")->isEnabled()};
    };
    EXPECT_EQ(shown(), reach);

    journal_.hold();
    QTest::mouseClick(get<QPushButton>("按钮2"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([this] { return journal_.inFlight() == 1; }));
    reach = {true, true, false};  // where the command will have gone
    journal_.release();
    worker_.waitIdle();
    QTRY_VERIFY(shown() == reach);
    // A disabled button's key does nothing either.
    QTest::keyClick(&window(), Qt::Key_Right, Qt::AltModifier);
    worker_.waitIdle();
    EXPECT_EQ(journal_.entries(), std::vector<std::string>{"showNextPage"});
}

// Each command has a stop of its own: a stop finds only the command that runs
// at that moment (and drops the ones that wait), never a later one.
TEST(Worker, AStopReachesOnlyTheCommandsItFinds) {
    Worker worker;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> log;
    bool release = false;
    bool started = false;
    auto record = [&](std::string name) {
        return [&, name](std::stop_token stop) {
            std::unique_lock lock(mutex);
            if (name == "held") {
                started = true;
                changed.notify_all();
                changed.wait(lock, [&] { return release; });
            }
            log.push_back(name + (stop.stop_requested() ? " stopped" : ""));
        };
    };

    worker.stopCommands();  // nothing runs: nothing to stop, nothing kept for later
    ASSERT_TRUE(worker.start(record("after an idle stop")));
    worker.waitIdle();

    ASSERT_TRUE(worker.start(record("held")));
    ASSERT_TRUE(worker.start(record("waiting")));
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return started; });
    }
    EXPECT_TRUE(worker.busy());
    worker.stopCommands();
    ASSERT_TRUE(worker.start(record("started after the stop")));
    {
        std::lock_guard lock(mutex);
        release = true;
    }
    changed.notify_all();
    worker.waitIdle();
    EXPECT_FALSE(worker.busy());
    worker.stopCommands();  // between commands: the next one must not see it
    ASSERT_TRUE(worker.start(record("next")));
    worker.waitIdle();

    std::lock_guard lock(mutex);
    EXPECT_EQ(log, (std::vector<std::string>{"after an idle stop", "held stopped", "started after the stop", "next"}));
}

// Workers share nothing: each runs its own commands on its own thread, and a
// stop or the end of one leaves the other's commands alone.
TEST(Worker, TwoWorkersRunAndStopApart) {
    Worker first;
    Worker second;
    std::mutex mutex;
    std::condition_variable changed;
    int holding = 0;
    bool release = false;
    std::vector<std::string> log;
    auto held = [&](std::string name) {
        return [&, name](std::stop_token stop) {
            std::unique_lock lock(mutex);
            ++holding;
            changed.notify_all();
            changed.wait(lock, [&] { return release; });
            log.push_back(name + (stop.stop_requested() ? " stopped" : ""));
        };
    };
    ASSERT_TRUE(first.start(held("first")));
    ASSERT_TRUE(second.start(held("second")));
    {
        // Both hold at once: two threads.
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return holding == 2; });
    }
    ASSERT_TRUE(second.start([&](std::stop_token stop) {
        std::lock_guard lock(mutex);
        log.push_back(std::string("second's next") + (stop.stop_requested() ? " stopped" : ""));
    }));
    first.stopCommands();
    {
        std::lock_guard lock(mutex);
        release = true;
    }
    changed.notify_all();
    first.stop();
    EXPECT_FALSE(first.start([](std::stop_token) {}));
    second.waitIdle();
    EXPECT_FALSE(second.busy());

    std::lock_guard lock(mutex);
    std::sort(log.begin(), log.end());
    EXPECT_EQ(log, (std::vector<std::string>{"first stopped", "second", "second's next"}));
}

TEST_F(WiringTest, WindowAnswersInputWhileACommandRuns) {
    journal_.hold();
    QTest::mouseClick(get<QPushButton>("按钮1"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([this] { return journal_.inFlight() == 1; }));
    QTest::keyClicks(get<QLineEdit>("编辑框1"), QStringLiteral("typed"));
    EXPECT_EQ(keywordText(), Text("typed"));
    setCellText(appendRow(), 0, Text("row"));
    EXPECT_EQ(get<QTreeView>("超级列表框1")->model()->rowCount(), 1);
    EXPECT_EQ(journal_.inFlight(), 1);  // still running all along
    journal_.release();
    worker_.waitIdle();
    EXPECT_EQ(journal_.entries(), std::vector<std::string>{"searchFirstPage"});
}

TEST_F(WiringTest, RightClickSelectsTheRowUnderThePointerThenRunsItsHandler) {
    clickList(Qt::RightButton, {50, 50});  // an empty list: still the list's right-click
    for (int i = 0; i < 4; ++i) setCellText(appendRow(), 0, toText(i));
    clickList(Qt::RightButton, rowCentre(2));
    clickList(Qt::RightButton, rowCentre(3) + QPoint(0, 60));  // below the rows: nothing selected
    EXPECT_EQ(journal_.entries(), (std::vector<std::string>{"rightClick row -1", "rightClick row 2",
                                                            "rightClick row -1"}));
    EXPECT_FALSE(window().resultMenu()->isVisible());  // popping up is the handler's business
}

// Like a desktop list, a click on the list's empty part drops the selection,
// so an action that follows acts on no row.
TEST_F(WiringTest, ClickBelowTheRowsClearsTheSelection) {
    for (int i = 0; i < 4; ++i) setCellText(appendRow(), 0, toText(i));
    auto* list = get<QTreeView>("超级列表框1");
    for (Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton}) {
        SCOPED_TRACE(button == Qt::LeftButton ? "left" : "right");
        clickList(Qt::LeftButton, rowCentre(2));
        ASSERT_EQ(selectedRow(), 2);
        clickList(button, rowCentre(3) + QPoint(0, 60));
        EXPECT_EQ(selectedRow(), -1);
        EXPECT_TRUE(list->selectionModel()->selectedRows().isEmpty());
    }
}

TEST_F(WiringTest, DoubleClickAnywhereInTheListRunsItsHandler) {
    clickList(Qt::LeftButton, {50, 50}, true);
    for (int i = 0; i < 3; ++i) setCellText(appendRow(), 0, toText(i));
    clickList(Qt::LeftButton, rowCentre(1), true);
    EXPECT_EQ(journal_.entries(), (std::vector<std::string>{"doubleClick row -1", "doubleClick row 1"}));
}

TEST_F(WiringTest, MenuPopsUpWithoutBlockingAndItemsRunAfterItClosed) {
    QMenu* menu = window().resultMenu();
    const struct {
        const char* item;
        Qt::MouseButton button;
    } cases[] = {{"sendToMagnetHandler", Qt::LeftButton},
                 {"copyLink", Qt::LeftButton},
                 {"playOnline", Qt::RightButton},  // either button picks an item
                 {"showDetails", Qt::LeftButton}};
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        popupResultMenu(120, 90);
        ASSERT_TRUE(menu->isVisible());  // popupResultMenu has returned: it did not block
        EXPECT_EQ(menu->geometry().topLeft(), QPoint(120, 90));
        QAction* action = menu->findChild<QAction*>(QString::fromUtf8(c.item));
        ASSERT_NE(action, nullptr);
        QTest::mouseClick(menu, c.button, {}, menu->actionGeometry(action).center());
        EXPECT_EQ(journal_.entries().size(), expected.size());  // not yet: it runs queued
        expected.push_back(c.item);
        ASSERT_TRUE(QTest::qWaitFor([&] { return journal_.entries().size() == expected.size(); }));
        EXPECT_FALSE(menu->isVisible());
    }
    EXPECT_EQ(journal_.entries(), expected);  // no "(menu open)": each ran after the menu closed

    popupResultMenu(120, 90);
    ASSERT_TRUE(menu->isVisible());
    QTest::keyClick(menu, Qt::Key_Escape);
    EXPECT_FALSE(menu->isVisible());
    QCoreApplication::processEvents();
    EXPECT_EQ(journal_.entries(), expected);  // dismissing runs nothing
}

// Each key beside the button it stands for: both start the same command.
TEST_F(WiringTest, KeysRunWhatTheirButtonsRun) {
    window().activateWindow();  // window-wide keys need the active window
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window()));
    auto* keyword = get<QLineEdit>("编辑框1");
    auto* list = get<QTreeView>("超级列表框1");
    const struct {
        const char* what;
        QWidget* focus;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char* button;
    } cases[] = {
        {"Enter in the keyword box", keyword, Qt::Key_Return, {}, "按钮1"},
        {"keypad Enter in the keyword box", keyword, Qt::Key_Enter, Qt::KeypadModifier, "按钮1"},
        {"Alt+Home", list, Qt::Key_Home, Qt::AltModifier, "按钮4"},
        {"Alt+Left", list, Qt::Key_Left, Qt::AltModifier, "按钮3"},
        {"Alt+Right", keyword, Qt::Key_Right, Qt::AltModifier, "按钮2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t before = journal_.entries().size();
        QTest::mouseClick(get<QPushButton>(c.button), Qt::LeftButton);
        worker_.waitIdle();
        c.focus->setFocus();
        QTest::keyClick(c.focus, c.key, c.modifiers);
        worker_.waitIdle();
        const std::vector<std::string> entries = journal_.entries();
        ASSERT_EQ(entries.size(), before + 2) << "the key ran nothing";
        EXPECT_EQ(entries[before + 1], entries[before]);
    }
}

// Tab walks the layout, top to bottom and left to right, and skips the
// controls nobody uses.
TEST_F(WiringTest, TabFollowsTheLayout) {
    window().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window()));
    const char* order[] = {"编辑框1", "按钮1", "超级列表框1", "按钮4", "按钮3", "按钮2"};
    get<QWidget>(order[0])->setFocus();
    for (size_t i = 1; i <= std::size(order); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        const char* expected = order[i % std::size(order)];
        ASSERT_EQ(QApplication::focusWidget(), get<QWidget>(expected)) << "after " << order[i - 1];
    }
    for (const char* name : {"按钮6", "超文本浏览框1", "简单超文本框1", "标签2"})
        EXPECT_FALSE(get<QWidget>(name)->focusPolicy() & Qt::TabFocus) << name;
}

TEST_F(WiringTest, NothingElseIsWired) {
    setCellText(appendRow(), 0, Text("b"));
    setCellText(appendRow(), 0, Text("a"));
    auto* list = get<QTreeView>("超级列表框1");
    QHeaderView* header = list->header();
    for (int section : {0, 1, 0}) {
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(section) + 20, header->height() / 2));
    }
    for (const char* name : {"标签1", "标签2", "标签3", "按钮6", "简单超文本框1", "编辑框1", "超文本浏览框1"}) {
        QWidget* widget = get<QWidget>(name);
        QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(3, 3));
        QTest::mouseDClick(widget, Qt::LeftButton, {}, QPoint(3, 3));
    }
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rowCentre(0));
    QCoreApplication::processEvents();
    worker_.waitIdle();
    EXPECT_EQ(journal_.entries(), std::vector<std::string>{});
    // Header clicks do not sort.
    EXPECT_EQ(list->model()->index(0, 0).data().toString(), QStringLiteral("b"));
    EXPECT_EQ(list->model()->index(1, 0).data().toString(), QStringLiteral("a"));
}

}  // namespace
}  // namespace quillmoss::testing
