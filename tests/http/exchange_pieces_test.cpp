// The exchange's pure steps, fed with what a transfer could report; the
// cases here are the ones a socket can hardly produce on demand.
#include <gtest/gtest.h>

#include <curl/curl.h>

#include <ctime>
#include <optional>
#include <string>

#include "exchange_response.h"

namespace quillmoss::detail {
namespace {

// One row of the table: the fields up to httpStatus stand for what a finished transfer reports and
// go into a TransferResponse as they are. The rest are what outcomeOf must make of it, and
// httpStatus is also expected back unchanged.
struct OutcomeCase {
    const char* what;
    int curlCode;
    std::string errorText;
    bool blockEnded;
    std::string headerBlock;
    FetchLimit stoppedBy;
    int32_t httpStatus;
    // Expected:
    bool completed;
    FetchLimit limit;
    FetchFailure failure;
    const char* errorHas;  // a piece of the transport error
};

TEST(OutcomeOfATransfer, NamesWhatEndedIt) {
    // The two time limits reappear in the expected messages: the deadline row looks for 120000 ms
    // and the stall row for 30000 ms, so changing either value here means changing those rows too.
    FetchLimits limits;
    limits.stallTimeout = std::chrono::milliseconds(30000);
    limits.deadline = std::chrono::milliseconds(120000);
    // Rows that share a curl code are told apart by the other fields. With
    // CURLE_OPERATION_TIMEDOUT, the row where nothing of the exchange's own stopped it becomes a
    // connect time-out, and the others become the limit named in stoppedBy. CURLE_OK with an
    // unfinished header block is a lost connection, not a success.
    const OutcomeCase cases[] = {
        {"whole answer", CURLE_OK, "", true, "HTTP/1.1 200 OK\r\n\r\n", FetchLimit::none, 200,
         true, FetchLimit::none, FetchFailure::none, ""},
        {"closed inside the header block", CURLE_OK, "", false, "HTTP/1.1 200 OK\r\n", FetchLimit::none, 200,
         false, FetchLimit::none, FetchFailure::connectionLost, "inside the response header"},
        {"one header line over libcurl's cap", CURLE_OUT_OF_MEMORY, "", false, "HTTP/1.1 200 OK\r\n",
         FetchLimit::none, 200, false, FetchLimit::headerTooLarge, FetchFailure::none, ""},
        {"libcurl's own header cap", CURLE_RECV_ERROR, "Too large response headers: 307200 > 307200", false, "",
         FetchLimit::none, 0, false, FetchLimit::headerTooLarge, FetchFailure::none, ""},
        {"reset", CURLE_RECV_ERROR, "Connection reset by peer", true, "", FetchLimit::none, 200,
         false, FetchLimit::none, FetchFailure::connectionLost, "reset"},
        {"connect time-out", CURLE_OPERATION_TIMEDOUT, "Connection timed out", false, "", FetchLimit::none, 0,
         false, FetchLimit::connectTimeout, FetchFailure::none, "timed out"},
        {"deadline", CURLE_OPERATION_TIMEDOUT, "", true, "", FetchLimit::deadline, 200,
         false, FetchLimit::deadline, FetchFailure::none, "within 120000 ms"},
        {"stall", CURLE_OPERATION_TIMEDOUT, "", true, "", FetchLimit::stalled, 200,
         false, FetchLimit::stalled, FetchFailure::none, "no data for 30000 ms"},
        {"body over the limit", CURLE_WRITE_ERROR, "Failure writing output", true, "", FetchLimit::bodyTooLarge,
         200, false, FetchLimit::bodyTooLarge, FetchFailure::none, "writing"},
        {"unknown encoding", CURLE_BAD_CONTENT_ENCODING, "Unrecognized content encoding type", true, "",
         FetchLimit::none, 200, false, FetchLimit::none, FetchFailure::undecodableBody, "encoding"},
        {"redirect to ftp", CURLE_UNSUPPORTED_PROTOCOL, "Protocol \"ftp\" not supported", true, "",
         FetchLimit::none, 302, false, FetchLimit::none, FetchFailure::redirectRefused, "ftp"},
        {"answer that is not HTTP", CURLE_UNSUPPORTED_PROTOCOL, "", false, "", FetchLimit::none, 0,
         false, FetchLimit::none, FetchFailure::badResponse, "Unsupported protocol"},
    };
    for (const OutcomeCase& c : cases) {
        TransferResponse response;
        response.curlCode = c.curlCode;
        // A row with no error text of its own gets libcurl's standard message for its code, as a
        // real transfer would carry; the last row relies on this to find Unsupported protocol.
        response.errorText = c.errorText.empty() && c.curlCode != CURLE_OK
                                 ? curl_easy_strerror(static_cast<CURLcode>(c.curlCode))
                                 : c.errorText;
        response.blockEnded = c.blockEnded;
        response.headerBlock = c.headerBlock;
        response.stoppedBy = c.stoppedBy;
        response.httpStatus = c.httpStatus;
        const FetchOutcome outcome = outcomeOf(response, limits);
        EXPECT_EQ(outcome.completed, c.completed) << c.what;
        EXPECT_EQ(outcome.limit, c.limit) << c.what;
        EXPECT_EQ(outcome.failure, c.failure) << c.what;
        EXPECT_EQ(outcome.httpStatus, c.httpStatus) << c.what;
        // An empty errorHas always passes, since find of an empty string returns 0, so the rows
        // with no expected transport error check nothing here.
        EXPECT_NE(outcome.transportError.find(c.errorHas), std::string::npos) << c.what << ": " << outcome.transportError;
    }
}

// retryAfterSeconds reads the Retry-After header of a block against a fixed now. A count of
// seconds is taken as it is and a date gives its distance from now; anything else, including a
// negative or half-numeric value or a longer header name ending in Retry-After, gives no value.
TEST(RetryAfter, ReadsSecondsAndDates) {
    // Sun, 06 Nov 1994 08:49:37 GMT
    const std::time_t now = 784111777;
    const struct {
        const char* headers;
        std::optional<int64_t> seconds;
    } cases[] = {
        {"HTTP/1.1 503 Service Unavailable\r\nRetry-After: 120\r\n\r\n", 120},
        {"HTTP/1.1 429 Too Many Requests\r\nretry-after:7\r\n\r\n", 7},
        {"HTTP/1.1 503 x\r\nRetry-After: Sun, 06 Nov 1994 08:51:07 GMT\r\n\r\n", 90},
        {"HTTP/1.1 503 x\r\nRetry-After: Sun, 06 Nov 1994 08:00:00 GMT\r\n\r\n", 0},  // already past
        {"HTTP/1.1 503 x\r\nRetry-After: soon\r\n\r\n", std::nullopt},
        {"HTTP/1.1 503 x\r\nRetry-After: -5\r\n\r\n", std::nullopt},
        {"HTTP/1.1 503 x\r\nRetry-After: 12abc\r\n\r\n", std::nullopt},
        {"HTTP/1.1 503 x\r\nX-Retry-After: 7\r\n\r\n", std::nullopt},  // another header's name
        {"HTTP/1.1 503 x\r\n\r\n", std::nullopt},
    };
    // A date at 08:51:07 against a now of 08:49:37 gives 90, and one before now gives 0 rather
    // than a negative wait; the header name is matched in any case, with or without a blank after
    // the colon.
    for (const auto& c : cases) {
        EXPECT_EQ(retryAfterSeconds(Text(c.headers), now), c.seconds) << c.headers;
    }
}

TEST(ContentTypeCharset, IsFoundAsFetchExtractsTheMimeType) {
    const struct {
        const char* what;
        std::string headerLines;
        std::optional<std::string> charset;
    } cases[] = {
        {"plain", "Content-Type: text/html; charset=UTF-8", "UTF-8"},
        {"name in any case, no blank", "content-TYPE:text/html;CHARSET=gbk", "gbk"},
        {"quoted, with an escape and a parameter after it", "Content-Type: text/html; charset=\"big\\5\"; q=1", "big5"},
        {"blanks kept inside quotes", "Content-Type: text/html; charset=\" latin1 \"", " latin1 "},
        {"trailing blanks dropped", "Content-Type: text/html; charset=koi8-r  ", "koi8-r"},
        {"no charset", "Content-Type: text/html", std::nullopt},
        {"empty charset", "Content-Type: text/html; charset=", std::nullopt},
        {"the first charset parameter", "Content-Type: text/html; charset=utf-8; charset=gbk", "utf-8"},
        {"a name with a blank before '='", "Content-Type: text/html; charset =utf-8", std::nullopt},
        {"not a MIME type", "Content-Type: html; charset=utf-8", std::nullopt},
        {"a blank inside the subtype", "Content-Type: text/ html; charset=utf-8", std::nullopt},
        {"another header", "X-Content-Type: text/html; charset=utf-8", std::nullopt},
        {"the last type wins", "Content-Type: text/html; charset=gbk\r\nContent-Type: text/plain; charset=big5", "big5"},
        {"a repeat of the type keeps the charset", "Content-Type: text/html; charset=gbk\r\nContent-Type: text/html",
         "gbk"},
        {"another type drops it", "Content-Type: text/html; charset=gbk\r\nContent-Type: text/plain", std::nullopt},
        {"values split at commas", "Content-Type: text/html; charset=gbk, text/html; charset=sjis", "sjis"},
        {"*/* is passed over", "Content-Type: text/html; charset=gbk, */*", "gbk"},
        {"no split inside quotes", "Content-Type: text/html; x=\"a, b/c\"; charset=euc-kr", "euc-kr"},
        {"a broken value is passed over", "Content-Type: text/html; charset=gbk, nonsense", "gbk"},
    };
    for (const auto& c : cases) {
        // Each row gives only header lines: a status line before them and the blank line after
        // them make a complete block, and a row with several lines joins them with CRLF itself.
        const Text block("HTTP/1.1 200 OK\r\n" + c.headerLines + "\r\n\r\n");
        EXPECT_EQ(contentTypeCharset(block), c.charset) << c.what;
    }
}

}  // namespace
}  // namespace quillmoss::detail
