#include "exchange_response.h"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <string_view>

#include "text/codepage.h"
#include "text/markers.h"

namespace quillmoss::detail {
namespace {

// A UTF-8 mark in the body counts when it starts before this 1-based position.
constexpr int32_t kCharsetWindow = 500;

// libcurl's code (only the constants; no handle) as a failure or a limit.
void classify(int code, const std::string& error, FetchOutcome& outcome) {
    switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL:
        // The first URL is always built as http or https, so another scheme
        // comes from a redirect; without a 3xx it was an answer that is not HTTP.
        outcome.failure = outcome.httpStatus >= 300 && outcome.httpStatus < 400 ? FetchFailure::redirectRefused
                                                                                 : FetchFailure::badResponse;
        return;
    case CURLE_URL_MALFORMAT: outcome.failure = FetchFailure::invalidUrl; return;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST: outcome.failure = FetchFailure::hostNotFound; return;
    case CURLE_COULDNT_CONNECT: outcome.failure = FetchFailure::connectionRefused; return;
    case CURLE_OPERATION_TIMEDOUT:
        // The only time-out handed to libcurl is the connect time-out; the
        // others are the transfer's own and arrive as its stoppedBy.
        outcome.limit = FetchLimit::connectTimeout;
        return;
    case CURLE_TOO_MANY_REDIRECTS: outcome.limit = FetchLimit::tooManyRedirects; return;
    case CURLE_FILESIZE_EXCEEDED: outcome.limit = FetchLimit::bodyTooLarge; return;
    case CURLE_RECV_ERROR:
        // libcurl has a header-size cap of its own, reported as a receive error.
        if (error.find("response header") != std::string::npos || error.find("header too") != std::string::npos) {
            outcome.limit = FetchLimit::headerTooLarge;
            return;
        }
        outcome.failure = FetchFailure::connectionLost;
        return;
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR: outcome.failure = FetchFailure::connectionLost; return;
    case CURLE_BAD_CONTENT_ENCODING: outcome.failure = FetchFailure::undecodableBody; return;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_HTTP2: outcome.failure = FetchFailure::badResponse; return;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_USE_SSL_FAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT: outcome.failure = FetchFailure::tlsFailure; return;
    default: outcome.failure = FetchFailure::other; return;
    }
}

// The log's words for a limit the transfer enforced itself; empty for the others.
std::string ownLimitText(FetchLimit limit, const FetchLimits& limits) {
    switch (limit) {
    case FetchLimit::stalled: return "no data for " + std::to_string(limits.stallTimeout.count()) + " ms";
    case FetchLimit::deadline: return "no whole answer within " + std::to_string(limits.deadline.count()) + " ms";
    case FetchLimit::tooSlow:
        return "under " + std::to_string(limits.lowSpeedBytesPerSecond) + " bytes/s for " +
               std::to_string(limits.lowSpeedTime.count()) + " ms";
    case FetchLimit::aborted: return "aborted";
    default: return {};
    }
}

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// The body is UTF-8 when it names "utf-8", in any ASCII case, starting within
// its first 499 bytes, or when the header block names it anywhere.
bool markedUtf8(const std::string& body, const Text& rawHeaders) {
    static constexpr std::string_view mark = "utf-8";
    const size_t lastStart = std::min(body.size(), static_cast<size_t>(kCharsetWindow - 1));
    for (size_t i = 0; i < lastStart && i + mark.size() <= body.size(); ++i) {
        size_t k = 0;
        while (k < mark.size() && lowerAscii(body[i + k]) == mark[k]) ++k;
        if (k == mark.size()) return true;
    }
    return findText(rawHeaders, "utf-8", std::nullopt, true) != -1;
}

}  // namespace

FetchOutcome outcomeOf(const TransferResponse& response, const FetchLimits& limits) {
    FetchOutcome outcome;
    outcome.httpStatus = response.httpStatus;
    outcome.receivedBytes = response.receivedBytes;
    int code = response.curlCode;
    std::string error = response.errorText;
    if (code == CURLE_OK && !response.blockEnded) {
        // libcurl takes a close in the middle of the header block for the
        // end of a body-less answer.
        code = CURLE_PARTIAL_FILE;
        error = "connection closed inside the response header";
    }
    if (code == CURLE_OK) {
        outcome.completed = true;
        return outcome;
    }
    outcome.curlCode = code;
    outcome.transportError = error;
    outcome.limit = response.stoppedBy;
    if (outcome.limit == FetchLimit::none && code == CURLE_OUT_OF_MEMORY && !response.headerBlock.empty() &&
        !response.blockEnded) {
        // libcurl's answer to one header line over its own per-line cap.
        outcome.limit = FetchLimit::headerTooLarge;
    }
    if (outcome.limit == FetchLimit::none) classify(code, error, outcome);
    if (std::string own = ownLimitText(outcome.limit, limits); !own.empty()) outcome.transportError = std::move(own);
    return outcome;
}

ScannedHeaders scanHeaders(const Text& rawHeaders) {
    ScannedHeaders scanned;
    for (const Text& line : splitText(rawHeaders, "\r\n")) {
        if (findText(line, "Location:") != -1) scanned.location = headerValue(line);
        if (findText(line, "Set-Cookie") != -1) {
            scanned.returnedCookies += trimSpaces(textBetween(line, "Set-Cookie:", ";")) + "; ";
        }
    }
    scanned.returnedCookies = textLeft(scanned.returnedCookies, textLength(scanned.returnedCookies) - 2);
    return scanned;
}

bool answeredMoved(const Text& rawHeaders) { return textBetween(rawHeaders, "HTTP/1.1 ", " Moved") == Text("301"); }

Text convertedBody(std::string body, const Text& rawHeaders, BodyCharset charset) {
    const bool utf8 = charset == BodyCharset::utf8 || (charset == BodyCharset::utf8WhenMarked && markedUtf8(body, rawHeaders));
    if (!utf8) return Text(std::move(body));
    ByteBuffer converted = utf8ToAnsi(ByteBuffer(std::move(body)));
    return Text(std::move(converted.bytes()));
}

std::optional<int64_t> retryAfterSeconds(const Text& rawHeaders, std::time_t now) {
    for (const Text& line : splitText(rawHeaders, "\r\n")) {
        if (findText(line, "Retry-After:", std::nullopt, true) != 1) continue;
        const std::string value = headerValue(line).bytes();
        int64_t seconds = 0;
        const char* end = value.data() + value.size();
        if (auto [ptr, ec] = std::from_chars(value.data(), end, seconds); ec == std::errc() && ptr == end) {
            return seconds >= 0 ? std::optional<int64_t>(seconds) : std::nullopt;
        }
        const std::time_t when = curl_getdate(value.c_str(), nullptr);
        if (when == -1) return std::nullopt;
        return std::max<int64_t>(0, static_cast<int64_t>(when) - static_cast<int64_t>(now));
    }
    return std::nullopt;
}

}  // namespace quillmoss::detail
