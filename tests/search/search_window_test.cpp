// End to end with the real window on the offscreen platform: keyword typed,
// buttons clicked, commands on the worker as the tool wires them, pages from
// the demo site and from the raw test server.
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QTest>
#include <QTreeView>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/application.h"
#include "app/main_window.h"
#include "app/site_profiles.h"
#include "app/worker.h"
#include "demo-site/catalogue.h"
#include "demo-site/demo_site.h"
#include "http/fetch.h"
#include "search/commands.h"
#include "search/search_testing.h"
#include "session/controls.h"
#include "session/search_state.h"
#include "session/run_choices.h"
#include "sites/extraction.h"
#include "sites/profile_catalogue.h"
#include "sites/profile_loader.h"
#include "support/process_reset.h"
#include "support/test_server.h"
#include "text/codepage.h"
#include "support/site_choice.h"

namespace quillmoss {

void PrintTo(const PagingReach& reach, std::ostream* out) {
    *out << "{first " << reach.first << ", previous " << reach.previous << ", next " << reach.next << "}";
}

namespace {

using testsupport::Ending;
using testsupport::RecordedRequest;
using testsupport::Reply;
using testsupport::response;
using testsupport::TestServer;

std::string utf8(const QString& text) { return text.toUtf8().toStdString(); }

// What the status box shows, with its line and blank forms made plain.
std::string shownText(const QTextBrowser& box) {
    QString text = box.toPlainText();
    text.replace(QChar(0x2028), QChar(u'\n')).replace(QChar(0x2029), QChar(u'\n')).replace(QChar(0xA0), QChar(u' '));
    return utf8(text);
}

// Whether the box shows the whole of `words` in its visible part, as it
// stands after its content was set.
bool shows(const QTextBrowser& box, const char* words) {
    const QTextCursor found = box.document()->find(QString::fromUtf8(words));
    if (found.isNull()) return false;
    QTextCursor start = found;
    start.setPosition(found.selectionStart());
    QTextCursor end = found;
    end.setPosition(found.selectionEnd());
    const QRect visible = box.viewport()->rect();
    return visible.contains(box.cursorRect(start)) && visible.contains(box.cursorRect(end));
}

std::string shownSummary(int rows, const std::string& estimate) {
    return "2015年3月7日14时5分9秒\n搜索完成：本页共有资源" + std::to_string(rows) + "个\n          预计共有资源：" +
           estimate + "个";
}

struct Row {
    std::string name;
    std::string link;
    bool operator==(const Row&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Row& row) { return out << "{" << row.name << " | " << row.link << "}"; }

const std::string kUtf8ForSlowPage = "Content-Type: text/html; charset=utf-8\r\n";

class SearchWindow : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::resetProcessState();
        AppWiring wiring;
        wiring.searchFirstPage = searchFirstPage;
        wiring.showPreviousPage = showPreviousPage;
        wiring.showNextPage = showNextPage;
        wiring.wantPage = wantPage;
        wiring.pagingReach = pagingReach;
        wiring.onSiteChosen = reportSiteChoice;
        window = std::make_unique<MainWindow>(windowHandlers(wiring, worker));
        installControls(&window->controls());
        onMainWindowCreated();
        wireStopAndBusyCursor(*window, worker);
        window->show();
        setReportClockForTesting([] { return DateTime{2015, 3, 7, 14, 5, 9}; });
        ASSERT_TRUE(site.start());
        testsupport::useIndexSite(Text(site.baseUrl().c_str()));
    }

    void TearDown() override {
        worker.waitIdle();
        worker.setBusyListener({});
        installControls(nullptr);
        window.reset();
        site.stop();
        testsupport::resetProcessState();
    }

    template <typename Widget>
    Widget* control(const char* name) const {
        Widget* widget = window->findChild<Widget*>(QString::fromUtf8(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }

    void type(const std::string& keyword) { control<QLineEdit>("编辑框1")->setText(QString::fromStdString(keyword)); }

    // Clicks a button, waits for its command on the worker, then lets the
    // window apply what the command wrote (one queued flush).
    void press(const char* button) {
        QTest::mouseClick(control<QPushButton>(button), Qt::LeftButton);
        worker.waitIdle();
        applyWrites();
    }

    // Lets the window apply what the commands wrote (one queued flush).
    static void applyWrites() {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }

    // A new search on the demo site with the built-in profile, pressed
    // while another command runs; and what it lists once it has run.
    void startSearchOnDemoSite(const std::string& demoAddress) {
        chooseProfile(nullptr);
        testsupport::useIndexSite(Text(demoAddress.c_str()));
        type("琅琊榜");
        QTest::mouseClick(control<QPushButton>("按钮1"), Qt::LeftButton);
    }
    void expectTheDemoSiteSearchListed() const {
        ASSERT_FALSE(rows().empty());
        EXPECT_EQ(rows()[0].name, "琅琊榜 第01集");
        EXPECT_EQ(caption(), " 1/1 ");
    }

    std::vector<Row> rows() const {
        const QAbstractItemModel* model = control<QTreeView>("超级列表框1")->model();
        std::vector<Row> out;
        for (int r = 0; r < model->rowCount(); ++r)
            out.push_back({utf8(model->index(r, 0).data().toString()), utf8(model->index(r, 1).data().toString())});
        return out;
    }
    std::string caption() const { return utf8(control<QLabel>("标签2")->text()); }
    std::string status() const { return shownText(*control<QTextBrowser>("简单超文本框1")); }
    static int32_t currentPage() {
        std::lock_guard lock(searchStateMutex());
        return searchState().currentPage;
    }
    std::string lastTarget() const {
        const auto targets = site.requestTargets();
        return targets.empty() ? std::string() : targets.back();
    }

    // The window's handlers hold the worker: it outlives the window.
    Worker worker;
    std::unique_ptr<MainWindow> window;
    demo::DemoSite site;
};

// A Chinese and an ASCII keyword: the URL the site got, the rows as the page
// displays them (no markup, '&' decoded in names and links), label and summary.
TEST_F(SearchWindow, SearchListsTheSitesResults) {
    struct Case {
        const char* keyword;
        const char* target;
    };
    const Case cases[] = {
        {"长安", "/search?info_hash=&q=%E9%95%BF%E5%AE%89"},
        {"Tom & Jerry", "/search?info_hash=&q=Tom%20%26%20Jerry"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keyword);
        type(c.keyword);
        press("按钮1");
        EXPECT_EQ(lastTarget(), c.target);

        std::vector<Row> expected;
        for (const demo::CatalogueEntry* entry : demo::findEntries(c.keyword))
            expected.push_back({entry->name, demo::magnetLink(*entry)});
        ASSERT_EQ(expected.size(), 10u);
        EXPECT_EQ(rows(), expected);
        EXPECT_NE(rows()[0].link.find("&tr=udp%3A%2F%2F"), std::string::npos);
        EXPECT_EQ(caption(), " 1/1 ");
        EXPECT_EQ(status(), shownSummary(10, "10"));
        EXPECT_EQ(currentPage(), 1);
    }
}

// The buttons as a user pages through an empty keyword's 30 pages, then the
// first-page button with a new keyword.
TEST_F(SearchWindow, PagingButtonsFollowThePressTable) {
    struct Press {
        const char* button;
        const char* keyword;  // typed before the press
        const char* target;
        const char* caption;
        int currentPage;
        std::string firstName;  // empty: no rows
    };
    const auto& all = demo::catalogue();
    const Press presses[] = {
        {"按钮1", "", "/search?info_hash=&q=", " 1/30 ", 1, all[0].name},
        {"按钮2", "", "/search?q=&p=1", " 1/30 ", 2, all[10].name},
        {"按钮2", "", "/search?q=&p=2", " 2/30 ", 3, all[20].name},
        {"按钮3", "", "/search?q=&p=2", " 3/30 ", 2, all[20].name},
        {"按钮3", "", "/search?q=&p=1", " 2/30 ", 1, all[10].name},
        {"按钮3", "", "/search?q=&p=0", " 1/30 ", 0, all[0].name},
        {"按钮3", "", "/search?q=&p=-1", " 0/30 ", -1, ""},
        {"按钮2", "", "/search?q=&p=-1", " -1/30 ", 0, ""},
        {"按钮4", "琅琊榜", "/search?info_hash=&q=%E7%90%85%E7%90%8A%E6%A6%9C", " 1/1 ", 1, "琅琊榜 第01集"},
    };
    for (const Press& p : presses) {
        SCOPED_TRACE(std::string(p.button) + " " + p.target);
        type(p.keyword);
        press(p.button);
        EXPECT_EQ(lastTarget(), p.target);
        EXPECT_EQ(caption(), p.caption);
        EXPECT_EQ(currentPage(), p.currentPage);
        const auto shown = rows();
        if (p.firstName.empty()) {
            EXPECT_TRUE(shown.empty());
        } else {
            ASSERT_EQ(shown.size(), 10u);
            EXPECT_EQ(shown[0].name, p.firstName);
        }
    }
    // A moved page's summary estimates from the first page's count.
    type("");
    press("按钮1");
    press("按钮2");
    EXPECT_EQ(status(), shownSummary(10, "300"));
}

// With the site gone, every button says so and leaves everything as it was.
TEST_F(SearchWindow, StoppedSiteKeepsListLabelAndCounter) {
    type("1080p");
    press("按钮1");
    press("按钮2");
    const auto rowsBefore = rows();
    const std::string captionBefore = caption();
    ASSERT_EQ(rowsBefore.size(), 10u);
    ASSERT_EQ(currentPage(), 2);
    Text pageBefore;
    {
        std::lock_guard lock(searchStateMutex());
        pageBefore = searchState().pageText;
    }

    const std::string address = site.baseUrl();
    // The settings file as start-up named it: the message points there.
    RunChoices choices = runChoices();
    choices.settingsFileShown = "/srv/conf/quillmoss/quillmoss.conf";
    setRunChoices(choices);
    site.stop();
    for (const char* button : {"按钮2", "按钮3", "按钮1", "按钮4"}) {
        SCOPED_TRACE(button);
        press(button);
        EXPECT_EQ(status(), "无法连接到搜索站点（连接被拒绝）。请稍后再试。可在关键字框的右键菜单“站点”中改用其他站点。\n"
                            "列表中仍是上一次搜索“1080p”的结果。\n"
                            "2015年3月7日14时5分9秒\n"
                            "尝试的地址：" + address +
                                "。可用 --index-site 选项、QUILLMOSS_INDEX_SITE 环境变量或设置文件 "
                                "/srv/conf/quillmoss/quillmoss.conf 改用其他搜索站点。");
        // What happened, what to do and whose list it is are in sight
        // without scrolling the box.
        EXPECT_TRUE(shows(*control<QTextBrowser>("简单超文本框1"), "无法连接到搜索站点"));
        EXPECT_TRUE(shows(*control<QTextBrowser>("简单超文本框1"), "“站点”中改用其他站点。"));
        EXPECT_TRUE(shows(*control<QTextBrowser>("简单超文本框1"), "列表中仍是上一次搜索“1080p”的结果。"));
        EXPECT_EQ(rows(), rowsBefore);
        EXPECT_EQ(caption(), captionBefore);
        EXPECT_EQ(currentPage(), 2);
        std::lock_guard lock(searchStateMutex());
        EXPECT_EQ(searchState().pageText, pageBefore);
    }
}

// Esc, or a new search, while a long page is read (its exchange done or
// nearly, its reading running for the better part of a second on this
// machine, seconds under the sanitizers): the reading ends at once, and the
// list, the label and the page counter stay as they were; the new search
// then lists its own results. Run with --gtest_repeat and the other core
// busy to try the stop in every phase.
TEST_F(SearchWindow, EscOrANewSearchWhileAPageIsReadLeavesTheListAsItWas) {
    type("1080p");
    press("按钮1");
    const auto rowsBefore = rows();
    const std::string captionBefore = caption();
    ASSERT_EQ(rowsBefore.size(), 10u);

    // Each start of the name pattern scans the rest of the line: read whole,
    // quadratic work; bounded, about a second's worth of the page's budget.
    SiteProfile slow = builtInProfile();
    std::get<MarkersExtraction>(slow.extraction).namePattern = Text("<b>\\D*\\d");
    std::string body;
    while (body.size() < (2u << 20)) body += "<b>";
    TestServer server(Reply{response("HTTP/1.1 200 OK", kUtf8ForSlowPage, body)});
    const std::string demoAddress = site.baseUrl();
    for (const bool newSearch : {false, true}) {
        SCOPED_TRACE(newSearch ? "new search" : "Esc");
        chooseProfile(std::make_shared<const SiteProfile>(slow));
        testsupport::useIndexSite(Text(server.url("").c_str()));
        const size_t asked = server.requestCount();
        type("slow");
        QTest::mouseClick(control<QPushButton>("按钮1"), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return server.requestCount() > asked; }, 10000));
        const auto stoppedAt = std::chrono::steady_clock::now();
        if (newSearch) {
            startSearchOnDemoSite(demoAddress);
        } else {
            worker.stopCommands();  // what Esc does
        }
        ASSERT_TRUE(QTest::qWaitFor([this] { return !worker.busy(); }, 30000));
        const auto took = std::chrono::steady_clock::now() - stoppedAt;
        applyWrites();
        if (newSearch) {
            expectTheDemoSiteSearchListed();
            chooseProfile(nullptr);
            testsupport::useIndexSite(Text(demoAddress.c_str()));
            type("1080p");
            press("按钮1");
            ASSERT_EQ(rows(), rowsBefore);
        } else {
            EXPECT_EQ(rows(), rowsBefore);
            EXPECT_EQ(caption(), captionBefore);
            EXPECT_EQ(currentPage(), 1);
            // Far less than reading the page whole; well under half a second
            // unless a sanitizer slows everything tenfold.
            EXPECT_LT(took, std::chrono::seconds(5));
        }
    }
    chooseProfile(nullptr);
}

// Pages the demo site does not make, from the raw test server.
struct PageCase {
    const char* what;
    std::string headers;  // Content-Type line
    std::string body;     // UTF-8; sent in GBK when the headers say so
    std::vector<Row> rows;
    const char* caption;
};

void PrintTo(const PageCase& c, std::ostream* out) { *out << c.what; }

std::string nameLine(const std::string& name) {
    return "<table><tr><td><a href=\"/d?h=1&amp;q=x\">" + name + "</a></td></tr></table>";
}
std::string linkLine(const std::string& link, const char* title = "magnet链接下载") {
    return "<a onclick=\"c(this, f)\" href=\"" + link + "\" title=\"" + title + "\">m</a>";
}
const std::string kUtf8 = "Content-Type: text/html; charset=utf-8\r\n";
const std::string kGbk = "Content-Type: text/html; charset=gbk\r\n";
const std::string kPager = "<table><tr><td>上一个</td><td>1/4</td><td>下一个</td></tr></table>\n";

class RawPages : public SearchWindow, public ::testing::WithParamInterface<PageCase> {};

TEST_P(RawPages, ShowWhatThePageHolds) {
    const PageCase& c = GetParam();
    const std::string body = c.headers == kGbk ? gbkFromUtf8(c.body).bytes() : c.body;
    TestServer server(Reply{response("HTTP/1.1 200 OK", c.headers, body)});
    testsupport::useIndexSite(Text(server.url("").c_str()));
    type("x");
    press("按钮1");
    EXPECT_EQ(rows(), c.rows) << c.what;
    EXPECT_EQ(caption(), c.caption) << c.what;
    EXPECT_EQ(status(), shownSummary(static_cast<int>(c.rows.size()),
                                     std::to_string(c.rows.size() * (std::string(c.caption) == " 1/4 " ? 4 : 0))))
        << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Pages, RawPages,
    ::testing::Values(
        PageCase{"3 names and 5 links", kUtf8,
                 nameLine("a") + "\n" + nameLine("b") + "\n" + nameLine("c") + "\n" + linkLine("magnet:1") + "\n" +
                     linkLine("magnet:2") + "\n" + linkLine("magnet:3") + "\n" + linkLine("magnet:4") + "\n" +
                     linkLine("magnet:5") + "\n" + kPager,
                 {{"a", "magnet:1"}, {"b", "magnet:2"}, {"c", "magnet:3"}}, " 1/4 "},
        PageCase{"more names than links", kUtf8,
                 nameLine("a") + "\n" + nameLine("b") + "\n" + nameLine("c") + "\n" + linkLine("magnet:1") + "\n" + kPager,
                 {{"a", "magnet:1"}, {"b", ""}, {"c", ""}}, " 1/4 "},
        PageCase{"two results on one line", kUtf8,
                 nameLine("a") + nameLine("b") + "\n" + linkLine("magnet:1") + linkLine("magnet:2") + "\n" + kPager,
                 {{"a", "magnet:1"}}, " 1/4 "},
        PageCase{"upper-case MAGNET链接下载", kUtf8,
                 nameLine("a") + "\n" + linkLine("magnet:1", "MAGNET链接下载") + "\n" + kPager, {{"a", "magnet:1"}},
                 " 1/4 "},
        PageCase{"no pager", kUtf8, nameLine("a") + "\n" + linkLine("magnet:1") + "\n", {{"a", "magnet:1"}}, "  "},
        PageCase{"a GBK page", kGbk,
                 nameLine("<b>三体</b> 广播剧 &amp; 全集") + "\n" + linkLine("magnet:?xt=1&amp;tr=t") + "\n" + kPager,
                 {{"三体 广播剧 & 全集", "magnet:?xt=1&tr=t"}}, " 1/4 "}),
    [](const ::testing::TestParamInfo<PageCase>& test) { return "page" + std::to_string(test.index); });

// The longest list a page may give, and Esc or a new search landing while
// it is put in: the commands write the rows while the window takes them in
// bursts, and the first burst in the model is the moment to press. The fill
// is the search's last step, so Esc leaves the whole list there; a new
// search replaces it with its own rows. Neither may leave a list mixed from
// two pages, a worker that never goes idle or a window that stops answering.
TEST_F(SearchWindow, EscOrANewSearchWhileTheLongestListIsPutInLeavesOneWholeList) {
    std::string body;
    for (int32_t i = 0; i < kMaxRows; ++i)
        body += nameLine("第" + std::to_string(i) + "集") + "\n" + linkLine("magnet:" + std::to_string(i)) + "\n";
    body += kPager;
    TestServer server(Reply{response("HTTP/1.1 200 OK", kUtf8, body)});
    const std::string demoAddress = site.baseUrl();
    QAbstractItemModel* model = control<QTreeView>("超级列表框1")->model();
    for (const bool newSearch : {false, true}) {
        SCOPED_TRACE(newSearch ? "new search" : "Esc");
        testsupport::useIndexSite(Text(server.url("").c_str()));
        bool landed = false;
        const auto pressDuringTheFill = [&] {
            if (landed || model->rowCount() == 0 || model->index(0, 0).data().toString() != QStringLiteral("第0集"))
                return;
            landed = true;
            if (newSearch) {
                startSearchOnDemoSite(demoAddress);
            } else {
                worker.stopCommands();  // what Esc does
            }
        };
        const QMetaObject::Connection reset = QObject::connect(model, &QAbstractItemModel::modelReset, pressDuringTheFill);
        const QMetaObject::Connection inserted =
            QObject::connect(model, &QAbstractItemModel::rowsInserted, pressDuringTheFill);
        type("long");
        QTest::mouseClick(control<QPushButton>("按钮1"), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return landed; }, 30000));
        QObject::disconnect(reset);
        QObject::disconnect(inserted);
        worker.waitIdle();
        applyWrites();
        if (newSearch) {
            expectTheDemoSiteSearchListed();
        } else {
            const std::vector<Row> listed = rows();
            ASSERT_EQ(listed.size(), static_cast<size_t>(kMaxRows));
            EXPECT_EQ(listed.front(), (Row{"第0集", "magnet:0"}));
            EXPECT_EQ(listed.back(), (Row{"第" + std::to_string(kMaxRows - 1) + "集",
                                          "magnet:" + std::to_string(kMaxRows - 1)}));
            EXPECT_EQ(caption(), " 1/4 ");
        }
    }
}

// A keyword the site knows nothing of: the summary as it always was, then a
// line that says so in words.
TEST_F(SearchWindow, ASearchWithoutResultsSaysTheKeywordFoundNothing) {
    type("没有这个资源");
    press("按钮1");
    EXPECT_TRUE(rows().empty());
    EXPECT_EQ(status(), shownSummary(0, "0") + "\n关键字“没有这个资源”在站点“" + site.baseUrl() + "”上没有找到资源。");
}

// After a site is chosen in the window, the status box says which site the
// next search goes to, and that the list still holds the other site's results.
TEST_F(SearchWindow, ChoosingAnotherSiteSaysWhoseResultsTheListHolds) {
    const ProfileLoad load = loadProfileFile(QUILLMOSS_SHIPPED_SITES_DIR "/demo-table.toml");
    ASSERT_TRUE(load.profile) << load.error.text();
    setSiteChoices({chosenProfile(), std::make_shared<SiteProfile>(*load.profile)});
    type("1080p");
    press("按钮1");
    ASSERT_EQ(rows().size(), 10u);
    const auto choose = [this](const char* id) {
        std::unique_ptr<QMenu> menu(window->makeKeywordMenu());
        auto* item = menu->findChild<QMenu*>(QStringLiteral("站点"))->findChild<QAction*>(QString::fromUtf8(id));
        ASSERT_NE(item, nullptr);
        item->trigger();
    };
    choose("demo-table");
    EXPECT_EQ(status(), "下一次搜索使用站点“演示站（表格版）”。\n列表中仍是上一个站点“" + site.baseUrl() + "”的结果。");
    choose("default");
    EXPECT_EQ(status(), "下一次搜索使用站点“" + site.baseUrl() + "”。");
    EXPECT_EQ(rows().size(), 10u);  // the list itself is left as it is
    setSiteChoices({});
}

// The paging buttons as they stand: first, previous and next.
PagingReach buttons(MainWindow& window) {
    const auto enabled = [&window](const char* name) {
        return window.findChild<QPushButton*>(QString::fromUtf8(name))->isEnabled();
    };
    return {enabled("按钮4"), enabled("按钮3"), enabled("按钮2")};
}

// The demo site's table layout through its shipped profile.
class ProfileWindow : public SearchWindow {
protected:
    void SetUp() override {
        SearchWindow::SetUp();
        const ProfileLoad load = loadProfileFile(QUILLMOSS_SHIPPED_SITES_DIR "/demo-table.toml");
        ASSERT_TRUE(load.profile) << load.error.text();
        chooseProfile(std::make_shared<SiteProfile>(*load.profile));
        testsupport::useIndexSite(Text((site.baseUrl() + "/table").c_str()));
        window->updatePagingButtons();
    }
};

// "1080p" has 36 results on 4 pages. The label names the page shown, the
// buttons go only where there is a page, and paging keeps to the listed
// keyword whatever the box holds now.
TEST_F(ProfileWindow, TheLabelNamesThePageShownAndTheButtonsGoOnlyWhereThereIsAPage) {
    const auto found = demo::findEntries("1080p");
    ASSERT_EQ(found.size(), 36u);
    EXPECT_EQ(buttons(*window), (PagingReach{false, false, false})) << "nothing listed yet";
    struct Press {
        const char* button;
        const char* keyword;  // typed before the press
        const char* target;
        const char* caption;
        PagingReach reach;
        size_t firstResult;  // index into what the site finds for "1080p"
    };
    const Press presses[] = {
        {"按钮1", "1080p", "/table/search?q=1080p", " 1/4 ", {false, false, true}, 0},
        {"按钮2", "1080p", "/table/search?q=1080p&p=1", " 2/4 ", {true, true, true}, 10},
        {"按钮2", "720p", "/table/search?q=1080p&p=2", " 3/4 ", {true, true, true}, 20},
        {"按钮2", "720p", "/table/search?q=1080p&p=3", " 4/4 ", {true, true, false}, 30},
        {"按钮3", "720p", "/table/search?q=1080p&p=2", " 3/4 ", {true, true, true}, 20},
        {"按钮3", "720p", "/table/search?q=1080p&p=1", " 2/4 ", {true, true, true}, 10},
        {"按钮3", "720p", "/table/search?q=1080p", " 1/4 ", {false, false, true}, 0},
        {"按钮2", "1080p", "/table/search?q=1080p&p=1", " 2/4 ", {true, true, true}, 10},
        {"按钮4", "1080p", "/table/search?q=1080p", " 1/4 ", {false, false, true}, 0},
    };
    for (const Press& p : presses) {
        SCOPED_TRACE(std::string(p.button) + " " + p.target);
        type(p.keyword);
        press(p.button);
        EXPECT_EQ(lastTarget(), p.target);
        EXPECT_EQ(caption(), p.caption);
        EXPECT_EQ(buttons(*window), p.reach);
        const auto shown = rows();
        ASSERT_FALSE(shown.empty());
        EXPECT_EQ(shown[0].name, found[p.firstResult]->name);
    }
    EXPECT_EQ(site.requestTargets().size(), std::size(presses));
}

// A burst of next presses while the site is slow to answer: each press
// stops the paging before it, and only the page the last one asked for is
// fetched to the end and listed.
TEST_F(ProfileWindow, ABurstOfPressesShowsOnlyThePageTheLastOneAskedFor) {
    const auto pageOf = [](const RecordedRequest& request) {
        const size_t at = request.requestLine.find("&p=");
        return at == std::string::npos ? 0 : std::stoi(request.requestLine.substr(at + 3));
    };
    TestServer slow([&](const RecordedRequest& request) {
        const int index = pageOf(request);
        // Pages 2 and 3 never come; the first and the fourth do.
        if (index == 1 || index == 2) return Reply{"", std::chrono::milliseconds(0), 0, {}, 0, Ending::stall};
        std::string body = "<html><head><meta charset=\"utf-8\"></head><body>";
        for (int i = 0; i < 3; ++i) {
            const std::string name = "page" + std::to_string(index + 1) + " result" + std::to_string(i);
            body += "<table class=\"result\"><tr><td class=\"name\"><a href=\"/d\">" + name +
                    "</a></td><td class=\"magnet\"><a href=\"magnet:?xt=" + name + "\">m</a></td>"
                    "<td class=\"details\">d</td></tr></table>";
        }
        body += "<div class=\"pages\">第 " + std::to_string(index + 1) + " / 5 页</div></body></html>";
        return Reply{response("HTTP/1.1 200 OK", "Content-Type: text/html; charset=utf-8\r\n", body)};
    });
    testsupport::useIndexSite(Text(slow.url("").c_str()));
    type("x");
    press("按钮1");
    ASSERT_EQ(caption(), " 1/5 ");
    auto* model = control<QTreeView>("超级列表框1")->model();
    QSignalSpy listed(model, &QAbstractItemModel::modelReset);

    auto* next = control<QPushButton>("按钮2");
    QTest::mouseClick(next, Qt::LeftButton);
    QTRY_COMPARE(slow.requestCount(), 2u);  // page 2 asked for, and stalled
    QTest::mouseClick(next, Qt::LeftButton);
    QTest::mouseClick(next, Qt::LeftButton);
    worker.waitIdle();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();

    EXPECT_EQ(caption(), " 4/5 ");
    ASSERT_FALSE(rows().empty());
    EXPECT_EQ(rows()[0].name, "page4 result0");
    EXPECT_EQ(listed.count(), 1);  // pages 2 and 3 never reached the list
    // Each page asked for once, in the order of the presses, ending with the fourth.
    std::vector<int> asked;
    for (const auto& request : slow.requests()) asked.push_back(pageOf(request));
    EXPECT_TRUE(asked == (std::vector<int>{0, 1, 3}) || asked == (std::vector<int>{0, 1, 2, 3}))
        << ::testing::PrintToString(asked);
    EXPECT_EQ(buttons(*window), (PagingReach{true, true, true}));
}

}  // namespace
}  // namespace quillmoss

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    quillmoss::initHttp();
    quillmoss::createSearchState();
    const int result = RUN_ALL_TESTS();
    quillmoss::releaseSearchState();
    return result;
}
