// The tool as started from the command line, once per process: the index
// site and the cloud-play service given at run time are the ones used, not
// those the build was made for.
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeView>

#include <string>
#include <vector>

#include "app/main_window.h"
#include "demo-site/demo_site.h"
#include "tool_wiring.h"

namespace quillmoss {
namespace {

// What the window showed and opened, read before it closed.
struct Seen {
    QString title;
    bool waitsMet = true;  // every wait saw its event
    int rows = -1;
    std::vector<QByteArray> opened;
};

// Searches for the keyword, double-clicks the first row, then closes.
void searchPlayAndClose(MainWindow& window, testing::DesktopRecorder& recorder, Seen& seen) {
    window.findChild<QLineEdit*>(QStringLiteral("编辑框1"))->setText(QStringLiteral("长安"));
    QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("按钮1")), Qt::LeftButton);
    // The page counter is written after the whole list, so once it shows, every
    // row has reached the window.
    const auto* pageLabel = window.findChild<QLabel*>(QStringLiteral("标签2"));
    seen.waitsMet = QTest::qWaitFor([&] { return pageLabel->text() == QStringLiteral(" 1/1 "); }, 20000);
    auto* list = window.findChild<QTreeView*>(QStringLiteral("超级列表框1"));
    const QAbstractItemModel* model = list->model();
    seen.rows = model->rowCount();
    if (seen.rows > 0) {
        // The first row selected, then double-clicked where the view shows it.
        list->setCurrentIndex(model->index(0, 0));
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(model->index(0, 0)).center());
        seen.waitsMet = QTest::qWaitFor([&] { return !recorder.urls().empty(); }, 20000) && seen.waitsMet;
    }
    seen.opened = recorder.urls();
    window.close();
}

TEST(SiteChoice, SearchesAndPlaysOnTheSitesGivenOnTheCommandLine) {
    demo::DemoSite site;
    ASSERT_TRUE(site.start());  // a free port, not the one built in
    Seen seen;
    EXPECT_EQ(testing::runTool({"--index-site", site.baseUrl() + "/", "--cloud-play-site", "http://play.test:8080/cloud/"},
                               [&](MainWindow& window, testing::DesktopRecorder& recorder) {
                                   searchPlayAndClose(window, recorder, seen);
                               },
                               &seen.title),
              0);
    EXPECT_TRUE(seen.waitsMet);

    // The site searched, then the build's contact if it has one.
    EXPECT_EQ(seen.title.section(QLatin1Char(' '), 0, 1), QStringLiteral("Quillmoss ") + QString::fromStdString(site.baseUrl()))
        << seen.title.toStdString();
    const std::vector<std::string> targets = site.requestTargets();
    ASSERT_EQ(targets.size(), 1u);
    EXPECT_EQ(targets[0], "/search?info_hash=&q=%E9%95%BF%E5%AE%89");
    EXPECT_EQ(seen.rows, 10);
    ASSERT_EQ(seen.opened.size(), 1u);
    EXPECT_TRUE(seen.opened[0].startsWith("http://play.test:8080/cloud/?u=magnet:")) << seen.opened[0].toStdString();
    site.stop();
}

}  // namespace
}  // namespace quillmoss
