// The executable only wires the libraries together.
#include "actions/result_actions.h"
#include "actions/scheme_handler_watch.h"
#include "app/application.h"
#include "app/command_line.h"
#include "app/site_memory.h"
#include "http/fetch.h"
#include "search/commands.h"
#include "search/detail_fetches.h"

#include <optional>

int main(int argc, char** argv) {
    // Before anything needs a display: --help, --version and a refused
    // setting answer on a plain terminal.
    if (const std::optional<int> exitStatus = quillmoss::applyCommandLine(argc, argv)) return *exitStatus;
    quillmoss::AppWiring wiring;
    wiring.searchFirstPage = quillmoss::searchFirstPage;
    wiring.showPreviousPage = quillmoss::showPreviousPage;
    wiring.showNextPage = quillmoss::showNextPage;
    wiring.onResultRightClick = quillmoss::onResultRightClick;
    wiring.onResultDoubleClick = quillmoss::onResultDoubleClick;
    wiring.onResultMenuKey = quillmoss::onResultMenuKey;
    wiring.sendToMagnetHandler = quillmoss::sendToMagnetHandler;
    wiring.copyLink = quillmoss::copyLink;
    wiring.playOnline = quillmoss::playOnline;
    wiring.showDetails = quillmoss::showDetails;
    wiring.wantPage = quillmoss::wantPage;
    wiring.pagingReach = quillmoss::pagingReach;
    wiring.onSiteChosen = [] {
        quillmoss::rememberChosenSite();
        quillmoss::reportSiteChoice();
    };
    wiring.abortExchanges = quillmoss::abortAllFetches;
    wiring.awaitDetailPage = quillmoss::awaitDetailPage;
    wiring.cancelDetailPages = quillmoss::cancelDetailFetches;
    wiring.stopDetailPages = quillmoss::stopDetailFetches;
    // Neither is needed to show the window, and the handler look-up starts
    // helper programs that would compete with it for the processor. libcurl's
    // global set-up is thread-safe, and a fetch would make it anyway.
    std::optional<quillmoss::SchemeHandlerWatch> handlerWatch;
    wiring.afterFirstPaint = [&handlerWatch] {
        quillmoss::initHttp();
        // Looks the desktop's magnet handler up off the window thread.
        handlerWatch.emplace();
        quillmoss::installSchemeHandlerWatch(&*handlerWatch);
    };
    const int exitCode = quillmoss::runApplication(argc, argv, wiring);
    quillmoss::installSchemeHandlerWatch(nullptr);
    return exitCode;
}
