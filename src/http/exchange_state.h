// What the exchanges of one process share, kept in one object: libcurl's
// global initialisation, the limits and trusted certificates in force, the
// transfers in flight (so that an abort can wake them), the abort flag and
// the cookie store.
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <mutex>
#include <set>
#include <string>

#include "cookie_store.h"
#include "http/fetch_testing.h"

namespace quillmoss::detail {

struct ExchangeState {
    std::mutex mutex;  // guards limits, trustedPem and active
    FetchLimits limits;
    std::string trustedPem;   // empty: the system's CA store
    std::set<CURLM*> active;  // multi handles of the transfers in flight
    std::atomic<bool> aborted{false};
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
