// The whole tool: the command line, then the window wired to the real
// commands and result actions. main() is this one call, and the tests that
// run the whole tool call it too, so the wiring they check is the one the
// user runs.
#pragma once

#include <functional>

namespace quillmoss {

class MainWindow;
struct AppWiring;

// What a caller adds to the tool as the user runs it.
struct ToolRun {
    // Runs on the window thread once the window is shown, before the event
    // loop starts (tests drive the window from here and close it).
    std::function<void(MainWindow&)> onWindowShown;
    // Looks up the desktop's handler of magnet links after the first paint.
    // The look-up starts helper programs of the desktop; tests that stand in
    // for the desktop leave it off.
    bool watchSchemeHandlers = true;
};

// The commands and handlers behind the window's events.
AppWiring toolWiring();

// Only the result actions of toolWiring() (the list's clicks and keys, and
// the menu's items), for tests of the actions in the real window.
void wireResultActions(AppWiring& wiring);

// Reads the command line (applyCommandLine): returns its exit status when it
// stops the tool there. Otherwise runs the window until it closes and returns
// the exit code. Once per process.
int runTool(int argc, char** argv, const ToolRun& run = {});

}  // namespace quillmoss
