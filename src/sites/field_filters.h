// The closed list of filters a profile applies to a row's field, and the
// escaping that turns a plain value into HTML. GBK in and out; any thread.
#pragma once

#include <vector>

#include "sites/site_profile.h"
#include "text/text.h"

namespace quillmoss {

// `value` through each filter in order. `pageAddress` is the base for
// urlJoin. *stoppedEarly is set when a pattern ran out of its work bound
// (its value is then what the bounded search found).
Text applyFieldFilters(const std::vector<FieldFilter>& filters, Text value, const Text& pageAddress,
                       bool* stoppedEarly);

// & < > as &amp; &lt; &gt;, so that the value shows as written.
Text escapeHtml(const Text& text);

}  // namespace quillmoss
