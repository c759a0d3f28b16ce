// A link resolved against the address of the page it came from, as a
// browser follows it. Private to the sites module; any thread.
#pragma once

#include <string>

namespace quillmoss {

// `reference` (UTF-8) resolved by RFC 3986 against `base` through libcurl's
// URL API. Blanks, control characters, quotes, angle brackets and non-ASCII
// bytes are percent-encoded first, with upper-case digits, as a browser
// encodes what it follows; square brackets stay as written, as a browser
// keeps them in a path or query. A reference with a scheme other than http
// or https (magnet:, thunder:, ed2k:) is already absolute and stays as it
// is. A reference or base libcurl cannot read comes back unchanged.
std::string joinUrl(const std::string& reference, const std::string& base);

}  // namespace quillmoss
