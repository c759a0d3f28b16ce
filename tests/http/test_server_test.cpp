// The local test server, driven by a plain socket client so that its own
// faults do not hide behind libcurl's.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>
#include <thread>

#include "support/test_server.h"

namespace quillmoss::testsupport {
namespace {

using namespace std::chrono_literals;

// Minimal blocking TCP client on the IPv4 loopback address, used so every byte sent and received
// is exactly what the test wrote.
class RawClient {
public:
    explicit RawClient(uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        // A five-second receive timeout ends a read on a stalled server with an error instead of
        // hanging the test.
        timeval timeout{5, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // connected_ stays false when connect fails; callers can check it before sending.
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
    ~RawClient() { ::close(fd_); }

    bool connected() const { return connected_; }
    // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE that would
    // end the process; the whole buffer must go in one call.
    void send(const std::string& bytes) { ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size())); }

    // Reads until `n` bytes arrived, the server closed, or an error (errno kept in lastError).
    std::string read(std::size_t n) {
        std::string out;
        char buffer[4096];
        while (out.size() < n) {
            // Asks only for the bytes still wanted, so a read never consumes data past n.
            ssize_t got = ::recv(fd_, buffer, std::min(sizeof buffer, n - out.size()), 0);
            if (got <= 0) {
                // A zero return is an orderly close and leaves lastError 0; a negative one keeps
                // errno, e.g. ECONNRESET, or the timeout's error.
                lastError = got < 0 ? errno : 0;
                closed = true;
                break;
            }
            out.append(buffer, static_cast<std::size_t>(got));
        }
        return out;
    }

    bool closed = false;
    int lastError = 0;

private:
    int fd_;
    bool connected_ = false;
};

// Both requests go in one write, the first with a NUL in its body, so the server must split them
// by the lower-case content-length and answer them in order on a single connection.
TEST(TestServer, RecordsRawRequestsAndServesKeepAliveInOrder) {
    TestServer server(std::vector<Reply>{
        Reply{.bytes = "first", .ending = Ending::keepAlive},
        Reply{.bytes = "second", .ending = Ending::close},
    });
    const std::string get = "GET /b?x=1 HTTP/1.1\r\nX-Y:  z \r\n\r\n";
    RawClient client(server.port());
    ASSERT_TRUE(client.connected());
    client.send(std::string("POST /a HTTP/1.1\r\nHost: h\r\ncontent-length: 5\r\n\r\nab") + '\0' + "cd" + get);
    EXPECT_EQ(client.read(11), "firstsecond");
    // After the close-ending reply, one more read returns nothing and marks the client closed.
    client.read(1);
    EXPECT_TRUE(client.closed);

    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].index, 0);
    EXPECT_EQ(requests[0].requestLine, "POST /a HTTP/1.1");
    // headers holds the lines after the request line up to the blank line, exactly as sent;
    // header() matches names case-insensitively and trims the value, so "  z " gives "z".
    EXPECT_EQ(requests[0].headers, "Host: h\r\ncontent-length: 5\r\n");
    EXPECT_EQ(requests[0].body, std::string("ab\0cd", 5));
    EXPECT_EQ(requests[0].header("Content-Length"), "5");
    EXPECT_EQ(requests[1].index, 1);
    EXPECT_EQ(requests[1].raw, get);
    EXPECT_EQ(requests[1].header("x-y"), "z");
    EXPECT_EQ(requests[1].header("Host"), std::nullopt);
    EXPECT_EQ(server.connectionCount(), 1u);
}

TEST(TestServer, CutRepliesEndAsOrdered) {
    const std::string bytes = "0123456789";
    struct {
        Ending ending;
        int error;  // what the client's read ends with after the five bytes
    } cases[] = {{Ending::close, 0}, {Ending::reset, ECONNRESET}};
    for (const auto& c : cases) {
        // Ten bytes offered, two per write 5 ms apart, but sendLimit stops after five; the ending
        // then decides how the client's next read fails.
        TestServer server(Reply{.bytes = bytes, .trickleBytes = 2, .trickleGap = 5ms, .sendLimit = 5, .ending = c.ending});
        RawClient client(server.port());
        client.send("GET / HTTP/1.1\r\n\r\n");
        EXPECT_EQ(client.read(bytes.size()), "01234");
        EXPECT_TRUE(client.closed);
        EXPECT_EQ(client.lastError, c.error);
    }
}

TEST(TestServer, DropsAConnectionThatIsUsedAgain) {
    // dropReuse answers the first request, then closes the connection when a second arrives,
    // without replying or recording it.
    TestServer server(Reply{.bytes = "answer", .ending = Ending::dropReuse});
    RawClient client(server.port());
    client.send("GET /1 HTTP/1.1\r\n\r\n");
    EXPECT_EQ(client.read(6), "answer");
    client.send("GET /2 HTTP/1.1\r\n\r\n");
    EXPECT_EQ(client.read(1), "");
    EXPECT_TRUE(client.closed);
    EXPECT_EQ(client.lastError, 0);
    EXPECT_EQ(server.requestCount(), 1u);
}

TEST(TestServer, StopsPromptlyWhileRepliesStallOrRequestsAreHalfSent) {
    auto server = std::make_unique<TestServer>(Reply{.bytes = "never", .delay = 1h});
    RawClient waiting(server->port());
    waiting.send("GET / HTTP/1.1\r\n\r\n");
    RawClient halfway(server->port());
    halfway.send("GET / HTTP/1.1\r\nHost:");
    // Waits up to 500 × 5 ms, 2.5 s, until both connections are accepted, so the teardown below
    // meets one stalled reply and one half-sent request.
    for (int spin = 0; spin < 500 && server->connectionCount() < 2; ++spin) std::this_thread::sleep_for(5ms);
    server.reset();  // must not wait for the hour-long delay
    // Destroying the server closes the waiting connection with no bytes sent.
    EXPECT_EQ(waiting.read(5), "");
    EXPECT_TRUE(waiting.closed);
}

TEST(TestServer, ResponseAddsContentLength) {
    // Content-Length is the body size, 4 here, and the blank line is added before the body.
    EXPECT_EQ(response("HTTP/1.1 404 Not Found", "A: 1\r\n", "body"),
              "HTTP/1.1 404 Not Found\r\nA: 1\r\nContent-Length: 4\r\n\r\nbody");
}

}  // namespace
}  // namespace quillmoss::testsupport
