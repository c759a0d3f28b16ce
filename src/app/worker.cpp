#include "app/worker.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace quillmoss {
namespace {

enum class Queueing { appended, replacingAll, replacingPaging };

}  // namespace

// One thread takes the commands in order. It starts with the first command
// and is joined by stop(); a worker that never gets a command never starts
// the thread.
class Worker::Queue {
public:
    ~Queue() { stop(); }

    bool push(Command command, Queueing queueing) {
        std::lock_guard lock(mutex_);
        if (stopped_) return false;
        if (queueing == Queueing::replacingAll) stopAll();
        if (queueing == Queueing::replacingPaging) stopPaging();
        queue_.push_back({std::move(command), queueing == Queueing::replacingPaging});
        if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
        wake_.notify_all();
        busyMayHaveChanged();
        return true;
    }

    void stopCommands() {
        std::lock_guard lock(mutex_);
        stopAll();
        busyMayHaveChanged();
    }

    void stop() {
        std::thread finishing;
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
            stopAll();
            finishing = std::move(thread_);
            wake_.notify_all();
        }
        if (finishing.joinable() && finishing.get_id() != std::this_thread::get_id()) finishing.join();
        else if (finishing.joinable()) finishing.detach();
    }

    bool busy() {
        std::lock_guard lock(mutex_);
        return busyNow();
    }

    bool pagingPending() {
        std::lock_guard lock(mutex_);
        if (commandRunning_ && runningPaging_) return true;
        return std::any_of(queue_.begin(), queue_.end(), [](const Queued& queued) { return queued.paging; });
    }

    void setBusyListener(std::function<void()> listener) {
        std::lock_guard lock(mutex_);
        busyListener_ = std::move(listener);
    }

    void waitIdle() {
        std::unique_lock lock(mutex_);
        idle_.wait(lock, [this] { return !busyNow(); });
    }

private:
    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return stopped_ || !queue_.empty(); });
            if (queue_.empty()) break;  // stopped
            Command command = std::move(queue_.front().command);
            runningPaging_ = queue_.front().paging;
            queue_.pop_front();
            // A fresh stop for every run: one requested for an earlier
            // command stays with it.
            runningStop_ = std::stop_source();
            const std::stop_token stop = runningStop_.get_token();
            commandRunning_ = true;
            lock.unlock();
            try {
                command(stop);
            } catch (...) {
                // Nothing a command does may end the window with it. Commands
                // throw nothing they know of (an allocation failure while a
                // page is read reads it in part); should anything else escape,
                // the worker goes on with the next command.
            }
            command = nullptr;
            lock.lock();
            commandRunning_ = false;
            busyMayHaveChanged();
        }
        commandRunning_ = false;
        busyMayHaveChanged();
    }

    // With mutex_ held.
    void stopAll() {
        if (commandRunning_) runningStop_.request_stop();
        queue_.clear();
    }

    // With mutex_ held.
    void stopPaging() {
        if (commandRunning_ && runningPaging_) runningStop_.request_stop();
        std::erase_if(queue_, [](const Queued& queued) { return queued.paging; });
    }

    bool busyNow() const { return commandRunning_ || !queue_.empty(); }

    // With mutex_ held, after every change of the queue or of `commandRunning_`.
    void busyMayHaveChanged() {
        const bool busy = busyNow();
        if (busy == reportedBusy_) return;
        reportedBusy_ = busy;
        if (!busy) idle_.notify_all();
        if (busyListener_) busyListener_();
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    struct Queued {
        Command command;
        bool paging = false;  // queued by replacePagingCommands
    };
    std::deque<Queued> queue_;
    std::thread thread_;
    std::stop_source runningStop_;  // the stop of the command that runs (or ran last)
    bool commandRunning_ = false;
    bool runningPaging_ = false;
    bool reportedBusy_ = false;
    bool stopped_ = false;
    std::function<void()> busyListener_;
};

Worker::Worker() : queue_(std::make_unique<Queue>()) {}

Worker::~Worker() = default;

bool Worker::start(Command command) { return queue_->push(std::move(command), Queueing::appended); }

bool Worker::replaceCommands(Command command) { return queue_->push(std::move(command), Queueing::replacingAll); }

bool Worker::replacePagingCommands(Command command) {
    return queue_->push(std::move(command), Queueing::replacingPaging);
}

bool Worker::pagingCommandsPending() { return queue_->pagingPending(); }

void Worker::stopCommands() { queue_->stopCommands(); }

void Worker::stop() { queue_->stop(); }

bool Worker::busy() { return queue_->busy(); }

void Worker::setBusyListener(std::function<void()> listener) { queue_->setBusyListener(std::move(listener)); }

void Worker::waitIdle() { queue_->waitIdle(); }

}  // namespace quillmoss
