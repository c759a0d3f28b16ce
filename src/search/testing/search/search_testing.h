// Test-only hooks of the search commands. The tool itself never calls these.
#pragma once

#include <functional>
#include <optional>

#include "text/text.h"

namespace quillmoss {

// Reports are stamped with clock() instead of currentTime(); an empty
// function restores the real clock.
void setReportClockForTesting(std::function<DateTime()> clock);

}  // namespace quillmoss
