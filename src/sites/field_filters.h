// The closed list of filters a profile applies to a row's field, and the
// escaping that turns a plain value into HTML. GBK in and out; any thread.
#pragma once

#include <vector>

#include "sites/html_text.h"
#include "sites/site_profile.h"
#include "text/text.h"
#include "text/work_budget.h"

namespace quillmoss {

// `value` through each filter in order. `pageAddress` is the base for
// urlJoin. Every filter's work (what it reads and what it writes) is charged
// to `budget`, and no filter's output grows past `maxBytes`: a replace that
// would is applied only as far as it fits. *stoppedEarly is set when a
// pattern ran out of its work bound (its value is then what the bounded
// search found), a value was cut or the budget ran out.
Text applyFieldFilters(const std::vector<FieldFilter>& filters, Text value, const Text& pageAddress,
                       bool* stoppedEarly, WorkBudget& budget, size_t maxBytes);

// At most `maxBytes` of `text`, cut at the end of a character.
Text cutText(const Text& text, size_t maxBytes);


}  // namespace quillmoss
