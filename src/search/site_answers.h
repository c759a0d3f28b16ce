// Asking several sites for one page at once: each site on a thread of its
// own, a few at a time, its answer handed to the command as it comes, then
// read into that site's part of the search.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <vector>

#include "session/search_state.h"
#include "site_queries.h"
#include "sites/extraction.h"
#include "sites/site_profile.h"
#include "text/text.h"

namespace quillmoss {

// How many sites are asked at the same time; the others wait for a turn.
inline constexpr size_t kMaxSitesAtOnce = 4;

// What one site's answer to the page asked for gave.
struct SiteAnswer {
    size_t site = 0;
    bool asked = true;  // false: its pages had run out, nothing was fetched
    std::optional<FetchedPage> page;
    ParsedPage parsed;
    std::optional<FailedAttempt> failure;
};

// The answers, handed from the sites' threads to the command as they come.
class Answers {
public:
    void put(SiteAnswer&& answer) {
        {
            std::lock_guard lock(mutex_);
            ready_.push_back(std::move(answer));
        }
        arrived_.notify_all();
    }

    // The next answer, or nothing once `stop` is requested.
    std::optional<SiteAnswer> next(const std::stop_token& stop) {
        std::unique_lock lock(mutex_);
        if (!arrived_.wait(lock, stop, [this] { return !ready_.empty(); })) return std::nullopt;
        SiteAnswer answer = std::move(ready_.front());
        ready_.pop_front();
        return answer;
    }

private:
    std::mutex mutex_;
    std::condition_variable_any arrived_;
    std::deque<SiteAnswer> ready_;
};

// One site's part of the asking: false `ask` when its pages have run out.
struct SiteRequest {
    std::shared_ptr<const SiteProfile> profile;
    Text query;
    bool ask = true;
};

// Every site asked on threads of their own, at most kMaxSitesAtOnce at a
// time, in the menu's order; each answer goes to `answers`. The threads end
// soon after `stop`, and are joined when the returned threads are dropped.
std::vector<std::jthread> askSites(const std::vector<SiteRequest>& requests, Answers& answers,
                                   const std::stop_token& stop);

// A site's answer into its part of the search, for page `page`, reached
// going forward or not.
void takeAnswer(SiteListing& listing, SiteAnswer&& answer, const SiteProfile& profile, int32_t page, bool forward);

}  // namespace quillmoss
