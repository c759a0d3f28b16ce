// The step budget of the searches whose options bring none (see
// regex_matcher.cpp for why it is process-wide). Nothing in the tool sets it.
#pragma once

#include <optional>

#include "regex/regex_matcher.h"

namespace quillmoss::regex {

// nullopt: the built-in budget again.
void setProcessStepBudget(std::optional<StepBudget> budget);

}  // namespace quillmoss::regex
