/*
 * These tests check the URL helpers against fixed tables. They cover the host, port and path that
 * urlHost, urlPort and urlPath take from a URL, and the host's cut to its last two labels. They
 * also check how checkSiteAddress accepts a site address, and the reason it gives when it refuses
 * one. Each table row is checked on its own, so the rows need no particular order.
 */
#include "http/url.h"

#include <gtest/gtest.h>

#include <string>

namespace quillmoss {
namespace {

// One row of expected results, one field per helper call in HostPortAndPath, for the single URL in
// url.
struct UrlCase {
    const char* url;
    const char* host;
    const char* hostWithPort;
    // Without a port in the URL this is 443 after an https scheme and 80 otherwise. A port that is
    // not a number, as in ":abc", gives 0.
    int32_t port;
    const char* path;
};

class UrlDecomposition : public ::testing::TestWithParam<UrlCase> {};

TEST_P(UrlDecomposition, HostPortAndPath) {
    const UrlCase& c = GetParam();
    EXPECT_EQ(urlHost(c.url).bytes(), c.host);
    // The second argument off keeps the whole host. The third keeps the port text as written, so
    // "example.com:abc" comes back even though urlPort reads 0.
    EXPECT_EQ(urlHost(c.url, false, true).bytes(), c.hostWithPort);
    EXPECT_EQ(urlPort(c.url), c.port);
    EXPECT_EQ(urlPath(c.url).bytes(), c.path);
}

// An empty URL still yields port 80 and path "/". With no "/" after the host, the path is "/" even
// when a query follows the host directly.
INSTANTIATE_TEST_SUITE_P(
    Urls, UrlDecomposition,
    ::testing::Values(
        UrlCase{"http://Example.COM:8080/Search?q=A", "example.com", "example.com:8080", 8080,
                "/Search?q=A"},
        UrlCase{"https://example.com", "example.com", "example.com", 443, "/"},
        // The scheme test works on the lower-cased text.
        UrlCase{"HTTPS://example.com/x", "example.com", "example.com", 443, "/x"},
        UrlCase{"example.com/a/b", "example.com", "example.com", 80, "/a/b"},
        // A query is recognised only behind a "/".
        UrlCase{"http://example.com?q=1", "example.com?q=1", "example.com?q=1", 80, "/"},
        UrlCase{"http://example.com:abc/", "example.com", "example.com:abc", 0, "/"},
        // The path keeps the URL's own case and starts at the first "/" after the host.
        UrlCase{"HTTP://Example.com/Path/example.com/Q", "example.com", "example.com", 80,
                "/Path/example.com/Q"},
        UrlCase{"127.0.0.1:47810/search?q=%E4", "127.0.0.1", "127.0.0.1:47810", 47810,
                "/search?q=%E4"},
        UrlCase{"", "", "", 80, "/"},
        // An IPv6 literal keeps its brackets; its own colons are no port's.
        UrlCase{"http://[::1]:8080/search?q=a:b", "[::1]", "[::1]:8080", 8080, "/search?q=a:b"},
        UrlCase{"https://[2001:DB8::1]/x", "[2001:db8::1]", "[2001:db8::1]", 443, "/x"},
        UrlCase{"http://[::1]", "[::1]", "[::1]", 80, "/"}));

TEST(UrlHost, RegisteredDomainKeepsLastTwoLabelsBeforeThePortIsCut) {
    struct {
        const char* url;
        bool keepPort;
        const char* host;
    } cases[] = {
        {"http://a.b.example.com/", false, "example.com"},
        {"http://localhost/", false, "localhost"},
        {"http://192.168.1.10/", false, "1.10"},
        {"http://sub.example.com:8080/x", false, "example.com"},
        {"http://sub.example.com:8080/x", true, "example.com:8080"},
    };
    // The plain loop has no SCOPED_TRACE, so "<< c.url" names the failing row.
    for (const auto& c : cases) {
        EXPECT_EQ(urlHost(c.url, true, c.keepPort).bytes(), c.host) << c.url;
    }
}

TEST(SiteAddress, AcceptsAndNormalises) {
    struct Case {
        const char* given;
        const char* accepted;
    };
    const Case cases[] = {
        {"http://index.example.org", "http://index.example.org"},
        {"https://index.example.org/", "https://index.example.org"},
        {"HTTP://Index.Example.org", "HTTP://Index.Example.org"},
        {"http://127.0.0.1:47810", "http://127.0.0.1:47810"},
        {"http://host:1", "http://host:1"},
        {"http://host:65535/", "http://host:65535"},
        {"http://[::1]:8080", "http://[::1]:8080"},
        {"http://[2001:db8::1]", "http://[2001:db8::1]"},
        {"http://mirror-2.example_host.org/bt", "http://mirror-2.example_host.org/bt"},
        {"http://example.org/bt//", "http://example.org/bt"},
        {"http://example.org/a%20b/~c;v=1", "http://example.org/a%20b/~c;v=1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        const SiteAddressCheck check = checkSiteAddress(c.given);
        // An empty problem is what marks the address as accepted.
        EXPECT_EQ(check.problem, "");
        EXPECT_EQ(check.address, c.accepted);
    }
}

TEST(SiteAddress, RefusesWithTheReason) {
    struct Case {
        std::string given;
        const char* problem;
    };
    const Case cases[] = {
        {"", "it is empty"},
        {"index.example.org", "it does not start with http:// or https://"},
        {"ftp://x", "the scheme must be http or https"},
        {"httpx://x", "the scheme must be http or https"},
        {"http://", "the host is missing"},
        {"http:///bt", "the host is missing"},
        {"http://:80", "the host is missing"},
        {"http://x:", "the port after ':' is missing"},
        {"http://x:0", "the port must be from 1 to 65535"},
        {"http://x:65536", "the port must be from 1 to 65535"},
        {"http://x:99999999999999999999", "the port must be from 1 to 65535"},
        {"http://x:8o", "the port must be a number"},
        {"http://x:-1", "the port must be a number"},
        {"http://x:1:2", "the port must be a number"},
        {"http://x/?q=1", "a query ('?...') is not accepted"},
        {"http://x?q=1", "a query ('?...') is not accepted"},
        {"http://x/bt#top", "a fragment ('#...') is not accepted"},
        {"http://user:pw@x", "a user name or password is not accepted"},
        {"http://user@x/bt", "a user name or password is not accepted"},
        {"http://x y", "it holds a space or a control character"},
        {" http://x", "it holds a space or a control character"},
        {"http://x\n", "it holds a space or a control character"},
        {"http://\xE4\xB8\xAD.example", "it holds a character outside ASCII, which must be percent-encoded"},
        {"http://ex!ample.org", "the host may hold only letters, digits, '-', '_' and '.'"},
        {"http://.example.org", "the host cannot start with '.' or '-'"},
        {"http://[::1", "the IPv6 host is not closed by ']'"},
        {"http://[]", "the host is missing"},
        {"http://[::g]", "the IPv6 host may hold only hexadecimal digits, ':' and '.'"},
        {"http://[::1]x", "only ':' and a port may follow the IPv6 host"},
        {"http://x/a\"b", "the path holds '\"', which must be percent-encoded"},
        {"http://x/a\\b", "the path holds '\\', which must be percent-encoded"},
    };
    // SCOPED_TRACE labels every expectation in an iteration with the given text, including the
    // ones whose input holds control characters.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        const SiteAddressCheck check = checkSiteAddress(c.given);
        EXPECT_FALSE(check.accepted());
        EXPECT_EQ(check.problem, c.problem);
        // A refusal never hands back a partly normalised address.
        EXPECT_EQ(check.address, "");
    }
}

}  // namespace
}  // namespace quillmoss
