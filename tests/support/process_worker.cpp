/*
 * Gives the whole test process one Worker and forwards the window wiring and the worker controls
 * to it. Fixtures can then drive the worker through free functions instead of holding one.
 */
#include "support/process_worker.h"

#include "app/application.h"
#include "app/main_window.h"

namespace quillmoss {

Worker& processWorker() {
    // As a function-local static it is built once even if the first calls race. Without
    // stopWorker() it is destroyed at process exit.
    static Worker worker;
    return worker;
}

WindowHandlers windowHandlers(const AppWiring& wiring) { return windowHandlers(wiring, processWorker()); }

void wireStopAndBusyCursor(MainWindow& window, std::function<void()> alsoOnStop) {
    wireStopAndBusyCursor(window, processWorker(), std::move(alsoOnStop));
}

void waitForWorkerIdle() { processWorker().waitIdle(); }

void setWorkerBusyListener(std::function<void()> listener) { processWorker().setBusyListener(std::move(listener)); }

void stopCommands() { processWorker().stopCommands(); }

bool workerBusy() { return processWorker().busy(); }

void stopWorker() { processWorker().stop(); }

}  // namespace quillmoss
