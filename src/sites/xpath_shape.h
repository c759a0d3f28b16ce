// What libxml2 cannot count when it evaluates an expression, found in the
// expression's text so that a profile holding it is refused when it is
// loaded, with a message that names the construct. Private to the sites
// module.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillmoss::profile {

// A message naming the first such construct; nullopt when there is none or
// the text is no XPath 1.0 expression (the compiler says so).
//
// - A union ("a | b"): libxml2 merges the two node sets comparing every node
//   of one with every node of the other, uncounted.
// - A step on another axis than child or attribute after a step that may
//   select several nodes ("//div//a", "td/.."): what each node selects is
//   merged into one set with the same uncounted comparisons.
// - An operand of a comparison or of arithmetic that takes the string value
//   of elements ("td = 'x'", ". > 3", "/ = ''"): libxml2 reads those values
//   without counting them. An attribute, text(), or a string function's
//   result (which is counted) may stand there, reached by child steps.
std::optional<std::string> uncountedConstructIn(std::string_view expression);

}  // namespace quillmoss::profile
