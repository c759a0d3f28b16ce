// Test-only overrides for the result actions. Not for the tool itself.
#pragma once

#include <optional>

#include "text/text.h"

namespace quillmoss {

// Replaces the chosen cloud-play address; nullopt restores it.
void setCloudPlayBaseForTesting(std::optional<Text> base);

}  // namespace quillmoss
