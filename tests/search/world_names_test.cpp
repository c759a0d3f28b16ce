// The tool searching the demo site's world catalogue through a shipped
// profile: names in many scripts, most of them outside GBK, reach the list,
// the details, the clipboard, the magnet handler and the cloud-play address
// intact. The profile is named by QUILLMOSS_TEST_SITE (one process each, as
// the tool runs once per process).
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTreeView>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "demo-site/catalogue.h"
#include "demo-site/demo_site.h"
#include "tool_wiring.h"

namespace quillmoss {
namespace {

// Picks the profile id from QUILLMOSS_TEST_SITE, and falls back to demo-world when the variable is
// unset or set to an empty string.
std::string siteUnderTest() {
    const char* site = std::getenv("QUILLMOSS_TEST_SITE");
    return site != nullptr && *site != '\0' ? site : "demo-world";
}

// What the window showed and handed on, read before it closed.
struct Seen {
    // Set only when the page label showed text and at least ten rows arrived in time; the actions
    // below run only then.
    bool listed = false;
    // Starts true and each wait is and-ed into it, so a single missed wait clears it for good.
    bool waitsMet = true;  // every wait after the listing saw its event
    std::vector<QString> names;
    std::vector<QString> links;
    QString clipboard;
    QString details;
    std::vector<QByteArray> opened;
};

// Row i must match catalogue entry i, so this row and world[9] are the same entry; the wait for
// ten rows makes sure the row exists.
constexpr int kActedRow = 9;  // "Party Mix 🎉🎶 2024": two characters beyond the basic plane

// Runs inside the event loop once the window shows: it searches, reads every row, acts on one row,
// then closes. The window is closed on every path, because runTool's drive must close it.
void searchActAndClose(MainWindow& window, testing::DesktopRecorder& recorder, Seen& seen) {
    auto* list = window.findChild<QTreeView*>(QStringLiteral("超级列表框1"));
    const auto* pageLabel = window.findChild<QLabel*>(QStringLiteral("标签2"));
    QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("按钮1")), Qt::LeftButton);
    seen.listed = QTest::qWaitFor([&] { return !pageLabel->text().isEmpty() && list->model()->rowCount() >= 10; }, 20000);
    // Rows are read even when the wait failed, so the size check later shows how many arrived.
    for (int row = 0; row < list->model()->rowCount(); ++row) {
        seen.names.push_back(list->model()->index(row, 0).data().toString());
        seen.links.push_back(list->model()->index(row, 1).data().toString());
    }
    if (seen.listed) {
        list->setCurrentIndex(list->model()->index(kActedRow, 0));
        const auto act = [&](const char* name) {
            window.resultMenu()->findChild<QAction*>(QString::fromUtf8(name))->trigger();
        };
        // Cleared first, so only text that copyLink puts there can meet the wait below.
        QApplication::clipboard()->clear();
        act("copyLink");
        // The wait stands before the && so it still runs after an earlier miss.
        seen.waitsMet = QTest::qWaitFor([&] { return !QApplication::clipboard()->text().isEmpty(); }, 20000) && seen.waitsMet;
        seen.clipboard = QApplication::clipboard()->text();
        act("showDetails");
        const auto* status = window.findChild<QTextBrowser*>(QStringLiteral("简单超文本框1"));
        seen.waitsMet = QTest::qWaitFor([&] { return status->toPlainText().contains(QStringLiteral(".mkv")); }, 20000) && seen.waitsMet;
        seen.details = status->toPlainText();
        // Both of these hand an address to the recorder, so the wait below asks for two.
        act("sendToMagnetHandler");
        act("playOnline");
        seen.waitsMet = QTest::qWaitFor([&] { return recorder.urls().size() >= 2; }, 20000) && seen.waitsMet;
        seen.opened = recorder.urls();
    }
    window.close();
}

// Serves the demo catalogue locally and writes the chosen profile, pointed at it, into a temporary
// data home. It then runs the whole tool with --site and requires a zero exit status before
// anything seen is checked.
TEST(WorldNames, EveryScriptReachesTheListAndEveryAction) {
    demo::DemoSite site;
    ASSERT_TRUE(site.start());
    QTemporaryDir dataHome;
    const std::string id = siteUnderTest();
    // installProfile's own assertions only leave the helper, so this line stops the test when one
    // of them failed.
    ASSERT_NO_FATAL_FAILURE(testing::installProfile(dataHome, id, site.baseUrl()));

    Seen seen;
    QString title;
    ASSERT_EQ(testing::runTool({"--site", id},
                               [&](MainWindow& window, testing::DesktopRecorder& recorder) {
                                   searchActAndClose(window, recorder, seen);
                               },
                               &title),
              0);
    ASSERT_TRUE(seen.listed);
    EXPECT_TRUE(seen.waitsMet);

    const auto& world = demo::worldCatalogue();
    // Names and links are compared as UTF-8 bytes with the catalogue's first ten entries in order,
    // so any changed code point fails its row.
    ASSERT_EQ(seen.names.size(), 10u);
    for (size_t i = 0; i < seen.names.size(); ++i) {
        EXPECT_EQ(seen.names[i].toStdString(), world[i].name) << i;
        EXPECT_EQ(seen.links[i].toStdString(), demo::magnetLink(world[i])) << i;
    }
    const demo::CatalogueEntry& acted = world[kActedRow];
    const QByteArray magnet = QByteArray::fromStdString(demo::magnetLink(acted));
    EXPECT_EQ(seen.clipboard.toUtf8(), magnet);
    EXPECT_TRUE(seen.details.contains(QString::fromStdString(acted.files[0].path))) << seen.details.toStdString();
    // Sorted because the two hand-offs are not ordered. The cloud-play address starts with http,
    // which sorts before magnet, so it comes first; it is the site base, then /?u=, then the
    // magnet link as it stands.
    std::sort(seen.opened.begin(), seen.opened.end());
    EXPECT_EQ(seen.opened,
              (std::vector<QByteArray>{QByteArray::fromStdString(site.baseUrl()) + "/?u=" + magnet, magnet}));
    site.stop();
}

}  // namespace
}  // namespace quillmoss
