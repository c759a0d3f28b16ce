// The detail pages of the listed page, for profiles whose links live on each
// result's own page. They are fetched beside the command worker, a few at a
// time (the profile's concurrency), in list order, through the same exchange
// as result pages; each fills only its own row (link cell, state's link and
// details) under the state's lock, and only while its page is still listed.
// Every function may be called from any thread and returns at once, but
// stopDetailFetches, which waits for the fetching threads to end.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

#include "session/search_state.h"
#include "sites/site_profile.h"
#include "text/text.h"

namespace quillmoss {

// What one detail page gave: its link, or why there is none (one line of
// the status box, GBK), and its details when the profile cuts them.
struct DetailPageRead {
    Text link;
    std::optional<Text> details;
    Text failure;
};

// Fetches and reads the detail page at `address` through the same exchange
// as result pages (the profile's charset rule, the limits, the cookies).
// Nothing once `stop` was requested. Blocks; any thread.
std::optional<DetailPageRead> readDetailPage(const SiteProfile& profile, const Text& address,
                                             const std::stop_token& stop = {});

// For a profile with detail pages, the rows of a page about to be listed:
// `links` holds the detail pages' addresses, which move into the rows and
// leave empty links behind. Empty for every other profile.
std::vector<DetailPageRow> takeDetailPageRows(const SiteProfile& profile, TextArray& links);

// Called by a command with the state locked, right after it listed the page
// of generation `generation`: whatever was pending for an earlier page is
// cancelled, and those of the first kMaxBackgroundDetailPages rows that
// still wait are queued. `profiles` holds one profile per site a row's
// `site` may name (one when a single site is searched).
void startDetailFetches(std::vector<std::shared_ptr<const SiteProfile>> profiles, uint64_t generation, int32_t rows);

// Esc, a new search and paging: every fetch queued or in flight ends at once
// (the exchanges are aborted) and every waiting action is told. The rows not
// fetched keep waiting for an action to ask for them.
void cancelDetailFetches();

// An action on `row` (0-based) whose link has not arrived: the row is fetched
// next, ahead of the queue, and `done` is called once on a fetching thread,
// with true when the row's page was read (its link, or why it has none, is in
// the state) and false when it was cancelled first. Returns false, and keeps
// nothing, when the row waits for nothing (its link arrived or its page
// failed, no detail pages are listed, no such row).
bool awaitDetailPage(int32_t row, std::function<void(bool read)> done);

// Whether anything is queued or in flight.
bool detailFetchesBusy();

// Cancels, then waits for the fetching threads to end (the window has closed).
// Later calls to startDetailFetches start them again.
void stopDetailFetches();

// Blocks until nothing is queued or in flight (tests).
void waitForDetailFetchesIdle();

}  // namespace quillmoss
