// The tool searching the demo site's third layout through its shipped
// profile: the names are listed at once, each link arrives in its row from
// the result's own page, an action on a row whose link has not arrived waits
// for it with the busy pointer and then acts, and Esc ends the pending
// fetches, the waiting action's with them.
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "demo-site/catalogue.h"
#include "demo-site/demo_site.h"
#include "search/detail_fetches.h"
#include "tool_wiring.h"

namespace quillmoss {
namespace {

constexpr int kActedRow = 9;  // "Party Mix 🎉🎶 2024": two characters beyond the basic plane

// What the window showed and did, read before it closed.
struct Seen {
    bool listed = false;
    bool waitsMet = true;  // every wait after the listing saw its event
    std::vector<QString> names;
    std::vector<QString> linksBefore;  // while the result pages were held
    std::vector<QString> linksAfter;
    bool busyWhileWaiting = false;
    QString clipboardWhileWaiting;
    QString clipboard;
    bool pagedToSecond = false;
    bool busyBeforeEsc = false;
    bool idleAfterEsc = false;
    std::vector<QString> secondPageLinks;
    std::vector<QByteArray> opened;
};

bool busyPointer() {
    const QCursor* cursor = QGuiApplication::overrideCursor();
    return cursor != nullptr && cursor->shape() == Qt::BusyCursor;
}

std::vector<QString> column(const QTreeView& list, int column) {
    std::vector<QString> cells;
    for (int row = 0; row < list.model()->rowCount(); ++row)
        cells.push_back(list.model()->index(row, column).data().toString());
    return cells;
}

void driveAndClose(MainWindow& window, testing::DesktopRecorder& recorder, demo::DemoSite& site, Seen& seen) {
    auto* list = window.findChild<QTreeView*>(QStringLiteral("超级列表框1"));
    const auto act = [&](const char* name) { window.resultMenu()->findChild<QAction*>(QString::fromUtf8(name))->trigger(); };
    const auto wait = [&](const std::function<bool()>& event) { seen.waitsMet = QTest::qWaitFor(event, 20000) && seen.waitsMet; };
    const auto& world = demo::worldCatalogue();

    site.holdItemPages(true);
    QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("按钮1")), Qt::LeftButton);
    seen.listed = QTest::qWaitFor([&] { return list->model()->rowCount() == 10; }, 20000);
    if (!seen.listed) {
        window.close();
        return;
    }
    seen.names = column(*list, 0);
    seen.linksBefore = column(*list, 1);

    QApplication::clipboard()->clear();
    list->setCurrentIndex(list->model()->index(kActedRow, 0));
    act("copyLink");
    // The menu runs its action once its own event is over.
    seen.busyWhileWaiting = QTest::qWaitFor(busyPointer, 20000);
    seen.clipboardWhileWaiting = QApplication::clipboard()->text();
    site.holdItemPages(false);
    wait([&] { return !QApplication::clipboard()->text().isEmpty(); });
    seen.clipboard = QApplication::clipboard()->text();
    wait([&] {
        const std::vector<QString> links = column(*list, 1);
        return std::none_of(links.begin(), links.end(), [](const QString& link) { return link.isEmpty(); });
    });
    wait([] { return !busyPointer(); });
    seen.linksAfter = column(*list, 1);

    // Paged by offset to the last two results, their pages held again.
    site.holdItemPages(true);
    QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("按钮2")), Qt::LeftButton);
    seen.pagedToSecond = QTest::qWaitFor([&] {
        return list->model()->rowCount() == 2 &&
               list->model()->index(0, 0).data().toString().toStdString() == world[10].name;
    }, 20000);
    list->setCurrentIndex(list->model()->index(1, 0));
    act("sendToMagnetHandler");
    seen.busyBeforeEsc = QTest::qWaitFor(busyPointer, 20000) && detailFetchesBusy();
    QTest::keyClick(&window, Qt::Key_Escape);
    seen.idleAfterEsc = QTest::qWaitFor([] { return !busyPointer() && !detailFetchesBusy(); }, 20000);
    seen.secondPageLinks = column(*list, 1);
    seen.opened = recorder.urls();
    site.holdItemPages(false);
    window.close();
}

TEST(DetailPagesWindow, LinksArriveActionsWaitForThemAndEscEndsThem) {
    demo::DemoSite site;
    ASSERT_TRUE(site.start());
    QTemporaryDir dataHome;
    ASSERT_TRUE(dataHome.isValid());
    testing::installProfile(dataHome, "demo-cards", site.baseUrl());
    ASSERT_EQ(setenv("XDG_DATA_HOME", dataHome.path().toLocal8Bit().constData(), 1), 0);

    Seen seen;
    QString title;
    ASSERT_EQ(testing::runTool({"--site", "demo-cards"},
                               [&](MainWindow& window, testing::DesktopRecorder& recorder) {
                                   driveAndClose(window, recorder, site, seen);
                               },
                               &title),
              0);
    ASSERT_TRUE(seen.listed);
    EXPECT_TRUE(seen.waitsMet);

    const auto& world = demo::worldCatalogue();
    ASSERT_EQ(seen.names.size(), 10u);
    ASSERT_EQ(seen.linksAfter.size(), 10u);
    for (size_t i = 0; i < seen.names.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(seen.names[i].toStdString(), world[i].name);
        EXPECT_TRUE(seen.linksBefore[i].isEmpty());
        EXPECT_EQ(seen.linksAfter[i].toStdString(), demo::magnetLink(world[i]));
    }
    EXPECT_TRUE(seen.busyWhileWaiting);
    EXPECT_TRUE(seen.clipboardWhileWaiting.isEmpty());
    EXPECT_EQ(seen.clipboard.toStdString(), demo::magnetLink(world[kActedRow]));

    EXPECT_TRUE(seen.pagedToSecond);
    EXPECT_TRUE(seen.busyBeforeEsc);
    EXPECT_TRUE(seen.idleAfterEsc);
    EXPECT_EQ(seen.secondPageLinks, (std::vector<QString>{QString(), QString()}));
    EXPECT_TRUE(seen.opened.empty());
    site.stop();
}

}  // namespace
}  // namespace quillmoss
