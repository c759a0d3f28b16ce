// Internal to the text library: the plain whole-text ICU paths, which the
// fast paths of utf8ToAnsi and gbkToUtf16 must always agree with.
#pragma once

#include <string>
#include <string_view>

struct UConverter;

namespace quillmoss::detail {

// The units ICU decodes `bytes` to with `cnv` (sized exactly, whatever the
// charset); empty for no converter, no bytes or a failure.
std::u16string decodeWith(UConverter* cnv, std::string_view bytes);

std::string utf8ToGbkWhole(std::string_view utf8);
std::u16string gbkToUtf16Whole(std::string_view gbk);

}  // namespace quillmoss::detail
