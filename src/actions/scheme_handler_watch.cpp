/*
 * Looks up the default handler of each URL scheme on one background thread and keeps the latest
 * answer for each scheme. Scheme names are lowercased on the way in, so "Magnet" and "magnet"
 * share one queue entry and one answer. The constructor queues the configured schemes and starts
 * the thread; refresh adds to the queue, run takes one scheme at a time from the front and stores
 * its answer, and lastAnswer reads the stored answers, all under one mutex.
 */
#include "actions/scheme_handler_watch.h"

#include <algorithm>
#include <atomic>

#include "text/text.h"

namespace quillmoss {
namespace {

// The run's watch (see installSchemeHandlerWatch for why it is process-wide).
std::atomic<SchemeHandlerWatch*> installedWatch{nullptr};

}  // namespace

SchemeHandlerWatch::SchemeHandlerWatch() : SchemeHandlerWatch(Settings{}) {}

SchemeHandlerWatch::SchemeHandlerWatch(Settings settings) : settings_(std::move(settings)) {
    for (const std::string& scheme : settings_.schemes) pending_.push_back(lowerAscii(scheme));
    // Started last, after pending_ is filled, so the thread never sees a half-built queue.
    thread_ = std::jthread([this](std::stop_token stop) { run(std::move(stop)); });
}

SchemeHandlerWatch::~SchemeHandlerWatch() {
    thread_.request_stop();
    thread_.join();
}

void SchemeHandlerWatch::refresh(const std::string& scheme) {
    {
        std::lock_guard lock(mutex_);
        std::string key = lowerAscii(scheme);
        // One pending lookup answers every refresh made before it starts.
        if (std::find(pending_.begin(), pending_.end(), key) != pending_.end()) return;
        pending_.push_back(std::move(key));
    }
    wake_.notify_one();
}

std::optional<std::string> SchemeHandlerWatch::lastAnswer(const std::string& scheme) const {
    std::lock_guard lock(mutex_);
    auto found = known_.find(lowerAscii(scheme));
    if (found == known_.end()) return std::nullopt;
    return found->second;
}

void SchemeHandlerWatch::run(std::stop_token stop) {
    for (;;) {
        std::string scheme;
        {
            std::unique_lock lock(mutex_);
            // The stop-aware wait returns false once the destructor requests a stop, ending the
            // thread even with schemes still queued.
            if (!wake_.wait(lock, stop, [this] { return !pending_.empty(); })) return;
            scheme = std::move(pending_.front());
            pending_.pop_front();
        }
        std::string handler = defaultSchemeHandler(scheme, settings_.query, stop);
        // A lookup cut short by the stop is no answer.
        if (stop.stop_requested()) return;
        {
            std::lock_guard lock(mutex_);
            known_[scheme] = std::move(handler);
        }
        // Runs on the worker thread, outside the lock, so the callback may call lastAnswer without
        // deadlocking.
        if (settings_.answered) settings_.answered(scheme);
    }
}

void installSchemeHandlerWatch(SchemeHandlerWatch* watch) {
    installedWatch.store(watch, std::memory_order_release);
}

SchemeHandlerWatch* installedSchemeHandlerWatch() { return installedWatch.load(std::memory_order_acquire); }

}  // namespace quillmoss
