/*
 * Passes a test's step budget to the process-wide one that option-less searches use.
 */
#include "regex/regex_testing.h"

#include "process_step_budget.h"

namespace quillmoss {

void setStepBudgetForTesting(std::optional<StepBudget> budget) { regex::setProcessStepBudget(budget); }

}  // namespace quillmoss
