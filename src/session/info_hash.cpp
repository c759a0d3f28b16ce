/*
 * Reads a magnet link's query parameters in order and returns the first topic that decodes to a
 * known hash form. infoHashOf() walks the '&'-separated parameters and keeps those named xt or
 * xt.<something>. It percent-decodes each value and passes it to hashOfTopic(), which picks the v1
 * or v2 prefix and normalises the digits through lowerHex() or base32AsHex(). A parameter that
 * fails any step is skipped, and the next one is tried.
 */
#include "session/info_hash.h"

#include <array>
#include <cstdint>
#include <string_view>

namespace quillmoss {
namespace {

constexpr std::string_view kMagnet = "magnet:";
constexpr std::string_view kV1 = "urn:btih:";
constexpr std::string_view kV2 = "urn:btmh:1220";
constexpr size_t kV1HexDigits = 40;
constexpr size_t kV1Base32Letters = 32;
constexpr size_t kV2HexDigits = 64;

// The prefix must already be lower case, because only the text's bytes are folded.
bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (lowerAscii(text[i]) != prefix[i]) return false;
    return true;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = lowerAscii(c);
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Percent-decoding as a query value is read; a broken escape names nothing.
std::optional<std::string> percentDecoded(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '%') {
            out += value[i];
            continue;
        }
        // An escape needs two bytes after '%': "%4" at the end, or "%zz", makes the whole value
        // name nothing.
        if (i + 2 >= value.size()) return std::nullopt;
        const int high = hexValue(value[i + 1]);
        const int low = hexValue(value[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

std::optional<std::string> lowerHex(std::string_view digits, size_t length) {
    if (digits.size() != length) return std::nullopt;
    std::string out(digits);
    for (char& c : out) {
        if (hexValue(c) < 0) return std::nullopt;
        c = lowerAscii(c);
    }
    return out;
}

// RFC 4648 base32 (either case, no padding): 32 letters are the 20 bytes.
std::optional<std::string> base32AsHex(std::string_view letters) {
    if (letters.size() != kV1Base32Letters) return std::nullopt;
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    // Letters enter five bits at a time and leave four at a time as hex digits. Fewer than four
    // bits ever stay behind, so older bits may be shifted out of the buffer. Example: "bc" gives
    // values 1 and 2, bits 00001 00010, emitting '0' then '8' with two bits left over. 32 letters
    // are 160 bits, exactly 40 digits.
    uint32_t buffer = 0;
    int bits = 0;
    for (const char letter : letters) {
        const char c = lowerAscii(letter);
        int value = -1;
        if (c >= 'a' && c <= 'z') value = c - 'a';
        else if (c >= '2' && c <= '7') value = c - '2' + 26;
        if (value < 0) return std::nullopt;
        buffer = (buffer << 5) | static_cast<uint32_t>(value);
        bits += 5;
        while (bits >= 4) {
            bits -= 4;
            out += kHex[(buffer >> bits) & 0xF];
        }
    }
    return out;
}

std::optional<std::string> hashOfTopic(std::string_view topic) {
    if (startsWithIgnoringCase(topic, kV1)) {
        const std::string_view hash = topic.substr(kV1.size());
        // A 40-byte hash is read only as hex; any other length goes to base32, which accepts only
        // 32 letters.
        if (hash.size() == kV1HexDigits) return lowerHex(hash, kV1HexDigits);
        return base32AsHex(hash);
    }
    if (startsWithIgnoringCase(topic, kV2)) {
        // Only topics carrying the whole prefix, 1220 included, are read; the 64 digits after it
        // become "btmh:" plus lower-case hex.
        if (const std::optional<std::string> hex = lowerHex(topic.substr(kV2.size()), kV2HexDigits))
            return "btmh:" + *hex;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> infoHashOf(const Text& link) {
    std::string_view rest = link.view();
    if (!startsWithIgnoringCase(rest, kMagnet)) return std::nullopt;
    rest.remove_prefix(kMagnet.size());
    // The query must start right after the scheme, so "magnet:" alone, or followed by anything but
    // '?', names nothing.
    if (rest.empty() || rest.front() != '?') return std::nullopt;
    rest.remove_prefix(1);
    while (!rest.empty()) {
        const size_t end = rest.find('&');
        const std::string_view parameter = rest.substr(0, end);
        // With no '&' left, the last parameter has been taken and the loop ends.
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        const size_t equals = parameter.find('=');
        if (equals == std::string_view::npos) continue;
        const std::string_view name = parameter.substr(0, equals);
        // "xt", or "xt.1", "xt.2" where a link names several topics.
        if (!startsWithIgnoringCase(name, "xt") || (name.size() > 2 && name[2] != '.')) continue;
        const std::optional<std::string> topic = percentDecoded(parameter.substr(equals + 1));
        if (!topic) continue;
        if (std::optional<std::string> hash = hashOfTopic(*topic)) return hash;
    }
    return std::nullopt;
}

}  // namespace quillmoss
