// Asks the desktop which program it has registered for a URL scheme, the way
// xdg-open itself decides where a link goes. Qt-free; any thread.
#pragma once

#include <chrono>
#include <stop_token>
#include <string>
#include <string_view>

namespace quillmoss {

struct HandlerQuery {
    // Run directly (searched on PATH when it holds no '/'), never through a shell.
    std::string program = "xdg-mime";
    // A stuck helper is killed after this.
    std::chrono::milliseconds timeout{2000};
};

// The desktop-file id that `xdg-mime query default x-scheme-handler/<scheme>`
// names, or an empty string when none is known: nothing registered, the
// program missing, failing or too slow, or a scheme that is not well formed.
// Waits for the helper program, so never call it on the window thread. A stop
// request kills the helper at once and gives an empty string.
std::string defaultSchemeHandler(std::string_view scheme, const HandlerQuery& query = {},
                                 std::stop_token stop = {});

}  // namespace quillmoss
