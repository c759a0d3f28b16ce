// Hostile pages against shipped and hostile profiles: every reading ends
// (the work bound holds), says when it was read in part, never throws, and
// keeps every field and the page's text under their caps. The pages are
// small here; scripts/hostile-pages.sh runs the same shapes at MiB sizes and
// times them.
#include <gtest/gtest.h>

#include <stop_token>
#include <string>

#include "sites/extraction.h"
#include "sites/profile_loader.h"
#include "text/codepage.h"

namespace quillmoss {
namespace {

Text gbk(const std::string& utf8) { return gbkFromUtf8(utf8); }

const Text kPageAddress = "http://127.0.0.1:47810/table/search?q=x";

SiteProfile shipped(const std::string& id) {
    ProfileLoad load = loadProfileFile(std::string(QUILLMOSS_SHIPPED_SITES_DIR) + "/" + id + ".toml");
    EXPECT_TRUE(load.profile.has_value()) << load.error.text();
    return load.profile ? *load.profile : builtInProfile();
}

// A rows profile with the given row path, name path and name filters.
SiteProfile rowsProfile(const std::string& row, const std::string& name, const std::string& nameFilters = "",
                        const std::string& pager = "") {
    const std::string toml = "schema = 1\nid = \"hostile\"\nname = \"h\"\naddress = \"http://127.0.0.1:1\"\n"
                             "cloud_play = \"http://127.0.0.1:1\"\n[query]\nfirst_page = \"/s?q={keyword}\"\n"
                             "other_pages = \"/s?q={keyword}&p={page}\"\n[rows]\nrow = \"" + row + "\"\n"
                             "[rows.name]\npath = \"" + name + "\"\n" +
                             (nameFilters.empty() ? "" : "filters = [" + nameFilters + "]\n") +
                             "[rows.link]\npath = \".//a\"\nattribute = \"href\"\n[rows.details]\npath = \"\"\n" +
                             (pager.empty() ? "" : "[rows.pager]\npath = \"" + pager + "\"\n");
    ProfileLoad load = parseProfile(toml, "hostile.toml");
    EXPECT_TRUE(load.profile.has_value()) << load.error.text();
    return load.profile ? *load.profile : builtInProfile();
}

SiteProfile markersProfile(const std::string& namePattern) {
    SiteProfile profile = builtInProfile();
    std::get<MarkersExtraction>(profile.extraction).namePattern = Text(namePattern);
    return profile;
}

std::string repeated(const std::string& unit, size_t bytes) {
    std::string out;
    while (out.size() < bytes) out += unit;
    return out;
}

// The demo table layout, `rows` results, each name `nameBytes` long.
std::string tablePage(int rows, size_t nameBytes, const std::string& pager = "1/3") {
    std::string page = "<html><body>";
    for (int i = 0; i < rows; ++i) {
        page += "<table class='result'><tr><td class='name'><a href='/d'>" + repeated("n", nameBytes) +
                "</a></td><td class='magnet'><a href='magnet:?xt=" + std::to_string(i) +
                "'>m</a></td><td class='details'>d</td></tr></table>";
    }
    return page + "<div class='pages'>第 " + pager + " 页</div></body></html>";
}

struct HostileCase {
    const char* name;
    SiteProfile profile;
    std::string page;
    bool readInPart;
    int32_t names;  // -1: any number
};

TEST(HostilePages, EveryReadingEndsWithinItsBoundsAndSaysSo) {
    const std::string digits(48 << 10, '7');
    const HostileCase cases[] = {
        {"HonestTableReadsWhole", shipped("demo-table"), tablePage(200, 40), false, 200},
        // The pager filter \d+\s*/\s*\d+ over a long run of digits: each start
        // scans the rest of the run.
        {"PagerFilterOverLongDigits", shipped("demo-table"), tablePage(3, 10, digits + "x/1"), true, -1},
        // Sixteen replaces that each multiply the name: capped at every step.
        {"ReplaceChainGrowsTheName", rowsProfile("//p", "a", [] {
             std::string filters = "{ kind = 'replace', from = 'n', to = 'nnnnnnnnnnnnnnnn' }";
             for (int i = 1; i < 16; ++i) filters += ", { kind = 'replace', from = 'n', to = 'nnnnnnnnnnnnnnnn' }";
             return filters;
         }()),
         repeated("<p><a href='magnet:?x'>nnnn</a></p>", 20 << 10), true, -1},
        // Every row's name is the whole page's text: the page's text cap.
        {"NameIsThePage", rowsProfile("//p", "/"), repeated("<p><a href='magnet:?x'>" + std::string(60, 'n') + "</a></p>", 68 << 10),
         true, -1},
        // A string value of the whole page for every element.
        {"StringValueOfThePagePerElement", rowsProfile("//*[string-length(/) > 0]", "a"),
         repeated("<p><a href='magnet:?x'>n</a></p>", 40 << 10), true, -1},
        {"NestedCountedRepeats", markersProfile("(?:a{1000}){1000}"), std::string(48 << 10, 'a'), true, 0},
        {"MarkersOverLongDigits", markersProfile("\\d+\\s*/\\s*\\d+"), digits + "x/1", true, 0},
    };
    for (const HostileCase& c : cases) {
        const ParsedPage parsed = extractPage(c.profile, gbk(c.page), kPageAddress);
        EXPECT_EQ(parsed.readInPart, c.readInPart) << c.name << " names=" << parsed.resultNames.size();
        EXPECT_FALSE(parsed.stopped) << c.name;
        if (c.names >= 0) {
            EXPECT_EQ(parsed.resultNames.size(), c.names) << c.name;
        }
        EXPECT_LE(parsed.resultNames.size(), kMaxRows) << c.name;
        size_t text = 0;
        for (const Text& name : parsed.resultNames) {
            // Escaping may add to what the filters gave, at most five bytes for one.
            EXPECT_LE(name.view().size(), 5 * kMaxFieldBytes) << c.name;
            text += name.view().size();
        }
        for (const Text& details : parsed.detailTexts) {
            EXPECT_LE(details.view().size(), 5 * kMaxDetailsBytes) << c.name;
            text += details.view().size();
        }
        EXPECT_LE(text, 5 * kMaxPageTextBytes) << c.name;
    }
}

TEST(HostilePages, AStoppedReadingIsMarkedAndEndsAtOnce) {
    std::stop_source stop;
    stop.request_stop();
    for (const SiteProfile& profile : {shipped("demo-table"), markersProfile("\\d+\\s*/\\s*\\d+")}) {
        const ParsedPage parsed =
            extractPage(profile, gbk(tablePage(50, 10, std::string(48 << 10, '7') + "x/1")), kPageAddress, stop.get_token());
        EXPECT_TRUE(parsed.stopped);
        EXPECT_TRUE(parsed.resultNames.empty());
    }
}

}  // namespace
}  // namespace quillmoss
