/*
 * Fetches the detail pages of the listed results on a small pool of background threads, and writes
 * each page's link, details or failure line into its own row of the search state. One
 * DetailFetcher, reached through fetcher(), holds a queue of row numbers, a copy of each row's
 * address and site, and the profiles. start replaces all of these for a new list generation,
 * cancel empties them, and await moves one row to the front and registers a callback. Each thread
 * takes a row under mutex_, fetches it with no lock held through readDetailPage, then writes it
 * with writeRow under the state's lock. Where both locks are held, searchStateMutex() is taken
 * before mutex_, and callbacks run only after mutex_ is released.
 */
#include "search/detail_fetches.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>

#include "http/fetch.h"
#include "session/controls.h"
#include "session/link_schemes.h"
#include "session/search_state.h"
#include "sites/extraction.h"
#include "text/codepage.h"

namespace quillmoss {
namespace {

// Why an exchange gave no page, in a few words for the row's one line.
std::string causeOf(const FetchOutcome& outcome) {
    // A completed exchange with an error status is named by that status, whatever limit was also
    // recorded. An aborted or limit-free outcome falls through to the failure kind, and any kind
    // not listed gets the generic network phrase.
    if (outcome.completed && outcome.httpStatus >= 400) return "网站回答 HTTP " + std::to_string(outcome.httpStatus);
    switch (outcome.limit) {
    case FetchLimit::connectTimeout: return "连接超时";
    case FetchLimit::stalled: return "网站长时间没有回应";
    case FetchLimit::tooSlow: return "网站传得太慢";
    case FetchLimit::deadline: return "读取超时";
    case FetchLimit::bodyTooLarge:
    case FetchLimit::headerTooLarge: return "页面太大";
    case FetchLimit::tooManyRedirects:
    case FetchLimit::tooManyMoves: return "跳转次数太多";
    case FetchLimit::aborted:
    case FetchLimit::none: break;
    }
    switch (outcome.failure) {
    case FetchFailure::hostNotFound: return "找不到网站";
    case FetchFailure::connectionRefused: return "网站拒绝连接";
    case FetchFailure::connectionLost: return "连接中途断开";
    case FetchFailure::tlsFailure: return "安全连接失败";
    default: return "网络出错";
    }
}

Text pageFailedLine(const FetchOutcome& outcome) {
    // The cause sits inside the line's brackets, and the whole line is converted from UTF-8 to
    // GBK.
    return gbkFromUtf8("这个资源的详情页没有读到（" + causeOf(outcome) + "），所以没有下载地址。");
}

Text noLinkLine() { return gbkFromUtf8("这个资源的详情页上没有找到下载地址。"); }

Text notWebAddressLine() { return gbkFromUtf8("这个资源的详情页地址不是网页地址，没有去读取，所以没有下载地址。"); }

// A copy of one queued row, made under mutex_ so the fetching thread can work without any lock;
// generation and stop tie its result to the list it was queued for.
struct Job {
    int32_t row = 0;
    uint64_t generation = 0;
    std::shared_ptr<const SiteProfile> profile;
    Text address;
    std::stop_token stop;
};

// Into the row, when its page is still listed and the fetch was not
// cancelled; false otherwise.
bool writeRow(const Job& job, DetailPageRead&& outcome) {
    // A new list is made under this same lock, so it cannot replace the rows between these checks
    // and the write.
    std::lock_guard lock(searchStateMutex());
    if (job.stop.stop_requested()) return false;
    SearchState& state = searchState();
    if (state.listGeneration != job.generation) return false;
    if (job.row < 0 || static_cast<size_t>(job.row) >= state.detailPageRows.size()) return false;
    DetailPageRow& entry = state.detailPageRows[static_cast<size_t>(job.row)];
    // A row that already arrived or failed is left alone, but it still counts as written, so its
    // waiters hear that it was read.
    if (entry.stage != DetailPageRow::Stage::waiting) return true;
    // An empty link means the page failed or held none. The row keeps the failure line, and its
    // copy in the site's listing is overwritten; result is 1-based, so result 3 is index 2.
    if (outcome.link.empty()) {
        entry.stage = DetailPageRow::Stage::failed;
        entry.failure = std::move(outcome.failure);
        if (entry.site < state.sites.size()) {
            std::vector<DetailPageRow>& rows = state.sites[entry.site].detailRows;
            if (entry.result >= 1 && static_cast<size_t>(entry.result) <= rows.size()) {
                rows[static_cast<size_t>(entry.result - 1)] = entry;
            }
        }
        return true;
    }
    entry.stage = DetailPageRow::Stage::arrived;
    setCellText(job.row, 1, outcome.link);
    // Several sites: the site's own part keeps what arrived, so the list
    // made again when another site answers still has it.
    if (entry.site < state.sites.size()) {
        SiteListing& listing = state.sites[entry.site];
        listing.links.set(entry.result, outcome.link);
        if (outcome.details) listing.details.set(entry.result, *outcome.details);
        if (entry.result >= 1 && static_cast<size_t>(entry.result) <= listing.detailRows.size()) {
            listing.detailRows[static_cast<size_t>(entry.result - 1)].stage = DetailPageRow::Stage::arrived;
        }
        // The note is appended after the site's copy of the details was stored, so only the list's
        // own details carry it.
        if (outcome.details && job.row < state.siteNotes.size()) *outcome.details += state.siteNotes.at(job.row + 1);
    }
    // The state's link and detail arrays are 1-based, so row 0 is entry 1.
    state.resultLinks.set(job.row + 1, std::move(outcome.link));
    if (outcome.details) state.detailTexts.set(job.row + 1, std::move(*outcome.details));
    return true;
}

// The destructor calls stop, so no fetching thread outlives the object.
class DetailFetcher {
public:
    ~DetailFetcher() { stop(); }

    // With the state locked (the caller's): the addresses are read from it.
    void start(std::vector<std::shared_ptr<const SiteProfile>> profiles, uint64_t generation, int32_t rows) {
        const std::vector<DetailPageRow>& entries = searchState().detailPageRows;
        std::vector<Callback> cancelled;
        {
            std::lock_guard lock(mutex_);
            cancelled = cancelLocked();
            profiles_ = std::move(profiles);
            generation_ = generation;
            rows_.clear();
            for (const DetailPageRow& entry : entries) rows_.push_back({entry.address, entry.site});
            // Only the first rows are queued: with rows 30 and 20 entries, at most 20 rows are
            // queued. rows_ still holds every entry, so await can reach a row past that bound.
            const int32_t queued = std::min({rows, kMaxBackgroundDetailPages, static_cast<int32_t>(rows_.size())});
            // Rows of a site without detail pages, or whose page was read
            // for an earlier list, wait for nothing.
            for (int32_t row = 0; row < queued; ++row) {
                if (entries[static_cast<size_t>(row)].stage == DetailPageRow::Stage::waiting) queue_.push_back(row);
            }
            startThreadsLocked();
            wake_.notify_all();
        }
        tell(cancelled, false);
    }

    void cancel() {
        std::vector<Callback> cancelled;
        {
            std::lock_guard lock(mutex_);
            cancelled = cancelLocked();
            if (idleLocked()) idle_.notify_all();
        }
        tell(cancelled, false);
    }

    bool await(int32_t row, std::function<void(bool)> done) {
        // The state's lock comes before mutex_, the same order start's caller uses. The row's
        // stage and the generation are therefore checked against one moment of the state.
        std::lock_guard stateLock(searchStateMutex());
        const SearchState& state = searchState();
        if (row < 0 || static_cast<size_t>(row) >= state.detailPageRows.size()) return false;
        if (state.detailPageRows[static_cast<size_t>(row)].stage != DetailPageRow::Stage::waiting) return false;
        std::lock_guard lock(mutex_);
        // An empty profiles_ means nothing was started since the last stop.
        if (profiles_.empty() || state.listGeneration != generation_ || stopping_) return false;
        waiters_.push_back({row, std::move(done)});
        // A row already being fetched keeps its fetch, and the waiter is answered when that fetch
        // ends. Otherwise the row is moved, not duplicated, to the front so it is taken next.
        if (!inFlight_.contains(row)) {
            std::erase(queue_, row);
            queue_.push_front(row);
            startThreadsLocked();
            wake_.notify_all();
        }
        return true;
    }

    bool busy() {
        std::lock_guard lock(mutex_);
        return !idleLocked();
    }

    void stop() {
        std::vector<std::thread> threads;
        std::vector<Callback> cancelled;
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            cancelled = cancelLocked();
            // Threads are joined with no lock held, because each needs mutex_ to see stopping_ and
            // return. Exchanges in flight end early because cancelLocked requested their stop.
            threads = std::move(threads_);
            threads_.clear();
            wake_.notify_all();
        }
        tell(cancelled, false);
        for (std::thread& thread : threads) thread.join();
        std::lock_guard lock(mutex_);
        // This is reset only once every thread is gone. Clearing profiles_ makes await refuse
        // until the next start.
        stopping_ = false;
        profiles_.clear();
        idle_.notify_all();
    }

    void waitIdle() {
        std::unique_lock lock(mutex_);
        idle_.wait(lock, [this] { return idleLocked(); });
    }

private:
    struct Callback {
        int32_t row = 0;
        std::function<void(bool)> done;
    };

    static void tell(std::vector<Callback>& callbacks, bool read) {
        for (Callback& callback : callbacks) {
            if (callback.done) callback.done(read);
        }
    }

    // One bound for every site listed: the largest any of their profiles
    // allows, itself never above kMaxDetailConcurrency.
    int32_t concurrencyLocked() const {
        // Profiles asking for 2 and 6 give 6, lowered to kMaxDetailConcurrency if that is smaller.
        // With no profile that has detail pages, the bound is 1.
        int32_t concurrency = 1;
        for (const std::shared_ptr<const SiteProfile>& profile : profiles_) {
            if (profile && profile->detailPages) concurrency = std::max(concurrency, profile->detailPages->concurrency);
        }
        return std::clamp(concurrency, 1, kMaxDetailConcurrency);
    }

    bool idleLocked() const { return queue_.empty() && active_ == 0; }

    // A fresh stop for what comes next; the old one aborts the exchanges in
    // flight, whose rows are left as they were.
    std::vector<Callback> cancelLocked() {
        // Every job already handed out holds a token of the old source, so this aborts them all.
        // run then skips answering them, since their waiters are returned here.
        stop_.request_stop();
        stop_ = std::stop_source();
        queue_.clear();
        inFlight_.clear();
        return std::exchange(waiters_, {});
    }

    void startThreadsLocked() {
        // Threads are only ever added. When a later list allows fewer, the extra threads stay, but
        // run's predicate keeps the number fetching at once within the bound.
        while (threads_.size() < static_cast<size_t>(kMaxDetailConcurrency) &&
               threads_.size() < static_cast<size_t>(concurrencyLocked())) {
            threads_.emplace_back([this] { run(); });
        }
    }

    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            // active_ still counts cancelled exchanges that have not returned yet, so they hold
            // slots until they unwind.
            wake_.wait(lock, [this] { return stopping_ || (!queue_.empty() && active_ < concurrencyLocked()); });
            if (stopping_) return;
            Job job{queue_.front(), generation_, nullptr, {}, stop_.get_token()};
            queue_.pop_front();
            // A row or site outside the copy leaves the profile null: nothing is fetched, and the
            // waiters hear false.
            if (static_cast<size_t>(job.row) < rows_.size()) {
                const QueuedRow& queued = rows_[static_cast<size_t>(job.row)];
                job.address = queued.address;
                if (queued.site < profiles_.size()) job.profile = profiles_[queued.site];
            }
            inFlight_.insert(job.row);
            ++active_;
            // The lock is dropped for the exchange, so a slow site does not hold up other threads,
            // cancel or await.
            lock.unlock();

            bool written = false;
            try {
                std::optional<DetailPageRead> outcome;
                if (job.profile) outcome = readDetailPage(*job.profile, job.address, job.stop);
                // No outcome means a stop was requested during the fetch, and the row stays
                // waiting for a later action.
                if (outcome) {
                    written = writeRow(job, std::move(*outcome));
                }
            } catch (...) {
                // A row that cannot be read stays without its link; the
                // thread goes on with the others.
            }

            lock.lock();
            --active_;
            std::vector<Callback> answered;
            if (!job.stop.stop_requested() && job.generation == generation_) {
                inFlight_.erase(job.row);
                // The waiters for this row are moved to the end in their order and cut out.
                auto first = std::stable_partition(waiters_.begin(), waiters_.end(),
                                                   [&](const Callback& waiter) { return waiter.row != job.row; });
                answered.assign(std::make_move_iterator(first), std::make_move_iterator(waiters_.end()));
                waiters_.erase(first, waiters_.end());
            }
            wake_.notify_all();
            if (idleLocked()) idle_.notify_all();
            // Callbacks run without mutex_, so they may call the fetcher again. The lock is
            // retaken because the wait at the loop's top needs it.
            lock.unlock();
            tell(answered, written);
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    struct QueuedRow {
        Text address;
        size_t site = 0;
    };

    std::vector<std::shared_ptr<const SiteProfile>> profiles_;  // by site
    uint64_t generation_ = 0;
    std::vector<QueuedRow> rows_;
    std::stop_source stop_;
    std::deque<int32_t> queue_;
    std::set<int32_t> inFlight_;
    std::vector<Callback> waiters_;
    // This counts the threads between taking a row and finishing it, cancelled ones included;
    // idleLocked waits for them.
    int32_t active_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

DetailFetcher& fetcher() {
    // This is created on first use, and its destructor joins the threads at program exit.
    static DetailFetcher instance;
    return instance;
}

}  // namespace

std::optional<DetailPageRead> readDetailPage(const SiteProfile& profile, const Text& address, const std::stop_token& stop) {
    DetailPageRead out;
    // A page could point the tool anywhere; only web pages are fetched.
    if (!profile.detailPages || !isWebAddress(address)) {
        out.failure = notWebAddressLine();
        return out;
    }
    FetchOutcome outcome;
    FetchOptions options;
    options.outcome = &outcome;
    options.stop = stop;
    options.bodyCharset = profile.pageCharset;
    const Text body = fetchUrl(address, options);
    // A stopped exchange gives nothing at all, so the row is never written and stays waiting.
    if (stop.stop_requested()) return std::nullopt;
    if (!outcome.succeeded()) {
        out.failure = pageFailedLine(outcome);
        return out;
    }
    DetailPage page = extractDetailPage(*profile.detailPages, body, address, stop);
    if (page.stopped) return std::nullopt;
    if (page.link.empty()) {
        out.failure = noLinkLine();
        return out;
    }
    out.link = std::move(page.link);
    out.details = std::move(page.details);
    return out;
}

std::vector<DetailPageRow> takeDetailPageRows(const SiteProfile& profile, TextArray& links) {
    std::vector<DetailPageRow> rows;
    if (!profile.detailPages) return rows;
    TextArray emptyLinks;
    emptyLinks.reserve(links.size());
    rows.reserve(static_cast<size_t>(links.size()));
    for (const Text& address : links) {
        // Result numbers follow link order from 1, so the third link gives result 3. Each row
        // starts waiting, with site index 0.
        rows.push_back({address, DetailPageRow::Stage::waiting, {}, 0, static_cast<int32_t>(rows.size()) + 1});
        emptyLinks.append(Text());
    }
    // The links keep their count, but every one is empty until its page's link arrives.
    links = std::move(emptyLinks);
    return rows;
}

void startDetailFetches(std::vector<std::shared_ptr<const SiteProfile>> profiles, uint64_t generation, int32_t rows) {
    fetcher().start(std::move(profiles), generation, rows);
}

void cancelDetailFetches() { fetcher().cancel(); }

bool awaitDetailPage(int32_t row, std::function<void(bool read)> done) { return fetcher().await(row, std::move(done)); }

bool detailFetchesBusy() { return fetcher().busy(); }

void stopDetailFetches() { fetcher().stop(); }

void waitForDetailFetchesIdle() { fetcher().waitIdle(); }

}  // namespace quillmoss
