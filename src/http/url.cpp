#include "http/url.h"

#include "text/markers.h"

namespace quillmoss {
namespace {

// The 1-based position of the colon before the port in a host part, or -1.
// An IPv6 literal keeps its brackets and its own colons: only a colon right
// after its ']' comes before a port. Otherwise it is the first colon.
int32_t portColon(const Text& hostAndPort, bool last) {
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
    const int32_t colon = portColon(s, false);
    if (keepPort || colon == -1) return s;
    return textLeft(s, colon - 1);
}

int32_t urlPort(const Text& url) {
    Text hostAndPort = urlHost(url, false, true);
    int32_t k = portColon(hostAndPort, true);
    if (k != -1) return toInt(textRight(hostAndPort, textLength(hostAndPort) - k));
    return textLeft(toLower(url), 5) == Text("https") ? 443 : 80;
}

Text urlPath(const Text& url) {
    Text host = urlHost(url);
    int32_t a = findText(url, host, 1, true);
    int32_t b = findText(url, "/", a, true);
    if (b <= 0) return "/";
    return textRight(url, textLength(url) - b + 1);
}

}  // namespace quillmoss
