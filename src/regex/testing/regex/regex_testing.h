// What only tests do to the searches of their process: built into the
// test-support library quillmoss_regex_testing, never into the tool.
#pragma once

#include <optional>

#include "regex/regex_matcher.h"

namespace quillmoss {

// The step budget of every later search whose options bring none, instead of
// the built-in budget; nullopt restores it. For tests that read pages through
// the search commands, which pass no options down; a test that runs the
// matcher itself gives ExecuteOptions::stepBudget instead.
void setStepBudgetForTesting(std::optional<StepBudget> budget);

}  // namespace quillmoss
