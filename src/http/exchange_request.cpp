#include "exchange_request.h"

#include <algorithm>

#include "http/url.h"
#include "text/markers.h"

namespace quillmoss::detail {
namespace {

constexpr char kDefaultUserAgent[] =
    "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1; Vexel; .NET CLR 2.0.50727; "
    ".NET CLR 3.0.04506.648; .NET CLR 3.5.21022)";

// Host names the exchange hands to libcurl: anything else would let libcurl
// read part of the host as a path, a query or credentials. An IPv6 literal
// comes in its brackets.
bool plainHost(const Text& host) {
    const std::string& h = host.bytes();
    if (h.size() > 2 && h.front() == '[' && h.back() == ']') {
        return std::all_of(h.begin() + 1, h.end() - 1, [](char c) {
            return (c >= 'a' && c <= 'f') || (c >= '0' && c <= '9') || c == ':' || c == '.';
        });
    }
    if (h.empty()) return false;
    return std::all_of(h.begin(), h.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
    });
}

// Bytes libcurl's URL parser refuses in a path (controls and the space) are
// sent percent-encoded.
std::string escapedPath(const Text& path) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(static_cast<size_t>(path.size()));
    for (char c : path.bytes()) {
        auto b = static_cast<unsigned char>(c);
        if (b <= 0x20 || b == 0x7F) {
            out += '%';
            out += hex[b >> 4];
            out += hex[b & 0x0F];
        } else {
            out += c;
        }
    }
    return out;
}

Text userAgent(const Text& headers) {
    if (findText(headers, "User-Agent:", std::nullopt, true) == -1) return kDefaultUserAgent;
    Text agent = trimSpaces(textBetween(headers, "User-Agent:", "\r\n"));
    return agent.empty() ? headerValue(headers) : agent;
}

// The default header block, each line only when its exact name is missing.
Text withDefaultLines(Text headers, const Text& url, const std::optional<Text>& cookies) {
    if (findText(headers, "Referer:") == -1) {
        headers += headers.empty() ? Text("Referer: ") + url : Text("\r\nReferer: ") + url;
    }
    if (findText(headers, "Accept:") == -1) headers += "\r\nAccept: */*";
    if (findText(headers, "Accept-Language:") == -1) headers += "\r\nAccept-Language: zh-cn";
    if (findText(headers, "Content-Type:") == -1) headers += "\r\nContent-Type: application/x-www-form-urlencoded";
    if (cookies && !cookies->empty()) headers += Text("\r\nCookie: ") + *cookies;
    return headers;
}

std::vector<std::string> wireLines(const Text& headers) {
    std::vector<std::string> lines;
    for (const Text& line : splitText(headers, "\r\n")) {
        if (!line.empty()) lines.emplace_back(line.c_str());
    }
    // A name with nothing after its colon removes one of libcurl's own
    // defaults; such entries are never sent. Accept-Encoding goes too: the
    // request asks for no encoding, though a compressed answer is decoded.
    for (const char* removed : {"Accept:", "Expect:", "Proxy-Connection:", "Accept-Encoding:"}) {
        lines.emplace_back(removed);
    }
    return lines;
}

// The proxy serves http URLs only; an empty text means none, and the
// environment's proxy settings are never used.
std::string proxyAddress(const std::optional<Text>& proxy, bool secure) {
    if (!proxy || proxy->empty() || secure) return {};
    return findText(*proxy, "://") == -1 ? "http://" + proxy->bytes() : proxy->bytes();
}

}  // namespace

BuiltRequest buildRequest(const RequestInput& input) {
    BuiltRequest out;
    const bool secure = toLower(textLeft(input.url, 5)) == Text("https");
    const Text host = urlHost(input.url);
    const int32_t port = urlPort(input.url);
    if (!plainHost(host) || port < 1 || port > 65535) {
        out.failure = FetchFailure::invalidUrl;
        out.error = "URL names no usable host and port";
        return out;
    }
    TransferRequest& t = out.transfer;
    t.url = (secure ? "https://" : "http://") + host.bytes() + ':' + std::to_string(port) +
            escapedPath(urlPath(input.url));
    t.userAgent = userAgent(input.headers).bytes();
    out.headers = withDefaultLines(input.headers, input.url, input.cookies);
    t.headerLines = wireLines(out.headers);
    out.postBytes = input.postBytes;
    if (input.method != 0) {
        if (out.postBytes.empty()) out.postBytes = toBytes(input.postText);
        t.body = out.postBytes.bytes();
        t.postVerb = input.method == 1;
    }
    t.followRedirects = input.noRedirect == 0;
    t.proxy = proxyAddress(input.proxy, secure);
    return out;
}

}  // namespace quillmoss::detail
