// What a download link names, so that one torrent listed twice is known as
// one. Qt-free; pure, any thread.
#pragma once

#include <optional>
#include <string>

#include "text/text.h"

namespace quillmoss {

// The info-hash a magnet link names in its first `xt` parameter that holds
// one, in one spelling for every way of writing it: a BitTorrent v1 hash
// (`urn:btih:`, 40 hex digits or 32 base32 letters, either case, percent-
// encoded or not) as 40 lower-case hex digits, and a v2 hash
// (`urn:btmh:1220` and 64 hex digits) as "btmh:" and the 64 digits in
// lower case. Anything else - another scheme, no such parameter, a hash of
// the wrong length or alphabet - names nothing: links are never matched by
// a guess.
std::optional<std::string> infoHashOf(const Text& link);

}  // namespace quillmoss
