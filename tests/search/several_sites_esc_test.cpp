// The tool searching four sites at once in its window: one answers, one
// fails with HTTP 500, one is slow and one never answers. The good site's
// rows are listed at once, the slow one's join them, and Esc stops the one
// that stalls, leaving the window idle with the rows listed. Once per
// process, as the tool runs.
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTreeView>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>

#include "app/main_window.h"
#include "support/test_server.h"
#include "tool_wiring.h"

namespace quillmoss {
namespace {

using testsupport::Ending;
using testsupport::RecordedRequest;
using testsupport::Reply;
using testsupport::response;
using testsupport::TestServer;

Reply page(const std::string& name, char hash) {
    const std::string body = "<html><body><p><b>" + name + "</b><a href=\"magnet:?xt=urn:btih:" +
                             std::string(40, hash) + "\">m</a></p></body></html>";
    return Reply{response("HTTP/1.1 200 OK", "Content-Type: text/html; charset=utf-8\r\n", body)};
}

// A profile of one <p> per result, searching `base`, as the user's own.
void writeProfile(const QTemporaryDir& dataHome, const std::string& id, const std::string& name,
                  const std::string& base) {
    const std::string toml = "schema = 1\nid = \"" + id + "\"\nname = \"" + name + "\"\naddress = \"" + base +
                             "\"\n[query]\nfirst_page = \"/u?q={keyword}\"\nother_pages = \"/u?q={keyword}&p={page}\"\n"
                             "[page]\ncharset = \"utf-8\"\n[rows]\nrow = \"//p\"\n[rows.name]\npath = \"./b\"\n"
                             "[rows.link]\npath = \"./a\"\nattribute = \"href\"\n[rows.details]\npath = \"./b\"\n";
    QFile file(dataHome.filePath(QString::fromStdString("quillmoss/sites/" + id + ".toml")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(toml.data(), static_cast<qint64>(toml.size()));
}

struct Seen {
    bool goodAlone = false;   // the good site's row listed while the slow one was waited for
    bool slowJoined = false;  // the slow one's row beside it once it answered
    bool stopped = false;     // Esc: the status says so, and the window is idle again
    int rowsAfterEsc = 0;
    QString status;
};

TEST(SeveralSitesEsc, NoSiteHoldsTheOthersBackAndEscStopsTheStalledOne) {
    std::mutex mutex;
    std::condition_variable released;
    bool slowMayAnswer = false;
    TestServer good(page("好一", 'A'));
    TestServer failing(Reply{response("HTTP/1.1 500 Internal Server Error", "", "oops")});
    TestServer slow([&](const RecordedRequest&) {
        std::unique_lock lock(mutex);
        released.wait_for(lock, std::chrono::seconds(20), [&] { return slowMayAnswer; });
        return page("慢一", 'B');
    });
    Reply stall;
    stall.ending = Ending::stall;
    TestServer stalled(stall);

    QTemporaryDir dataHome;
    ASSERT_TRUE(dataHome.isValid());
    ASSERT_TRUE(QDir(dataHome.path()).mkpath(QStringLiteral("quillmoss/sites")));
    ASSERT_NO_FATAL_FAILURE(writeProfile(dataHome, "a-good", "好站", good.url("")));
    ASSERT_NO_FATAL_FAILURE(writeProfile(dataHome, "b-failing", "坏站", failing.url("")));
    ASSERT_NO_FATAL_FAILURE(writeProfile(dataHome, "c-slow", "慢站", slow.url("")));
    ASSERT_NO_FATAL_FAILURE(writeProfile(dataHome, "d-stalled", "卡站", stalled.url("")));
    ASSERT_EQ(setenv("XDG_DATA_HOME", dataHome.path().toLocal8Bit().constData(), 1), 0);

    Seen seen;
    QString title;
    const auto drive = [&](MainWindow& window, testing::DesktopRecorder&) {
        auto* list = window.findChild<QTreeView*>(QStringLiteral("超级列表框1"));
        const auto* status = window.findChild<QTextBrowser*>(QStringLiteral("简单超文本框1"));
        const auto statusHas = [&](const char* text) { return status->toPlainText().contains(QString::fromUtf8(text)); };
        const auto firstName = [&] { return list->model()->index(0, 0).data().toString(); };
        QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("按钮1")), Qt::LeftButton);
        seen.goodAlone = QTest::qWaitFor(
            [&] { return list->model()->rowCount() == 1 && statusHas("坏站”：搜索站点返回了错误"); }, 20000);
        seen.goodAlone = seen.goodAlone && firstName() == QStringLiteral("好一") && statusHas("慢站”：正在搜索");
        {
            std::lock_guard lock(mutex);
            slowMayAnswer = true;
        }
        released.notify_all();
        // The rows and the status reach the window apart: both are waited for.
        seen.slowJoined = QTest::qWaitFor(
            [&] { return list->model()->rowCount() == 2 && statusHas("合并重复后本页共有资源2个"); }, 20000);
        seen.slowJoined = seen.slowJoined && statusHas("卡站”：正在搜索");
        QTest::keyClick(&window, Qt::Key_Escape);
        seen.stopped = QTest::qWaitFor([&] { return statusHas("卡站”：搜索已停止。") && window.cursor().shape() != Qt::BusyCursor; }, 20000);
        seen.rowsAfterEsc = list->model()->rowCount();
        seen.status = status->toPlainText();
        window.close();
    };
    EXPECT_EQ(testing::runTool({"--site", "a-good,b-failing,c-slow,d-stalled"}, drive, &title), 0);
    EXPECT_EQ(title.toStdString().rfind("Quillmoss 4个站点", 0), 0u) << title.toStdString();
    EXPECT_TRUE(seen.goodAlone);
    EXPECT_TRUE(seen.slowJoined);
    EXPECT_TRUE(seen.stopped) << seen.status.toStdString();
    EXPECT_EQ(seen.rowsAfterEsc, 2);
    EXPECT_TRUE(seen.status.startsWith(QStringLiteral("搜索已停止：合并重复后本页共有资源2个。"))) << seen.status.toStdString();
}

}  // namespace
}  // namespace quillmoss
