#include "exchange_state.h"

#include "http/fetch.h"

namespace quillmoss {

namespace detail {

ExchangeState& exchangeState() {
    static ExchangeState* const state = [] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        return new ExchangeState;
    }();
    return *state;
}

}  // namespace detail

void initHttp() { detail::exchangeState(); }

FetchLimits defaultFetchLimits() { return FetchLimits{}; }

void setFetchLimitsForTesting(const FetchLimits& limits) {
    detail::ExchangeState& state = detail::exchangeState();
    std::lock_guard lock(state.mutex);
    state.limits = limits;
}

void resetFetchAbortForTesting() { detail::exchangeState().aborted.store(false); }

void clearCookieStoreForTesting() { detail::exchangeState().cookies.clear(); }

void setTrustedCertificatesForTesting(const std::string& pem) {
    detail::ExchangeState& state = detail::exchangeState();
    std::lock_guard lock(state.mutex);
    state.trustedPem = pem;
}

void resetExchangeStateForTesting() {
    detail::ExchangeState& state = detail::exchangeState();
    {
        std::lock_guard lock(state.mutex);
        state.limits = defaultFetchLimits();
        state.trustedPem.clear();
    }
    state.aborted.store(false);
    state.cookies.clear();
}

}  // namespace quillmoss
