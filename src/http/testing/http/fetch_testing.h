// What only tests do to the exchanges of their process: built into the
// test-support library quillmoss_http_testing, never into the tool.
#pragma once

#include "http/fetch.h"

namespace quillmoss {

// The built-in limits.
FetchLimits defaultFetchLimits();

// The limits of every later exchange that brings none of its own;
// defaultFetchLimits() restores the built-in ones. For tests that fetch
// through the search commands, which carry no limits; a test that calls
// fetchUrl itself gives FetchOptions::limits instead.
void setFetchLimitsForTesting(const FetchLimits& limits);

// Undoes abortAllFetches(), so that later exchanges run again.
void resetFetchAbortForTesting();

// Empties the process-wide cookie store.
void clearCookieStoreForTesting();

// All of the above at once: the built-in limits, no abort, an empty cookie
// store; the exchange as a fresh process starts it.
void resetExchangeStateForTesting();

}  // namespace quillmoss
