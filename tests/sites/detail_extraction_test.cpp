// A result's own page read for its link and details.
#include <gtest/gtest.h>

#include <stop_token>
#include <string>

#include "profile_test_texts.h"
#include "sites/extraction.h"
#include "sites/profile_loader.h"
#include "text/codepage.h"

namespace quillmoss {
namespace {

// Parses the profile text and returns its detail-page section; when parsing fails, the expectation
// records it and an empty DetailPages is returned.
DetailPages loadedDetailPages(const std::string& toml) {
    const ProfileLoad load = parseProfile(toml, "d.toml");
    EXPECT_TRUE(load.profile) << load.error.text();
    return load.profile ? *load.profile->detailPages : DetailPages{};
}

// Turns extracted text back into UTF-8, so it compares with the UTF-8 literals.
std::string utf8(const Text& text) { return ansiToUtf8(text).bytes(); }

TEST(DetailExtraction, CutsTheLinkAndDetailsFromTheWholePage) {
    const DetailPages detail = loadedDetailPages(testing::kDetailPagesProfile);
    std::string many;
    // Three thousand magnet links numbered 0 to 2999, of which only the first, btih:0, is
    // expected.
    for (int i = 0; i < 3000; ++i) many += "<a href='magnet:?xt=urn:btih:" + std::to_string(i) + "'>m</a>";
    const struct {
        const char* what;
        std::string page;
        std::string link;
        std::string details;
    } cases[] = {
        {"link and details", "<html><body><div class='info'>大小：<b>1 GB</b> Ω</div>"
                             "<p><a href='http://x/'>web</a><a href='magnet:?xt=urn:btih:AB&amp;dn=%E4'>m</a></p></body></html>",
         "magnet:?xt=urn:btih:AB&dn=%E4", "大小：<b>1 GB</b> Ω"},
        {"no link: no details either", "<div class='info'>只有介绍</div><a href='http://x/'>web</a>", "", ""},
        {"thousands of links: the first", "<div class='info'>x</div>" + many, "magnet:?xt=urn:btih:0", "x"},
        {"not HTML at all", std::string("\x01\x02 magnet:?xt", 12), "", ""},
    };
    // In the first case the web link is passed over, &amp; becomes &, and the details keep their
    // inner markup; a page with no link gives no details.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each page is turned into GBK first; the page address is what relative links are joined
        // to, as the next test shows.
        const DetailPage page = extractDetailPage(detail, gbkFromUtf8(c.page), Text("http://site/d/1"));
        EXPECT_EQ(utf8(page.link), c.link);
        if (c.link.empty()) {
            EXPECT_FALSE(page.details);
        } else {
            ASSERT_TRUE(page.details);
            EXPECT_EQ(utf8(*page.details), c.details);
        }
        EXPECT_FALSE(page.stopped);
    }
}

// A link built from parts, a relative one joined to the page's address, and
// a profile that leaves the row's details as they are.
TEST(DetailExtraction, BuildsJoinsAndLeavesDetailsAlone) {
    std::string toml = testing::kDetailPagesProfile;
    // Everything from the [detail.details] section on is cut, so these profiles have no details
    // and page.details stays empty.
    toml = toml.substr(0, toml.find("[detail.details]"));
    const struct {
        const char* field;
        std::string page;
        std::string link;
    } cases[] = {
        {"path = \"concat('magnet:?xt=urn:btih:', normalize-space(//span[@id='hash']))\"",
         "<span id='hash'> 0123abcd </span>", "magnet:?xt=urn:btih:0123abcd"},
        {"path = \"//a[@class='t']\"\nattribute = \"href\"\nfilters = [ { kind = \"url-join\" } ]",
         "<a class='t' href='../get/7.torrent'>t</a>", "http://site/get/7.torrent"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        std::string text = toml;
        // The shipped link field, which each case swaps for the one under test.
        const std::string from = "path = \"//a[starts-with(@href,'magnet:')]\"\nattribute = \"href\"";
        text.replace(text.find(from), from.size(), c.field);
        const DetailPages detail = loadedDetailPages(text);
        const DetailPage page = extractDetailPage(detail, gbkFromUtf8(c.page), Text("http://site/d/1"));
        EXPECT_EQ(utf8(page.link), c.link);
        EXPECT_FALSE(page.details);
    }
}

// The stop is requested before the call, so the page is not read and the link stays empty.
TEST(DetailExtraction, AStoppedReadingGivesNothing) {
    const DetailPages detail = loadedDetailPages(testing::kDetailPagesProfile);
    std::stop_source stop;
    stop.request_stop();
    const DetailPage page = extractDetailPage(detail, Text("<a href='magnet:?x'>m</a>"), Text("http://s/"), stop.get_token());
    EXPECT_TRUE(page.stopped);
    EXPECT_TRUE(page.link.empty());
}

}  // namespace
}  // namespace quillmoss
