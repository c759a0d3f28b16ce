// The request side of one exchange, without a socket: the caller's arguments
// in, what goes on the wire (and what the caller gets back) out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "http/fetch.h"
#include "transfer.h"
#include "text/text.h"

namespace quillmoss::detail {

struct RequestInput {
    Text url;
    Text headers;                 // the caller's extra lines, CRLF-separated
    int32_t method = 0;
    Text postText;
    ByteBuffer postBytes;
    std::optional<Text> cookies;  // engaged: the caller keeps the cookies, no automatic store
    int32_t noRedirect = 0;
    std::optional<Text> proxy;
};

struct BuiltRequest {
    FetchFailure failure = FetchFailure::none;  // invalidUrl: nothing can be sent
    std::string error;
    // Everything but the limits, the trusted certificates, the cookie-store
    // lines and the deadline, which belong to the exchange, not to the request.
    TransferRequest transfer;
    Text headers;          // the whole block sent, written back to the caller
    ByteBuffer postBytes;  // the body sent, written back to the caller
};

BuiltRequest buildRequest(const RequestInput& input);

}  // namespace quillmoss::detail
