/*
 * Runs a loopback HTTP or HTTPS server for tests. An accept thread takes connections and gives
 * each its own thread. That thread reads requests, numbers and records them under a shared mutex,
 * asks the handler for a Reply, and writes it with the reply's delay, trickling, truncation and
 * ending. Every blocking wait polls its socket together with an eventfd. The destructor can
 * therefore wake all threads with one write, join the accept thread, and then join every
 * connection thread. TLS servers share one self-signed certificate made once per process.
 */
#include "support/test_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <list>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace quillmoss::testsupport {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Every wait of the server is bounded by one of these.
constexpr milliseconds kRequestTimeout{10000};  // a client that sends no complete request
// A TLS client that has not completed the handshake by this deadline has its connection dropped.
constexpr milliseconds kHandshakeTimeout{5000};
constexpr milliseconds kWriteTimeout{10000};
constexpr milliseconds kDrainTimeout{2000};      // waiting for the client to close after ours
constexpr milliseconds kStallTimeout{60000};     // longest a stalled reply holds its connection
// A request whose head grows past 16 MiB without its blank line fails, and the connection is
// reset.
constexpr std::size_t kMaxRequestHead = 16u << 20;
// A Content-Length above 256 MiB fails the request before any body is read.
constexpr std::size_t kMaxRequestBody = 256u << 20;
// Counts connection threads not yet reaped. Past this many, new connections are closed as soon as
// they are accepted.
constexpr std::size_t kMaxConnections = 256;
// Caps how many requests one keep-alive connection serves before its thread ends.
constexpr int kMaxRequestsPerConnection = 100000;

// Lowercases ASCII letters only, independent of locale, which is enough for HTTP header names.
char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [](char x, char y) { return lowerAscii(x) == lowerAscii(y); });
}

// Strips only spaces and tabs, the whitespace allowed around an HTTP header value.
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Scans CRLF-separated lines and returns the trimmed value of the first line whose name before the
// colon matches, ignoring case. For example, "Host: a\r\nContent-Length: 5\r\n" with
// "content-length" gives "5". A last line without CRLF is still read, because end falls back to
// the block's size.
std::optional<std::string> findHeader(std::string_view block, std::string_view name) {
    std::size_t pos = 0;
    while (pos < block.size()) {
        std::size_t end = block.find("\r\n", pos);
        if (end == std::string_view::npos) end = block.size();
        std::string_view line = block.substr(pos, end - pos);
        std::size_t colon = line.find(':');
        if (colon != std::string_view::npos && equalsIgnoreCase(line.substr(0, colon), name)) {
            return std::string(trimmed(line.substr(colon + 1)));
        }
        pos = end + 2;
    }
    return std::nullopt;
}

// TLS credentials: one self-signed EC certificate for 127.0.0.1, made once.
struct Credentials {
    // Both members are PEM text. certPem is also what certificatePem() hands to clients.
    std::string certPem;
    std::string keyPem;
};

std::string bioText(BIO* bio) {
    char* data = nullptr;
    // A memory BIO's data is not NUL-terminated, so the string is built from the returned length.
    long n = BIO_get_mem_data(bio, &data);
    return std::string(data, static_cast<std::size_t>(n));
}

void addExtension(X509* cert, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // Issuer and subject are the same certificate because it signs itself. No config database is
    // given, so the values must be plain extension strings.
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (ext == nullptr) throw std::runtime_error("test server: certificate extension");
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

Credentials makeCredentials() {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    if (key == nullptr || cert == nullptr) throw std::runtime_error("test server: key generation");
    // Version value 2 means X.509 v3, which the extensions need. The certificate is valid from an
    // hour before now for seven days.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 7L * 24 * 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    X509_set_issuer_name(cert, name);
    // CA:TRUE together with the IP and localhost names lets a client that trusts certificatePem()
    // as its only authority verify this server directly.
    addExtension(cert, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(cert, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    X509_sign(cert, key, EVP_sha256());

    Credentials result;
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert);
    result.certPem = bioText(bio);
    BIO_free(bio);
    bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    result.keyPem = bioText(bio);
    BIO_free(bio);
    X509_free(cert);
    EVP_PKEY_free(key);
    return result;
}

const Credentials& credentials() {
    // A function-local static, so key generation runs once per process and every TLS server
    // presents the same certificate.
    static const Credentials made = makeCredentials();
    return made;
}

SSL_CTX* makeServerContext(const Credentials& creds) {
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    BIO* bio = BIO_new_mem_buf(creds.certPem.data(), static_cast<int>(creds.certPem.size()));
    X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    bio = BIO_new_mem_buf(creds.keyPem.data(), static_cast<int>(creds.keyPem.size()));
    EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    // SSL_CTX_use_certificate and SSL_CTX_use_PrivateKey take their own references, so the local
    // objects are freed whether or not setup worked.
    bool ok = ctx != nullptr && cert != nullptr && key != nullptr &&
              SSL_CTX_use_certificate(ctx, cert) == 1 && SSL_CTX_use_PrivateKey(ctx, key) == 1;
    X509_free(cert);
    EVP_PKEY_free(key);
    if (!ok) {
        SSL_CTX_free(ctx);
        throw std::runtime_error("test server: TLS context");
    }
    return ctx;
}

enum class Wait { ready, timeout, stopped };

// Waits for `events` on fd, or for the stop signal, until the deadline.
Wait waitFor(int fd, short events, int stopFd, Clock::time_point deadline) {
    // Polls for at most one second at a time and recomputes the time left, so EINTR and spurious
    // wakeups never stretch the deadline. Nothing ever reads the eventfd, so once written it stays
    // readable and wakes every waiter. Stop is checked before the socket, so stop wins when both
    // are ready. A poll error other than EINTR is reported as a timeout.
    for (;;) {
        auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return Wait::timeout;
        pollfd fds[2] = {{fd, events, 0}, {stopFd, POLLIN, 0}};
        int n = ::poll(fds, 2, static_cast<int>(std::min<long long>(left, 1000)));
        if (n < 0 && errno != EINTR) return Wait::timeout;
        if (n <= 0) continue;
        if (fds[1].revents != 0) return Wait::stopped;
        if (fds[0].revents != 0) return Wait::ready;
    }
}

// One accepted connection, plain or TLS, on a non-blocking socket.
class Connection {
public:
    // Owns both the socket and the SSL object. The destructor frees whichever of them reset() has
    // not already released.
    Connection(int fd, SSL* ssl, int stopFd) : fd_(fd), ssl_(ssl), stopFd_(stopFd) {}
    ~Connection() {
        if (ssl_ != nullptr) SSL_free(ssl_);
        if (fd_ >= 0) ::close(fd_);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool handshake() {
        if (ssl_ == nullptr) return true;
        auto deadline = Clock::now() + kHandshakeTimeout;
        for (;;) {
            // On a non-blocking socket SSL_accept reports WANT_READ or WANT_WRITE. The loop waits
            // for that event and retries. Any other error, the deadline or a stop fails the
            // handshake.
            int r = SSL_accept(ssl_);
            if (r == 1) return true;
            if (!waitForSsl(SSL_get_error(ssl_, r), deadline)) return false;
        }
    }

    // > 0: bytes read; 0: the client closed; -1: error, time-out or stop.
    long readSome(char* buffer, std::size_t capacity, Clock::time_point deadline) {
        // A TLS close_notify and a plain recv of 0 both return 0. An abrupt TLS close surfaces as
        // an SSL error other than WANT_READ or WANT_WRITE, so it returns -1. The caller's deadline
        // spans every retry.
        for (;;) {
            if (ssl_ != nullptr) {
                int n = SSL_read(ssl_, buffer, static_cast<int>(capacity));
                if (n > 0) return n;
                int err = SSL_get_error(ssl_, n);
                if (err == SSL_ERROR_ZERO_RETURN) return 0;
                if (!waitForSsl(err, deadline)) return -1;
            } else {
                ssize_t n = ::recv(fd_, buffer, capacity, 0);
                if (n >= 0) return n;
                if (errno == EINTR) continue;
                if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
                if (waitFor(fd_, POLLIN, stopFd_, deadline) != Wait::ready) return -1;
            }
        }
    }

    bool writeAll(std::string_view data) {
        // Each call gets its own write deadline, so every trickled chunk of a reply has the full
        // timeout. On the plain path MSG_NOSIGNAL stops a vanished client from raising SIGPIPE.
        auto deadline = Clock::now() + kWriteTimeout;
        while (!data.empty()) {
            if (ssl_ != nullptr) {
                int n = SSL_write(ssl_, data.data(), static_cast<int>(data.size()));
                if (n > 0) {
                    data.remove_prefix(static_cast<std::size_t>(n));
                    continue;
                }
                if (!waitForSsl(SSL_get_error(ssl_, n), deadline)) return false;
            } else {
                ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
                if (n > 0) {
                    data.remove_prefix(static_cast<std::size_t>(n));
                    continue;
                }
                if (n < 0 && errno == EINTR) continue;
                if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
                if (waitFor(fd_, POLLOUT, stopFd_, deadline) != Wait::ready) return false;
            }
        }
        return true;
    }

    // Sleeps, but wakes at once when the server stops. False when stopped.
    bool pause(milliseconds duration) {
        // Polls only the eventfd. Poll errors simply loop until the time is up.
        if (duration.count() <= 0) return true;
        pollfd fd = {stopFd_, POLLIN, 0};
        auto deadline = Clock::now() + duration;
        for (;;) {
            auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) return true;
            int n = ::poll(&fd, 1, static_cast<int>(std::min<long long>(left, 1000)));
            if (n > 0) return false;
        }
    }

    // Reads and drops whatever arrives until the client closes or `limit` passes.
    void discardUntilClosed(milliseconds limit) {
        // Reads the raw socket even on TLS connections, so any records that arrive are dropped
        // without being decrypted.
        auto deadline = Clock::now() + limit;
        char scratch[4096];
        for (;;) {
            ssize_t n = ::recv(fd_, scratch, sizeof scratch, 0);
            if (n == 0) return;
            if (n < 0) {
                if (errno == EINTR) continue;
                if (errno != EAGAIN && errno != EWOULDBLOCK) return;
                if (waitFor(fd_, POLLIN, stopFd_, deadline) != Wait::ready) return;
            }
        }
    }

    // Sends close_notify on TLS, then half-closes so the client sees end of stream. It then drains
    // for up to two seconds, because closing a TCP socket with unread input sends a reset instead
    // of an orderly close.
    void closeGracefully() {
        if (ssl_ != nullptr) SSL_shutdown(ssl_);
        ::shutdown(fd_, SHUT_WR);
        discardUntilClosed(kDrainTimeout);
    }

    void reset() {
        // SO_LINGER on with a zero timeout makes close() send RST and discard unsent data. The SSL
        // object is freed without any shutdown, and fd_ is set to -1 so the destructor does not
        // close it again.
        linger hard = {1, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        if (ssl_ != nullptr) {
            SSL_free(ssl_);
            ssl_ = nullptr;
        }
        ::close(fd_);
        fd_ = -1;
    }

private:
    bool waitForSsl(int err, Clock::time_point deadline) {
        // Only WANT_READ and WANT_WRITE mean "retry when the socket is ready". Every other SSL
        // error ends the operation.
        short events = 0;
        if (err == SSL_ERROR_WANT_READ) events = POLLIN;
        else if (err == SSL_ERROR_WANT_WRITE) events = POLLOUT;
        else return false;
        return waitFor(fd_, events, stopFd_, deadline) == Wait::ready;
    }

    int fd_;
    SSL* ssl_;
    int stopFd_;
};

enum class ReadResult { request, closed, failed };

// Reads one request out of `pending` plus whatever the connection delivers.
ReadResult readRequest(Connection& conn, std::string& pending, RecordedRequest& out) {
    // pending carries bytes past the previous request from one call to the next, so pipelined
    // requests are served in order. The result is closed only when the client closes before any
    // byte of a new request arrives; a request cut short is failed. Only Content-Length bodies are
    // read, and an unparsable length counts as zero. Example: "GET / HTTP/1.1\r\nHost:
    // x\r\n\r\nab" with Content-Length 2 gives headEnd 23, total 29, and body "ab".
    auto deadline = Clock::now() + kRequestTimeout;
    char chunk[16384];
    std::size_t headEnd;
    while ((headEnd = pending.find("\r\n\r\n")) == std::string::npos) {
        if (pending.size() > kMaxRequestHead) return ReadResult::failed;
        long n = conn.readSome(chunk, sizeof chunk, deadline);
        if (n == 0) return pending.empty() ? ReadResult::closed : ReadResult::failed;
        if (n < 0) return ReadResult::failed;
        pending.append(chunk, static_cast<std::size_t>(n));
    }
    std::string_view head(pending.data(), headEnd + 2);  // through the last header line's CRLF
    std::size_t lineEnd = head.find("\r\n");
    out.requestLine = std::string(head.substr(0, lineEnd));
    // The headers keep their final CRLF, so findHeader sees every line ended.
    out.headers = std::string(head.substr(lineEnd + 2));

    std::size_t bodyLength = 0;
    if (auto length = findHeader(out.headers, "Content-Length")) {
        bodyLength = std::strtoull(length->c_str(), nullptr, 10);
        if (bodyLength > kMaxRequestBody) return ReadResult::failed;
    }
    std::size_t total = headEnd + 4 + bodyLength;
    while (pending.size() < total) {
        long n = conn.readSome(chunk, sizeof chunk, deadline);
        if (n <= 0) return ReadResult::failed;
        pending.append(chunk, static_cast<std::size_t>(n));
    }
    out.raw = pending.substr(0, total);
    out.body = pending.substr(headEnd + 4, bodyLength);
    pending.erase(0, total);
    return ReadResult::request;
}

void ignoreSigpipe() {
    // OpenSSL writes to sockets without MSG_NOSIGNAL; a client that went away
    // must not kill the test process.
    static std::once_flag once;
    // call_once keeps concurrent server constructions from racing on the signal disposition.
    std::call_once(once, [] { std::signal(SIGPIPE, SIG_IGN); });
}

}  // namespace

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
    return findHeader(headers, name);
}

// The caller's header lines must each end in CRLF and must leave out Content-Length. That header
// is computed from the body and appended last, and the blank line closes the head. The extra 48
// bytes reserved cover these added characters.
std::string response(std::string_view statusLine, std::string_view headerLines,
                     std::string_view body) {
    std::string out;
    out.reserve(statusLine.size() + headerLines.size() + body.size() + 48);
    out.append(statusLine).append("\r\n").append(headerLines);
    out.append("Content-Length: ").append(std::to_string(body.size())).append("\r\n\r\n");
    out.append(body);
    return out;
}

struct TestServer::State {
    // The fields from handler to sslContext are set by the constructor before any thread starts
    // and are only read afterwards.
    Handler handler;
    bool tls = false;
    bool keepRequests = true;
    bool ipv6 = false;
    int listenFd = -1;
    int stopFd = -1;
    uint16_t port = 0;
    SSL_CTX* sslContext = nullptr;

    // Checked between accept rounds and between requests. The eventfd is what wakes waits that are
    // already blocked.
    std::atomic<bool> stopping{false};
    mutable std::mutex mutex;  // guards the three below
    std::vector<RecordedRequest> requests;
    // Counts every request even when keepRequests is false, so requestCount() still works then. It
    // also gives the index that the vector-of-replies constructor uses.
    int nextIndex = 0;
    std::size_t connections = 0;

    struct Worker {
        // done is set as the connection thread's last step, so the accept loop can join the thread
        // without blocking.
        std::thread thread;
        std::atomic<bool> done{false};
    };
    // Touched only by the accept thread, and by the destructor once it has ended.
    std::list<std::unique_ptr<Worker>> workers;
    std::thread acceptThread;

    void acceptLoop();
    void serve(int fd);
    void reapWorkers(bool all);
};

void TestServer::State::reapWorkers(bool all) {
    for (auto it = workers.begin(); it != workers.end();) {
        // With all false, only finished threads are joined. With all true, every thread is joined;
        // the destructor does this only after the accept thread has ended, so no threads are added
        // meanwhile.
        if (all || (*it)->done.load()) {
            (*it)->thread.join();
            it = workers.erase(it);
        } else {
            ++it;
        }
    }
}

void TestServer::State::acceptLoop() {
    while (!stopping.load()) {
        // Reaping runs at least once a second, so the size check below counts live connections.
        reapWorkers(false);
        Wait w = waitFor(listenFd, POLLIN, stopFd, Clock::now() + milliseconds(1000));
        if (w == Wait::stopped) break;
        if (w == Wait::timeout) continue;
        // Accepted sockets are non-blocking, so every read and write goes through the
        // deadline-bounded waits. A failed accept just starts the next round.
        int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) continue;
        if (workers.size() >= kMaxConnections) {
            ::close(fd);
            continue;
        }
        {
            std::lock_guard lock(mutex);
            ++connections;
        }
        auto worker = std::make_unique<Worker>();
        // The raw pointer stays valid because the list keeps the Worker until after its thread is
        // joined.
        Worker* raw = worker.get();
        worker->thread = std::thread([this, fd, raw] {
            serve(fd);
            raw->done.store(true);
        });
        workers.push_back(std::move(worker));
    }
}

void TestServer::State::serve(int fd) {
    SSL* ssl = nullptr;
    if (tls) {
        ssl = SSL_new(sslContext);
        SSL_set_fd(ssl, fd);
    }
    // Connection takes ownership of the fd and the SSL object before the handshake, so every early
    // return frees them.
    Connection conn(fd, ssl, stopFd);
    if (!conn.handshake()) return;

    std::string pending;
    for (int served = 0; served < kMaxRequestsPerConnection && !stopping.load(); ++served) {
        RecordedRequest request;
        ReadResult read = readRequest(conn, pending, request);
        if (read == ReadResult::closed) return;
        if (read == ReadResult::failed) {
            conn.reset();
            return;
        }
        {
            std::lock_guard lock(mutex);
            // Indexes follow arrival order across all connections. The request is recorded before
            // the handler runs, so a test sees it even when the handler throws or the reply is
            // delayed.
            request.index = nextIndex++;
            if (keepRequests) requests.push_back(request);
        }
        Reply reply;
        try {
            reply = handler(request);
        } catch (...) {
            // A handler that throws gets its connection reset rather than a reply.
            conn.reset();
            return;
        }

        if (!conn.pause(reply.delay)) return;
        std::string_view out(reply.bytes);
        out = out.substr(0, std::min(out.size(), reply.sendLimit));
        // sendLimit cuts the reply short, and trickleBytes 0 means a single write. For example, 10
        // bytes with trickleBytes 4 are written as 4, 4 and 2, with trickleGap pauses between them
        // and none after the last.
        std::size_t step = reply.trickleBytes == 0 ? out.size() : reply.trickleBytes;
        bool sent = true;
        while (!out.empty() && sent) {
            std::size_t n = std::min(step, out.size());
            sent = conn.writeAll(out.substr(0, n));
            out.remove_prefix(n);
            if (!out.empty() && !conn.pause(reply.trickleGap)) return;
        }
        if (!sent) {
            conn.reset();
            return;
        }

        // keepAlive reads the next request from the same pending buffer. stall keeps reading until
        // the client closes or 60 seconds pass. dropReuse waits for one read from the client and
        // then closes without answering.
        switch (reply.ending) {
        case Ending::keepAlive:
            continue;
        case Ending::close:
            conn.closeGracefully();
            return;
        case Ending::reset:
            conn.reset();
            return;
        case Ending::stall:
            conn.discardUntilClosed(kStallTimeout);
            return;
        case Ending::dropReuse: {
            char scratch[4096];
            conn.readSome(scratch, sizeof scratch, Clock::now() + kStallTimeout);
            return;
        }
        }
    }
}

TestServer::TestServer(Handler handler, ServerOptions options) : state_(std::make_unique<State>()) {
    // SIGPIPE is ignored before any connection can exist.
    ignoreSigpipe();
    State& s = *state_;
    s.handler = std::move(handler);
    s.tls = options.tls;
    s.keepRequests = options.keepRequests;
    if (s.tls) s.sslContext = makeServerContext(credentials());

    s.ipv6 = options.ipv6;
    // The address is zero-initialised, so it binds port 0 and the kernel picks a free loopback
    // port, which getsockname then reads back. On failure every descriptor and the TLS context are
    // released before throwing.
    s.listenFd = ::socket(s.ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    s.stopFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    sockaddr_storage addr{};
    if (s.ipv6) {
        auto& in6 = reinterpret_cast<sockaddr_in6&>(addr);
        in6.sin6_family = AF_INET6;
        in6.sin6_addr = in6addr_loopback;
    } else {
        auto& in4 = reinterpret_cast<sockaddr_in&>(addr);
        in4.sin_family = AF_INET;
        in4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    }
    socklen_t len = s.ipv6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
    if (s.listenFd < 0 || s.stopFd < 0 ||
        ::bind(s.listenFd, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
        ::listen(s.listenFd, 128) != 0 ||
        ::getsockname(s.listenFd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        if (s.listenFd >= 0) ::close(s.listenFd);
        if (s.stopFd >= 0) ::close(s.stopFd);
        SSL_CTX_free(s.sslContext);
        throw std::runtime_error("test server: cannot listen on the loopback address");
    }
    s.port = ntohs(s.ipv6 ? reinterpret_cast<sockaddr_in6&>(addr).sin6_port : reinterpret_cast<sockaddr_in&>(addr).sin_port);
    // Started last, after every field is set. State lives on the heap, so the reference the thread
    // holds keeps pointing at it.
    s.acceptThread = std::thread([&s] { s.acceptLoop(); });
}

TestServer::TestServer(Reply reply, ServerOptions options)
    : TestServer(Handler([reply = std::move(reply)](const RecordedRequest&) { return reply; }),
                 options) {}

TestServer::TestServer(std::vector<Reply> replies, ServerOptions options)
    : TestServer(Handler([replies = std::move(replies)](const RecordedRequest& request) {
          if (replies.empty()) return Reply{};
          // Replies are picked by the global request index, and past the end the last one repeats.
          // For example, 3 replies and index 5 give replies[2]. An empty list answers with a
          // default Reply.
          std::size_t i = std::min(static_cast<std::size_t>(request.index), replies.size() - 1);
          return replies[i];
      }),
                 options) {}

TestServer::~TestServer() {
    State& s = *state_;
    // The order matters. The flag and the eventfd write wake every poll first. The accept thread
    // is joined before any worker so no new workers appear. Workers are joined before the
    // descriptors and the context they use are freed.
    s.stopping.store(true);
    uint64_t one = 1;
    [[maybe_unused]] ssize_t w = ::write(s.stopFd, &one, sizeof one);
    s.acceptThread.join();
    s.reapWorkers(true);
    ::close(s.listenFd);
    ::close(s.stopFd);
    SSL_CTX_free(s.sslContext);
}

uint16_t TestServer::port() const { return state_->port; }

std::string TestServer::url(std::string_view path) const {
    std::string out = state_->tls ? "https://" : "http://";
    // IPv6 literals need brackets in a URL. The path is appended as it is, so it should start with
    // '/'.
    out += state_->ipv6 ? "[::1]:" : "127.0.0.1:";
    out += std::to_string(state_->port);
    out += path;
    return out;
}

std::vector<RecordedRequest> TestServer::requests() const {
    std::lock_guard lock(state_->mutex);
    return state_->requests;
}

std::size_t TestServer::requestCount() const {
    std::lock_guard lock(state_->mutex);
    // This reads nextIndex, so the count includes requests that were not kept.
    return static_cast<std::size_t>(state_->nextIndex);
}

std::size_t TestServer::connectionCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->connections;
}

std::string TestServer::certificatePem() const {
    // A plain server has no certificate and returns an empty string.
    return state_->tls ? credentials().certPem : std::string();
}

uint16_t unusedPort() {
    // Binds port 0 to learn a port the kernel considers free, then closes the socket. It returns 0
    // if the socket, the bind or the lookup fails.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    uint16_t port = 0;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
        port = ntohs(addr.sin_port);
    }
    if (fd >= 0) ::close(fd);
    return port;
}

}  // namespace quillmoss::testsupport
