// One synchronous HTTP(S) exchange on libcurl. Safe to call from several
// threads at once; every call has its own easy handle.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "text/charset.h"
#include "text/text.h"

namespace quillmoss {

// What stopped an exchange, beyond a transport error libcurl reports.
enum class FetchLimit {
    none,
    connectTimeout,   // no connection within the connect time-out
    stalled,          // no byte came in or went out for the stall time-out
    bodyTooLarge,     // the body passed the size limit
    headerTooLarge,   // a response header block passed its size limit
    tooManyRedirects, // automatic redirects passed their limit
    tooManyMoves,     // the exchange's own 301 repetitions passed their limit
    deadline,         // the whole exchange took longer than its deadline
    tooSlow,          // bytes came in, but slower than the low-speed limit
    aborted,          // abortAllFetches() was called, or the caller's stop was requested
};

// Why a transfer failed, when no limit of FetchLimit stopped it.
enum class FetchFailure {
    none,               // a response arrived (whatever its HTTP status), or a limit stopped it
    invalidUrl,         // the URL names no usable host or port
    hostNotFound,       // the host name (or the proxy's) did not resolve
    connectionRefused,  // nothing accepted the connection (refused or unreachable)
    connectionLost,     // the server closed or reset the connection before the answer was whole
    tlsFailure,         // TLS handshake failed or the certificate did not verify
    redirectRefused,    // a redirect pointed at a scheme other than http or https
    badResponse,        // the server's answer was not HTTP
    undecodableBody,    // the body came in an encoding libcurl cannot undo, or broken
    other,              // anything else libcurl reported; see transportError
};

// Which charset a page was read in, and why.
struct CharsetChoice {
    std::string charset;  // the Encoding Standard's name: "UTF-8", "windows-1252", "Shift_JIS", ...
    std::string reason;   // "from the Content-Type header", "from its <meta>", "as the profile says", ...
    // When the page's own declarations and the rule disagree (a byte order
    // mark, header or <meta> naming another charset than the profile's, or a
    // <meta> against the header): one line saying which charset was read and
    // why, and what else was named. Empty otherwise.
    std::string note;
};

struct FetchOutcome {
    bool completed = false;      // a whole response arrived and no limit was hit
    int32_t httpStatus = 0;      // status of the final response, 0 when there was none
    FetchLimit limit = FetchLimit::none;
    FetchFailure failure = FetchFailure::none;
    int curlCode = 0;            // the CURLcode of the last transfer, 0 (CURLE_OK) on success
    int32_t moves = 0;           // 301 answers the exchange followed by repeating the request
    std::string transportError;  // libcurl's text for a failed transfer, empty otherwise
    int64_t receivedBytes = 0;   // bytes of the final response that arrived (header and body)
    std::optional<int64_t> retryAfterSeconds;  // the wait the final response's Retry-After asks for
    CharsetChoice charsetChoice;  // how the body was read; empty when no body was returned

    // A page the caller may parse: completed with a status below 400.
    bool succeeded() const { return completed && httpStatus > 0 && httpStatus < 400; }
};

// The bounds of one exchange (the built-in ones as they stand).
struct FetchLimits {
    std::chrono::milliseconds connectTimeout{15000};
    std::chrono::milliseconds stallTimeout{30000};  // no byte in or out for this long
    // The whole exchange, 301 repetitions included. A result page arrives in
    // seconds, and the stall time-out already ends a silent server; this ends
    // one that keeps sending a byte now and then and never finishes. Two
    // minutes is room for a page of a few hundred KiB on a poor mobile line,
    // below the three minutes a well-known desktop client allows a search; a
    // user who will not wait that long can stop the search.
    std::chrono::milliseconds deadline{120000};
    // A connection that brings fewer than lowSpeedBytesPerSecond on average
    // over a window of lowSpeedTime will not finish a page before the
    // deadline, so it ends early with its own message (0: no such limit).
    int64_t lowSpeedBytesPerSecond = 512;
    std::chrono::milliseconds lowSpeedTime{60000};
    int64_t maxBodyBytes = int64_t{64} << 20;
    int64_t maxHeaderBytes = int64_t{1} << 20;      // one response's header block
    int32_t maxRedirects = 10;
    int32_t maxMoves = 10;                          // repetitions after a 301 answer
};

// How the body's bytes are read before they become the text model.
using BodyCharset = CharsetRule;

// The optional arguments of fetchUrl. In/out and out arguments point at the
// caller's variables; "given" means a non-null pointer or an engaged optional.
struct FetchOptions {
    int32_t method = 0;                 // 1: POST; non-zero: a body is sent
    Text postText;
    Text* cookies = nullptr;            // in/out; given: no automatic cookie store
    Text* returnedCookies = nullptr;    // out
    Text* headers = nullptr;            // in/out
    Text* location = nullptr;           // out
    int32_t noRedirect = 0;
    ByteBuffer* postBytes = nullptr;    // in/out
    std::optional<Text> proxy;
    Text* rawHeaders = nullptr;         // out
    FetchOutcome* outcome = nullptr;    // out
    BodyCharset bodyCharset = BodyCharset::utf8WhenMarked();
    // Given: the body's bytes as they came (after any byte order mark) when
    // it was read as UTF-8, else emptied; an HTML parser takes those as they
    // are, where the returned text would have to be converted back.
    std::string* utf8Body = nullptr;    // out
    // Once a stop is requested, the exchange returns at once as
    // FetchLimit::aborted, also while it waits for a connection or a byte.
    std::stop_token stop;
    // Given: this exchange's bounds instead of the built-in ones.
    std::optional<FetchLimits> limits;
    // PEM certificates this exchange trusts instead of the system's CA store
    // (empty: the system's store).
    std::string trustedCertificates;
};

// Sets libcurl up for the process. main() calls it just after the window's
// first paint, while the worker may already run: libcurl's global set-up is
// thread-safe, and the first exchange would make it anyway; calling it early
// only keeps that cost out of the first search.
void initHttp();

// Returns the body in the text model, read in the charset the options'
// bodyCharset rule chooses (see CharsetRule; the outcome's charsetChoice says
// which), and decoded first when the server compressed it (no encoding is
// asked for).
// Built-in limits: connect time-out 15 s, no byte for 30 s, under 512 bytes/s
// over 60 s, 120 s for the whole exchange, body 64 MiB (decoded),
// header block 1 MiB (Debian's libcurl already refuses a block over 300 KiB;
// both end as FetchLimit::headerTooLarge), 10 automatic redirects (http and https only), 10
// repetitions after a 301 answer. A failed transfer (any limit, transport
// error or abort) returns an empty text; `headers` and `postBytes` then hold
// what was sent, `rawHeaders` the header block received (empty when none or
// too large), `returnedCookies` is empty, and `location` and `cookies` are
// left as they were.
Text fetchUrl(const Text& url, FetchOptions options = {});

// A page as fetchUrl reads a body, for bytes that came another way (a page
// saved to a file). Without a header, a byte order mark, the page's <meta>
// and the rule decide; `contentTypeCharset` stands for the charset of the
// Content-Type header the page came with, when that is known, and
// `headerSource` is what the note calls it.
struct DecodedPage {
    Text text;
    CharsetChoice choice;
};
DecodedPage decodePage(std::string body, BodyCharset charset = BodyCharset::utf8WhenMarked(),
                       const std::optional<std::string>& contentTypeCharset = std::nullopt,
                       std::string_view headerSource = "the Content-Type header");
Text pageTextOf(std::string body, BodyCharset charset = BodyCharset::utf8WhenMarked());

// The text after the first ':' of a header line, trimmed.
Text headerValue(const Text& line);

// Makes every exchange in flight, and every later one, return at once as
// failed (used when the window closes).
void abortAllFetches();

}  // namespace quillmoss
