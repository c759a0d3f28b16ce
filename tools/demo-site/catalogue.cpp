/*
 * Builds two fixed catalogues of made-up entries on first use and serves keyword search,
 * percent-encoding, magnet links and size text over them. build() expands 30 titles into ten
 * entries each, deriving info-hashes and file sizes from splitMix seeded by the entry's running
 * index, so every run yields the same 300 entries in the same order. buildWorld() makes one
 * single-file entry per multilingual name. catalogue() and worldCatalogue() keep each list in a
 * function-local static, so the pointers findEntries returns stay valid for the program's life.
 */
#include "demo-site/catalogue.h"

#include <array>
#include <cstdio>

#include "text/text.h"

namespace quillmoss::demo {
namespace {

// Each title gives ten entries: episodes for a series, releases otherwise.
struct Title {
    const char* name;
    bool series;
    const char* extension;  // of the main file
};

// Made-up titles in Chinese and English; several hold '&', '<', '"' or '\''
// so that the pages carry character references.
constexpr std::array<Title, 30> kTitles{{
    {"长安十二时辰", true, "mkv"},
    {"觉醒年代", true, "mp4"},
    {"琅琊榜", true, "mkv"},
    {"大明王朝1566", true, "mkv"},
    {"舌尖上的中国 第二季", true, "mp4"},
    {"西游记 86版 修复版", true, "mkv"},
    {"红楼梦 87版", true, "rmvb"},
    {"中国好声音 & 好歌曲", true, "mp4"},
    {"流浪地球", false, "mkv"},
    {"哪吒之魔童降世", false, "mkv"},
    {"功夫熊猫 Kung Fu Panda", false, "mkv"},
    {"周杰伦 - 七里香 无损音乐", false, "flac"},
    {"邓丽君 精选集 & 演唱会", false, "ape"},
    {"三体 广播剧 全集", false, "mp3"},
    {"中文 Linux 入门教程", false, "pdf"},
    {"Ubuntu 22.04 LTS Desktop amd64", false, "iso"},
    {"Debian 12 netinst & DVD", false, "iso"},
    {"Tom & Jerry Classic Collection", true, "mkv"},
    {"Big Buck Bunny", false, "mp4"},
    {"Sintel Open Movie", false, "mkv"},
    {"Rock & Roll Anthems <Live>", false, "flac"},
    {"Planet Earth Documentary", true, "mkv"},
    {"Cosmos \"A Spacetime Odyssey\"", true, "mkv"},
    {"The Art of Computer Programming", false, "pdf"},
    {"Simon & Garfunkel - Central Park Concert", false, "flac"},
    {"Night of the Living Dead (1968)", false, "avi"},
    {"Nosferatu 1922 Restored", false, "mkv"},
    {"Don't Look Back Public Domain", false, "mp4"},
    {"Open Source Music Pack 2023", false, "ogg"},
    {"Blender Tutorial Series", true, "mp4"},
}};

// Indexed by the variant number 0 to 9, so its ten names give the ten entries of each title that
// is not a series.
constexpr std::array<const char*, 10> kReleases{
    "720p WEB-DL", "1080p BluRay", "2160p 4K HDR", "1080p 国语中字", "DVDRip",
    "HDTV x264", "x265 10bit", "Remux", "高清 双语字幕", "AAC 5.1"};

// One SplitMix64 step: it advances `state` by a fixed odd constant and scrambles the result, so
// the same starting state always yields the same sequence.
uint64_t splitMix(uint64_t& state) {
    uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

// Produces 40 hexadecimal digits: each 64-bit word gives 16 digits, so three words are drawn and
// the third supplies only 8.
std::string hexHash(uint64_t seed) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string hash;
    uint64_t state = seed;
    while (hash.size() < 40) {
        uint64_t word = splitMix(state);
        // Digits come from the low nibble upward, so the hash reads the word back to front.
        for (int i = 0; i < 16 && hash.size() < 40; ++i, word >>= 4) hash += kDigits[word & 0xF];
    }
    return hash;
}

std::vector<CatalogueEntry> build() {
    std::vector<CatalogueEntry> entries;
    entries.reserve(kTitles.size() * 10);
    uint64_t index = 0;
    for (const Title& title : kTitles) {
        for (int v = 0; v < 10; ++v, ++index) {
            CatalogueEntry entry;
            char variant[64];
            // Series get a zero-padded episode number from 01 to 10; other titles get a release
            // name appended.
            if (title.series) std::snprintf(variant, sizeof variant, " 第%02d集", v + 1);
            else std::snprintf(variant, sizeof variant, " %s", kReleases[static_cast<size_t>(v)]);
            entry.name = std::string(title.name) + variant;
            // The multiplier keeps each entry's seed distinct: indices 0 to 299 give seeds 17 to
            // 2,367,798.
            entry.infoHash = hexHash(index * 7919 + 17);

            // The size state is seeded apart from the hash seed, and the main file falls between
            // 50,000,000 and 4,049,999,999 bytes.
            uint64_t state = index + 1000;
            uint64_t mainSize = 50'000'000 + splitMix(state) % 4'000'000'000ULL;
            entry.files.push_back({entry.name + "." + title.extension, mainSize});
            // extras runs from 0 to 3 and adds files cumulatively, e.g. 2 adds the readme and the
            // sample but no cover.
            const uint64_t extras = splitMix(state) % 4;
            if (extras >= 1) entry.files.push_back({"说明.txt", 200 + splitMix(state) % 4000});
            if (extras >= 2) entry.files.push_back({"Sample/sample." + std::string(title.extension),
                                                    1'000'000 + splitMix(state) % 30'000'000});
            if (extras >= 3) entry.files.push_back({"封面 & 海报/cover.jpg", 80'000 + splitMix(state) % 900'000});
            entries.push_back(std::move(entry));
        }
    }
    return entries;
}

// Names as real sites in several languages write them.
constexpr std::array<const char*, 12> kWorldNames{
    "Sigur R\u00F3s \u2013 \u00C1g\u00E6tis byrjun (1999) FLAC",
    "Am\u00E9lie \u2022 Le Fabuleux Destin 1080p",
    "Ma\u00F1ana Se\u00F1or \u2013 Canciones Espa\u00F1olas",
    "F\u00FCr Elise \u00B7 Beethoven Klavierst\u00FCcke",
    "Die Stra\u00DFe 4K\u00A0HDR 89.33\u00A0MiB",
    "\uBC29\uD0C4\uC18C\uB144\uB2E8 \uCF58\uC11C\uD2B8 Live 2023",
    "\u0416\u0438\u0437\u043D\u044C \u0438 \u0441\u0443\u0434\u044C\u0431\u0430 (Life and Fate) 720p",
    "\u0395\u03BB\u03BB\u03B7\u03BD\u03B9\u03BA\u03AC Greek Lessons",
    "\u6771\u4EAC\u7269\u8A9E \u3068\u3042\u308B Tokyo Story 1953",
    "Party Mix \U0001F389\U0001F3B6 2024",
    "\U00020000\U00020001 Extension B Sampler",
    "\u0639\u0631\u0628\u064A Arabic Course \u20AC19",
};

std::vector<CatalogueEntry> buildWorld() {
    std::vector<CatalogueEntry> entries;
    uint64_t index = 0;
    for (const char* name : kWorldNames) {
        CatalogueEntry entry;
        entry.name = name;
        // Seeds start at 9,000,000, above every seed build() uses, so the two catalogues never
        // share a hash seed.
        entry.infoHash = hexHash(9'000'000 + index * 7919);
        // Sizes step upward by 12,345,678 bytes per name, e.g. the third name (index 2) gets
        // 124,691,356 bytes.
        entry.files.push_back({entry.name + ".mkv", 100'000'000 + index * 12'345'678});
        entries.push_back(std::move(entry));
        ++index;
    }
    return entries;
}


// An empty keyword matches every entry, so an empty search lists the whole catalogue; bytes are
// compared after lowerAscii, one start position at a time.
bool containsFolded(std::string_view text, std::string_view sought) {
    if (sought.empty()) return true;
    if (sought.size() > text.size()) return false;
    // Byte-wise comparison is exact for UTF-8: a match can only begin on a
    // character boundary, because trail bytes never equal lead bytes.
    for (size_t i = 0; i + sought.size() <= text.size(); ++i) {
        size_t k = 0;
        while (k < sought.size() && lowerAscii(text[i + k]) == lowerAscii(sought[k])) ++k;
        if (k == sought.size()) return true;
    }
    return false;
}

}  // namespace

const std::vector<CatalogueEntry>& catalogue() {
    static const std::vector<CatalogueEntry> entries = build();
    return entries;
}

const std::vector<CatalogueEntry>& worldCatalogue() {
    static const std::vector<CatalogueEntry> entries = buildWorld();
    return entries;
}

// Results keep catalogue order and point into `entries`, so they live only as long as that vector.
std::vector<const CatalogueEntry*> findEntries(std::string_view keyword, const std::vector<CatalogueEntry>& entries) {
    std::vector<const CatalogueEntry*> found;
    for (const CatalogueEntry& entry : entries)
        if (containsFolded(entry.name, keyword)) found.push_back(&entry);
    return found;
}

// Keeps the unreserved set of letters, digits, '-', '.', '_' and '~' and writes every other byte
// as %XX in upper-case hex, e.g. a space gives "%20" and the UTF-8 bytes of 中 give "%E4%B8%AD";
// the reserve covers the worst case of three bytes each.
std::string percentEncode(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 3);
    for (const char byte : bytes) {
        const auto c = static_cast<unsigned char>(byte);
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kDigits[c >> 4];
            out += kDigits[c & 0xF];
        }
    }
    return out;
}

// The name and the tracker URLs are percent-encoded so that their ':', '/' and '&' cannot end a
// query field early.
std::string magnetLink(const CatalogueEntry& entry) {
    return "magnet:?xt=urn:btih:" + entry.infoHash + "&dn=" + percentEncode(entry.name) +
           "&tr=" + percentEncode("udp://tracker.quillmoss.invalid:6969/announce") +
           "&tr=" + percentEncode("http://open.demo.invalid:8080/announce");
}

// Below 1024 the size is given in plain bytes; KB values have no decimals and larger units two,
// e.g. 2048 gives "2 KB" and 1,572,864 gives "1.50 MB".
std::string formatSize(uint64_t bytes) {
    static constexpr std::array<const char*, 4> kUnits{"KB", "MB", "GB", "TB"};
    if (bytes < 1024) return std::to_string(bytes) + " B";
    double value = static_cast<double>(bytes) / 1024.0;
    size_t unit = 0;
    // Division stops at TB, so larger sizes stay in TB with a value of 1024 or more.
    while (value >= 1024.0 && unit + 1 < kUnits.size()) {
        value /= 1024.0;
        ++unit;
    }
    char text[32];
    if (unit == 0) std::snprintf(text, sizeof text, "%.0f %s", value, kUnits[unit]);
    else std::snprintf(text, sizeof text, "%.2f %s", value, kUnits[unit]);
    return text;
}

}  // namespace quillmoss::demo
