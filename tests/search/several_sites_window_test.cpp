// The tool started with two layouts of the demo site at once, which list the
// same catalogue in two charsets: one search asks both together, lists each
// torrent once with both sites named in its details, says each site's fate,
// and pages both. Once per process, as the tool runs.
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTreeView>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "demo-site/catalogue.h"
#include "demo-site/demo_site.h"
#include "session/search_state.h"
#include "text/codepage.h"
#include "tool_wiring.h"

namespace quillmoss {
namespace {

struct Seen {
    QString title;
    bool waitsMet = true;
    int rows = 0;
    QString status;
    QStringList captions;
    std::string firstDetails;
    std::vector<std::string> firstNames;
};

void searchPageAndClose(MainWindow& window, Seen& seen) {
    auto* list = window.findChild<QTreeView*>(QStringLiteral("超级列表框1"));
    const auto* pageLabel = window.findChild<QLabel*>(QStringLiteral("标签2"));
    const auto* status = window.findChild<QTextBrowser*>(QStringLiteral("简单超文本框1"));
    const auto* next = window.findChild<QPushButton*>(QStringLiteral("按钮2"));
    // An empty keyword lists the whole catalogue.
    QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("按钮1")), Qt::LeftButton);
    seen.waitsMet = QTest::qWaitFor(
        [&] { return status->toPlainText().contains(QStringLiteral("搜索完成")) && next->isEnabled(); }, 30000);
    seen.rows = list->model()->rowCount();
    seen.status = status->toPlainText();
    seen.captions += pageLabel->text();
    seen.firstNames.push_back(list->model()->index(0, 0).data().toString().toStdString());
    {
        std::lock_guard lock(searchStateMutex());
        if (!searchState().detailTexts.empty()) seen.firstDetails = ansiToUtf8(searchState().detailTexts.at(1)).bytes();
    }

    QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("按钮2")), Qt::LeftButton);
    // Both sites' second pages: the label moves with the first of them.
    seen.waitsMet = QTest::qWaitFor(
                        [&] {
                            return pageLabel->text() == QStringLiteral(" 2/30 ") &&
                                   status->toPlainText().contains(QStringLiteral("搜索完成")) && next->isEnabled();
                        },
                        30000) &&
                    seen.waitsMet;
    seen.captions += pageLabel->text();
    seen.firstNames.push_back(list->model()->index(0, 0).data().toString().toStdString());
    window.close();
}

TEST(SeveralSitesWindow, TwoLayoutsAreSearchedTogetherAndMerged) {
    demo::DemoSite site;
    ASSERT_TRUE(site.start());
    site.meetSearchRequests(2);
    QTemporaryDir dataHome;
    ASSERT_NO_FATAL_FAILURE(testing::installProfile(dataHome, "demo-table", site.baseUrl()));
    ASSERT_NO_FATAL_FAILURE(testing::installProfile(dataHome, "demo-table-gbk", site.baseUrl()));

    Seen seen;
    EXPECT_EQ(testing::runTool({"--site", "demo-table-gbk, demo-table"},
                               [&](MainWindow& window, testing::DesktopRecorder&) { searchPageAndClose(window, seen); },
                               &seen.title),
              0);
    EXPECT_TRUE(seen.waitsMet);
    // Asked together: each site's first request waited at the server for the other's.
    EXPECT_TRUE(site.searchRequestsMet());
    EXPECT_TRUE(seen.title.startsWith(QStringLiteral("Quillmoss 演示站（表格版，GBK） + 演示站（表格版）")))
        << seen.title.toStdString();

    // The sites go in the menu's order, whatever the order named. The same
    // ten torrents on both: ten rows, each naming both sites.
    const auto& catalogue = demo::catalogue();
    EXPECT_EQ(seen.rows, 10);
    EXPECT_EQ(seen.firstNames, (std::vector<std::string>{catalogue[0].name, catalogue[10].name}));
    EXPECT_NE(seen.firstDetails.find("站点：演示站（表格版，GBK）、演示站（表格版）"), std::string::npos) << seen.firstDetails;
    const QStringList lines = seen.status.split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 4) << seen.status.toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("搜索完成：2个站点，合并重复后本页共有资源10个。"));
    EXPECT_EQ(lines[1], QStringLiteral("站点“演示站（表格版，GBK）”：本页共有资源10个，共30页。"));
    EXPECT_EQ(lines[2], QStringLiteral("站点“演示站（表格版）”：本页共有资源10个，共30页。"));
    EXPECT_EQ(seen.captions, (QStringList{QStringLiteral(" 1/30 "), QStringLiteral(" 2/30 ")}));

    const std::vector<std::string> targets = site.requestTargets();
    for (const char* target : {"/table/search?q=", "/table-gbk/search?q=", "/table/search?q=&p=1", "/table-gbk/search?q=&p=1"}) {
        EXPECT_NE(std::find(targets.begin(), targets.end(), target), targets.end()) << target;
    }
    EXPECT_EQ(targets.size(), 4u);
}

}  // namespace
}  // namespace quillmoss
