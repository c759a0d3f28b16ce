// Bodies compressed the way a web server sends them, for tests of pages
// that arrive with a Content-Encoding.
#pragma once

#include <string>
#include <string_view>

namespace quillmoss::testsupport {

// The bytes of a "Content-Encoding: gzip" body.
std::string gzipped(std::string_view bytes);
// The bytes of a "Content-Encoding: deflate" body (the zlib format).
std::string deflated(std::string_view bytes);

}  // namespace quillmoss::testsupport
