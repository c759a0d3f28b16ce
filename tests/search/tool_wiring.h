// The tool as main() runs it, for tests that run the whole tool once in
// their process: the real commands and actions behind the window.
#pragma once

#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../app/desktop_recorder.h"
#include "actions/result_actions.h"
#include "app/application.h"
#include "app/command_line.h"
#include "app/main_window.h"
#include "app/site_memory.h"
#include "http/fetch.h"
#include "search/commands.h"

namespace quillmoss::testing {

inline AppWiring toolWiring() {
    AppWiring wiring;
    wiring.searchFirstPage = searchFirstPage;
    wiring.showPreviousPage = showPreviousPage;
    wiring.showNextPage = showNextPage;
    wiring.onResultDoubleClick = onResultDoubleClick;
    wiring.sendToMagnetHandler = sendToMagnetHandler;
    wiring.copyLink = copyLink;
    wiring.playOnline = playOnline;
    wiring.showDetails = showDetails;
    wiring.wantPage = wantPage;
    wiring.pagingReach = pagingReach;
    wiring.onSiteChosen = [] {
        rememberChosenSite();
        reportSiteChoice();
    };
    wiring.abortExchanges = abortAllFetches;
    return wiring;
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
    int argc = static_cast<int>(arguments.size());
    if (const std::optional<int> stopped = applyCommandLine(argc, argv.data())) return *stopped;
    initHttp();
    AppWiring wiring = toolWiring();
    std::unique_ptr<DesktopRecorder> recorder;
    wiring.onWindowShown = [&](MainWindow& window) {
        *title = window.windowTitle();
        recorder = std::make_unique<DesktopRecorder>();
        QTimer::singleShot(0, &window, [&] {
            drive(window, *recorder);
            recorder.reset();
        });
    };
    return runApplication(argc, argv.data(), wiring);
}

}  // namespace quillmoss::testing
