// Start-up and shutdown of the tool: what main() runs once its libraries are
// ready. Everything here runs on the main thread, which is the window thread.
#pragma once

#include <functional>

#include <QCoreApplication>
#include <QLocale>

#include "session/controls.h"
#include "session/search_state.h"
#include "app/worker.h"

namespace quillmoss {

class MainWindow;
struct WindowHandlers;

// The commands and handlers the window's events run. An empty entry makes
// its event do nothing.
struct AppWiring {
    // Run on the worker, one at a time in the order of the presses; a
    // search replaces whatever runs or waits, Esc stops them all.
    Command searchFirstPage;   // 按钮1 and 按钮4
    Command showPreviousPage;  // 按钮3
    Command showNextPage;      // 按钮2
    // Run on the window thread.
    std::function<void()> onResultRightClick;
    std::function<void()> onResultDoubleClick;
    std::function<void(ScreenPoint)> onResultMenuKey;
    std::function<void()> sendToMagnetHandler;
    std::function<void()> copyLink;
    std::function<void()> playOnline;
    std::function<void()> showDetails;
    // Paging by the page shown (search/commands.h wantPage): moves the page
    // wanted for a paging press of `step` pages and returns true; the press's
    // command then replaces the paging commands that run or wait. Empty, or
    // false: the press queues its command like any other.
    std::function<bool(int32_t step, bool pagingPending)> wantPage;
    // Where the paging buttons can go (search/commands.h pagingReach). Empty:
    // everywhere, always.
    std::function<PagingReach(bool pagingPending)> pagingReach;
    // Profiles whose links live on each result's own page
    // (search/detail_fetches.h). An action on a row whose link has not
    // arrived asks for the row first: true when it waits, and `done` then
    // comes once from another thread (true: the row was read). The action
    // runs when it comes, with the busy pointer meanwhile. Empty: actions run
    // at once.
    std::function<bool(int32_t row, std::function<void(bool read)> done)> awaitDetailPage;
    // Esc, a new search and a paging press end every pending detail fetch.
    std::function<void()> cancelDetailPages;
    // Waits for the detail fetches to end; run once the window has closed.
    std::function<void()> stopDetailPages;
    // Runs on the window thread once a site has been chosen in the window.
    std::function<void()> onSiteChosen;
    // Makes an exchange in flight (and every later one) return at once; run
    // first when the window has closed so that the worker stops promptly.
    std::function<void()> abortExchanges;
    // Runs on the window thread once the window is shown, before the event
    // loop starts (tests and benchmarks drive the window from here).
    std::function<void(MainWindow&)> onWindowShown;
    // Runs once on the window thread just after the window's first paint:
    // start-up work the window does not need in order to show, so that it
    // neither delays the window nor competes with it for the processor.
    std::function<void()> afterFirstPaint;
};

// The window's handlers for a wiring: the buttons start their commands on
// `worker` (the search and first-page buttons in place of whatever runs or
// waits; a paging button whose press only moved the page wanted in place of
// the paging commands before it), the list and menu events call their
// handlers directly. The worker must outlive the handlers.
WindowHandlers windowHandlers(const AppWiring& wiring, Worker& worker);

// Loads Qt's own texts (the keyword box's Undo/Copy/Paste menu, standard
// dialogs) in the language of `locale`, the system's unless told otherwise,
// from Qt's translations folder, and installs them on the application; the
// tool's own captions are Chinese whatever the locale. False when no
// translation for the locale is installed (Qt's English texts stay). Window
// thread, after the application.
bool installQtTranslations(QCoreApplication& application, const QLocale& locale = QLocale::system());

// Esc stops the running command and drops the queued ones; while the worker
// has anything to do the window shows the busy cursor, and whenever it turns
// busy or idle the paging buttons are brought up to date. Window thread;
// worker.setBusyListener({}) undoes it before the window goes.
// `alsoOnStop` runs with every Esc as well (the detail fetches' cancel).
void wireStopAndBusyCursor(MainWindow& window, Worker& worker, std::function<void()> alsoOnStop = {});

// The worker runApplication made for the window it shows, which owns it;
// null for any other window.
Worker* workerOf(const QObject& window);

// The window's creation-complete event: the page counter is set to 1 and the
// start-up skin is attached. Window thread, the search state must exist.
void onMainWindowCreated();

// Runs the tool: the program directory becomes the current directory, the
// search state is created, the window is built with a worker of its own,
// shown centred and handed to the control operations, and the event loop
// runs until the window closes. Then exchanges are aborted, the worker is
// stopped, the controls are removed and the search state is released once.
// Returns the exit code, 0. Call once per process.
int runApplication(int& argc, char** argv, const AppWiring& wiring);

}  // namespace quillmoss
