// What the exchanges of one process share, kept in one object: libcurl's
// global initialisation, the transfers in flight (so that an abort can wake
// them), the abort flag, the cookie store and the limits of an exchange that
// brings none of its own.
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <mutex>
#include <set>

#include "cookie_store.h"
#include "http/fetch.h"

namespace quillmoss::detail {

struct ExchangeState {
    std::mutex mutex;  // guards limits and active
    // The built-in limits for the tool, which never changes them. Kept here
    // only because the search commands carry no limits of their own: the
    // tests that fetch through them set these from the test-support library.
    FetchLimits limits;
    std::set<CURLM*> active;  // multi handles of the transfers in flight
    // The window closing stops every exchange of the run, whoever started it.
    std::atomic<bool> aborted{false};
    // One cookie jar per run, as a browser keeps one: what a site set on one
    // exchange goes with the run's later requests to it.
    CookieStore cookies;
};

// Created, together with libcurl's global state, by the first call: initHttp()
// just after the window's first paint, or an exchange that comes before it.
// One per process, and so a process-wide object: libcurl's global set-up is
// per process, and the abort at shutdown must reach every transfer in flight
// whoever started it. Never destroyed: a worker may still finish an exchange
// while the process exits.
ExchangeState& exchangeState();

}  // namespace quillmoss::detail
