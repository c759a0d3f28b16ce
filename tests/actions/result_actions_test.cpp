// The result actions against a recording stand-in for the window, so every
// request they make of the desktop and every status write can be checked.
#include "actions/result_actions.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "actions/scheme_handler_watch.h"
#include "session/controls.h"
#include "session/search_state.h"
#include "sites/profile_catalogue.h"
#include "sites/profile_loader.h"
#include "text/codepage.h"

#include "../search/recording_controls.h"
#include "temp_desktop.h"
#include "support/site_choice.h"

namespace quillmoss {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::writeFile;
using testing::writeScript;

// The search tests' stand-in (rows and status contents, thread-safe) plus
// the selection, the mouse and a record of everything asked of the desktop.
class RecordingControls : public searchtest::RecordingControls {
public:
    using Base = searchtest::RecordingControls;

    void select(int32_t row) { std::lock_guard lock(mutex_); selected_ = row; }
    // Lets the other thread in between any two list calls, as a busy window would.
    void yieldBetweenCalls() { yield_ = true; }
    void setMouse(ScreenPoint at) { std::lock_guard lock(mutex_); mouse_ = at; }

    std::vector<ByteBuffer> statuses() const { return statusHistory(); }
    std::vector<Text> navigations() const { std::lock_guard lock(mutex_); return navigations_; }
    std::vector<Text> clipboard() const { std::lock_guard lock(mutex_); return clipboard_; }
    std::vector<Text> opened() const { std::lock_guard lock(mutex_); return opened_; }
    std::vector<ScreenPoint> popups() const { std::lock_guard lock(mutex_); return popups_; }

    void clearRows() override { pause(); Base::clearRows(); }
    void setCellText(int32_t row, int32_t column, const Text& text) override {
        pause();
        Base::setCellText(row, column, text);
    }
    Text cellText(int32_t row, int32_t column) override { pause(); return Base::cellText(row, column); }
    int32_t selectedRow() override { std::lock_guard lock(mutex_); return selected_; }
    void navigateHiddenBrowser(const Text& address) override {
        std::lock_guard lock(mutex_);
        navigations_.push_back(address);
    }
    void popupResultMenu(int32_t x, int32_t y) override {
        std::lock_guard lock(mutex_);
        popups_.push_back({x, y});
    }
    ScreenPoint mousePosition() override { std::lock_guard lock(mutex_); return mouse_; }
    void setClipboardText(const Text& text) override {
        std::lock_guard lock(mutex_);
        clipboard_.push_back(text);
    }
    void openInDefaultBrowser(const Text& address) override {
        std::lock_guard lock(mutex_);
        opened_.push_back(address);
    }

private:
    void pause() const {
        if (yield_) std::this_thread::yield();
    }

    std::atomic<bool> yield_{false};
    mutable std::mutex mutex_;
    int32_t selected_ = -1;
    ScreenPoint mouse_;
    std::vector<Text> navigations_, clipboard_, opened_;
    std::vector<ScreenPoint> popups_;
};

// A page as the worker commits it: state and list rows under the state mutex.
// The list shows the names as they are here (display text is the search
// tests' concern).
void commitPage(const std::vector<RecordingControls::Row>& rows, const std::vector<Text>& details) {
    std::lock_guard lock(searchStateMutex());
    SearchState& state = searchState();
    state.detailTexts.clear();
    for (const Text& detail : details) state.detailTexts.append(detail);
    state.resultNames.clear();
    for (const auto& row : rows) state.resultNames.append(row.name);
    clearRows();
    for (const auto& row : rows) {
        int32_t at = appendRow();
        setCellText(at, 0, row.name);
        setCellText(at, 1, row.link);
    }
}

const Text kPlayBase("http://play.test:8080");

// Counts the handler watch's answers, so a test can wait for the n-th one.
class HandlerWatchProbe {
public:
    void count() {
        {
            std::lock_guard lock(mutex_);
            ++answers_;
        }
        changed_.notify_all();
    }
    void waitForAnswers(int n) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return answers_ >= n; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int answers_ = 0;
};

const std::vector<RecordingControls::Row> kRows = {
    {gbkFromUtf8("第一个结果"), Text("magnet:?xt=urn:btih:aaaa&dn=first")},
    {Text("second"), Text("magnet:?xt=urn:btih:bbbb&dn=second")},
    {gbkFromUtf8("第三个"), Text("magnet:?xt=urn:btih:cccc&dn=third")},
};
const std::vector<Text> kDetails = {gbkFromUtf8("<pre>文件 0</pre>"), Text("<pre>files 1</pre>"),
                                    Text("<pre>files 2</pre>")};

class ResultActionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::useCloudPlaySite(kPlayBase);
        freshControls();
        commitPage(kRows, kDetails);
    }

    void TearDown() override {
        commitPage({}, {});
        installControls(nullptr);
        installSchemeHandlerWatch(nullptr);
        watch_.reset();
        testsupport::useCloudPlaySite(std::nullopt);
    }

    // A new, empty window stand-in for each case of a table.
    RecordingControls& freshControls() {
        installControls(nullptr);
        controls_ = std::make_unique<RecordingControls>();
        installControls(controls_.get());
        return *controls_;
    }

    // A handler watch that asks a helper of the test's own, so the answer
    // does not depend on what this machine has registered.
    HandlerWatchProbe& watchWithHelper(const std::string& body) {
        return watchWithProgram(writeScript(dir_.path(), "helper" + std::to_string(helpers_++), body).string());
    }

    HandlerWatchProbe& watchWithProgram(const std::string& program) {
        installSchemeHandlerWatch(nullptr);
        watch_.reset();
        probe_ = std::make_unique<HandlerWatchProbe>();
        SchemeHandlerWatch::Settings settings;
        settings.query.program = program;
        settings.answered = [probe = probe_.get()](const std::string&) { probe->count(); };
        watch_ = std::make_unique<SchemeHandlerWatch>(std::move(settings));
        installSchemeHandlerWatch(watch_.get());
        return *probe_;
    }

    std::unique_ptr<RecordingControls> controls_;
    TempDir dir_;
    int helpers_ = 0;
    std::unique_ptr<HandlerWatchProbe> probe_;
    std::unique_ptr<SchemeHandlerWatch> watch_;
};

// Everything an action asked of the desktop, in one count.
size_t desktopRequests(const RecordingControls& controls) {
    return controls.navigations().size() + controls.clipboard().size() + controls.opened().size();
}

// The right-click opens the menu at the mouse, the menu key at the point the
// window gives (its selected row); both only on a row whose name, as cut from
// the page, is not empty.
TEST_F(ResultActionsTest, MenuOpensOnlyOnNamedSelectedRow) {
    struct Case {
        const char* what;
        std::vector<RecordingControls::Row> rows;
        int32_t selected;
        bool opens;
    } cases[] = {
        {"named row", {{Text("name"), Text("magnet:?xt=1")}}, 0, true},
        {"name of blanks", {{Text("   "), Text("magnet:?xt=1")}}, 0, true},
        {"name of markup alone", {{Text("<b></b>"), Text("magnet:?xt=1")}}, 0, true},
        {"no row selected", {{Text("name"), Text("magnet:?xt=1")}}, -1, false},
        {"row without a name but with a link", {{Text(""), Text("magnet:?xt=1")}}, 0, false},
        {"empty list", {}, -1, false},
    };
    const struct Trigger {
        const char* what;
        std::function<void()> run;
        ScreenPoint expectedAt;
    } triggers[] = {
        {"right-click", onResultRightClick, {-12, 345}},
        {"menu key", [] { onResultMenuKey({70, 80}); }, {70, 80}},
    };
    for (const Case& c : cases) {
        for (const Trigger& trigger : triggers) {
            SCOPED_TRACE(std::string(c.what) + ", " + trigger.what);
            RecordingControls& controls = freshControls();
            commitPage(c.rows, {});
            controls.select(c.selected);
            controls.setMouse({-12, 345});

            trigger.run();

            auto popups = controls.popups();
            ASSERT_EQ(popups.size(), c.opens ? 1u : 0u);
            if (c.opens) {
                EXPECT_EQ(popups[0].x, trigger.expectedAt.x);
                EXPECT_EQ(popups[0].y, trigger.expectedAt.y);
            }
            EXPECT_TRUE(controls.statuses().empty());
            EXPECT_TRUE(controls.navigations().empty());
        }
    }
}

// Each action does its one piece of work with the selected row's link, and
// then shows the detail block at the row's position, whatever the row's name.
TEST_F(ResultActionsTest, ActionsUseTheRowsLinkAndItsDetailBlockByPosition) {
    struct Action {
        const char* what;
        std::function<void()> run;
        std::function<std::vector<Text>(const RecordingControls&)> effects;
        std::function<Text(const Text& link)> expected;
    } actions[] = {
        {"copyLink", copyLink, [](const RecordingControls& c) { return c.clipboard(); },
         [](const Text& link) { return link; }},
        {"sendToMagnetHandler", sendToMagnetHandler,
         [](const RecordingControls& c) { return c.navigations(); }, [](const Text& link) { return link; }},
        {"playOnline", playOnline, [](const RecordingControls& c) { return c.opened(); },
         [](const Text& link) { return kPlayBase + Text("/?u=") + link; }},
        {"onResultDoubleClick", onResultDoubleClick, [](const RecordingControls& c) { return c.opened(); },
         [](const Text& link) { return kPlayBase + Text("/?u=") + link; }},
    };
    for (const Action& action : actions) {
        for (int32_t row : {0, 2}) {
            SCOPED_TRACE(std::string(action.what) + " on row " + std::to_string(row));
            RecordingControls& controls = freshControls();
            commitPage(kRows, kDetails);
            controls.select(row);
            const Text link = kRows[row].link;

            action.run();

            EXPECT_EQ(action.effects(controls), std::vector<Text>{action.expected(link)});
            EXPECT_EQ(desktopRequests(controls), 1u);
            auto statuses = controls.statuses();
            ASSERT_EQ(statuses.size(), 1u);
            EXPECT_EQ(toText(statuses[0]), kDetails[row]);
            // A detail block is HTML by where it comes from.
            EXPECT_EQ(controls.statusFormatHistory(), std::vector<StatusFormat>{StatusFormat::html});
        }
    }
}

TEST_F(ResultActionsTest, ShowDetailsShowsTheBlockAtTheRowsPosition) {
    controls_->select(1);
    showDetails();
    auto statuses = controls_->statuses();
    ASSERT_EQ(statuses.size(), 1u);
    EXPECT_EQ(toText(statuses[0]), kDetails[1]);
    EXPECT_EQ(desktopRequests(*controls_), 0u);
}

TEST_F(ResultActionsTest, PlayOnlineAppendsTheLinkUnencoded) {
    struct Case {
        const char* what;
        Text base;
        Text link;
        Text expected;
    } cases[] = {
        {"reserved characters and references kept",
         kPlayBase,
         Text("magnet:?xt=urn:btih:ABC&amp;dn=a+b%20c&tr=udp://t.example:80/announce#x"),
         Text("http://play.test:8080/?u=magnet:?xt=urn:btih:ABC&amp;dn=a+b%20c&tr=udp://t.example:80/announce#x")},
        {"GBK bytes kept", kPlayBase, Text("magnet:?dn=") + gbkFromUtf8("电影"),
         Text("http://play.test:8080/?u=magnet:?dn=") + gbkFromUtf8("电影")},
        {"configured trailing slash not doubled", Text("http://play.test/"), Text("magnet:?xt=1"),
         Text("http://play.test/?u=magnet:?xt=1")},
        {"row without a link", kPlayBase, Text(""), Text("http://play.test:8080/?u=")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingControls& controls = freshControls();
        testsupport::useCloudPlaySite(c.base);
        commitPage({{Text("n"), c.link}}, {Text("d")});
        controls.select(0);

        playOnline();

        EXPECT_EQ(controls.opened(), std::vector<Text>{c.expected});
    }
}

// Sites searched together: a row plays on the cloud-play service of the
// site that listed it first, while that site is still chosen; the service
// named at start-up still wins over every profile's.
TEST_F(ResultActionsTest, SeveralSitesPlayOnTheServiceOfTheRowsSite) {
    testsupport::useCloudPlaySite(std::nullopt);
    const auto profileWith = [](const char* id, const char* cloudPlay) {
        auto profile = std::make_shared<SiteProfile>(builtInProfile());
        profile->id = id;
        profile->cloudPlayAddress = Text(cloudPlay);
        return profile;
    };
    const auto first = profileWith("first", "http://play-a.test");
    chooseProfiles({first, profileWith("second", "http://play-b.test/")});
    RecordingControls& controls = freshControls();
    commitPage({{Text("a"), Text("magnet:?a")}, {Text("b"), Text("magnet:?b")}}, {Text("da"), Text("db")});
    {
        std::lock_guard lock(searchStateMutex());
        SearchState& state = searchState();
        state.sites.resize(2);
        state.sites[0].siteId = "first";
        state.sites[1].siteId = "second";
        state.rowSites = {0, 1};
    }
    for (const int32_t row : {1, 0}) {
        controls.select(row);
        playOnline();
    }
    chooseProfile(first);  // the second site is no longer chosen
    controls.select(1);
    playOnline();
    testsupport::useCloudPlaySite(kPlayBase);
    playOnline();
    EXPECT_EQ(controls.opened(), (std::vector<Text>{Text("http://play-b.test/?u=magnet:?b"),
                                                    Text("http://play-a.test/?u=magnet:?a"),
                                                    Text("http://play-a.test/?u=magnet:?b"),
                                                    Text("http://play.test:8080/?u=magnet:?b")}));
    chooseProfile(nullptr);
    std::lock_guard lock(searchStateMutex());
    searchState().sites.clear();
    searchState().rowSites.clear();
}

TEST(CloudPlayBaseTest, DefaultIsTheConfiguredServiceWithoutTrailingSlash) {
    const std::string base = cloudPlayBase().bytes();
    EXPECT_TRUE(base.starts_with("http://") || base.starts_with("https://")) << base;
    EXPECT_FALSE(base.ends_with("/")) << base;
}

// Without a selected row, or past the last detail block, nothing is read out
// of bounds and the status box keeps what it shows; the action's own work
// (copy, open, hand on) is still done.
TEST_F(ResultActionsTest, NoDetailBlockLeavesTheStatusBoxAlone) {
    struct Case {
        const char* what;
        size_t detailCount;  // of the three rows' blocks, how many the page had
        int32_t selected;
    } cases[] = {
        {"no row selected", 3, -1},
        {"fewer detail blocks than names", 2, 2},
        {"no detail blocks at all", 0, 0},
    };
    struct Action {
        const char* what;
        void (*run)();
        size_t desktopRequests;
    } actions[] = {
        {"showDetails", showDetails, 0},
        {"copyLink", copyLink, 1},
        {"playOnline", playOnline, 1},
        {"onResultDoubleClick", onResultDoubleClick, 1},
    };
    for (const Case& c : cases) {
        for (const Action& action : actions) {
            SCOPED_TRACE(std::string(c.what) + ", " + action.what);
            RecordingControls& controls = freshControls();
            std::vector<Text> details;
            for (size_t i = 0; i < c.detailCount; ++i) details.push_back(Text("block"));
            commitPage({{Text("a"), Text("magnet:?xt=a")}, {Text("b"), Text("magnet:?xt=b")},
                        {Text("c"), Text("magnet:?xt=c")}},
                       details);
            controls.select(c.selected);

            action.run();

            EXPECT_TRUE(controls.statuses().empty());
            EXPECT_EQ(desktopRequests(controls), action.desktopRequests);
        }
    }
}

TEST_F(ResultActionsTest, EmptyDetailBlockEmptiesTheStatusBox) {
    commitPage({{Text("a"), Text("magnet:?xt=a")}}, {Text("")});
    controls_->select(0);
    showDetails();
    auto statuses = controls_->statuses();
    ASSERT_EQ(statuses.size(), 1u);
    EXPECT_TRUE(statuses[0].empty());
}

// The status box for a notice: the notice first, then the row's detail block.
void expectNoticeAbove(const Text& status, const Text& detail, const char* keywordUtf8) {
    const std::string& bytes = status.bytes();
    ASSERT_TRUE(bytes.ends_with(detail.bytes())) << bytes;
    const std::string notice = bytes.substr(0, bytes.size() - detail.bytes().size());
    EXPECT_NE(notice.find(gbkFromUtf8(keywordUtf8).bytes()), std::string::npos)
        << "notice lacks " << keywordUtf8 << ": " << notice;
}

TEST_F(ResultActionsTest, MagnetHandlerRefusesLinksThatAreNotDownloadLinks) {
    struct Case {
        const char* what;
        Text link;
        int32_t selected;
        const char* keyword;  // what the notice must speak of
    } cases[] = {
        {"web page", Text("http://ads.example/landing"), 0, "不是磁力链接"},
        {"script", Text("javascript:alert(1)"), 0, "不是磁力链接"},
        {"local file", Text("file:///etc/passwd"), 0, "不是磁力链接"},
        {"scheme that only starts like magnet", Text("magnetic:?xt=1"), 0, "不是磁力链接"},
        {"row without a link", Text(""), 0, "没有下载地址"},
        {"no row selected", Text("magnet:?xt=1"), -1, "选中"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingControls& controls = freshControls();
        const Text detail("<pre>the block</pre>");
        commitPage({{Text("name"), c.link}}, {detail});
        controls.select(c.selected);

        sendToMagnetHandler();

        EXPECT_TRUE(controls.navigations().empty());
        auto statuses = controls.statuses();
        ASSERT_EQ(statuses.size(), 1u);
        // With no row selected there is no block to show under the notice.
        expectNoticeAbove(toText(statuses[0]), c.selected < 0 ? Text() : detail, c.keyword);
    }
}

// A row whose link comes from its own page and has none: every action that
// needs the link says why in one line above the row's details, and nothing
// reaches the desktop; showing the details still works.
TEST_F(ResultActionsTest, ARowWithoutItsDetailPagesLinkSaysWhy) {
    const Text failedLine = gbkFromUtf8("这个资源的详情页没有读到（网站回答 HTTP 404），所以没有下载地址。");
    struct Case {
        const char* what;
        DetailPageRow::Stage stage;
        const char* said;
    } cases[] = {
        {"page failed", DetailPageRow::Stage::failed, "HTTP 404"},
        {"link not arrived", DetailPageRow::Stage::waiting, "还没有从它的详情页读到"},
    };
    const std::pair<const char*, void (*)()> actions[] = {
        {"send", sendToMagnetHandler}, {"copy", copyLink}, {"play", playOnline}};
    for (const Case& c : cases) {
        for (const auto& [name, action] : actions) {
            SCOPED_TRACE(std::string(c.what) + ", " + name);
            RecordingControls& controls = freshControls();
            const Text detail("<pre>the block</pre>");
            commitPage({{Text("name"), Text()}}, {detail});
            {
                std::lock_guard lock(searchStateMutex());
                searchState().detailPageRows = {{Text("http://site/d/1"), c.stage,
                                                 c.stage == DetailPageRow::Stage::failed ? failedLine : Text()}};
            }
            controls.select(0);
            action();
            EXPECT_EQ(desktopRequests(controls), 0u);
            const auto statuses = controls.statuses();
            ASSERT_EQ(statuses.size(), 1u);
            expectNoticeAbove(toText(statuses[0]), detail, c.said);
            EXPECT_EQ(toText(statuses[0]).bytes().find("\n"), std::string::npos);
        }
    }
    std::lock_guard lock(searchStateMutex());
    searchState().detailPageRows.clear();
}

// A link the desktop's opener could not take as one argument is refused
// with a word, by both actions that hand it on; copying it still works.
TEST_F(ResultActionsTest, OverlongLinksAreRefusedWithANotice) {
    const Text link = Text("magnet:?xt=urn:btih:1&dn=") + Text(std::string(300 << 10, 'x'));
    const Text detail("<pre>the block</pre>");
    for (void (*action)() : {sendToMagnetHandler, playOnline}) {
        RecordingControls& controls = freshControls();
        commitPage({{Text("name"), link}}, {detail});
        controls.select(0);
        action();
        EXPECT_EQ(desktopRequests(controls), 0u);
        ASSERT_EQ(controls.statuses().size(), 1u);
        expectNoticeAbove(toText(controls.statuses()[0]), detail, "这个链接太长（307225字节）");
    }
    RecordingControls& controls = freshControls();
    commitPage({{Text("name"), link}}, {detail});
    controls.select(0);
    copyLink();
    EXPECT_EQ(controls.clipboard(), std::vector<Text>{link});
}

// A detail block of megabytes is shown in part, cut outside its tags, so the
// status box never holds the window for long.
TEST_F(ResultActionsTest, AHugeDetailBlockIsShownInPart) {
    std::string block = "<pre>";
    while (block.size() < (12u << 20)) block += "<b>" + gbkFromUtf8("详细").bytes() + "</b> ";
    commitPage({{Text("name"), Text("magnet:?xt=1")}}, {Text(block)});
    controls_->select(0);
    showDetails();
    ASSERT_EQ(controls_->statuses().size(), 1u);
    const std::string shown = toText(controls_->statuses()[0]).bytes();
    const std::string note = gbkFromUtf8("<p>……（详细内容过长，只显示了开头部分。）</p>").bytes();
    ASSERT_TRUE(shown.ends_with(note));
    const std::string kept = shown.substr(0, shown.size() - note.size());
    EXPECT_LE(kept.size(), 128u << 10);
    EXPECT_GT(kept.size(), 120u << 10);
    EXPECT_TRUE(block.starts_with(kept));
    // Cut after a whole tag or text, never inside a tag.
    EXPECT_GT(kept.rfind('>'), kept.rfind('<'));
}

TEST_F(ResultActionsTest, MagnetHandlerHandsOnEveryDownloadScheme) {
    for (const Text& link : {Text("MAGNET:?xt=urn:btih:AAAA"), Text("thunder://QUFodHRwOi8vZXhhbXBsZQ=="),
                             Text("ed2k://|file|a.avi|1|ABCD|/")}) {
        SCOPED_TRACE(link.bytes());
        RecordingControls& controls = freshControls();
        commitPage({{Text("name"), link}}, {Text("<pre>d</pre>")});
        controls.select(0);

        sendToMagnetHandler();

        EXPECT_EQ(controls.navigations(), std::vector<Text>{link});
        EXPECT_EQ(toText(controls.statuses().at(0)), Text("<pre>d</pre>"));
    }
}

// With no program known for the scheme the link is still handed on (the
// desktop may know more than xdg-mime says), and the user is told.
TEST_F(ResultActionsTest, MagnetHandlerSaysSoWhenNoProgramIsRegistered) {
    struct Case {
        const char* what;
        const char* helper;  // nullptr: the query program does not exist
        Text link;
        const char* keyword;  // nullptr: no notice, the detail block alone
    } cases[] = {
        {"nothing registered", "exit 0\n", Text("magnet:?xt=urn:btih:bbbb"), "磁力链接"},
        {"query program missing", nullptr, Text("magnet:?xt=urn:btih:bbbb"), "磁力链接"},
        {"thunder link", "exit 0\n", Text("thunder://QUFodHRw"), "迅雷链接"},
        {"handler registered", "echo test-magnet.desktop\n", Text("magnet:?xt=urn:btih:bbbb"), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingControls& controls = freshControls();
        HandlerWatchProbe& probe = c.helper != nullptr
                                       ? watchWithHelper(c.helper)
                                       : watchWithProgram((dir_.path() / "missing-xdg-mime").string());
        probe.waitForAnswers(3);  // the three download schemes, looked up at start
        const Text detail = gbkFromUtf8("<pre>文件列表</pre>");
        commitPage({{Text("name"), c.link}}, {detail});
        controls.select(0);

        sendToMagnetHandler();

        EXPECT_EQ(controls.navigations(), std::vector<Text>{c.link});
        auto statuses = controls.statuses();
        ASSERT_EQ(statuses.size(), 1u);
        if (c.keyword == nullptr) {
            EXPECT_EQ(toText(statuses[0]), detail);
            continue;
        }
        expectNoticeAbove(toText(statuses[0]), detail, c.keyword);
        expectNoticeAbove(toText(statuses[0]), detail, "没有登记");
    }
}

// The lookup runs on the watch's thread: an action hands the link on while
// the helper is still stuck, warns from the last answer it has, and has the
// handler looked up again, so one installed meanwhile counts next time.
TEST_F(ResultActionsTest, MagnetHandlerNeverWaitsForTheLookup) {
    const fs::path gate = dir_.path() / "gate";
    const fs::path started = dir_.path() / "started";
    const fs::path answer = dir_.path() / "answer";
    ASSERT_EQ(mkfifo(gate.c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(started.c_str(), 0600), 0);
    writeFile(answer, "");
    // The first lookup says it has started, then waits at the gate.
    HandlerWatchProbe& probe = watchWithHelper("if [ -p '" + gate.string() + "' ]; then echo > '" + started.string() +
                                              "'; cat '" + gate.string() + "' >/dev/null; fi\ncat '" +
                                              answer.string() + "'\n");
    const Text link("magnet:?xt=urn:btih:cccc");
    const Text detail("<pre>d</pre>");
    commitPage({{Text("name"), link}}, {detail});
    controls_->select(0);
    auto lastStatus = [&] { return toText(controls_->statuses().back()); };
    {
        std::string line;
        std::getline(std::ifstream(started), line);  // the magnet lookup is under way
    }

    // The helper is stuck at the gate: had the action waited, it would hang here.
    sendToMagnetHandler();
    EXPECT_EQ(controls_->navigations(), std::vector<Text>{link});
    EXPECT_EQ(lastStatus(), detail) << "no answer yet, so no warning";

    {
        std::ofstream opener(gate);  // opens once the helper reads the gate
        fs::remove(gate);
    }
    probe.waitForAnswers(4);  // three at start, one after the hand-over
    writeFile(answer, "new-handler.desktop\n");  // installed after the last look

    sendToMagnetHandler();
    expectNoticeAbove(lastStatus(), detail, "没有登记");

    probe.waitForAnswers(5);
    sendToMagnetHandler();
    EXPECT_EQ(lastStatus(), detail);
    EXPECT_EQ(controls_->navigations().size(), 3u);
}

// A worker committing new pages while the user acts: the link used and the
// detail block shown always belong to the same page.
TEST_F(ResultActionsTest, LinkAndDetailBlockComeFromOnePageWhileResultsChange) {
    auto page = [](int generation) {
        std::vector<RecordingControls::Row> rows;
        std::vector<Text> details;
        for (int row = 0; row < 3; ++row) {
            std::string tag = "g" + std::to_string(generation) + "r" + std::to_string(row);
            rows.push_back({Text(tag), Text("magnet:?xt=" + tag)});
            details.push_back(Text("<pre>" + tag + "</pre>"));
        }
        return std::make_pair(rows, details);
    };
    {
        auto [rows, details] = page(0);
        commitPage(rows, details);
    }
    controls_->select(1);
    controls_->yieldBetweenCalls();
    std::atomic<bool> stop{false};
    std::thread worker([&] {
        for (int generation = 1; !stop; ++generation) {
            auto [rows, details] = page(generation);
            commitPage(rows, details);
        }
    });
    for (int i = 0; i < 3000; ++i) copyLink();
    stop = true;
    worker.join();

    auto clipboard = controls_->clipboard();
    auto statuses = controls_->statuses();
    ASSERT_EQ(clipboard.size(), statuses.size());
    for (size_t i = 0; i < clipboard.size(); ++i) {
        const std::string link = clipboard[i].bytes();
        ASSERT_TRUE(link.starts_with("magnet:?xt=")) << "read a half-filled list: " << link;
        const std::string tag = link.substr(std::string("magnet:?xt=").size());
        ASSERT_EQ(toText(statuses[i]).bytes(), "<pre>" + tag + "</pre>");
    }
}

}  // namespace
}  // namespace quillmoss

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    quillmoss::createSearchState();
    int result = RUN_ALL_TESTS();
    quillmoss::releaseSearchState();
    return result;
}
