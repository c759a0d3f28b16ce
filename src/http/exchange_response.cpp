/*
 * Turns what one libcurl transfer saw into what the caller is told. outcomeOf maps the transfer's
 * code, its own stop reason and whether the header block ended into a completed flag, a limit or a
 * failure, with words for the log. scanHeaders, answeredMoved, contentTypeCharset and
 * retryAfterSeconds each read the raw CRLF header block on their own. decodedBody picks the body's
 * charset and decodes it; its header step runs through contentTypeCharset, which combines the
 * Content-Type lines and feeds them through splitOutsideQuotes and parsedMimeType. None of these
 * functions keeps state between calls.
 */
#include "exchange_response.h"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <string_view>
#include <vector>

#include "text/charset.h"
#include "text/codepage.h"
#include "text/markers.h"

namespace quillmoss::detail {
namespace {

// A UTF-8 mark in the body counts when it starts before this 1-based position.
constexpr int32_t kCharsetWindow = 500;

// libcurl's code (only the constants; no handle) as a failure or a limit.
void classify(int code, const std::string& error, FetchOutcome& outcome) {
    // Each case sets exactly one of failure or limit and returns; any code not listed becomes
    // FetchFailure::other. outcomeOf calls this only when the transfer set no limit of its own.
    switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL:
        // The first URL is always built as http or https, so another scheme
        // comes from a redirect; without a 3xx it was an answer that is not HTTP.
        outcome.failure = outcome.httpStatus >= 300 && outcome.httpStatus < 400 ? FetchFailure::redirectRefused
                                                                                 : FetchFailure::badResponse;
        return;
    case CURLE_URL_MALFORMAT: outcome.failure = FetchFailure::invalidUrl; return;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST: outcome.failure = FetchFailure::hostNotFound; return;
    case CURLE_COULDNT_CONNECT: outcome.failure = FetchFailure::connectionRefused; return;
    case CURLE_OPERATION_TIMEDOUT:
        // The only time-out handed to libcurl is the connect time-out; the
        // others are the transfer's own and arrive as its stoppedBy.
        outcome.limit = FetchLimit::connectTimeout;
        return;
    case CURLE_TOO_MANY_REDIRECTS: outcome.limit = FetchLimit::tooManyRedirects; return;
    case CURLE_FILESIZE_EXCEEDED: outcome.limit = FetchLimit::bodyTooLarge; return;
    // The header-cap case is told apart only by libcurl's error wording: a text containing
    // "response header" or "header too" gives headerTooLarge, any other receive error gives
    // connectionLost.
    case CURLE_RECV_ERROR:
        // libcurl has a header-size cap of its own, reported as a receive error.
        if (error.find("response header") != std::string::npos || error.find("header too") != std::string::npos) {
            outcome.limit = FetchLimit::headerTooLarge;
            return;
        }
        outcome.failure = FetchFailure::connectionLost;
        return;
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR: outcome.failure = FetchFailure::connectionLost; return;
    case CURLE_BAD_CONTENT_ENCODING: outcome.failure = FetchFailure::undecodableBody; return;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_HTTP2: outcome.failure = FetchFailure::badResponse; return;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_USE_SSL_FAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT: outcome.failure = FetchFailure::tlsFailure; return;
    default: outcome.failure = FetchFailure::other; return;
    }
}

// The log's words for a limit the transfer enforced itself; empty for the others.
std::string ownLimitText(FetchLimit limit, const FetchLimits& limits) {
    switch (limit) {
    // The durations' count() values are printed as they are, so a stallTimeout of 30000 gives "no
    // data for 30000 ms".
    case FetchLimit::stalled: return "no data for " + std::to_string(limits.stallTimeout.count()) + " ms";
    case FetchLimit::deadline: return "no whole answer within " + std::to_string(limits.deadline.count()) + " ms";
    case FetchLimit::tooSlow:
        return "under " + std::to_string(limits.lowSpeedBytesPerSecond) + " bytes/s for " +
               std::to_string(limits.lowSpeedTime.count()) + " ms";
    case FetchLimit::aborted: return "aborted";
    // The empty text for any other limit tells outcomeOf to keep libcurl's own error text.
    default: return {};
    }
}


// The body is UTF-8 when it names "utf-8", in any ASCII case, starting within
// its first 499 bytes, or when the header block names it anywhere.
bool markedUtf8(const std::string& body, const Text& rawHeaders) {
    static constexpr std::string_view mark = "utf-8";
    // With the window at 500, the mark may start at index 0 to 498, that is 1-based 1 to 499. The
    // second loop test also stops a start whose five bytes would run past a short body: a 10-byte
    // body tries starts 0 to 5.
    const size_t lastStart = std::min(body.size(), static_cast<size_t>(kCharsetWindow - 1));
    for (size_t i = 0; i < lastStart && i + mark.size() <= body.size(); ++i) {
        size_t k = 0;
        while (k < mark.size() && lowerAscii(body[i + k]) == mark[k]) ++k;
        if (k == mark.size()) return true;
    }
    // The header check searches the whole raw block, so "utf-8" on any line counts, not only on
    // Content-Type.
    return findText(rawHeaders, "utf-8", std::nullopt, true) != -1;
}


// An ASCII case-insensitive compare; differing lengths fail at once.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
    return true;
}

// HTTP whitespace as the MIME Sniffing standard has it: space, tab, CR and LF, and nothing else.
bool isHttpWhitespace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trimmedTrailing(std::string_view s) {
    while (!s.empty() && isHttpWhitespace(s.back())) s.remove_suffix(1);
    return s;
}

std::string_view trimmedHttp(std::string_view s) {
    while (!s.empty() && isHttpWhitespace(s.front())) s.remove_prefix(1);
    return trimmedTrailing(s);
}

bool isTokenChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// The empty string is not a token, so a MIME type with an empty type or subtype is rejected.
bool isToken(std::string_view s) { return !s.empty() && std::all_of(s.begin(), s.end(), isTokenChar); }

// Fetch's "getting, decoding, and splitting": commas inside quoted strings
// (with their backslash escapes) do not split.
std::vector<std::string_view> splitOutsideQuotes(std::string_view s) {
    std::vector<std::string_view> values;
    size_t start = 0;
    bool quoted = false;
    // A backslash inside quotes skips the next byte, so \" does not close the string. For
    // text/html;charset="a,b", text/plain the result is two values. Empty input still yields one
    // empty value, which parsedMimeType rejects.
    for (size_t i = 0; i < s.size(); ++i) {
        if (quoted && s[i] == '\\') {
            ++i;
        } else if (s[i] == '"') {
            quoted = !quoted;
        } else if (s[i] == ',' && !quoted) {
            values.push_back(trimmedHttp(s.substr(start, i - start)));
            start = i + 1;
        }
    }
    values.push_back(trimmedHttp(s.substr(start)));
    return values;
}

// The MIME Sniffing standard's "collect an HTTP quoted string", with the value extracted.
std::string quotedString(std::string_view s, size_t& pos) {
    // pos must point at the opening quote and is left just past the closing quote, or at the end.
    // For "a\"b"c the value is a"b and pos ends on c. A backslash as the last byte is kept as
    // itself.
    std::string value;
    for (++pos; pos < s.size(); ++pos) {
        if (s[pos] == '"') {
            ++pos;
            break;
        }
        if (s[pos] == '\\') {
            if (++pos >= s.size()) {
                value += '\\';
                break;
            }
        }
        value += s[pos];
    }
    return value;
}

struct MimeType {
    std::string essence;                 // type/subtype, lower case
    std::optional<std::string> charset;  // its first charset parameter
};

// The MIME Sniffing standard's "parse a MIME type", keeping only what the
// charset needs.
std::optional<MimeType> parsedMimeType(std::string_view s) {
    s = trimmedHttp(s);
    const size_t slash = s.find('/');
    if (slash == std::string_view::npos || !isToken(s.substr(0, slash))) return std::nullopt;
    // pos is the first ';' after the slash, or the end when there are no parameters.
    size_t pos = std::min(s.find(';', slash), s.size());
    // s is already trimmed and the subtype is trimmed only at its end, so a space after the slash
    // makes the subtype fail isToken.
    const std::string_view subtype = trimmedTrailing(s.substr(slash + 1, pos - slash - 1));
    if (!isToken(subtype)) return std::nullopt;
    MimeType type;
    for (char c : s.substr(0, slash)) type.essence += lowerAscii(c);
    type.essence += '/';
    for (char c : subtype) type.essence += lowerAscii(c);
    while (pos < s.size()) {
        ++pos;  // the ';'
        while (pos < s.size() && isHttpWhitespace(s[pos])) ++pos;
        const size_t nameEnd = std::min(s.find_first_of(";=", pos), s.size());
        const std::string_view name = s.substr(pos, nameEnd - pos);
        pos = nameEnd;
        // A name with no '=' before the next ';' is dropped.
        if (pos < s.size() && s[pos] == ';') continue;
        if (pos < s.size()) ++pos;  // the '='
        // An '=' at the very end leaves no value, so parsing stops.
        if (pos >= s.size()) break;
        std::string value;
        if (s[pos] == '"') {
            value = quotedString(s, pos);
            // Anything after the closing quote up to the next ';' is discarded.
            pos = std::min(s.find(';', pos), s.size());
        } else {
            const size_t end = std::min(s.find(';', pos), s.size());
            value = std::string(trimmedTrailing(s.substr(pos, end - pos)));
            pos = end;
            // An empty unquoted value is skipped, but a quoted "" is kept.
            if (value.empty()) continue;
        }
        // Only the first acceptable charset parameter is kept, with its value's case preserved.
        // Values holding control bytes other than tab, or DEL, are rejected. For example,
        // Text/HTML ; Charset="gbk" gives the essence text/html and the charset gbk.
        if (!type.charset && equalsIgnoringCase(name, "charset") &&
            std::all_of(value.begin(), value.end(), [](char c) {
                const auto b = static_cast<unsigned char>(c);
                return b == '\t' || b >= 0x20;
            }) && value.find('\x7F') == std::string::npos)
            type.charset = std::move(value);
    }
    return type;
}

}  // namespace

FetchOutcome outcomeOf(const TransferResponse& response, const FetchLimits& limits) {
    FetchOutcome outcome;
    outcome.httpStatus = response.httpStatus;
    outcome.receivedBytes = response.receivedBytes;
    int code = response.curlCode;
    std::string error = response.errorText;
    // A CURLE_OK without an ended header block is turned into a partial file, which classify
    // reports as connectionLost.
    if (code == CURLE_OK && !response.blockEnded) {
        // libcurl takes a close in the middle of the header block for the
        // end of a body-less answer.
        code = CURLE_PARTIAL_FILE;
        error = "connection closed inside the response header";
    }
    if (code == CURLE_OK) {
        outcome.completed = true;
        return outcome;
    }
    outcome.curlCode = code;
    outcome.transportError = error;
    outcome.limit = response.stoppedBy;
    // An out-of-memory code while a header block is started but unfinished is read as one header
    // line over libcurl's per-line cap.
    if (outcome.limit == FetchLimit::none && code == CURLE_OUT_OF_MEMORY && !response.headerBlock.empty() &&
        !response.blockEnded) {
        // libcurl's answer to one header line over its own per-line cap.
        outcome.limit = FetchLimit::headerTooLarge;
    }
    // The transfer's own stoppedBy wins over libcurl's code; classify runs only when no limit is
    // set yet.
    if (outcome.limit == FetchLimit::none) classify(code, error, outcome);
    // For limits the transfer enforced itself, the log words replace libcurl's error text.
    if (std::string own = ownLimitText(outcome.limit, limits); !own.empty()) outcome.transportError = std::move(own);
    return outcome;
}

ScannedHeaders scanHeaders(const Text& rawHeaders) {
    ScannedHeaders scanned;
    for (const Text& line : splitText(rawHeaders, "\r\n")) {
        // Each line containing "Location:" anywhere overwrites the last, so the last such line
        // wins.
        if (findText(line, "Location:") != -1) scanned.location = headerValue(line);
        if (findText(line, "Set-Cookie") != -1) {
            scanned.returnedCookies += trimSpaces(textBetween(line, "Set-Cookie:", ";")) + "; ";
        }
    }
    // Drops the final "; " separator that the loop appended.
    scanned.returnedCookies = textLeft(scanned.returnedCookies, textLength(scanned.returnedCookies) - 2);
    return scanned;
}

bool answeredMoved(const Text& rawHeaders) { return textBetween(rawHeaders, "HTTP/1.1 ", " Moved") == Text("301"); }

std::optional<std::string> contentTypeCharset(const Text& rawHeaders) {
    std::string combined;
    for (const Text& line : splitText(rawHeaders, "\r\n")) {
        const std::string_view l = line.view();
        const size_t colon = l.find(':');
        // Every Content-Type line is joined with ", ", matching how repeated header lines combine
        // into one value.
        if (colon == std::string_view::npos || !equalsIgnoringCase(l.substr(0, colon), "content-type")) continue;
        if (!combined.empty()) combined += ", ";
        combined += trimmedHttp(l.substr(colon + 1));
    }
    std::optional<std::string> charset, essence, found;
    bool any = false;
    for (std::string_view value : splitOutsideQuotes(combined)) {
        const std::optional<MimeType> type = parsedMimeType(value);
        if (!type || type->essence == "*/*") continue;
        any = true;
        // A new essence resets the remembered charset. For example, text/html;charset=gbk,
        // text/html gives gbk, while text/html;charset=gbk, text/plain gives nothing.
        if (type->essence != essence) {
            charset = type->charset;
            essence = type->essence;
            found = type->charset;
        } else {
            found = type->charset ? type->charset : charset;
        }
    }
    return any ? found : std::nullopt;
}

DecodedPage decodedBody(std::string body, const Text& rawHeaders, BodyCharset rule, std::string_view headerSource,
                        std::string* utf8Body) {
    DecodedPage page;
    // A copy, as the text is made from the bytes; the page's text and the
    // bytes it came in live together while it is read anyway.
    const auto keepUtf8 = [&](Charset used) {
        if (utf8Body == nullptr) return;
        if (used == Charset::utf8) {
            *utf8Body = body;
        } else {
            utf8Body->clear();
        }
    };
    CharsetChoice& choice = page.choice;
    // This rule chooses only between UTF-8 and GBK, ignores any byte order mark and leaves the
    // body's bytes whole.
    if (rule.kind == BodyCharset::Kind::utf8WhenMarked) {
        const bool utf8 = markedUtf8(body, rawHeaders);
        choice.charset = charsetName(utf8 ? Charset::utf8 : Charset::gbk);
        choice.reason = "by the utf-8-mark rule";
        keepUtf8(utf8 ? Charset::utf8 : Charset::gbk);
        page.text = decodeToText(std::move(body), utf8 ? Charset::utf8 : Charset::gbk);
        return page;
    }

    // Declarations that name a charset this build cannot read count as none,
    // so the rule's next step decides.
    const auto usable = [](std::optional<Charset> c) { return c && canDecode(*c) ? c : std::nullopt; };
    const std::optional<ByteOrderMark> mark = byteOrderMark(body);
    const std::optional<std::string> label = contentTypeCharset(rawHeaders);
    const std::optional<Charset> header = usable(label ? charsetForLabel(*label) : std::nullopt);
    // A byte order mark settles the charset, and a browser reads no <meta> behind one.
    const std::optional<Charset> meta = usable(mark ? std::nullopt : prescanMetaCharset(body));

    // The steps are tried in this order: byte order mark, a fixed profile charset, the header, the
    // <meta>, whole-body UTF-8 validity, and then rule.charset as the fallback.
    Charset used = rule.charset;
    if (mark) {
        used = mark->charset;
        choice.reason = "from its byte order mark";
    } else if (rule.kind == BodyCharset::Kind::fixed) {
        choice.reason = "as the profile says";
    } else if (header) {
        used = *header;
        choice.reason = "from " + std::string(headerSource);
    } else if (meta) {
        used = *meta;
        choice.reason = "from its <meta>";
    } else if (isValidUtf8(body)) {
        used = Charset::utf8;
        choice.reason = "as the whole page is valid UTF-8";
    } else {
        choice.reason = "as the profile's fallback";
    }
    choice.charset = charsetName(used);

    // Every declaration that reads differently from the chosen charset is listed. For example,
    // "read as X, from its byte order mark; the Content-Type header names Y".
    std::vector<std::string> against;
    if (rule.kind == BodyCharset::Kind::fixed && !readsAlike(rule.charset, used))
        against.push_back("the profile names " + std::string(charsetName(rule.charset)));
    if (header && !readsAlike(*header, used))
        against.push_back(std::string(headerSource) + " names " + std::string(charsetName(*header)));
    if (meta && !readsAlike(*meta, used)) against.push_back("its <meta> names " + std::string(charsetName(*meta)));
    if (!against.empty()) {
        choice.note = "read as " + choice.charset + ", " + choice.reason + "; ";
        for (size_t i = 0; i < against.size(); ++i) choice.note += (i > 0 ? " and " : "") + against[i];
    }

    // The mark is cut after the choice and before keepUtf8, so utf8Body gets the bytes without it.
    if (mark) body.erase(0, mark->length);
    keepUtf8(used);
    page.text = decodeToText(std::move(body), used);
    return page;
}

std::optional<int64_t> retryAfterSeconds(const Text& rawHeaders, std::time_t now) {
    for (const Text& line : splitText(rawHeaders, "\r\n")) {
        // A line counts only when "Retry-After:" starts it, at position 1. The first such line
        // decides, even when its value cannot be read.
        if (findText(line, "Retry-After:", std::nullopt, true) != 1) continue;
        const std::string value = headerValue(line).bytes();
        int64_t seconds = 0;
        const char* end = value.data() + value.size();
        // The whole value must be a decimal number; a negative one gives nothing.
        if (auto [ptr, ec] = std::from_chars(value.data(), end, seconds); ec == std::errc() && ptr == end) {
            return seconds >= 0 ? std::optional<int64_t>(seconds) : std::nullopt;
        }
        const std::time_t when = curl_getdate(value.c_str(), nullptr);
        if (when == -1) return std::nullopt;
        // Any value that is not a number is read as an HTTP date. For example, with now at 1000
        // and the date at 1120 the result is 120, while a date already passed gives 0.
        return std::max<int64_t>(0, static_cast<int64_t>(when) - static_cast<int64_t>(now));
    }
    return std::nullopt;
}

}  // namespace quillmoss::detail
