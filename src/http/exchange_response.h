// The response side of one exchange, without a socket: what a transfer saw
// in, what the caller is told out.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "http/fetch.h"
#include "transfer.h"
#include "text/text.h"

namespace quillmoss::detail {

// The outcome of one transfer: completed when a whole response arrived,
// otherwise the limit or failure that ended it, in words for the log.
FetchOutcome outcomeOf(const TransferResponse& response, const FetchLimits& limits);

struct ScannedHeaders {
    std::optional<Text> location;  // the last line that holds "Location:"
    Text returnedCookies;          // name=value parts of the Set-Cookie lines, joined by "; "
};

ScannedHeaders scanHeaders(const Text& rawHeaders);

// A "HTTP/1.1 301 Moved..." answer, which the exchange follows itself.
bool answeredMoved(const Text& rawHeaders);

// The charset parameter of the block's Content-Type, found as the Fetch
// standard's "extract a MIME type" finds it (the last valid type wins, and a
// repeat of the same type without one keeps the charset before it), as
// written: a label still to be looked up. Nothing when there is none.
std::optional<std::string> contentTypeCharset(const Text& rawHeaders);

// The body in the text model, in the charset `rule` chooses from the body and
// the header block; `headerSource` is how the note names the header. When
// `utf8Body` is given, it receives the bytes read as UTF-8 (after any byte
// order mark), or is emptied when another charset was read.
DecodedPage decodedBody(std::string body, const Text& rawHeaders, BodyCharset rule,
                        std::string_view headerSource = "the Content-Type header", std::string* utf8Body = nullptr);

// The wait a Retry-After line asks for, in seconds from `now`: its number of
// seconds, or the time until its HTTP date (0 when that has passed). Nothing
// when there is no such line or it cannot be read.
std::optional<int64_t> retryAfterSeconds(const Text& rawHeaders, std::time_t now);

}  // namespace quillmoss::detail
