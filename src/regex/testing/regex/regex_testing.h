// Test-only hooks of the regular-expression object. The tool itself never
// calls these.
#pragma once

#include <cstdint>
#include <optional>

namespace quillmoss {

// The step budget of every later search: stepsPerUnit for each unit of the
// subject plus baseSteps, instead of the built-in budget; nullopt restores
// it. Lets a test cut an honest page short where a work bound would.
struct StepBudget {
    uint32_t stepsPerUnit = 0;
    uint64_t baseSteps = 0;
};
void setStepBudgetForTesting(std::optional<StepBudget> budget);

}  // namespace quillmoss
