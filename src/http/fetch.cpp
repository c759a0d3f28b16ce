/*
 * Runs one HTTP exchange the way the caller's variables describe it, following 301 answers itself
 * by sending the request again. fetchUrl turns the options into Arguments, using its own local
 * variables for any out-argument left null, and fixes the limits, trusted certificates and
 * deadline once in an ExchangeContext. Each pass of its loop calls exchangeOnce, which builds the
 * request, runs one transfer and hands the header block to the caller's variables; a body is
 * decoded only after an answer that is not 301. The process-wide ExchangeState supplies the abort
 * flag, the default limits, read under its mutex, and the automatic cookie store that is used
 * while the caller keeps no cookie text.
 */
#include "http/fetch.h"

#include <ctime>
#include <mutex>
#include <stop_token>
#include <string>

#include "http/cookies.h"
#include "exchange_request.h"
#include "exchange_response.h"
#include "exchange_state.h"
#include "transfer.h"
#include "http/url.h"
#include "text/markers.h"

namespace quillmoss {

namespace {

using detail::ExchangeClock;
using detail::exchangeState;
using detail::ExchangeState;

// The caller's variables, or stand-ins for the omitted ones.
struct Arguments {
    int32_t method = 0;
    Text postText;
    // Null keeps the automatic store in use; after a 301, fetchUrl points this at its local text,
    // so the store is no longer used.
    Text* cookies = nullptr;  // null: not given, the automatic cookie store is used
    Text* returnedCookies = nullptr;
    Text* headers = nullptr;
    Text* location = nullptr;
    int32_t noRedirect = 0;
    ByteBuffer* postBytes = nullptr;
    std::optional<Text> proxy;
    Text* rawHeaders = nullptr;
    std::stop_token stop;
    BodyCharset bodyCharset = BodyCharset::utf8WhenMarked();
    std::string* utf8Body = nullptr;
};

// What stays the same over the requests of one exchange.
struct ExchangeContext {
    FetchLimits limits;
    std::string trustedPem;
    // Fixed once per fetchUrl call, so every 301 repetition counts against the same deadline.
    ExchangeClock::time_point deadline;
};

detail::RequestInput requestInput(const Text& url, const Arguments& a) {
    detail::RequestInput input;
    input.url = url;
    input.headers = *a.headers;
    input.method = a.method;
    input.postText = a.postText;
    input.postBytes = *a.postBytes;
    if (a.cookies != nullptr) input.cookies = *a.cookies;
    input.noRedirect = a.noRedirect;
    input.proxy = a.proxy;
    return input;
}

// One request on the wire, with the automatic cookie store around it when
// the caller keeps no cookie text.
detail::TransferResponse transferWithCookieStore(detail::TransferRequest request, bool cookieStore) {
    detail::CookieStore& store = exchangeState().cookies;
    std::vector<std::string> cookiesBefore;
    // The store's current lines go out as the request's cookies; runTransfer returns the handle's
    // cookie lines only when cookie lines were sent.
    if (cookieStore) {
        cookiesBefore = store.snapshot();
        request.cookieLines = cookiesBefore;
    }
    detail::TransferResponse response = detail::runTransfer(request);
    // merge receives both the lines that were sent and the lines the handle held afterwards.
    if (cookieStore) store.merge(cookiesBefore, response.cookieLines);
    return response;
}

// Hands the final response's header block to the caller's variables.
void deliverHeaders(Text&& raw, Arguments& a) {
    *a.rawHeaders = std::move(raw);
    detail::ScannedHeaders scanned = detail::scanHeaders(*a.rawHeaders);
    // A location is assigned only when the block has one, so a caller's earlier value otherwise
    // stays.
    if (scanned.location) *a.location = std::move(*scanned.location);
    *a.returnedCookies = std::move(scanned.returnedCookies);
    // Given cookie text also absorbs what the response set, so the next repetition sends it.
    if (a.cookies != nullptr) mergeCookies(*a.cookies, *a.returnedCookies);
    // If no location was set, it receives the whole header block.
    if (a.location->empty()) *a.location = *a.rawHeaders;
}

// One request and the scan of its header block; the body when it came whole.
std::optional<std::string> exchangeOnce(const Text& url, Arguments& a, const ExchangeContext& context,
                                        FetchOutcome& outcome) {
    // Reset for every request, so a 301 repetition carries no fields over; fetchUrl sets moves
    // again afterwards.
    outcome = FetchOutcome{};
    detail::BuiltRequest built = detail::buildRequest(requestInput(url, a));
    if (built.failure != FetchFailure::none) {
        outcome.failure = built.failure;
        outcome.transportError = built.error;
        return std::nullopt;
    }
    *a.headers = std::move(built.headers);
    *a.postBytes = std::move(built.postBytes);
    detail::TransferRequest& request = built.transfer;
    request.limits = context.limits;
    request.trustedPem = context.trustedPem;
    request.deadline = context.deadline;
    request.stop = a.stop;

    detail::TransferResponse response = transferWithCookieStore(std::move(request), a.cookies == nullptr);
    outcome = detail::outcomeOf(response, context.limits);
    if (!outcome.completed) {
        *a.rawHeaders = outcome.limit == FetchLimit::headerTooLarge ? Text() : Text(std::move(response.headerBlock));
        *a.returnedCookies = Text();
        return std::nullopt;
    }
    deliverHeaders(Text(std::move(response.headerBlock)), a);
    // Retry-After is measured against the current wall-clock time.
    outcome.retryAfterSeconds = detail::retryAfterSeconds(*a.rawHeaders, std::time(nullptr));
    return std::move(response.body);
}

Arguments argumentsOf(FetchOptions& options, Arguments&& standIns) {
    Arguments a = std::move(standIns);
    a.method = options.method;
    a.postText = options.postText;
    a.cookies = options.cookies;
    if (options.returnedCookies != nullptr) a.returnedCookies = options.returnedCookies;
    if (options.headers != nullptr) a.headers = options.headers;
    if (options.location != nullptr) a.location = options.location;
    a.noRedirect = options.noRedirect;
    if (options.postBytes != nullptr) a.postBytes = options.postBytes;
    a.proxy = options.proxy;
    a.stop = options.stop;
    a.bodyCharset = options.bodyCharset;
    a.utf8Body = options.utf8Body;
    if (options.rawHeaders != nullptr) a.rawHeaders = options.rawHeaders;
    return a;
}

ExchangeContext exchangeContext(ExchangeState& state, const FetchOptions& options) {
    FetchLimits limits;
    // A caller's own limits override the shared ones; these are read under the mutex because tests
    // can set them from another thread.
    if (options.limits) {
        limits = *options.limits;
    } else {
        std::lock_guard lock(state.mutex);
        limits = state.limits;
    }
    // With the built-in 120000 ms, the whole exchange must end 120 s after this point.
    const ExchangeClock::time_point deadline = ExchangeClock::now() + limits.deadline;
    return ExchangeContext{std::move(limits), options.trustedCertificates, deadline};
}

}  // namespace

DecodedPage decodePage(std::string body, BodyCharset charset, const std::optional<std::string>& contentTypeCharset,
                       std::string_view headerSource) {
    // The header the page lost, as the exchange would have received it, so
    // that the utf-8-mark rule sees it too.
    const Text headers = contentTypeCharset ? Text("Content-Type: text/html; charset=" + *contentTypeCharset + "\r\n")
                                            : Text();
    // headerSource names that header in any charset note.
    return detail::decodedBody(std::move(body), headers, charset, headerSource);
}

Text pageTextOf(std::string body, BodyCharset charset) { return decodePage(std::move(body), charset).text; }

Text fetchUrl(const Text& url, FetchOptions options) {
    ExchangeState& state = exchangeState();  // initialises libcurl on first use
    FetchOutcome localOutcome;
    // Callers that give no outcome still get one filled, locally, so the code below never checks
    // for null.
    FetchOutcome& outcome = options.outcome != nullptr ? *options.outcome : localOutcome;
    outcome = FetchOutcome{};
    // Cleared first, so any failure below leaves it empty.
    if (options.utf8Body != nullptr) options.utf8Body->clear();
    const ExchangeContext context = exchangeContext(state, options);
    // An abort or a stop ends the call before any request goes out, with limit aborted and failure
    // none.
    if (state.aborted.load() || options.stop.stop_requested()) {
        outcome.limit = FetchLimit::aborted;
        outcome.transportError = "aborted";
        return Text();
    }

    Text cookies, returnedCookies, headers, location, rawHeaders;
    ByteBuffer postBytes;
    Arguments standIns;
    standIns.returnedCookies = &returnedCookies;
    standIns.headers = &headers;
    standIns.location = &location;
    standIns.postBytes = &postBytes;
    standIns.rawHeaders = &rawHeaders;
    Arguments a = argumentsOf(options, std::move(standIns));

    Text current = url;
    for (int32_t moves = 0;; ++moves) {
        std::optional<std::string> body = exchangeOnce(current, a, context, outcome);
        // Set after exchangeOnce, because that call resets the outcome.
        outcome.moves = moves;
        if (!body) return Text();

        // A 301 answer is followed by repeating the request at the new place,
        // with the same variables, each now counting as given.
        if (detail::answeredMoved(*a.rawHeaders)) {
            // With maxMoves 10, the 301 answers at moves 0 to 9 are followed; a further 301 at
            // moves 10 ends the exchange as tooManyMoves.
            if (moves >= context.limits.maxMoves) {
                outcome.completed = false;
                outcome.limit = FetchLimit::tooManyMoves;
                outcome.transportError = "moved more than " + std::to_string(context.limits.maxMoves) + " times";
                return Text();
            }
            // The next URL is the Location value with the current URL's path, as urlPath gives it,
            // appended.
            current = *a.location + urlPath(current);
            *a.location = Text();
            if (a.cookies == nullptr) a.cookies = &cookies;
            if (!a.proxy) a.proxy = Text();
            continue;
        }
        // A body is decoded only for an answer that is not 301. utf8Body receives the raw bytes
        // when the body is read as UTF-8.
        DecodedPage page =
            detail::decodedBody(std::move(*body), *a.rawHeaders, a.bodyCharset, "the Content-Type header", a.utf8Body);
        outcome.charsetChoice = std::move(page.choice);
        return std::move(page.text);
    }
}

Text headerValue(const Text& line) {
    int32_t k = findText(line, ":");
    // When findText finds no ':' it returns -1, and the line gives empty text.
    if (k == -1) return Text();
    return trimSpaces(textRight(line, textLength(line) - k));
}

// Sets the shared flag and wakes every transfer in flight; the flag stays set, so each later
// fetchUrl returns at its abort check.
void abortAllFetches() { detail::abortTransfers(); }

}  // namespace quillmoss
