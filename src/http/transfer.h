// One request on the wire: the only code of the exchange that touches libcurl's
// handles. Everything it needs comes in a TransferRequest and everything it saw
// goes out in a TransferResponse, so the steps around it are plain functions.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "http/fetch.h"

namespace quillmoss::detail {

using ExchangeClock = std::chrono::steady_clock;

struct TransferRequest {
    std::string url;                       // scheme, host, port and escaped path
    std::vector<std::string> headerLines;  // sent as given; "Name:" alone removes libcurl's own line
    std::string userAgent;
    bool followRedirects = true;
    std::optional<std::string> body;       // engaged: the request carries this body
    bool postVerb = false;                 // with a body: POST, else GET with a body
    std::string proxy;                     // empty: none
    // Engaged: libcurl's cookie engine runs, loaded with these lines.
    std::optional<std::vector<std::string>> cookieLines;
    std::string trustedPem;                // empty: the system's CA store
    FetchLimits limits;
    ExchangeClock::time_point deadline = ExchangeClock::time_point::max();
    std::stop_token stop;                  // a requested stop ends this transfer as aborted
};

struct TransferResponse {
    int curlCode = 0;                       // CURLcode; 0 when the transfer ran to its end
    std::string errorText;                  // libcurl's words for a failure, or ours
    int32_t httpStatus = 0;
    std::string headerBlock;                // the last response's block, lines ended by CRLF
    bool blockEnded = false;                // its empty line arrived
    std::string body;                       // decoded bytes of the last response
    FetchLimit stoppedBy = FetchLimit::none;  // a limit the transfer itself enforced
    int64_t receivedBytes = 0;              // header and body bytes of the last response
    std::vector<std::string> cookieLines;   // the engine's cookies at the end, when it ran
};

TransferResponse runTransfer(const TransferRequest& request);

// Every transfer in flight and every later one ends at once as aborted.
void abortTransfers();

}  // namespace quillmoss::detail
