/*
 * Runs the reliability tests inside the real tool: main() starts it through runTool on the
 * offscreen platform with empty settings folders, runs every test from the event loop once the
 * window is shown, then closes the window and checks the shutdown's exit code. The helpers find
 * the window's controls by object name and read back what they show, and waitUntil keeps the event
 * loop turning while a test waits.
 */
#include "reliability_harness.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QTreeView>

#include <cstdlib>
#include <utility>

#include "app/application.h"
#include "app/tool.h"
#include "text/codepage.h"

namespace quillmoss::reliability {
namespace {

// Set from the window-shown callback and cleared after runTool returns; window() is only usable
// between the two.
MainWindow* theWindow = nullptr;

template <typename T>
T* named(const char* name) {
    T* widget = window().findChild<T*>(QString::fromUtf8(name));
    if (widget == nullptr) ADD_FAILURE() << "the window has no control " << name;
    return widget;
}

QString normalised(QString text) {
    // Maps no-break spaces to spaces and the Unicode paragraph and line separators to '\n', so
    // statusText can be compared with shownAs text.
    text.replace(QChar(0x00A0), QLatin1Char(' '));
    text.replace(QChar(0x2029), QLatin1Char('\n'));
    text.replace(QChar(0x2028), QLatin1Char('\n'));
    return text;
}

QStringList schemes() {
    return {QStringLiteral("magnet"), QStringLiteral("thunder"), QStringLiteral("ed2k"),
            QStringLiteral("http"), QStringLiteral("https")};
}

}  // namespace

MainWindow& window() { return *theWindow; }

Worker& windowWorker() {
    Worker* worker = workerOf(window());
    if (worker == nullptr) std::abort();  // the tool always gives its window one
    return *worker;
}

QPushButton* button(const char* name) { return named<QPushButton>(name); }
QLineEdit* keywordBox() { return named<QLineEdit>("编辑框1"); }
QTreeView* resultList() { return named<QTreeView>("超级列表框1"); }
QLabel* pageLabel() { return named<QLabel>("标签2"); }
QTextBrowser* statusBox() { return named<QTextBrowser>("简单超文本框1"); }

QString toQString(const Text& text) { return QString::fromStdU16String(gbkToUtf16(text)); }

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    // done is tested before the deadline, so a condition that already holds returns true at once;
    // each 5 ms wait runs queued events, which is what lets the window's updates land.
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        QTest::qWait(5);
    }
    return true;
}

std::string utf8(const QString& text) { return text.toStdString(); }

QString statusText() { return normalised(statusBox()->toPlainText()); }

QString shownAs(const Text& content) {
    QString text = toQString(content);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text;
}

std::vector<std::pair<QString, QString>> shownRows() {
    std::vector<std::pair<QString, QString>> rows;
    const QAbstractItemModel* model = resultList()->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        rows.emplace_back(model->index(row, 0).data().toString(), model->index(row, 1).data().toString());
    }
    return rows;
}

DesktopRecorder::DesktopRecorder() {
    // Qt calls the slot by the name "open", so that slot must keep its name and its QUrl
    // parameter.
    for (const QString& scheme : schemes()) QDesktopServices::setUrlHandler(scheme, this, "open");
}

DesktopRecorder::~DesktopRecorder() {
    // Unregistered so the desktop services never call a destroyed recorder.
    for (const QString& scheme : schemes()) QDesktopServices::unsetUrlHandler(scheme);
}

std::vector<QUrl> DesktopRecorder::urls() const {
    std::lock_guard lock(mutex_);
    return urls_;
}

std::vector<QUrl> DesktopRecorder::takeUrls() {
    std::lock_guard lock(mutex_);
    // Swaps in an empty list under the lock, so an address recorded meanwhile goes to the next
    // take.
    return std::exchange(urls_, {});
}

void DesktopRecorder::open(const QUrl& url) {
    std::lock_guard lock(mutex_);
    urls_.push_back(url);
}

std::string resultBlock(const std::string& name, const std::string& magnet) {
    return "<table class=\"name\"><tr><td><a href=\"/detail?hash=AB&amp;q=x\">" + name +
           "</a></td></tr></table>\n"
           "<div class=\"links\"><a class=\"magnet\" onclick=\"return copyLink(this, f)\" href=\"" + magnet +
           "\" title=\"magnet链接下载\">磁力链接</a></div>\n"
           "<div class=\"files\">[云端下载] <b>文件列表</b><pre>\nfile.mkv  1.2 GB\n</pre></div>\n";
}

}  // namespace quillmoss::reliability

// The tests run inside the tool as main() runs it: runTool reads the command
// line and builds the window, the tests drive it from the event loop, and
// closing it takes the tool's real shutdown path, which must end with exit
// code 0.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Listing tests must not build the window: gtest prints the list and returns.
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");

    // Start-up reads the user's settings file and remembered site: folders of
    // the test's own hold neither, so the built-in choices hold.
    const QTemporaryDir home;
    if (!home.isValid()) return 1;
    // home is destroyed at main's end, after the tool has shut down.
    for (const char* variable : {"XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_DATA_HOME"}) qputenv(variable, home.path().toLocal8Bit());
    for (const char* variable : {"QUILLMOSS_SITE", "QUILLMOSS_INDEX_SITE", "QUILLMOSS_CLOUD_PLAY_SITE"}) qunsetenv(variable);

    using namespace quillmoss;
    // Stays 1 unless the tests ran, so a window that never appears fails the process.
    int testsResult = 1;
    ToolRun run;
    run.watchSchemeHandlers = false;  // the recorder is the desktop
    run.onWindowShown = [&testsResult](MainWindow& shown) {
        reliability::theWindow = &shown;
        // Posted with zero delay so the tests start only once runTool's event loop is running;
        // closing the window afterwards takes the tool's shutdown path and lets runTool return.
        QTimer::singleShot(0, &shown, [&testsResult, &shown] {
            if (!QTest::qWaitForWindowExposed(&shown)) ADD_FAILURE() << "the window was never exposed";
            testsResult = RUN_ALL_TESTS();
            shown.close();
        });
    };
    const int exitCode = runTool(argc, argv, run);
    reliability::theWindow = nullptr;
    // A failed shutdown fails the run even when every test passed.
    if (exitCode != 0) {
        std::fprintf(stderr, "the tool's shutdown ended with exit code %d\n", exitCode);
        return 1;
    }
    return testsResult;
}
