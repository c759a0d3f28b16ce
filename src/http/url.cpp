/*
 * Reads the host, port and path out of a URL, and checks whether a text is an acceptable site
 * address. The readers work on Text with 1-based positions: urlHost lowercases the address and
 * cuts out what lies between the scheme and the first slash after it, and urlPort and urlPath both
 * start from its result. checkSiteAddress checks the characters, then the scheme, the authority
 * and the path, in that order. It stops at the first problem and returns it as words for the user;
 * on success it returns the address without its trailing slashes.
 */
#include "http/url.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <string>

#include "text/markers.h"

namespace quillmoss {
namespace {

// The 1-based position of the colon before the port in a host part, or -1.
// An IPv6 literal keeps its brackets and its own colons: only a colon right
// after its ']' comes before a port. Otherwise it is the first colon.
int32_t portColon(const Text& hostAndPort, bool last) {
    // The bracket case ignores `last`: the port colon can only be the one right after ']', so
    // "[::1]:8080" gives 6.
    if (textLeft(hostAndPort, 1) == Text("[")) {
        const int32_t close = findText(hostAndPort, "]");
        if (close != -1 && textMid(hostAndPort, close + 1, 1) == Text(":")) return close + 1;
        return -1;
    }
    return last ? findTextLast(hostAndPort, ":") : findText(hostAndPort, ":");
}

}  // namespace

Text urlHost(const Text& url, bool registeredDomainOnly, bool keepPort) {
    Text s = toLower(url);
    // A trailing "/" guarantees that the host is followed by one.
    if (textRight(s, 1) != Text("/")) s += "/";
    if (textLeft(s, 8) == Text("https://")) {
        s = textBetween(s, "https://", "/");
    } else {
        if (findText(s, "http://") == -1) s = Text("http://") + s;
        s = textBetween(s, "http://", "/");
    }
    if (registeredDomainOnly) {
        TextArray pieces = splitText(s, ".");
        if (pieces.size() >= 2) {
            s = pieces.at(pieces.size() - 1) + "." + pieces.at(pieces.size());
        }
    }
    // Here the first colon is taken, while urlPort takes the last one when it reads the number.
    const int32_t colon = portColon(s, false);
    if (keepPort || colon == -1) return s;
    return textLeft(s, colon - 1);
}

int32_t urlPort(const Text& url) {
    Text hostAndPort = urlHost(url, false, true);
    int32_t k = portColon(hostAndPort, true);
    // Reads the digits after the colon: "a.b:8080" has k = 4, so the rightmost 8 - 4 = 4 units,
    // "8080", are read.
    if (k != -1) return toInt(textRight(hostAndPort, textLength(hostAndPort) - k));
    // With no explicit port, the default follows the scheme, which is compared after lowercasing.
    return textLeft(toLower(url), 5) == Text("https") ? 443 : 80;
}

Text urlPath(const Text& url) {
    Text host = urlHost(url);
    int32_t a = findText(url, host, 1, true);
    int32_t b = findText(url, "/", a, true);
    if (b <= 0) return "/";
    return textRight(url, textLength(url) - b + 1);
}

namespace {

SiteAddressCheck refused(std::string problem) { return {{}, std::move(problem)}; }

// This is spelled out instead of calling std::isalnum, so the result does not depend on the C
// locale.
bool isAsciiAlnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Everything an address may hold unencoded after its host (RFC 3986 pchar and '/').
bool isPathCharacter(char c) {
    return isAsciiAlnum(c) || std::string_view("-._~%!$&'()*+,;=:@/").find(c) != std::string_view::npos;
}

std::string checkHost(std::string_view host) {
    if (host.empty()) return "the host is missing";
    // An IPv6 literal is checked only between its brackets. "[]" alone, shorter than three
    // characters, counts as a missing host.
    if (host.front() == '[') {
        if (host.size() < 3) return "the host is missing";
        for (char c : host.substr(1, host.size() - 2)) {
            if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.')
                return "the IPv6 host may hold only hexadecimal digits, ':' and '.'";
        }
        return {};
    }
    for (char c : host) {
        if (!isAsciiAlnum(c) && c != '-' && c != '.' && c != '_')
            return "the host may hold only letters, digits, '-', '_' and '.'";
    }
    if (host.front() == '.' || host.front() == '-') return "the host cannot start with '.' or '-'";
    return {};
}

std::string checkPort(std::string_view port) {
    if (port.empty()) return "the port after ':' is missing";
    unsigned value = 0;
    // from_chars stops at the first non-digit and takes no sign or space. So "8o" ends early and
    // is not a number, while "70000" parses but is outside the range.
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
    if (end != port.data() + port.size() || error == std::errc::invalid_argument)
        return "the port must be a number";
    if (error == std::errc::result_out_of_range || value < 1 || value > 65535)
        return "the port must be from 1 to 65535";
    return {};
}

// Host and optional port, without user info.
std::string checkAuthority(std::string_view authority) {
    if (authority.find('@') != std::string_view::npos) return "a user name or password is not accepted";
    // The host ends at the first ':', or takes everything when there is none. A bracketed host
    // ends just after ']', so its own colons are not taken for the port colon.
    size_t hostEnd = authority.find(':');
    if (authority.starts_with('[')) {
        hostEnd = authority.find(']');
        if (hostEnd == std::string_view::npos) return "the IPv6 host is not closed by ']'";
        ++hostEnd;
    }
    const std::string_view host = authority.substr(0, hostEnd);
    if (std::string problem = checkHost(host); !problem.empty()) return problem;
    // Having no port part is fine, but a colon must be followed by a number.
    if (hostEnd >= authority.size()) return {};
    if (authority[hostEnd] != ':') return "only ':' and a port may follow the IPv6 host";
    return checkPort(authority.substr(hostEnd + 1));
}

std::string checkPath(std::string_view path) {
    // Whichever of '?' and '#' comes first decides the message.
    const size_t cut = path.find_first_of("?#");
    if (cut != std::string_view::npos)
        return path[cut] == '?' ? "a query ('?...') is not accepted" : "a fragment ('#...') is not accepted";
    for (char c : path) {
        if (!isPathCharacter(c)) return std::string("the path holds '") + c + "', which must be percent-encoded";
    }
    return {};
}

}  // namespace

SiteAddressCheck checkSiteAddress(std::string_view value) {
    if (value.empty()) return refused("it is empty");
    for (char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        // Any space or control byte refuses the address before anything else is read, so the later
        // checks see printable ASCII only.
        if (byte <= 0x20 || byte == 0x7F) return refused("it holds a space or a control character");
        if (byte >= 0x80) return refused("it holds a character outside ASCII, which must be percent-encoded");
    }
    const size_t schemeEnd = value.find("://");
    if (schemeEnd == std::string_view::npos) return refused("it does not start with http:// or https://");
    // The scheme is compared in lower case, but the returned address keeps its own spelling.
    const std::string scheme = lowerAscii(value.substr(0, schemeEnd));
    if (scheme != "http" && scheme != "https") return refused("the scheme must be http or https");

    const std::string_view rest = value.substr(schemeEnd + 3);
    // The authority ends at the first '/', '?' or '#', or runs to the end. Whatever follows,
    // including a query or fragment, goes to checkPath, which refuses it in its own words.
    const size_t authorityEnd = std::min(rest.find_first_of("/?#"), rest.size());
    if (std::string problem = checkAuthority(rest.substr(0, authorityEnd)); !problem.empty()) return refused(problem);
    if (std::string problem = checkPath(rest.substr(authorityEnd)); !problem.empty()) return refused(problem);

    std::string_view address = value;
    while (address.ends_with('/')) address.remove_suffix(1);
    return {std::string(address), {}};
}

}  // namespace quillmoss
