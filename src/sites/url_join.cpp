#include "url_join.h"

#include <curl/curl.h>

#include <memory>
#include <string_view>

namespace quillmoss {
namespace {

struct UrlFree {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct CurlStringFree {
    void operator()(char* text) const { curl_free(text); }
};
using UrlPtr = std::unique_ptr<CURLU, UrlFree>;
using CurlString = std::unique_ptr<char, CurlStringFree>;

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The scheme before the first ':' of an absolute reference, lower-cased;
// empty for a relative one (RFC 3986 section 3.1).
std::string schemeOf(std::string_view reference) {
    if (reference.empty() || !isAsciiLetter(reference.front())) return {};
    std::string scheme;
    for (char c : reference) {
        if (c == ':') return scheme;
        const bool allowed = isAsciiLetter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
        if (!allowed) return {};
        scheme += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return {};
}

// A browser drops the blanks and control characters around an address and
// the tabs and line breaks inside it before it reads it.
std::string_view trimmed(std::string_view text) {
    auto blank = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

// libcurl 7.88 would write a blank in a query as '+' (a form's encoding) and
// its digits in lower case; a browser writes %20 and upper case.
std::string percentEncoded(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\t' || c == '\n' || c == '\r') continue;
        if (byte <= 0x20 || byte >= 0x7F || c == '"' || c == '<' || c == '>') {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0F];
        } else {
            out += c;
        }
    }
    return out;
}

std::string urlOf(CURLU* url) {
    char* text = nullptr;
    if (curl_url_get(url, CURLUPART_URL, &text, 0) != CURLUE_OK) return {};
    return CurlString(text).get();
}

}  // namespace

std::string joinUrl(const std::string& reference, const std::string& base) {
    const std::string scheme = schemeOf(trimmed(reference));
    if (!scheme.empty() && scheme != "http" && scheme != "https") return reference;
    const std::string encoded = percentEncoded(trimmed(reference));
    UrlPtr url(curl_url());
    if (url == nullptr || curl_url_set(url.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK) return reference;
    // libcurl 7.88 resolves "#part" against the base's directory; RFC 3986
    // keeps the whole base and replaces only its fragment.
    const CURLUcode set =
        encoded.starts_with('#')
            ? curl_url_set(url.get(), CURLUPART_FRAGMENT, encoded.size() > 1 ? encoded.c_str() + 1 : nullptr, 0)
            : curl_url_set(url.get(), CURLUPART_URL, encoded.c_str(), 0);
    if (set != CURLUE_OK) return reference;
    const std::string joined = urlOf(url.get());
    return joined.empty() ? reference : joined;
}

}  // namespace quillmoss
