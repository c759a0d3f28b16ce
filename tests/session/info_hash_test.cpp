// One torrent, however a site spells its magnet link, is one info-hash; a
// link that does not name one exactly is never matched by a guess.
#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <string>

#include "session/info_hash.h"

namespace quillmoss {
namespace {

// Forty hex digits, twenty bytes: the one torrent that every accepted spelling below must come
// back as, in lower case.
constexpr const char* kHex = "c12fe1c06bba254a9dc9f519b335aa7c1367a88a";
// The same 20 bytes in base32.
constexpr const char* kBase32 = "YEX6DQDLXISUVHOJ6UM3GNNKPQJWPKEK";

// An empty hash means the link must give no hash at all.
struct HashCase {
    const char* what;
    std::string link;
    std::optional<std::string> hash;
};

TEST(InfoHash, EverySpellingOfOneTorrentGivesOneHash) {
    const std::string hex = kHex;
    // The case variants are made at run time from the same constants, so every spelling names
    // exactly the same bytes.
    std::string upperHex = hex;
    for (char& c : upperHex) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::string lowerBase32 = kBase32;
    for (char& c : lowerBase32) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The v2 case expects btmh: followed by the 64 digits in lower case, without the four digits
    // 1220 that lead them in the link.
    const std::string v2(64, 'a');
    // The cases after the v2 one must give nothing: a hash one digit short or long, a character
    // outside its alphabet, a bad or cut escape, xt only as part of another name, another scheme,
    // or a web address.
    const HashCase cases[] = {
        {"hex", "magnet:?xt=urn:btih:" + hex, hex},
        {"upper-case hex and scheme", "MAGNET:?XT=URN:BTIH:" + upperHex, hex},
        {"base32", "magnet:?xt=urn:btih:" + std::string(kBase32), hex},
        {"lower-case base32", "magnet:?xt=urn:btih:" + lowerBase32, hex},
        {"other parameters first and after", "magnet:?dn=x%20y&tr=udp%3A%2F%2Ft:1&xt=urn:btih:" + hex + "&xl=10",
         hex},
        {"percent-encoded topic", "magnet:?xt=urn%3Abtih%3A" + hex, hex},
        {"numbered topics, the first a hash", "magnet:?xt.1=urn:btih:" + hex + "&xt.2=urn:btih:" + std::string(kBase32),
         hex},
        {"an unknown topic, then a hash", "magnet:?xt=urn:sha1:ABC&xt=urn:btih:" + hex, hex},
        {"v2", "magnet:?xt=urn:btmh:1220" + std::string(64, 'A'), "btmh:" + v2},
        {"39 hex digits", "magnet:?xt=urn:btih:" + hex.substr(1), std::nullopt},
        {"41 hex digits", "magnet:?xt=urn:btih:" + hex + "0", std::nullopt},
        {"a non-hex digit", "magnet:?xt=urn:btih:g" + hex.substr(1), std::nullopt},
        {"base32 with a letter outside it", "magnet:?xt=urn:btih:1" + std::string(kBase32).substr(1), std::nullopt},
        {"a broken escape", "magnet:?xt=urn%3Gbtih:" + hex, std::nullopt},
        {"an escape cut short", "magnet:?xt=urn:btih:" + hex + "%4", std::nullopt},
        {"xt as part of a longer name", "magnet:?xtra=urn:btih:" + hex, std::nullopt},
        {"no xt", "magnet:?dn=" + hex, std::nullopt},
        {"no query", "magnet:" + hex, std::nullopt},
        {"thunder", "thunder://QUFodHRwOi8vZXhhbXBsZS5jb20vYS5ta3ZaWg==", std::nullopt},
        {"ed2k", "ed2k://|file|a.mkv|1|" + hex.substr(0, 32) + "|/", std::nullopt},
        {"a web address holding a hash", "http://x/?xt=urn:btih:" + hex, std::nullopt},
        {"empty", "", std::nullopt},
    };
    // Each link goes in as Text built from its bytes; a failure prints the case's label.
    for (const HashCase& c : cases) EXPECT_EQ(infoHashOf(Text(c.link.c_str())), c.hash) << c.what;
}

}  // namespace
}  // namespace quillmoss
