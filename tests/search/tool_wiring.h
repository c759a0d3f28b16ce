// The tool as main() runs it (app/tool.h), for tests that run the whole
// tool once in their process, with a recorder standing in for the desktop.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../app/desktop_recorder.h"
#include "app/main_window.h"
#include "app/tool.h"

namespace quillmoss::testing {

// The shipped profile `id` as a user's own under `dataHome` (an
// XDG_DATA_HOME of the test's), pointed at a demo site's base address. Call
// from a test body: a failure ends the test.
inline void installProfile(const QTemporaryDir& dataHome, const std::string& id, const std::string& siteBase) {
    QFile shipped(QString::fromStdString(QUILLMOSS_SHIPPED_SITES_DIR "/" + id + ".toml"));
    ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
    QByteArray text = shipped.readAll();
    text.replace("http://127.0.0.1:47810", QByteArray::fromStdString(siteBase));
    ASSERT_TRUE(QDir(dataHome.path()).mkpath(QStringLiteral("quillmoss/sites")));
    QFile own(dataHome.filePath(QString::fromStdString("quillmoss/sites/" + id + ".toml")));
    ASSERT_TRUE(own.open(QIODevice::WriteOnly));
    own.write(text);
}

// Starts the tool with these arguments after the program name. Once its
// window shows, `drive` runs from the event loop, with a recorder standing in
// for the desktop, and must close the window. Returns the exit status, or
// the command line's own when it stopped the tool before any window.
inline int runTool(std::vector<std::string> arguments,
                   const std::function<void(MainWindow&, DesktopRecorder&)>& drive, QString* title) {
    arguments.insert(arguments.begin(), "quillmoss");
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(arguments.size());
    std::unique_ptr<DesktopRecorder> recorder;
    ToolRun run;
    run.watchSchemeHandlers = false;  // the recorder is the desktop
    run.onWindowShown = [&](MainWindow& window) {
        *title = window.windowTitle();
        recorder = std::make_unique<DesktopRecorder>();
        QTimer::singleShot(0, &window, [&] {
            drive(window, *recorder);
            recorder.reset();
        });
    };
    return ::quillmoss::runTool(argc, argv.data(), run);
}

}  // namespace quillmoss::testing
