/*
 * Runs fetch against a local TestServer that records each raw request, then checks both what went
 * out on the wire and what fetch wrote back through the pointers set in FetchOptions. Each test
 * builds a server from a fixed Reply or a handler lambda, sets only the options it cares about,
 * calls fetch, and compares request lines, header blocks, cookies, redirect handling and the
 * charset decision recorded in FetchOutcome. Calls made without caller cookies share a cookie
 * store that persists between fetch calls, so the order of calls in the cookie tests matters.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "fetch_fixture.h"
#include "text/charset.h"
#include "text/codepage.h"

namespace quillmoss {
namespace {

using testsupport::Ending;
using testsupport::RecordedRequest;
using testsupport::Reply;
using testsupport::response;
using testsupport::TestServer;

// The Content-Type line that fetch adds by default, as the expectations show, even to a GET that
// carries no body.
constexpr char kFormType[] = "Content-Type: application/x-www-form-urlencoded";

// response appends Content-Length and the blank line itself, so headerLines must be empty or a run
// of lines that each end in CRLF.
Reply ok(std::string_view headerLines, std::string_view body) {
    return Reply{response("HTTP/1.1 200 OK", headerLines, body)};
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    // The search resumes after the inserted text rather than at its start, so a replacement that
    // contains `from` is not expanded again; "{x}" replaced by "{x}{x}" in "a{x}" gives "a{x}{x}"
    // and stops.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// The whole header block is compared, so any extra line that libcurl added on its own would fail
// the test.
TEST_F(FetchTest, UrlAloneSendsTheDefaultBlockAndNothingOfLibcurlsOwnButHost) {
    TestServer server(ok("", "hello"));
    // The empty query value and the percent escapes must reach the request line byte for byte,
    // neither decoded nor escaped again.
    const std::string url = server.url("/search?info_hash=&q=%E4%B8%AD");
    Text headers;
    FetchOutcome outcome;
    FetchOptions options;
    options.headers = &headers;
    options.outcome = &outcome;

    EXPECT_EQ(fetch(url, options).bytes(), "hello");
    EXPECT_TRUE(outcome.succeeded());
    EXPECT_EQ(outcome.httpStatus, 200);
    EXPECT_EQ(outcome.limit, FetchLimit::none);
    EXPECT_EQ(outcome.failure, FetchFailure::none);
    // An empty transportError goes with a transfer that libcurl finished without error.
    EXPECT_EQ(outcome.transportError, "");

    ASSERT_EQ(server.requestCount(), 1u);
    const RecordedRequest r = server.requests()[0];
    EXPECT_EQ(r.requestLine, "GET /search?info_hash=&q=%E4%B8%AD HTTP/1.1");
    // Host comes first, then User-Agent, then the default block in fixed order: Referer (the URL
    // itself), Accept, Accept-Language and Content-Type, each ended by CRLF.
    EXPECT_EQ(r.headers, "Host: 127.0.0.1:" + std::to_string(server.port()) + "\r\n" +
                             "User-Agent: " + kDefaultAgent + "\r\n" +
                             "Referer: " + url + "\r\n" +
                             "Accept: */*\r\n"
                             "Accept-Language: zh-cn\r\n" +
                             kFormType + "\r\n");
    EXPECT_EQ(r.body, "");
    // The text written back is the default block alone, with no Host or User-Agent line and no
    // CRLF after its last line.
    EXPECT_EQ(headers.bytes(), "Referer: " + url +
                                   "\r\nAccept: */*\r\nAccept-Language: zh-cn\r\n" + kFormType);
}

// One row: the caller's header text, the expected wire block after the Host line, and the text
// fetch writes back into the caller's variable.
struct HeaderCase {
    const char* given;
    const char* sentAfterHost;  // "{url}" and "{agent}" stand for the URL and the default agent
    const char* writtenBack;
};

// Joins the FetchTest fixture with gtest's parameter interface so each HeaderCase runs as its own
// test.
class RequestHeaders : public FetchTest, public ::testing::WithParamInterface<HeaderCase> {};

TEST_P(RequestHeaders, AgentAndDefaultLines) {
    const HeaderCase& c = GetParam();
    TestServer server(ok("", "x"));
    const std::string url = server.url("/p");
    // The URL is known only once the server is listening, so the patterns are expanded at run time
    // rather than written out in the table.
    auto expand = [&](const char* pattern) {
        return replaced(replaced(pattern, "{url}", url), "{agent}", kDefaultAgent);
    };
    // headers is both input and output: fetch reads the caller's lines from it and overwrites it
    // with the block it sent.
    Text headers = c.given;
    FetchOptions options;
    options.headers = &headers;
    fetch(url, options);

    ASSERT_EQ(server.requestCount(), 1u);
    // The expanded pattern holds no Host line, since Host carries the server's changing port.
    EXPECT_EQ(afterHost(server.requests()[0]), expand(c.sentAfterHost));
    EXPECT_EQ(headers.bytes(), expand(c.writtenBack));
}

// The rows show that a User-Agent name is found case-insensitively and even inside a longer name,
// that a found name stops the default agent, that a caller block with no final CRLF gets one
// before the defaults, that default lines are skipped only when a case-sensitive substring match
// finds them, and that whatever the caller gave keeps its place ahead of the defaults in both the
// wire block and the written-back text.
INSTANTIATE_TEST_SUITE_P(
    Cases, RequestHeaders,
    ::testing::Values(
        // A lower-case agent line with no CRLF after it: the agent is its
        // value, and the caller's line is the only User-Agent sent.
        HeaderCase{"user-agent: X",
                   "user-agent: X\r\nReferer: {url}\r\nAccept: */*\r\nAccept-Language: zh-cn\r\n"
                   "Content-Type: application/x-www-form-urlencoded\r\n",
                   "user-agent: X\r\nReferer: {url}\r\nAccept: */*\r\nAccept-Language: zh-cn\r\n"
                   "Content-Type: application/x-www-form-urlencoded"},
        // The agent search finds the name inside another one.
        HeaderCase{"X-User-Agent: Bar",
                   "User-Agent: Bar\r\nX-User-Agent: Bar\r\nReferer: {url}\r\nAccept: */*\r\n"
                   "Accept-Language: zh-cn\r\nContent-Type: application/x-www-form-urlencoded\r\n",
                   "X-User-Agent: Bar\r\nReferer: {url}\r\nAccept: */*\r\nAccept-Language: zh-cn\r\n"
                   "Content-Type: application/x-www-form-urlencoded"},
        HeaderCase{"Referer: http://r.example/\r\nAccept: text/html",
                   "User-Agent: {agent}\r\nReferer: http://r.example/\r\nAccept: text/html\r\n"
                   "Accept-Language: zh-cn\r\nContent-Type: application/x-www-form-urlencoded\r\n",
                   "Referer: http://r.example/\r\nAccept: text/html\r\nAccept-Language: zh-cn\r\n"
                   "Content-Type: application/x-www-form-urlencoded"},
        // "X-Accept:" counts as an Accept line, and libcurl adds none either.
        HeaderCase{"X-Accept: 1",
                   "User-Agent: {agent}\r\nX-Accept: 1\r\nReferer: {url}\r\nAccept-Language: zh-cn\r\n"
                   "Content-Type: application/x-www-form-urlencoded\r\n",
                   "X-Accept: 1\r\nReferer: {url}\r\nAccept-Language: zh-cn\r\n"
                   "Content-Type: application/x-www-form-urlencoded"},
        // The default-line searches match case: "referer:" is not a Referer line.
        HeaderCase{"referer: x",
                   "User-Agent: {agent}\r\nreferer: x\r\nReferer: {url}\r\nAccept: */*\r\n"
                   "Accept-Language: zh-cn\r\nContent-Type: application/x-www-form-urlencoded\r\n",
                   "referer: x\r\nReferer: {url}\r\nAccept: */*\r\nAccept-Language: zh-cn\r\n"
                   "Content-Type: application/x-www-form-urlencoded"},
        HeaderCase{"User-Agent:  Agent/1 \r\nX-B: 2\r\nContent-Type: text/plain",
                   "User-Agent:  Agent/1 \r\nX-B: 2\r\nContent-Type: text/plain\r\nReferer: {url}\r\n"
                   "Accept: */*\r\nAccept-Language: zh-cn\r\n",
                   "User-Agent:  Agent/1 \r\nX-B: 2\r\nContent-Type: text/plain\r\nReferer: {url}\r\n"
                   "Accept: */*\r\nAccept-Language: zh-cn"}));

TEST_F(FetchTest, RequestBodyIsSentAndWrittenBack) {
    // method 1 sends POST and method 2 sends GET with a body; non-empty postBytes wins over
    // postText, which is how a body with a NUL is sent.
    struct {
        int32_t method;
        std::string postText;
        std::string postBytes;
        const char* verb;
        std::string body;
    } cases[] = {
        {1, "a=b", "", "POST", "a=b"},
        {1, "ignored", std::string("x\0y", 3), "POST", std::string("x\0y", 3)},
        {2, "q=1", "", "GET", "q=1"},
        {1, "", "", "POST", ""},
        // Large enough that libcurl would ask for "Expect: 100-continue".
        {1, std::string(1536 * 1024, 'z'), "", "POST", std::string(1536 * 1024, 'z')},
    };
    for (const auto& c : cases) {
        TestServer server(ok("", "done"));
        // The buffer is also an output: after the call it holds the body that was sent, even when
        // it started empty.
        ByteBuffer bytes(c.postBytes);
        FetchOptions options;
        options.method = c.method;
        options.postText = Text(c.postText);
        options.postBytes = &bytes;
        EXPECT_EQ(fetch(server.url("/form"), options).bytes(), "done");

        ASSERT_EQ(server.requestCount(), 1u);
        const RecordedRequest r = server.requests()[0];
        EXPECT_EQ(r.requestLine, std::string(c.verb) + " /form HTTP/1.1");
        EXPECT_EQ(r.body, c.body);
        // Content-Length is sent for every case, "0" for the empty POST and also for the GET that
        // carries a body.
        EXPECT_EQ(r.header("Content-Length"), std::to_string(c.body.size()));
        // Even the 1.5 MiB body goes without an Expect header, so the server gets the body at once
        // instead of a wait for 100-continue.
        EXPECT_EQ(r.header("Expect"), std::nullopt);
        EXPECT_EQ(r.header("Content-Type"), "application/x-www-form-urlencoded");
        EXPECT_EQ(bytes.bytes(), c.body);
    }
}

// The caller's cookie text is sent as it stands; afterwards it is replaced by the merge with the
// response's Set-Cookie values.
TEST_F(FetchTest, GivenCookiesAreSentAndMergedWithTheResponsesOnes) {
    TestServer server(ok("Set-Cookie: a=2; path=/\r\nSet-Cookie: b=3; path=/\r\n", "x"));
    Text cookies = "a=1";
    Text returned;
    FetchOptions options;
    options.cookies = &cookies;
    options.returnedCookies = &returned;
    fetch(server.url("/"), options);

    ASSERT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(server.requests()[0].header("Cookie"), "a=1");
    // The server's a=2 replaces the caller's a=1, and b=3 is added; entries are joined by "; ".
    EXPECT_EQ(cookies.bytes(), "a=2; b=3");
    EXPECT_EQ(returned.bytes(), "a=2;b=3");  // the merge strips its blanks in place
}

// Each Set-Cookie line contributes the text before its first ';'; the name match is
// case-sensitive, so "set-cookie:" adds nothing.
TEST_F(FetchTest, ReturnedCookiesComeFromSetCookieLines) {
    struct {
        const char* headerLines;
        const char* returned;
    } cases[] = {
        {"Set-Cookie: a=2; path=/\r\nSet-Cookie: b=3; path=/\r\n", "a=2; b=3"},
        // A line without ";" contributes an empty entry.
        {"Set-Cookie: a=1; path=/\r\nSet-Cookie: b=2\r\n", "a=1; "},
        {"X-Other: 1\r\n", ""},
        {"set-cookie: a=1; path=/\r\n", ""},
    };
    for (const auto& c : cases) {
        TestServer server(ok(c.headerLines, "x"));
        // Starting from "stale" shows the variable is overwritten, not appended to, even when no
        // cookie is found.
        Text returned = "stale";
        FetchOptions options;
        options.returnedCookies = &returned;
        fetch(server.url("/"), options);
        EXPECT_EQ(returned.bytes(), c.returned) << c.headerLines;
    }
}

// Trace: /login stores sid=42; the next /page sends it; the call with the caller's empty text
// sends no Cookie; /logout still sends sid=42, so that call did not clear the store; the server
// then expires sid, and the last /page sends nothing.
TEST_F(FetchTest, CookieStoreKeepsCookiesBetweenCallsUnlessTheCallerKeepsThem) {
    TestServer server([](const RecordedRequest& r) {
        if (r.requestLine.rfind("GET /login", 0) == 0) {
            return ok("Set-Cookie: sid=42; path=/\r\n", "in");
        }
        if (r.requestLine.rfind("GET /logout", 0) == 0) {
            return ok("Set-Cookie: sid=; path=/; expires=Thu, 01 Jan 1970 00:00:00 GMT\r\n", "out");
        }
        return ok("", "page");
    });
    // No options, so this call and the next ones without `cookies` go through the shared store.
    fetch(server.url("/login"));
    fetch(server.url("/page"));
    Text own;
    FetchOptions ownCookies;
    ownCookies.cookies = &own;
    // With options.cookies set, the caller's text is sent instead of the store's cookies.
    fetch(server.url("/page"), ownCookies);
    fetch(server.url("/logout"));
    fetch(server.url("/page"));

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 5u);
    EXPECT_EQ(requests[0].header("Cookie"), std::nullopt);
    EXPECT_EQ(requests[1].header("Cookie"), "sid=42");
    EXPECT_EQ(requests[2].header("Cookie"), std::nullopt);  // the caller's own (empty) text
    EXPECT_EQ(requests[3].header("Cookie"), "sid=42");
    EXPECT_EQ(requests[4].header("Cookie"), std::nullopt);  // expired by the server
}

TEST_F(FetchTest, CookieStoreIsSharedByConcurrentCalls) {
    TestServer server([](const RecordedRequest& r) {
        // "GET /set/N HTTP/1.1" sets cookie cN.
        std::string n = r.requestLine.substr(9, r.requestLine.find(' ', 9) - 9);
        return ok("Set-Cookie: c" + n + "=v" + n + "; path=/\r\n", "set");
    });
    constexpr int kThreads = 4;
    constexpr int kEach = 5;
    std::vector<std::thread> threads;
    std::vector<int> good(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                // n runs from 0 to 19 across the threads, so each request sets a distinct cookie.
                int n = t * kEach + i;
                // Each thread counts only in its own slot of good, so no two threads write the
                // same element.
                if (fetch(server.url("/set/" + std::to_string(n))).bytes() == "set") ++good[t];
            }
        });
    }
    // Joining first makes every count final and every cookie set before the checks below.
    for (auto& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(good[t], kEach);

    // One last request after the threads are done: its Cookie header must carry all twenty pairs,
    // which holds only if no concurrent update to the store was lost.
    fetch(server.url("/set/99"));
    const auto last = server.requests().back();
    const std::string cookie = last.header("Cookie").value_or("");
    for (int n = 0; n < kThreads * kEach; ++n) {
        const std::string pair = "c" + std::to_string(n) + "=v" + std::to_string(n);
        EXPECT_NE(cookie.find(pair), std::string::npos) << pair << " missing from " << cookie;
    }
}

// location is input as well as output: an empty variable with no Location line in the response
// receives the whole raw block, while a non-empty one keeps its value.
TEST_F(FetchTest, LocationAndRawHeadersComeFromTheFinalBlock) {
    struct {
        std::string reply;
        const char* locationBefore;
        const char* location;  // "{raw}": the raw header block
        const char* raw;
    } cases[] = {
        {response("HTTP/1.1 200 OK", "", "ok"), "", "{raw}",
         "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n"},
        // "Location:" is found inside "Content-Location:".
        {response("HTTP/1.1 200 OK", "Content-Location: /x\r\n", "ok"), "", "/x",
         "HTTP/1.1 200 OK\r\nContent-Location: /x\r\nContent-Length: 2\r\n\r\n"},
        // Without a Location line a non-empty variable keeps its value.
        {response("HTTP/1.1 200 OK", "", "ok"), "keep", "keep",
         "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n"},
        // Lines ended by a bare LF come back ended by CRLF.
        {"HTTP/1.1 200 OK\nX-A: 1\nContent-Length: 2\n\nok", "", "{raw}",
         "HTTP/1.1 200 OK\r\nX-A: 1\r\nContent-Length: 2\r\n\r\n"},
    };
    for (const auto& c : cases) {
        TestServer server(Reply{c.reply});
        Text location = c.locationBefore;
        Text raw;
        FetchOptions options;
        options.location = &location;
        options.rawHeaders = &raw;
        EXPECT_EQ(fetch(server.url("/"), options).bytes(), "ok");
        EXPECT_EQ(raw.bytes(), c.raw);
        // Expands "{raw}" to the expected block so the first and last rows can state that the raw
        // block lands in location.
        EXPECT_EQ(location.bytes(), replaced(c.location, "{raw}", c.raw));
    }
}

// By default the 302 is followed; raw, location and returned cookies then come from the final 200
// block alone, which is why returned is empty although the first hop set hop=1.
TEST_F(FetchTest, RedirectsAreFollowedUnlessNoRedirect) {
    TestServer server([](const RecordedRequest& r) {
        if (r.requestLine.rfind("GET /old", 0) == 0) {
            return Reply{response("HTTP/1.1 302 Found",
                                  "Location: /new\r\nSet-Cookie: hop=1; path=/\r\n", "moved")};
        }
        return ok("X-Final: yes\r\n", "arrived");
    });
    const std::string url = server.url("/old");
    Text raw, location, returned;
    FetchOutcome outcome;
    FetchOptions options;
    options.rawHeaders = &raw;
    options.location = &location;
    options.returnedCookies = &returned;
    options.outcome = &outcome;
    EXPECT_EQ(fetch(url, options).bytes(), "arrived");
    // Content-Length: 7 is the one response() added for the body "arrived".
    EXPECT_EQ(raw.bytes(), "HTTP/1.1 200 OK\r\nX-Final: yes\r\nContent-Length: 7\r\n\r\n");
    // The final block has no Location line and location started empty, so it receives the raw
    // block.
    EXPECT_EQ(location.bytes(), raw.bytes());
    EXPECT_EQ(returned.bytes(), "");
    EXPECT_EQ(outcome.httpStatus, 200);
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].requestLine, "GET /new HTTP/1.1");
    // The second hop still names the first URL as its Referer.
    EXPECT_EQ(requests[1].header("Referer"), url);
    EXPECT_EQ(requests[1].header("Cookie"), "hop=1");  // the store works inside a chain too

    // The same options and outcome are reused; only location is swapped, and noRedirect stops the
    // follow, so the 302 body, its Location and status come back and only one more request is
    // made.
    Text location2;
    options.location = &location2;
    options.noRedirect = 1;
    EXPECT_EQ(fetch(url, options).bytes(), "moved");
    EXPECT_EQ(location2.bytes(), "/new");
    EXPECT_EQ(outcome.httpStatus, 302);
    EXPECT_EQ(server.requestCount(), 3u);
}

// A 301 is repeated at the new place even with noRedirect set; the Location names only the
// target's base URL, yet the repeated request keeps the first URL's path and query.
TEST_F(FetchTest, A301IsFollowedByRepeatingTheRequestAtTheNewPlace) {
    TestServer target(ok("", "moved here"));
    TestServer old(Reply{response("HTTP/1.1 301 Moved Permanently",
                                  "Location: " + target.url("") + "\r\n", "")});
    const std::string url = old.url("/search?q=x");
    Text headers;
    FetchOutcome outcome;
    FetchOptions options;
    options.headers = &headers;
    options.noRedirect = 1;  // libcurl would otherwise follow the 301 itself
    options.outcome = &outcome;
    EXPECT_EQ(fetch(url, options).bytes(), "moved here");
    // moves counts the repeats fetch made itself, here one.
    EXPECT_EQ(outcome.moves, 1);
    EXPECT_TRUE(outcome.succeeded());

    ASSERT_EQ(old.requestCount(), 1u);
    ASSERT_EQ(target.requestCount(), 1u);
    const RecordedRequest r = target.requests()[0];
    EXPECT_EQ(r.requestLine, "GET /search?q=x HTTP/1.1");
    // The repeated request carries the first call's block: its Referer stays the first URL.
    EXPECT_EQ(afterHost(r), "User-Agent: " + std::string(kDefaultAgent) + "\r\nReferer: " + url +
                                "\r\nAccept: */*\r\nAccept-Language: zh-cn\r\n" + kFormType + "\r\n");
}

// Only the exact status line "HTTP/1.1 301 Moved Permanently" is repeated: 302s, an HTTP/1.0 301
// and a 301 with another reason phrase return their own body and leave the target untouched.
TEST_F(FetchTest, OtherMovedAnswersAreNotRepeated) {
    for (const char* status : {"HTTP/1.1 302 Found", "HTTP/1.1 302 Moved Temporarily",
                               "HTTP/1.0 301 Moved Permanently", "HTTP/1.1 301 Permanent"}) {
        TestServer target(ok("", "elsewhere"));
        TestServer server(Reply{response(status, "Location: " + target.url("") + "\r\n", "stay")});
        FetchOptions options;
        options.noRedirect = 1;
        EXPECT_EQ(fetch(server.url("/a"), options).bytes(), "stay") << status;
        EXPECT_EQ(target.requestCount(), 0u) << status;
    }
}

// converted says whether the UTF-8 character in the body is expected back in GBK.
struct CharsetCase {
    const char* name;
    std::string headerLines;
    std::string body;
    bool converted;
};

// With no bodyCharset set, a body marked UTF-8 is returned in GBK; the mark is matched
// case-insensitively, in the body only within its start (offset 498 counts, 499 does not), and
// anywhere in the headers, not just in Content-Type.
TEST_F(FetchTest, Utf8BodiesAreConvertedWhenMarked) {
    const std::string zhong = "\xE4\xB8\xAD";  // U+4E2D in UTF-8; D6 D0 in GBK
    const std::string gbkZhong = "\xD6\xD0";
    const CharsetCase cases[] = {
        {"mark starting at byte 499", "", std::string(498, 'a') + "utf-8" + zhong, true},
        {"mark starting at byte 500", "", std::string(499, 'a') + "utf-8" + zhong, false},
        {"capital mark in the body", "", "<meta charset=\"UTF-8\">" + zhong, true},
        {"charset only in the headers", "Content-Type: text/html; charset=UTF-8\r\n", zhong, true},
        {"mark past the window, charset in the headers", "X-Charset: Utf-8\r\n",
         std::string(600, 'a') + zhong, true},
        {"no mark at all", "Content-Type: text/html; charset=gbk\r\n", "gbk " + gbkZhong, false},
    };
    for (const auto& c : cases) {
        TestServer server(ok(c.headerLines, c.body));
        std::string expected = c.body;
        // Only the three-byte character changes; the ASCII around it is the same in both charsets.
        if (c.converted) expected = replaced(expected, zhong, gbkZhong);
        EXPECT_EQ(fetch(server.url("/")).bytes(), expected) << c.name;
    }
}

// One exchange under one rule, with the text expected back in UTF-8, the charset name fetch
// reports, and the note it writes when the page's declarations disagree with that choice.
struct PageCharsetCase {
    const char* what;
    BodyCharset rule;
    std::string headerLines;
    std::string body;
    // Expected:
    std::string utf8;  // the text read, back in UTF-8
    std::string charset;
    std::string note;
};

// A profile's rules over real exchanges: the header block is what libcurl
// delivered, and the body is read the way a browser would read it.
TEST_F(FetchTest, PagesAreReadInTheCharsetTheirRuleChooses) {
    const BodyCharset automatic = BodyCharset::automatic();
    const std::string sjis = "\x93\xFA\x96\x7B\x8C\xEA";  // 日本語
    const std::string gbkZhongwen = "\xD6\xD0\xCE\xC4";  // 中文
    const std::string cp1252 = "Content-Type: text/html; charset=windows-1252\r\n";
    // The rows give the order: a byte order mark beats everything, a fixed profile beats header
    // and meta, the header beats the meta, and a meta counts at offset 899 but not at 1030. An
    // unknown or replacement header label passes the choice on. Without a declaration, valid UTF-8
    // is UTF-8, else the fallback applies, GBK when none is given. Labels are matched
    // case-insensitively with quotes and blanks trimmed, and latin1 and cp1252 both give
    // windows-1252.
    const PageCharsetCase cases[] = {
        {"header only", automatic, cp1252, "caf\xE9", "café", "windows-1252", ""},
        {"meta at byte 900", automatic, "", std::string(899, ' ') + "<meta charset=shift_jis>" + sjis,
         std::string(899, ' ') + "<meta charset=shift_jis>日本語", "Shift_JIS", ""},
        {"meta after byte 1024 is not seen", automatic, "", std::string(1030, ' ') + "<meta charset=latin1>" + gbkZhongwen,
         std::string(1030, ' ') + "<meta charset=latin1>中文", "GBK", ""},
        {"byte order mark against the header", automatic, cp1252, "\xEF\xBB\xBF中文", "中文", "UTF-8",
         "read as UTF-8, from its byte order mark; the Content-Type header names windows-1252"},
        {"no declaration, valid UTF-8", automatic, "", "中文 café", "中文 café", "UTF-8", ""},
        {"no declaration, not UTF-8: the fallback", BodyCharset::automatic(Charset::windows1252), "",
         "caf\xE9 \xE0 la carte", "café à la carte", "windows-1252", ""},
        {"Big5", automatic, "Content-Type: text/html; charset=big5\r\n", "\xA4\xA4\xA4\xE5", "中文", "Big5", ""},
        {"Shift_JIS by the pragma", automatic, "",
         "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=x-sjis\">" + sjis,
         "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=x-sjis\">日本語", "Shift_JIS", ""},
        {"windows-1252's 0x80-0x9F", automatic, "Content-Type: text/html; charset=cp1252\r\n",
         "\x80\x82\x85\x8A\x91\x92\x93\x94\x97\x9F", "€‚…Š‘’“”—Ÿ", "windows-1252", ""},
        {"the header wins over the meta", automatic, cp1252, "<meta charset=utf-8>caf\xE9", "<meta charset=utf-8>café",
         "windows-1252", "read as windows-1252, from the Content-Type header; its <meta> names UTF-8"},
        {"label in odd case and blanks", automatic, "content-type: TEXT/HTML; Charset=\"  Shift_JIS\t\"\r\n", sjis,
         "日本語", "Shift_JIS", ""},
        {"latin1 is windows-1252", automatic, "Content-Type: text/html; charset=latin1\r\n", "\x93q\x94", "“q”",
         "windows-1252", ""},
        {"unknown header label: the meta decides", automatic, "Content-Type: text/html; charset=utf-9\r\n",
         "<meta charset=koi8-r>\xF0\xD2\xC9", "<meta charset=koi8-r>При", "KOI8-R", ""},
        {"replacement label: the next step decides", automatic, "Content-Type: text/html; charset=iso-2022-kr\r\n",
         "中文", "中文", "UTF-8", ""},
        {"UTF-16LE by its byte order mark", automatic, "", std::string("\xFF\xFE" "a\0\x2D\x4E", 6), "a中", "UTF-16LE",
         ""},
        {"profile label against the header", BodyCharset::fixed(Charset::gbk),
         "Content-Type: text/html; charset=utf-8\r\n", gbkZhongwen, "中文", "GBK",
         "read as GBK, as the profile says; the Content-Type header names UTF-8"},
        {"profile label against header and meta", BodyCharset::fixed(Charset::windows1252),
         "Content-Type: text/html; charset=gbk\r\n", "<meta charset=koi8-r>\xE9", "<meta charset=koi8-r>é",
         "windows-1252", "read as windows-1252, as the profile says; the Content-Type header names GBK and its <meta> "
         "names KOI8-R"},
        {"profile label agrees with the page", BodyCharset::fixed(Charset::gbk), "", "<meta charset=gb18030>" + gbkZhongwen,
         "<meta charset=gb18030>中文", "GBK", ""},
        {"byte order mark against the profile", BodyCharset::fixed(Charset::windows1252), "", "\xEF\xBB\xBF\xC3\xA9", "é",
         "UTF-8", "read as UTF-8, from its byte order mark; the profile names windows-1252"},
    };
    for (const auto& c : cases) {
        // Failures then name the row they come from.
        SCOPED_TRACE(c.what);
        TestServer server(ok(c.headerLines, c.body));
        FetchOutcome outcome;
        FetchOptions options;
        options.bodyCharset = c.rule;
        options.outcome = &outcome;
        // fetch returns the page in the program's own codepage; ansiToUtf8 turns it back so it can
        // be compared with the UTF-8 literals.
        const Text text = fetch(server.url("/"), options);
        EXPECT_EQ(ansiToUtf8(text).bytes(), c.utf8);
        // The name reported is the charset's canonical one, e.g. "Shift_JIS" for the label
        // "x-sjis".
        EXPECT_EQ(outcome.charsetChoice.charset, c.charset);
        EXPECT_EQ(outcome.charsetChoice.note, c.note);
    }
}

// A body read as UTF-8 is also handed over as it came, for a parser to take
// as it is; one read in any other charset leaves nothing there, not even
// what an earlier exchange left.
TEST_F(FetchTest, AUtf8BodyIsHandedOverAsItCame) {
    const BodyCharset automatic = BodyCharset::automatic();
    const std::string utf8Header = "Content-Type: text/html; charset=utf-8\r\n";
    const struct {
        const char* what;
        BodyCharset rule;
        std::string headerLines;
        std::string body;
        // Expected contents of the utf8Body string after the call: the body's bytes when it was
        // read as UTF-8, without any byte order mark, else empty.
        std::string utf8Body;
    } cases[] = {
        {"by the header", automatic, utf8Header, "中文 café", "中文 café"},
        {"after its byte order mark", automatic, "", "\xEF\xBB\xBF中文", "中文"},
        {"with a NUL, as it came", automatic, utf8Header, std::string("a\0b", 3), std::string("a\0b", 3)},
        {"by the utf-8-mark rule", BodyCharset::utf8WhenMarked(), "", "<meta charset=utf-8>中文",
         "<meta charset=utf-8>中文"},
        {"GBK by the utf-8-mark rule", BodyCharset::utf8WhenMarked(), "", "\xD6\xD0\xCE\xC4", ""},
        {"windows-1252", automatic, "Content-Type: text/html; charset=cp1252\r\n", "caf\xE9", ""},
        {"UTF-16LE", automatic, "", std::string("\xFF\xFE" "a\0", 4), ""},
        {"the profile's GBK against the header", BodyCharset::fixed(Charset::gbk), utf8Header, "\xD6\xD0", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TestServer server(ok(c.headerLines, c.body));
        // Prefilled so the empty expectations prove fetch clears the string rather than leaving it
        // untouched.
        std::string utf8Body = "left from before";
        FetchOptions options;
        options.bodyCharset = c.rule;
        options.utf8Body = &utf8Body;
        const Text text = fetch(server.url("/"), options);
        EXPECT_EQ(utf8Body, c.utf8Body);
        // When the raw UTF-8 is handed over, decoding it again must give exactly the Text that
        // fetch returned.
        if (!utf8Body.empty()) {
            EXPECT_EQ(decodeToText(utf8Body, Charset::utf8), text);
        }
    }
}

// The default rule reports what it did, and never a disagreement.
TEST_F(FetchTest, TheUtf8MarkRuleNamesTheCharsetItRead) {
    // The header names latin1 in both runs, yet the default rule ignores it: the UTF-8 mark gives
    // UTF-8, and the big5 meta, lacking the mark, is reported as GBK; the ASCII body comes back
    // unchanged either way.
    for (const auto& [body, charset] : {std::pair{"<meta charset=utf-8>", "UTF-8"}, std::pair{"<meta charset=big5>", "GBK"}}) {
        TestServer server(ok("Content-Type: text/html; charset=latin1\r\n", body));
        FetchOutcome outcome;
        FetchOptions options;
        options.outcome = &outcome;
        EXPECT_EQ(fetch(server.url("/"), options).bytes(), body);
        EXPECT_EQ(outcome.charsetChoice.charset, charset);
        EXPECT_EQ(outcome.charsetChoice.reason, "by the utf-8-mark rule");
        // No note even though the header names another charset, which is what the comment above
        // the test says of this rule.
        EXPECT_EQ(outcome.charsetChoice.note, "");
    }
}

// A NUL no longer ends the page early: it is read as U+FFFD, as browsers
// read it, whatever the charset.
TEST_F(FetchTest, AZeroByteInTheBodyIsReadAsAReplacementCharacter) {
    // With no declaration, with UTF-8 and with ISO-8859-1, the NUL gives the same bytes in the
    // result and the rest of the body follows it.
    for (const char* headerLines : {"", "Content-Type: text/html; charset=utf-8\r\n",
                                    "Content-Type: text/html; charset=iso-8859-1\r\n"}) {
        TestServer server(ok(headerLines, std::string("ab\0cd", 5)));
        FetchOutcome outcome;
        FetchOptions options;
        options.outcome = &outcome;
        EXPECT_EQ(fetch(server.url("/"), options).bytes(), "ab\x84\x31\xA4\x37" "cd") << headerLines;
        EXPECT_TRUE(outcome.completed);
    }
}

TEST_F(FetchTest, ErrorStatusKeepsItsBodyButIsNoSuccess) {
    TestServer server(Reply{response("HTTP/1.1 404 Not Found", "", "missing")});
    FetchOutcome outcome;
    FetchOptions options;
    options.outcome = &outcome;
    EXPECT_EQ(fetch(server.url("/none"), options).bytes(), "missing");
    // completed is set although the status is an error, and succeeded() is false, so success
    // depends on the status and not only on completion.
    EXPECT_TRUE(outcome.completed);
    EXPECT_EQ(outcome.httpStatus, 404);
    EXPECT_FALSE(outcome.succeeded());
}

TEST_F(FetchTest, ProxyGetsTheWholeUrlForHttp) {
    TestServer proxy(ok("", "via proxy"));
    FetchOptions options;
    options.proxy = Text("127.0.0.1:" + std::to_string(proxy.port()));
    // Nothing listens at the target: only the proxy can answer.
    const std::string url = "http://127.0.0.2:" + std::to_string(testsupport::unusedPort()) + "/x?y=1";
    EXPECT_EQ(fetch(url, options).bytes(), "via proxy");
    ASSERT_EQ(proxy.requestCount(), 1u);
    const RecordedRequest r = proxy.requests()[0];
    // For plain http the proxy gets the absolute URL in the request line.
    EXPECT_EQ(r.requestLine, "GET " + url + " HTTP/1.1");
    EXPECT_EQ(r.header("Proxy-Connection"), std::nullopt);
    // The default Referer is still the target URL, not the proxy's address.
    EXPECT_EQ(r.header("Referer"), url);
}

TEST_F(FetchTest, LongHeaderBlockIsReadWhole) {
    // Well past the 5000 bytes a fixed buffer would hold.
    std::string filler;
    // Each filler line is about 75 bytes, so 200 of them give about 15 KB, well above the 10000
    // checked below; Set-Cookie and Location sit after them so they are found only if the whole
    // block is read.
    for (int i = 0; i < 200; ++i) filler += "X-Filler-" + std::to_string(i) + ": " + std::string(60, 'f') + "\r\n";
    TestServer server(ok(filler + "Set-Cookie: late=1; path=/\r\nLocation: /end\r\n", "body"));
    Text raw, location, returned;
    FetchOptions options;
    options.rawHeaders = &raw;
    options.location = &location;
    options.returnedCookies = &returned;
    options.noRedirect = 1;
    EXPECT_EQ(fetch(server.url("/"), options).bytes(), "body");
    EXPECT_GT(raw.size(), 10000);
    EXPECT_EQ(returned.bytes(), "late=1");
    EXPECT_EQ(location.bytes(), "/end");
}

}  // namespace
}  // namespace quillmoss
