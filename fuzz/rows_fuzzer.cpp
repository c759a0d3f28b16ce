// The rows strategy with a fuzzed profile and a fuzzed page together: the
// profile's paths, attribute and filters are drawn from the input, loaded
// through parseProfile (so only what its checks accept runs, as in the tool),
// and the rest of the input is the page. Every reading must end within its
// work budget, keep to its caps, never throw, and give the same result twice:
// its bounds are counted in work, never in time.
#include <chrono>
#include <cstdio>
#include <string>
#include <variant>

#include "fuzz_support.h"
#include "sites/extraction.h"
#include "sites/profile_loader.h"
#include "text/work_budget.h"

using namespace quillmoss;

namespace {

// A TOML basic string holding `text` as it is.
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte == 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04X", byte);
            out += escape;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string filters(FuzzedDataProvider& fdp) {
    std::string list;
    const int count = fdp.ConsumeIntegralInRange(0, 4);
    for (int i = 0; i < count; ++i) {
        if (!list.empty()) list += ", ";
        switch (fdp.ConsumeIntegralInRange(0, 4)) {
        case 0: list += "{ kind = \"trim\" }"; break;
        case 1: {
            const std::string from = fdp.ConsumeRandomLengthString(8);
            list += "{ kind = \"replace\", from = " + quoted(from) + ", to = " + quoted(fdp.ConsumeRandomLengthString(64)) + " }";
            break;
        }
        case 2: list += "{ kind = \"regex\", pattern = " + quoted(fdp.ConsumeRandomLengthString(32)) + " }"; break;
        case 3: list += "{ kind = \"html-decode\" }"; break;
        default: list += "{ kind = \"url-join\" }"; break;
        }
    }
    return "filters = [" + list + "]\n";
}

std::string field(FuzzedDataProvider& fdp, const char* table) {
    std::string text = std::string("[rows.") + table + "]\npath = " + quoted(fdp.ConsumeRandomLengthString(64)) + "\n";
    if (fdp.ConsumeBool()) text += "attribute = " + quoted(fdp.ConsumeRandomLengthString(12)) + "\n";
    return text + filters(fdp);
}

bool sameLists(const ParsedPage& a, const ParsedPage& b) {
    return a.resultNames == b.resultNames && a.resultLinks == b.resultLinks && a.detailTexts == b.detailTexts &&
           a.pagerText == b.pagerText && a.readInPart == b.readInPart && a.skippedRows == b.skippedRows;
}

ParsedPage read(const RowsExtraction& rows, const Text& page) {
    // A smaller budget than the tool's, so that each input stays quick under
    // the sanitizers; the clock's net stays far away.
    WorkBudget budget((uint64_t{1} << 20) + 64 * page.view().size(), {},
                      WorkBudget::Clock::now() + std::chrono::minutes(10));
    ParsedPage parsed = extractRows(rows, page, Text("http://h.example/a/b?q=1"), budget);
    FUZZ_CHECK(!parsed.stopped);
    return parsed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider fdp(data, size);
    std::string toml = "schema = 1\nid = \"f\"\nname = \"f\"\naddress = \"http://h.example\"\n"
                       "cloud_play = \"http://h.example\"\n[query]\nfirst_page = \"/s?q={keyword}\"\n"
                       "other_pages = \"/s?q={keyword}&p={page}\"\n[rows]\nrow = " +
                       quoted(fdp.ConsumeRandomLengthString(64)) + "\n";
    toml += field(fdp, "name");
    toml += field(fdp, "link");
    toml += field(fdp, "details");
    if (fdp.ConsumeBool()) toml += field(fdp, "size");
    if (fdp.ConsumeBool()) toml += field(fdp, "pager");
    const ProfileLoad load = parseProfile(toml, "fuzz.toml");
    if (!load.profile) return 0;
    const auto& rows = std::get<RowsExtraction>(load.profile->extraction);
    const Text page(std::string_view(fdp.ConsumeRemainingBytesAsString()));

    const ParsedPage first = read(rows, page);
    FUZZ_CHECK(first.resultNames.size() <= kMaxRows);
    FUZZ_CHECK(first.resultNames.size() == first.resultLinks.size());
    FUZZ_CHECK(first.resultNames.size() == first.detailTexts.size());
    for (const Text& name : first.resultNames) FUZZ_CHECK(name.view().size() <= 5 * kMaxFieldBytes);
    for (const Text& details : first.detailTexts) FUZZ_CHECK(details.view().size() <= 5 * kMaxDetailsBytes + 5 * 4 * kMaxFieldBytes);
    FUZZ_CHECK(sameLists(first, read(rows, page)));
    return 0;
}
