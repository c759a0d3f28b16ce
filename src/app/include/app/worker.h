// The worker that runs the search and paging commands. Commands run one at a
// time, in the order they were started, on one thread of their own, so the
// window thread never waits for them. The tool makes one for its window
// (runApplication) and hands it to whatever queues commands.
#pragma once

#include <functional>
#include <memory>
#include <stop_token>

namespace quillmoss {

// A command gets a stop of its own: requested when the user stops it or a
// newer search replaces it, and never by anything that happens before or
// after its run, so a stop cannot reach the next command.
using Command = std::function<void(std::stop_token stop)>;

class Worker {
public:
    Worker();
    // Stops as stop() does.
    ~Worker();
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    // Queues the command; false once stop() has run (the command is dropped).
    bool start(Command command);

    // The newest search wins: requests the stop of the running command, drops
    // the queued ones and queues this one. False once stop() has run.
    bool replaceCommands(Command command);

    // The newest paging press wins over the paging commands before it:
    // requests the stop of the running one, drops the queued ones (other
    // commands keep their places) and queues this one. False once stop() has
    // run.
    bool replacePagingCommands(Command command);

    // Whether a command queued by replacePagingCommands runs or waits.
    bool pagingCommandsPending();

    // Requests the stop of the running command and drops the queued ones.
    // Does nothing while the worker is idle. Any thread.
    void stopCommands();

    // Drops queued commands, stops the running one, waits for it to return
    // and ends the worker thread; later commands are refused. Callers abort
    // any exchange in flight first so the wait is short. Safe to call more
    // than once.
    void stop();

    // Whether a command runs or waits.
    bool busy();

    // Called on whichever thread turned the worker busy or idle, once per
    // turn, with the worker's lock held: it must not call back into the
    // worker. An empty function removes the listener.
    void setBusyListener(std::function<void()> listener);

    // Blocks until every command started so far has finished (tests).
    void waitIdle();

private:
    class Queue;
    std::unique_ptr<Queue> queue_;
};

}  // namespace quillmoss
