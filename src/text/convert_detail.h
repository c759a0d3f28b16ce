// Internal to the text library: the plain whole-text ICU paths, which the
// fast paths of utf8ToAnsi and gbkToUtf16 must always agree with.
#pragma once

#include <string>
#include <string_view>

namespace quillmoss::detail {

std::string utf8ToGbkWhole(std::string_view utf8);
std::u16string gbkToUtf16Whole(std::string_view gbk);

}  // namespace quillmoss::detail
