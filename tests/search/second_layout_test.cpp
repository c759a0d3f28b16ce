// The tool built for the seed layout, started with the profile of the demo
// site's table layout and nothing else: it searches, pages and acts on that
// layout through the profile alone. Once per process, as the tool runs.
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "demo-site/catalogue.h"
#include "demo-site/demo_site.h"
#include "sites/profile_catalogue.h"
#include "tool_wiring.h"

namespace quillmoss {
namespace {

// What the window showed and opened, read before it closed.
struct Seen {
    QString title;
    bool waitsMet = true;  // every wait saw its event
    std::vector<QString> firstNames;  // the first row's name after each press
    std::vector<QString> captions;
    std::vector<QByteArray> opened;
};

QString firstName(QTreeView* list) { return list->model()->index(0, 0).data().toString(); }

void searchPageActAndClose(MainWindow& window, testing::DesktopRecorder& recorder, Seen& seen) {
    auto* list = window.findChild<QTreeView*>(QStringLiteral("超级列表框1"));
    const auto* pageLabel = window.findChild<QLabel*>(QStringLiteral("标签2"));
    const auto record = [&] {
        seen.firstNames.push_back(firstName(list));
        seen.captions.push_back(pageLabel->text());
    };
    // An empty keyword lists the whole catalogue, so there are pages to move to.
    QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("按钮1")), Qt::LeftButton);
    // The paging buttons follow the worker once it is idle, a moment after the
    // list is in: a press on a button not yet enabled would be lost.
    const auto* next = window.findChild<QPushButton*>(QStringLiteral("按钮2"));
    seen.waitsMet = QTest::qWaitFor(
        [&] { return !pageLabel->text().isEmpty() && list->model()->rowCount() > 0 && next->isEnabled(); }, 20000);
    record();
    const QString firstPageName = firstName(list);
    QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("按钮2")), Qt::LeftButton);
    seen.waitsMet =
        QTest::qWaitFor([&] { return list->model()->rowCount() > 0 && firstName(list) != firstPageName; }, 20000) &&
        seen.waitsMet;
    record();

    // The first row to the magnet handler through the menu, then played online.
    list->setCurrentIndex(list->model()->index(0, 0));
    window.resultMenu()->findChild<QAction*>(QStringLiteral("sendToMagnetHandler"))->trigger();
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(0, 0)).center());
    seen.waitsMet = QTest::qWaitFor([&] { return recorder.urls().size() >= 2; }, 20000) && seen.waitsMet;
    seen.opened = recorder.urls();
    window.close();
}

TEST(SecondLayout, SearchesPagesAndActsThroughTheProfileAlone) {
    demo::DemoSite site;
    ASSERT_TRUE(site.start());
    QTemporaryDir dataHome;
    ASSERT_TRUE(dataHome.isValid());
    testing::installProfile(dataHome, "demo-table", site.baseUrl());
    ASSERT_EQ(setenv("XDG_DATA_HOME", dataHome.path().toLocal8Bit().constData(), 1), 0);

    Seen seen;
    EXPECT_EQ(testing::runTool({"--site", "demo-table"},
                               [&](MainWindow& window, testing::DesktopRecorder& recorder) {
                                   searchPageActAndClose(window, recorder, seen);
                               },
                               &seen.title),
              0);
    EXPECT_TRUE(seen.waitsMet);
    EXPECT_EQ(chosenProfile()->id, "demo-table");

    EXPECT_TRUE(seen.title.startsWith(QStringLiteral("Quillmoss 演示站（表格版） "))) << seen.title.toStdString();
    EXPECT_EQ(site.requestTargets(), (std::vector<std::string>{"/table/search?q=", "/table/search?q=&p=1"}));
    const auto& catalogue = demo::catalogue();
    ASSERT_EQ(seen.firstNames.size(), 2u);
    EXPECT_EQ(seen.firstNames[0].toStdString(), catalogue[0].name);
    EXPECT_EQ(seen.firstNames[1].toStdString(), catalogue[10].name);
    // The label names the page shown.
    EXPECT_EQ(seen.captions, (std::vector<QString>{QStringLiteral(" 1/30 "), QStringLiteral(" 2/30 ")}));
    const QByteArray magnet = QByteArray::fromStdString(demo::magnetLink(catalogue[10]));
    // The menu's action runs once the menu has closed, so the two may come in
    // either order.
    std::sort(seen.opened.begin(), seen.opened.end());
    EXPECT_EQ(seen.opened,
              (std::vector<QByteArray>{QByteArray::fromStdString(site.baseUrl()) + "/?u=" + magnet, magnet}));
    site.stop();
}

}  // namespace
}  // namespace quillmoss
