// The wiring main() makes, for tests that run the whole tool in their
// process: the real commands and actions behind the window.
#pragma once

#include "actions/result_actions.h"
#include "app/application.h"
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
    wiring.playOnline = playOnline;
    wiring.abortExchanges = abortAllFetches;
    return wiring;
}

}  // namespace quillmoss::testing
