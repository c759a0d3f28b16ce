#include "transfer.h"

#include <curl/curl.h>

#include <algorithm>
#include <mutex>
#include <string_view>

#include "exchange_state.h"

namespace quillmoss::detail {
namespace {

using Clock = ExchangeClock;
using std::chrono::milliseconds;

// The longest a wait inside one transfer lasts before the loop looks again.
constexpr milliseconds kPollSlice{1000};

// Everything libcurl's callbacks touch. They all run on the calling thread,
// inside curl_multi_perform.
struct Transfer {
    CURL* easy = nullptr;
    const FetchLimits* limits = nullptr;
    TransferResponse* out = nullptr;
    bool bodyReserved = false;
    bool connected = false;
    Clock::time_point lastActivity = Clock::now();
    curl_off_t lastDown = 0;
    curl_off_t lastUp = 0;
};

size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    TransferResponse& r = *t.out;
    const size_t length = size * count;
    t.lastActivity = Clock::now();
    std::string_view line(data, length);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.substr(0, 5) == "HTTP/") {
        // Every response of a redirect chain (and every 1xx) comes through
        // here; only the last one's block and body count.
        r.headerBlock.clear();
        r.blockEnded = false;
        r.body.clear();
        r.receivedBytes = 0;
        t.bodyReserved = false;
    } else if (r.blockEnded) {
        return length;
    }
    r.receivedBytes += static_cast<int64_t>(length);
    if (line.empty()) r.blockEnded = true;
    if (static_cast<int64_t>(r.headerBlock.size() + line.size() + 2) > t.limits->maxHeaderBytes) {
        r.stoppedBy = FetchLimit::headerTooLarge;
        return 0;
    }
    r.headerBlock.append(line).append("\r\n");
    return length;
}

// Gets the body as decoded, so the size limit counts what the page inflates
// to, not what came over the wire.
size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    TransferResponse& r = *t.out;
    const size_t length = size * count;
    const int64_t maxBody = t.limits->maxBodyBytes;
    t.lastActivity = Clock::now();
    r.receivedBytes += static_cast<int64_t>(length);
    if (!t.bodyReserved) {
        t.bodyReserved = true;
        curl_off_t expected = -1;
        curl_easy_getinfo(t.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &expected);
        if (expected > 0 && expected <= maxBody) r.body.reserve(static_cast<size_t>(expected));
    }
    // libcurl applies CURLOPT_MAXFILESIZE only to a body with a known length.
    if (static_cast<int64_t>(r.body.size() + length) > maxBody) {
        r.stoppedBy = FetchLimit::bodyTooLarge;
        return 0;
    }
    r.body.append(data, length);
    return length;
}

int onProgress(void* user, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded) {
    auto& t = *static_cast<Transfer*>(user);
    if (downloaded != t.lastDown || uploaded != t.lastUp) {
        t.lastDown = downloaded;
        t.lastUp = uploaded;
        t.lastActivity = Clock::now();
    }
    return 0;
}

int onConnected(void* user, char*, char*, int, int) {
    auto& t = *static_cast<Transfer*>(user);
    t.connected = true;
    t.lastActivity = Clock::now();
    return CURL_PREREQFUNC_OK;
}

curl_slist* headerList(const std::vector<std::string>& lines) {
    curl_slist* list = nullptr;
    for (const std::string& line : lines) list = curl_slist_append(list, line.c_str());
    return list;
}

void setCallbacks(CURL* easy, Transfer& t) {
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, onConnected);
    curl_easy_setopt(easy, CURLOPT_PREREQDATA, &t);
}

void setOptions(CURL* easy, const TransferRequest& request, curl_slist* headers, char* errorText) {
    const FetchLimits& limits = request.limits;
    curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, request.userAgent.c_str());
    // Decode every encoding libcurl knows; the request's own header lines
    // remove the Accept-Encoding line this would add, so the site is asked
    // for nothing but still gets understood when it compresses anyway.
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, request.followRedirects ? 1L : 0L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, static_cast<long>(limits.maxRedirects));
    // Every redirect goes out on a fresh connection. A server that closes after
    // its answer without saying so would otherwise race libcurl's reuse, and
    // libcurl counts each such retry over the whole chain: the sixth ends the
    // exchange as a dead connection, hiding a redirect loop or a good page.
    curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connectTimeout.count()));
    curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.maxBodyBytes));
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 256L * 1024);
    curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(easy, CURLOPT_PROXY, request.proxy.c_str());
    if (!request.trustedPem.empty()) {
        curl_blob blob{const_cast<char*>(request.trustedPem.data()), request.trustedPem.size(), CURL_BLOB_COPY};
        curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &blob);
    }
    if (request.body) {
        static const char noBody[] = "";
        const std::string& bytes = *request.body;
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(bytes.size()));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, bytes.empty() ? noBody : bytes.data());
        if (!request.postVerb) curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, "GET");
    }
    if (request.cookieLines) {
        curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");  // the engine, reading no file
        for (const std::string& line : *request.cookieLines) curl_easy_setopt(easy, CURLOPT_COOKIELIST, line.c_str());
    }
}

// The average pace over consecutive windows of lowSpeedTime, from the moment
// the connection stands: a window that brings less than the limit ends the
// transfer.
struct PaceWindow {
    Clock::time_point start;
    int64_t bytesAtStart = 0;
    bool running = false;
};

// Which of the transfer's own clocks has run out, if any, and how long the
// loop may wait before one of them could.
FetchLimit clockLimit(const Transfer& t, const TransferRequest& request, PaceWindow& pace, milliseconds& wait) {
    const FetchLimits& limits = request.limits;
    const Clock::time_point now = Clock::now();
    if (now >= request.deadline) return FetchLimit::deadline;
    wait = std::min(wait, std::chrono::ceil<milliseconds>(request.deadline - now));
    if (!t.connected) return FetchLimit::none;

    const auto idle = std::chrono::duration_cast<milliseconds>(now - t.lastActivity);
    if (idle >= limits.stallTimeout) return FetchLimit::stalled;
    wait = std::min(wait, limits.stallTimeout - idle + milliseconds(1));

    if (limits.lowSpeedBytesPerSecond <= 0) return FetchLimit::none;
    const int64_t received = t.out->receivedBytes;
    if (!pace.running) pace = PaceWindow{now, received, true};
    if (now - pace.start >= limits.lowSpeedTime) {
        const int64_t wanted = limits.lowSpeedBytesPerSecond * limits.lowSpeedTime.count() / 1000;
        if (received - pace.bytesAtStart < wanted) return FetchLimit::tooSlow;
        pace = PaceWindow{now, received, true};
    }
    wait = std::min(wait, std::chrono::ceil<milliseconds>(pace.start + limits.lowSpeedTime - now));
    return FetchLimit::none;
}

// Runs the transfer on its own multi handle, so that abortTransfers() can
// wake it at once and the transfer's clocks are checked between waits.
CURLcode perform(CURL* easy, Transfer& t, const TransferRequest& request) {
    ExchangeState& state = exchangeState();
    CURLM* multi = curl_multi_init();
    if (multi == nullptr) return CURLE_OUT_OF_MEMORY;
    curl_multi_add_handle(multi, easy);
    {
        std::lock_guard lock(state.mutex);
        state.active.insert(multi);
    }

    CURLcode code = CURLE_OK;
    PaceWindow pace;
    // The caller's stop wakes the wait below at once.
    auto wake = [multi] { curl_multi_wakeup(multi); };
    std::optional<std::stop_callback<decltype(wake)>> wakeOnStop(std::in_place, request.stop, wake);
    for (;;) {
        if (state.aborted.load() || request.stop.stop_requested()) {
            t.out->stoppedBy = FetchLimit::aborted;
            code = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            code = CURLE_OUT_OF_MEMORY;
            break;
        }
        if (running == 0) {
            int left = 0;
            while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
                if (msg->msg == CURLMSG_DONE) code = msg->data.result;
            }
            break;
        }
        milliseconds wait = kPollSlice;
        if (const FetchLimit limit = clockLimit(t, request, pace, wait); limit != FetchLimit::none) {
            t.out->stoppedBy = limit;
            code = CURLE_OPERATION_TIMEDOUT;
            break;
        }
        int ready = 0;
        curl_multi_poll(multi, nullptr, 0, static_cast<int>(std::max(wait, milliseconds(1)).count()), &ready);
        // Bytes on the socket count as activity before libcurl hands them
        // on: a header line reaches onHeader only once it is whole.
        if (ready > 0) t.lastActivity = Clock::now();
    }

    wakeOnStop.reset();  // waits for a wake-up that is running, so none outlives the handle
    {
        std::lock_guard lock(state.mutex);
        state.active.erase(multi);
    }
    curl_multi_remove_handle(multi, easy);
    curl_multi_cleanup(multi);
    return code;
}

std::vector<std::string> handleCookies(CURL* easy) {
    std::vector<std::string> lines;
    curl_slist* list = nullptr;
    if (curl_easy_getinfo(easy, CURLINFO_COOKIELIST, &list) == CURLE_OK) {
        for (curl_slist* item = list; item != nullptr; item = item->next) lines.emplace_back(item->data);
    }
    curl_slist_free_all(list);
    return lines;
}

}  // namespace

TransferResponse runTransfer(const TransferRequest& request) {
    TransferResponse response;
    CURL* easy = curl_easy_init();
    if (easy == nullptr) {
        response.curlCode = CURLE_FAILED_INIT;
        response.errorText = "cannot create a libcurl handle";
        return response;
    }
    Transfer t;
    t.easy = easy;
    t.limits = &request.limits;
    t.out = &response;
    char errorText[CURL_ERROR_SIZE] = {};
    curl_slist* headers = headerList(request.headerLines);
    setOptions(easy, request, headers, errorText);
    setCallbacks(easy, t);

    const CURLcode code = perform(easy, t, request);

    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    response.httpStatus = static_cast<int32_t>(status);
    if (request.cookieLines) response.cookieLines = handleCookies(easy);
    curl_easy_cleanup(easy);
    curl_slist_free_all(headers);

    response.curlCode = code;
    if (code != CURLE_OK) response.errorText = errorText[0] != '\0' ? errorText : curl_easy_strerror(code);
    return response;
}

void abortTransfers() {
    ExchangeState& state = exchangeState();
    state.aborted.store(true);
    std::lock_guard lock(state.mutex);
    for (CURLM* multi : state.active) curl_multi_wakeup(multi);
}

}  // namespace quillmoss::detail
