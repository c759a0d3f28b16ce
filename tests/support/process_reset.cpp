/*
 * Puts the libraries' process-wide state back to its start-up values, so fixtures sharing one
 * process don't see each other's searches, clocks, budgets, exchange state or site choices.
 */
#include "support/process_reset.h"

#include <mutex>
#include <optional>

#include "http/fetch_testing.h"
#include "regex/regex_testing.h"
#include "search/detail_fetches.h"
#include "search/search_testing.h"
#include "session/search_state.h"
#include "session/run_choices.h"
#include "sites/profile_catalogue.h"

namespace quillmoss::testsupport {

void resetProcessState() {
    // Detail fetches write into the state: they end before it is reset.
    stopDetailFetches();
    if (searchStateExists()) {
        std::lock_guard lock(searchStateMutex());
        // The state is replaced by a default SearchState while its mutex is held, so no other
        // holder of the lock sees a half-cleared state.
        searchState() = SearchState{};
    }
    setReportClockForTesting({});
    setStepBudgetForTesting(std::nullopt);
    resetExchangeStateForTesting();
    chooseProfile(nullptr);
    setRunChoices(builtInRunChoices());
}

}  // namespace quillmoss::testsupport
