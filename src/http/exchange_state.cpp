/*
 * Builds the process's single shared exchange state on first use, running libcurl's global set-up
 * first; initHttp only triggers that.
 */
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

}  // namespace quillmoss
