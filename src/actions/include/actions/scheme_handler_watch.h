// The desktop's programs for the download-link schemes, looked up on a thread
// of the watch's own so that no action waits for the helper program.
//
// Threads: every member may be called from any thread. The answers are found
// on the watch's thread; `answered` runs there too.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "actions/scheme_handler.h"

namespace quillmoss {

class SchemeHandlerWatch {
public:
    struct Settings {
        HandlerQuery query;
        // Looked up at once, when the watch starts.
        std::vector<std::string> schemes{"magnet", "thunder", "ed2k"};
        // Runs on the watch's thread after each answer has been stored.
        std::function<void(const std::string& scheme)> answered;
    };

    SchemeHandlerWatch();
    explicit SchemeHandlerWatch(Settings settings);
    // Stops the thread; a helper that is still running is killed.
    ~SchemeHandlerWatch();
    SchemeHandlerWatch(const SchemeHandlerWatch&) = delete;
    SchemeHandlerWatch& operator=(const SchemeHandlerWatch&) = delete;

    // Asks again in the background (the scheme in any letter case); the new
    // answer replaces the last one when it comes.
    void refresh(const std::string& scheme);

    // The last answer for the scheme: the desktop-file id, empty when nothing
    // is registered; nullopt while no answer has come yet.
    std::optional<std::string> lastAnswer(const std::string& scheme) const;

private:
    void run(std::stop_token stop);

    const Settings settings_;
    mutable std::mutex mutex_;
    std::condition_variable_any wake_;
    std::deque<std::string> pending_;          // guarded by mutex_
    std::map<std::string, std::string> known_;  // guarded by mutex_
    std::jthread thread_;                       // last: starts once the rest exists
};

// The watch the result actions consult. Installed by start-up for the run;
// without one the actions give no warning about a missing handler.
// Process-wide because the desktop's handlers are: one desktop session, one
// answer per scheme for the whole run. The result actions are the window's
// plain callbacks (result_actions.h) and start-up makes the watch only after
// the first paint, long after they are wired, so they find it here.
void installSchemeHandlerWatch(SchemeHandlerWatch* watch);
SchemeHandlerWatch* installedSchemeHandlerWatch();

}  // namespace quillmoss
