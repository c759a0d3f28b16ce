#include "app/tool.h"

#include <optional>

#include "actions/result_actions.h"
#include "actions/scheme_handler_watch.h"
#include "app/application.h"
#include "app/command_line.h"
#include "app/site_memory.h"
#include "http/fetch.h"
#include "search/commands.h"
#include "search/detail_fetches.h"

namespace quillmoss {

void wireResultActions(AppWiring& wiring) {
    wiring.onResultRightClick = onResultRightClick;
    wiring.onResultDoubleClick = onResultDoubleClick;
    wiring.onResultMenuKey = onResultMenuKey;
    wiring.sendToMagnetHandler = sendToMagnetHandler;
    wiring.copyLink = copyLink;
    wiring.playOnline = playOnline;
    wiring.showDetails = showDetails;
}

AppWiring toolWiring() {
    AppWiring wiring;
    wiring.searchFirstPage = searchFirstPage;
    wiring.showPreviousPage = showPreviousPage;
    wiring.showNextPage = showNextPage;
    wireResultActions(wiring);
    wiring.wantPage = wantPage;
    wiring.pagingReach = pagingReach;
    wiring.onSiteChosen = [] {
        rememberChosenSite();
        reportSiteChoice();
    };
    wiring.abortExchanges = abortAllFetches;
    wiring.awaitDetailPage = awaitDetailPage;
    wiring.cancelDetailPages = cancelDetailFetches;
    wiring.stopDetailPages = stopDetailFetches;
    return wiring;
}

int runTool(int argc, char** argv, const ToolRun& run) {
    // Before anything needs a display: --help, --version and a refused
    // setting answer on a plain terminal.
    if (const std::optional<int> exitStatus = applyCommandLine(argc, argv)) return *exitStatus;
    AppWiring wiring = toolWiring();
    wiring.onWindowShown = run.onWindowShown;
    // Neither is needed to show the window, and the handler look-up starts
    // helper programs that would compete with it for the processor.
    std::optional<SchemeHandlerWatch> handlerWatch;
    wiring.afterFirstPaint = [&handlerWatch, watch = run.watchSchemeHandlers] {
        initHttp();
        if (!watch) return;
        // Looks the desktop's magnet handler up off the window thread.
        handlerWatch.emplace();
        installSchemeHandlerWatch(&*handlerWatch);
    };
    const int exitCode = runApplication(argc, argv, wiring);
    installSchemeHandlerWatch(nullptr);
    return exitCode;
}

}  // namespace quillmoss
