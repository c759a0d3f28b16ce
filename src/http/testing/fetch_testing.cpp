/*
 * Lets tests change the shared exchange state: replace the default limits under its mutex, clear
 * the abort flag and empty the cookie store.
 */
#include "http/fetch_testing.h"

#include <mutex>

#include "exchange_state.h"

namespace quillmoss {

FetchLimits defaultFetchLimits() { return FetchLimits{}; }

void setFetchLimitsForTesting(const FetchLimits& limits) {
    detail::ExchangeState& state = detail::exchangeState();
    std::lock_guard lock(state.mutex);
    state.limits = limits;
}

void resetFetchAbortForTesting() { detail::exchangeState().aborted.store(false); }

void clearCookieStoreForTesting() { detail::exchangeState().cookies.clear(); }

// Each step goes through exchangeState, so running this before any fetch also sets libcurl up.
void resetExchangeStateForTesting() {
    setFetchLimitsForTesting(defaultFetchLimits());
    resetFetchAbortForTesting();
    clearCookieStoreForTesting();
}

}  // namespace quillmoss
