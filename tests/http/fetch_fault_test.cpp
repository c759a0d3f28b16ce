// Every fault must end as an empty result with an outcome that names it,
// never as a crash, a hang or a page.
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>

#include "fetch_fixture.h"
#include "support/compressed.h"

namespace quillmoss {
namespace {

using namespace std::chrono_literals;
using testsupport::Ending;
using testsupport::RecordedRequest;
using testsupport::Reply;
using testsupport::response;
using testsupport::ServerOptions;
using testsupport::TestServer;

// What one exchange left behind: the body fetchUrl returns, plus the outcome and raw response
// headers it writes through pointers in the options.
struct Result {
    Text body;
    FetchOutcome outcome;
    Text rawHeaders;
};

// Options are taken by value, so pointing them at this Result never touches the caller's copy;
// fetchUrl fills outcome and rawHeaders during the call.
Result fetchWithOutcome(const std::string& url, FetchOptions options = {}) {
    Result r;
    options.outcome = &r.outcome;
    options.rawHeaders = &r.rawHeaders;
    r.body = fetchUrl(Text(url), options);
    return r;
}

// A failed exchange as these tests require it: no body, not completed and not succeeded, exactly
// the expected limit and failure, and a non-empty transport error. That error text is added to the
// messages of the two enum checks so a mismatch shows why.
void expectFailed(const Result& r, FetchLimit limit, FetchFailure failure, const std::string& what) {
    EXPECT_EQ(r.body.bytes(), "") << what;
    EXPECT_FALSE(r.outcome.completed) << what;
    EXPECT_FALSE(r.outcome.succeeded()) << what;
    EXPECT_EQ(r.outcome.limit, limit) << what << ": " << r.outcome.transportError;
    EXPECT_EQ(r.outcome.failure, failure) << what << ": " << r.outcome.transportError;
    EXPECT_NE(r.outcome.transportError, "") << what;
}

// A filler of n 'b' bytes, so the sizes in the cases read as plain numbers.
std::string body(std::size_t n) { return std::string(n, 'b'); }

// No server listens on unusedPort, so the connection itself fails. The location and cookie strings
// passed in must come back as they were, and with no answer there is neither a status nor a raw
// header.
TEST_F(FetchTest, ConnectionRefused) {
    Text location = "untouched";
    Text cookies = "a=1";
    FetchOptions options;
    options.location = &location;
    options.cookies = &cookies;
    Result r = fetchWithOutcome("http://127.0.0.1:" + std::to_string(testsupport::unusedPort()) + "/",
                                options);
    expectFailed(r, FetchLimit::none, FetchFailure::connectionRefused, "refused");
    EXPECT_NE(r.outcome.curlCode, 0);
    EXPECT_EQ(r.outcome.httpStatus, 0);
    EXPECT_EQ(r.rawHeaders.bytes(), "");
    EXPECT_EQ(location.bytes(), "untouched");
    EXPECT_EQ(cookies.bytes(), "a=1");
}

TEST_F(FetchTest, AnswersCutShortFail) {
    // Announces 1000 body bytes, so every case that sends fewer ends early instead of completing.
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n";
    // partArrived: some of the answer came before the end, which the user is
    // told apart from a server that sent nothing at all.
    struct {
        const char* what;
        Reply reply;
        FetchLimit limit;
        FetchFailure failure;
        bool partArrived;
    } cases[] = {
        {"reset mid-body", Reply{.bytes = head + body(1000), .sendLimit = head.size() + 500, .ending = Ending::reset},
         FetchLimit::none, FetchFailure::connectionLost, true},
        {"closed mid-body", Reply{.bytes = head + body(1000), .sendLimit = head.size() + 500, .ending = Ending::close},
         FetchLimit::none, FetchFailure::connectionLost, true},
        {"closed mid-headers", Reply{.bytes = head, .sendLimit = 20, .ending = Ending::close}, FetchLimit::none,
         FetchFailure::connectionLost, true},
        {"closed with no answer", Reply{.bytes = "", .ending = Ending::close},
         FetchLimit::none, FetchFailure::connectionLost, false},
        {"reset with no answer", Reply{.bytes = "", .ending = Ending::reset},
         FetchLimit::none, FetchFailure::connectionLost, false},
        {"silent server", Reply{.bytes = head, .sendLimit = 0, .ending = Ending::stall}, FetchLimit::stalled,
         FetchFailure::none, false},
        {"stalled mid-body", Reply{.bytes = head + body(1000), .sendLimit = head.size() + 500, .ending = Ending::stall},
         FetchLimit::stalled, FetchFailure::none, true},
        {"not HTTP", Reply{"SSH-2.0-OpenSSH\r\n\r\n"}, FetchLimit::none, FetchFailure::badResponse, false},
    };
    for (const auto& c : cases) {
        TestServer server(c.reply);
        // Only the stall cases get shortLimits, so their 400 ms stall limit fires. The others keep
        // the built-in limits, under which a slow machine cannot turn them into a stall.
        Result r = fetchWithOutcome(server.url("/"), within(c.limit == FetchLimit::stalled ? shortLimits()
                                                                                          : FetchLimits{}));
        expectFailed(r, c.limit, c.failure, c.what);
        // The mid-headers case counts as partly arrived even though its header block never ended,
        // while the two no-answer cases and the silent server expect nothing received.
        EXPECT_EQ(r.outcome.receivedBytes > 0, c.partArrived) << c.what << ": " << r.outcome.receivedBytes;
    }
}

// The deadline covers the whole exchange, so neither a server that keeps
// sending a byte now and then nor a chain of slow 301 answers holds a
// caller for longer; a pace under the low-speed limit ends sooner still.
// Each case's stall limit lies far above the gaps between its bytes, so a
// busy machine does not turn the case into a stall.
TEST_F(FetchTest, ClockLimitsEndExchangesThatNeverFinish) {
    // About 4000 bytes which, at one byte per 50 ms in the first case, would take over 200 s, far
    // past its 1500 ms deadline.
    const std::string page = response("HTTP/1.1 200 OK", "", body(4000));
    // One header line takes 5 s at a byte per 10 ms.
    const std::string longLine = response("HTTP/1.1 200 OK", "X-Filler: " + std::string(500, 'f') + "\r\n", "x");
    struct {
        const char* what;
        std::chrono::milliseconds stall;
        std::chrono::milliseconds deadline;
        int64_t lowSpeedBytesPerSecond;
        TestServer::Handler handler;
        FetchLimit limit;
    } cases[] = {
        {"trickle, a byte every 50 ms", 5s, 1500ms, 0,
         [&](const RecordedRequest&) { return Reply{.bytes = page, .trickleBytes = 1, .trickleGap = 50ms}; },
         FetchLimit::deadline},
        // The header line takes longer than the stall limit, yet bytes
        // keep coming: not a stall.
        {"header line trickled past the stall limit", 1s, 2500ms, 0,
         [&](const RecordedRequest&) { return Reply{.bytes = longLine, .trickleBytes = 1, .trickleGap = 10ms}; },
         FetchLimit::deadline},
        {"301 chain of slow answers", 5s, 600ms, 0,
         [](const RecordedRequest& request) {
             // The Location is built from the request's own Host header, so each 301 sends the
             // exchange back to this same server; an absent Host gives an empty host.
             return Reply{.bytes = response("HTTP/1.1 301 Moved Permanently",
                                            "Location: http://" + request.header("Host").value_or("") + "\r\n", ""),
                          .delay = 150ms};
         },
         FetchLimit::deadline},
        {"trickle under the low-speed limit", 5s, 60s, 1000,
         [&](const RecordedRequest&) { return Reply{.bytes = page, .trickleBytes = 1, .trickleGap = 20ms}; },
         FetchLimit::tooSlow},
    };
    for (auto& c : cases) {
        // Each case starts from shortLimits and overrides the stall limit and deadline. A
        // lowSpeedTime of 300 ms means the 1000 B/s case, which receives 50 B/s at a byte per 20
        // ms, ends as tooSlow long before its 60 s deadline.
        FetchLimits limits = shortLimits();
        limits.stallTimeout = c.stall;
        limits.deadline = c.deadline;
        limits.lowSpeedBytesPerSecond = c.lowSpeedBytesPerSecond;
        limits.lowSpeedTime = 300ms;
        // A move limit of 1000 keeps the 301 chain from ending as too many moves: at 150 ms per
        // answer, the 600 ms deadline stops it after about four answers.
        limits.maxMoves = 1000;
        TestServer server(c.handler);
        FetchOptions options = within(limits);
        // With noRedirect set to 1, 301 answers are still repeated and counted as moves, as the
        // 301 loop test below shows; the chain case relies on that to keep asking.
        options.noRedirect = 1;
        Result r = fetchWithOutcome(server.url("/"), options);
        expectFailed(r, c.limit, FetchFailure::none, c.what);
    }
}

// No encoding is asked for, but a compressed answer is still read; what
// libcurl cannot undo is a failure of its own, never an empty page.
TEST_F(FetchTest, CompressedBodiesAreDecoded) {
    FetchLimits limits = shortLimits();
    limits.stallTimeout = 5s;  // nothing here stalls, also on a busy machine
    const std::string page = "<html>" + std::string(3000, 'p') + "</html>";
    const std::string gzip = testsupport::gzipped(page);
    struct {
        const char* encoding;
        std::string bytes;
        FetchFailure failure;
    } cases[] = {
        {"gzip", gzip, FetchFailure::none},
        {"deflate", testsupport::deflated(page), FetchFailure::none},
        {"x-unknown", page, FetchFailure::undecodableBody},
        {"gzip", page, FetchFailure::undecodableBody},  // labelled, but not compressed
    };
    for (const auto& c : cases) {
        TestServer server(
            Reply{response("HTTP/1.1 200 OK", std::string("Content-Encoding: ") + c.encoding + "\r\n", c.bytes)});
        Result r = fetchWithOutcome(server.url("/"), within(limits));
        ASSERT_EQ(server.requestCount(), 1u);
        // No Accept-Encoding is sent in any case, yet gzip and deflate bodies still come back
        // decoded. An unknown encoding, or a gzip label on bytes that are not gzip, ends as
        // undecodableBody.
        EXPECT_FALSE(server.requests()[0].header("Accept-Encoding")) << server.requests()[0].headers;
        if (c.failure == FetchFailure::none) {
            EXPECT_TRUE(r.outcome.succeeded()) << c.encoding << ": " << r.outcome.transportError;
            EXPECT_EQ(r.body.bytes(), page) << c.encoding;
        } else {
            expectFailed(r, FetchLimit::none, c.failure, c.encoding);
        }
    }
}

TEST_F(FetchTest, TrickleSlowerThanTheStallLimitInTotalStillArrives) {
    // About 20 steps 50 ms apart: far longer than the 400 ms stall limit in
    // all, but never silent for that long.
    const std::string text = body(150);
    TestServer server(Reply{.bytes = response("HTTP/1.1 200 OK", "", text), .trickleBytes = 10, .trickleGap = 50ms});
    // The answer comes in 10-byte steps 50 ms apart, which shows the 400 ms stall limit counts
    // silence between bytes and not the total time.
    Result r = fetchWithOutcome(server.url("/"), within(shortLimits()));
    EXPECT_EQ(r.body.bytes(), text);
    EXPECT_TRUE(r.outcome.succeeded()) << r.outcome.transportError;
}

// The server accepts the connection but never sends, so over https the TLS handshake never
// finishes. Under shortLimits that counts as a connect time-out after 1000 ms, not as a stall.
TEST_F(FetchTest, TlsHandshakeThatNeverCompletesHitsTheConnectTimeout) {
    TestServer silent(Reply{.bytes = "", .ending = Ending::stall});
    Result r = fetchWithOutcome("https://127.0.0.1:" + std::to_string(silent.port()) + "/", within(shortLimits()));
    expectFailed(r, FetchLimit::connectTimeout, FetchFailure::none, "handshake stall");
}

TEST_F(FetchTest, SizeLimits) {
    // These limits belong to this test's exchanges only: 256 KiB of body and 32 KiB of header.
    FetchLimits limits;
    limits.maxBodyBytes = 256 * 1024;
    limits.maxHeaderBytes = 32 * 1024;

    // 300 KiB, past the body limit. 300 * 1024 is 307200, which the chunked row writes as the hex
    // size 4B000.
    const std::string big = body(300 * 1024);
    std::string longHeaders;
    while (longHeaders.size() < 40 * 1024) longHeaders += "X-Long: " + std::string(100, 'h') + "\r\n";
    struct {
        const char* what;
        std::string reply;
        FetchLimit limit;
    } cases[] = {
        {"announced body", response("HTTP/1.1 200 OK", "", big), FetchLimit::bodyTooLarge},
        {"body without a length", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + big,
         FetchLimit::bodyTooLarge},
        {"chunked body", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" +
                             std::string("4B000\r\n") + big + "\r\n0\r\n\r\n",
         FetchLimit::bodyTooLarge},
        {"header block", response("HTTP/1.1 200 OK", longHeaders, "x"), FetchLimit::headerTooLarge},
        // The limit counts what the body inflates to.
        {"compressed body", response("HTTP/1.1 200 OK", "Content-Encoding: gzip\r\n", testsupport::gzipped(big)),
         FetchLimit::bodyTooLarge},
    };
    for (const auto& c : cases) {
        TestServer server(Reply{c.reply});
        Result r = fetchWithOutcome(server.url("/"), within(limits));
        expectFailed(r, c.limit, FetchFailure::none, c.what);
        // The status of the answer is still reported when a size limit cuts it off.
        EXPECT_EQ(r.outcome.httpStatus, 200) << c.what;
    }

    // The sizes that fit still arrive.
    TestServer fits(Reply{response("HTTP/1.1 200 OK", "", body(256 * 1024))});
    // A body of exactly 256 * 1024 bytes arrives whole, so the limit allows a body equal to it.
    EXPECT_EQ(fetchWithOutcome(fits.url("/"), within(limits)).body.size(), 256 * 1024);

    // The limits were those exchanges' own: the next one has the built-in ones.
    TestServer larger(Reply{response("HTTP/1.1 200 OK", "", big)});
    EXPECT_EQ(fetchWithOutcome(larger.url("/")).body.size(), big.size());
}

TEST_F(FetchTest, HeaderBlocksOverTheBuiltInLimitsFail) {
    std::string manyLines;
    while (manyLines.size() < (1u << 20) + 1024) manyLines += "X-Long: " + std::string(1000, 'h') + "\r\n";
    const std::string oneLongLine = "X-Big: " + std::string(200 * 1024, 'h') + "\r\n";
    // std::as_const makes the first pointer const like the second so one list can hold both;
    // lines->substr(0, 6) labels each case by the start of its header name.
    for (const std::string* lines : {&std::as_const(manyLines), &oneLongLine}) {
        TestServer server(Reply{response("HTTP/1.1 200 OK", *lines, "x")});
        Result r = fetchWithOutcome(server.url("/"));
        expectFailed(r, FetchLimit::headerTooLarge, FetchFailure::none, lines->substr(0, 6));
        // A header block that broke the limit is not handed out as raw headers.
        EXPECT_EQ(r.rawHeaders.bytes(), "");
    }
}

// The Location names no path, yet every repeated request is GET /loop. Ten repetitions end the
// exchange as tooManyMoves, with the 301 status kept.
TEST_F(FetchTest, A301LoopStopsAfterTenRepetitions) {
    // Points back at itself, named by the request's own Host line.
    TestServer server([](const RecordedRequest& request) {
        return Reply{response("HTTP/1.1 301 Moved Permanently",
                              "Location: http://" + request.header("Host").value_or("") + "\r\n", "")};
    });
    FetchOptions options;
    options.noRedirect = 1;
    Result r = fetchWithOutcome(server.url("/loop"), options);
    expectFailed(r, FetchLimit::tooManyMoves, FetchFailure::none, "301 loop");
    EXPECT_EQ(r.outcome.moves, 10);
    EXPECT_EQ(r.outcome.httpStatus, 301);
    EXPECT_EQ(server.requestCount(), 11u);  // the request and its ten repetitions
    for (const auto& request : server.requests()) EXPECT_EQ(request.requestLine, "GET /loop HTTP/1.1");
}

TEST_F(FetchTest, AutomaticRedirectLoopStopsAtTheLimit) {
    // However the server treats the connection after each answer: a loop is
    // named as a loop, never as a lost connection.
    const std::pair<Ending, const char*> endings[] = {
        {Ending::keepAlive, "keeps the connection"},
        {Ending::close, "closes after each answer"},
        {Ending::dropReuse, "drops the connection when it is used again"},
    };
    // For every ending, a 301 and a 302 each point at a relative Location forever. Automatic
    // redirects stop after the first request plus ten followed ones, eleven in all, and the
    // outcome is tooManyRedirects, not the tooManyMoves of the noRedirect path.
    for (const auto& [ending, what] : endings) {
        for (const char* status : {"HTTP/1.1 301 Moved Permanently", "HTTP/1.1 302 Found"}) {
            Reply reply{response(status, "Location: /again\r\n", "")};
            reply.ending = ending;
            TestServer server(reply);
            Result r = fetchWithOutcome(server.url("/start"));
            expectFailed(r, FetchLimit::tooManyRedirects, FetchFailure::none, std::string(status) + ", " + what);
            EXPECT_EQ(server.requestCount(), 11u) << status << ", " << what;
        }
    }
}

TEST_F(FetchTest, RedirectsToOtherSchemesAreRefused) {
    for (const char* target : {"ftp://127.0.0.1/x", "file:///etc/passwd", "gopher://127.0.0.1/",
                               "dict://127.0.0.1/d"}) {
        TestServer server(Reply{response("HTTP/1.1 302 Found", std::string("Location: ") + target + "\r\n",
                                         "no")});
        Result r = fetchWithOutcome(server.url("/"));
        expectFailed(r, FetchLimit::none, FetchFailure::redirectRefused, target);
        // Only the 302 itself reaches the server. None of these schemes is followed, and the
        // outcome names the redirect as refused.
        EXPECT_EQ(server.requestCount(), 1u);
    }
}

TEST_F(FetchTest, UnusableUrlsFailWithoutTraffic) {
    // A query with no path, a user name, port 0, port 70000 beyond the 16-bit range and an empty
    // host are each rejected as invalidUrl, and the headers string passed in stays as it was.
    for (const char* url : {"http://example.com?q=1", "http://user@127.0.0.1/", "http://127.0.0.1:0/",
                            "http://127.0.0.1:70000/", "http:///"}) {
        Text headers = "X: 1";
        FetchOptions options;
        options.headers = &headers;
        Result r = fetchWithOutcome(url, options);
        expectFailed(r, FetchLimit::none, FetchFailure::invalidUrl, url);
        EXPECT_EQ(headers.bytes(), "X: 1") << url;
    }
}

TEST_F(FetchTest, InvalidUtf8InAUtf8BodyBecomesReplacementCharacters) {
    const std::string page = "<meta charset=utf-8>\xE4\xB8\xAD\xFF\xC3(ok";
    TestServer server(Reply{response("HTTP/1.1 200 OK", "", page)});
    Result r = fetchWithOutcome(server.url("/"));
    EXPECT_TRUE(r.outcome.succeeded());
    const std::string& got = r.body.bytes();
    // The 20 bytes of the meta tag pass through, and the 3-byte sequence after them comes back as
    // the 2 bytes expected here. That puts the broken part at offset 22, with the last 3 bytes as
    // the intact tail.
    EXPECT_EQ(got.substr(0, 22), "<meta charset=utf-8>\xD6\xD0");
    EXPECT_EQ(got.substr(got.size() - 3), "(ok");
    // Each broken sequence is one U+FFFD, kept as its four-byte sequence.
    EXPECT_EQ(got.substr(22, got.size() - 25), "\x84\x31\xA4\x37\x84\x31\xA4\x37") << got;
}

TEST_F(FetchTest, AnIpv6LiteralAddressIsFetched) {
    TestServer server(Reply{response("HTTP/1.1 200 OK", "", "over six")}, ServerOptions{false, true, true});
    // The server must be reached at the IPv6 loopback, and its URL is checked before the fetch so
    // a server bound elsewhere fails here rather than passing silently.
    ASSERT_EQ(server.url("/x?q=1").rfind("http://[::1]:", 0), 0u);
    Result r = fetchWithOutcome(server.url("/x?q=1"));
    EXPECT_TRUE(r.outcome.succeeded()) << r.outcome.transportError;
    EXPECT_EQ(r.body, Text("over six"));
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].requestLine, "GET /x?q=1 HTTP/1.1");
}

TEST_F(FetchTest, SelfSignedCertificateIsRejectedAndTrustedOneAccepted) {
    TestServer server(Reply{response("HTTP/1.1 200 OK", "", "secret")}, ServerOptions{true});
    const std::string url = server.url("/s?q=1");
    Result r = fetchWithOutcome(url);
    expectFailed(r, FetchLimit::none, FetchFailure::tlsFailure, "self-signed");
    // Without trust, the certificate is rejected before any request is read, so the server counts
    // none.
    EXPECT_EQ(server.requestCount(), 0u);

    FetchOptions trusting;
    // The server's own certificate, given as trusted, lets the same URL through, and the request
    // carries that URL as its Referer.
    trusting.trustedCertificates = server.certificatePem();
    Result trusted = fetchWithOutcome(url, trusting);
    EXPECT_EQ(trusted.body.bytes(), "secret") << trusted.outcome.transportError;
    ASSERT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(server.requests()[0].requestLine, "GET /s?q=1 HTTP/1.1");
    EXPECT_EQ(server.requests()[0].header("Referer"), url);

    // The trust was that exchange's own.
    expectFailed(fetchWithOutcome(url), FetchLimit::none, FetchFailure::tlsFailure, "self-signed again");
    // The trust given to the previous exchange does not carry over: the next one fails again and
    // sends no request.
    EXPECT_EQ(server.requestCount(), 1u);
}

TEST_F(FetchTest, HttpMayRedirectToHttps) {
    TestServer secure(Reply{response("HTTP/1.1 200 OK", "", "upgraded")}, ServerOptions{true});
    // The plain server redirects to the TLS one, whose certificate is trusted for this exchange,
    // so the move across schemes is followed.
    TestServer plain(Reply{response("HTTP/1.1 302 Found", "Location: " + secure.url("/s") + "\r\n", "")});
    FetchOptions trusting;
    trusting.trustedCertificates = secure.certificatePem();
    Result r = fetchWithOutcome(plain.url("/"), trusting);
    EXPECT_EQ(r.body.bytes(), "upgraded") << r.outcome.transportError;
    ASSERT_EQ(secure.requestCount(), 1u);
    EXPECT_EQ(secure.requests()[0].requestLine, "GET /s HTTP/1.1");
}

TEST_F(FetchTest, AbortEndsExchangesInFlightAndRefusesLaterOnes) {
    // The built-in limits: only the abort can end the stall.
    TestServer server(Reply{.bytes = "", .ending = Ending::stall});
    constexpr int kThreads = 3;
    std::vector<std::future<Result>> inFlight;
    for (int i = 0; i < kThreads; ++i) {
        // Each thread runs a full exchange against a server that accepts but never answers.
        inFlight.push_back(std::async(std::launch::async, [&] { return fetchWithOutcome(server.url("/")); }));
    }
    // Wait until every exchange has reached the server.
    for (int spin = 0; spin < 500 && server.requestCount() < kThreads; ++spin) std::this_thread::sleep_for(10ms);
    // The wait above gives up after 500 rounds of 10 ms, about 5 s, and this check then fails the
    // test rather than aborting exchanges that never started.
    ASSERT_EQ(server.requestCount(), static_cast<std::size_t>(kThreads));

    // Ends every exchange in flight across all threads and stays in force: the later fetch below
    // fails as aborted without reaching the server, so the count stays at three.
    abortAllFetches();
    for (auto& f : inFlight) {
        // Ten seconds bounds each wait, so a fetch the abort missed fails the test instead of
        // hanging it.
        ASSERT_EQ(f.wait_for(10s), std::future_status::ready);
        expectFailed(f.get(), FetchLimit::aborted, FetchFailure::none, "in flight");
    }
    expectFailed(fetchWithOutcome(server.url("/later")), FetchLimit::aborted, FetchFailure::none, "later");
    EXPECT_EQ(server.requestCount(), static_cast<std::size_t>(kThreads));

    // Clears the abort so the process can fetch again; the fixture's TearDown also resets the
    // exchange state.
    resetFetchAbortForTesting();
    TestServer fine(Reply{response("HTTP/1.1 200 OK", "", "again")});
    EXPECT_EQ(fetchWithOutcome(fine.url("/")).body.bytes(), "again");
}

// Options that carry only a stop token, which the exchange watches for its own cancellation.
FetchOptions stopping(std::stop_token stop) {
    FetchOptions options;
    options.stop = std::move(stop);
    return options;
}

// A caller's stop ends its own exchange only: another one in flight at the
// same time, and one that starts later with a stop of its own, go on.
TEST_F(FetchTest, AStopEndsOnlyTheExchangeThatCarriesIt) {
    // The built-in limits: only the stop can end the stall.
    std::mutex mutex;
    std::condition_variable changed;
    int arrived = 0;
    bool answerB = false;
    // Requests to /a stall forever, while requests to /b wait until answerB is set. Every arrival
    // is counted and announced under the mutex, so the test can see both exchanges in flight
    // before it stops one.
    TestServer server([&](const testsupport::RecordedRequest& request) {
        std::unique_lock lock(mutex);
        ++arrived;
        changed.notify_all();
        if (request.requestLine.find("/a ") != std::string::npos) return Reply{.bytes = "", .ending = Ending::stall};
        changed.wait(lock, [&] { return answerB; });
        return Reply{response("HTTP/1.1 200 OK", "", "b")};
    });
    std::stop_source stopA;
    std::stop_source stopB;
    auto a = std::async(std::launch::async, [&] {
        return fetchWithOutcome(server.url("/a"), stopping(stopA.get_token()));
    });
    auto b = std::async(std::launch::async, [&] {
        return fetchWithOutcome(server.url("/b"), stopping(stopB.get_token()));
    });
    {
        std::unique_lock lock(mutex);
        // Both requests are already at the server before A is stopped, so the stop ends an
        // exchange in flight rather than one not yet sent.
        changed.wait(lock, [&] { return arrived == 2; });
    }

    stopA.request_stop();
    expectFailed(a.get(), FetchLimit::aborted, FetchFailure::none, "stopped in flight");
    {
        // B is released only after A has failed, so B's answer shows that the stop reached no
        // other exchange.
        std::lock_guard lock(mutex);
        answerB = true;
    }
    changed.notify_all();
    EXPECT_EQ(b.get().body.bytes(), "b");

    // A stop already requested sends nothing; a fresh one does not inherit it.
    expectFailed(fetchWithOutcome(server.url("/b"), stopping(stopA.get_token())), FetchLimit::aborted,
                 FetchFailure::none, "stopped before");
    // The already stopped token sent no request, so the count is still the two from /a and /b.
    EXPECT_EQ(server.requestCount(), 2u);
    // A fresh stop source starts with no stop requested; this request gets B's answer at once
    // because answerB stays true.
    EXPECT_EQ(fetchWithOutcome(server.url("/b"), stopping(std::stop_source().get_token())).body.bytes(), "b");
}

}  // namespace
}  // namespace quillmoss
