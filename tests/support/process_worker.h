// One worker for a whole test process, for fixtures that build the window
// themselves and drive its worker through free functions instead of holding
// a Worker of their own (a fixture that can hold one should).
//
//   #include "support/process_worker.h"   (library quillmoss_process_reset,
//                                          where the app module is built)
#pragma once

#include <functional>

#include "app/worker.h"

namespace quillmoss {

class MainWindow;
struct AppWiring;
struct WindowHandlers;

// Made by the first call; stopped by stopWorker() or at the process's exit.
Worker& processWorker();

// windowHandlers and wireStopAndBusyCursor (app/application.h) on processWorker().
WindowHandlers windowHandlers(const AppWiring& wiring);
void wireStopAndBusyCursor(MainWindow& window, std::function<void()> alsoOnStop = {});

// processWorker()'s waitIdle, setBusyListener, stopCommands, busy and stop.
void waitForWorkerIdle();
void setWorkerBusyListener(std::function<void()> listener);
void stopCommands();
bool workerBusy();
void stopWorker();

}  // namespace quillmoss
