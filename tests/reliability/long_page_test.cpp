// Long and hostile result pages give the same lists whatever the machine's
// speed and the build: every bound on the parse is counted in work, so the
// figures below are fixed, and CTest runs this file a second time pinned to
// one core that a spinning process shares (pinned_busy_core.sh).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "demo-site/catalogue.h"
#include "demo-site/pages.h"
#include "regex/regex_matcher.h"
#include "sites/extraction.h"
#include "sites/profile_loader.h"
#include "text/codepage.h"

namespace {

// A page read as the built-in profile reads it.
quillmoss::ParsedPage parsePage(const quillmoss::Text& page) {
    return quillmoss::extractPage(quillmoss::builtInProfile(), page, quillmoss::Text());
}

}  // namespace

namespace quillmoss::reliability {
namespace {

// A result page in the index site's layout with `count` results (GBK).
Text resultPage(int count) {
    demo::ResultPage page;
    const auto& entries = demo::catalogue();
    for (int i = 0; i < count; ++i) page.results.push_back(&entries[static_cast<size_t>(i) % entries.size()]);
    page.totalResults = count;
    page.pageNumber = 1;
    page.pageCount = 1;
    return toText(utf8ToAnsi(ByteBuffer(demo::renderResultPage(page))));
}

Text repeatedTo1MiB(const std::string& unit) {
    std::string s;
    while (s.size() < (1u << 20)) s += unit;
    return Text(std::move(s));
}

class LongPage : public ::testing::TestWithParam<int> {};

TEST_P(LongPage, EveryResultIsParsed) {
    const int count = GetParam();
    const Text page = resultPage(count);
    const ParsedPage parsed = parsePage(page);
    EXPECT_EQ(parsed.detailTexts.size(), count);
    EXPECT_EQ(parsed.resultNames.size(), count) << "of a page of " << page.size() << " bytes";
    EXPECT_EQ(parsed.resultLinks.size(), count) << "of a page of " << page.size() << " bytes";
    EXPECT_FALSE(parsed.readInPart);
    // The same page gives the same lists every time.
    EXPECT_EQ(parsePage(page).resultNames, parsed.resultNames);
}

// 10 is a page as the site sends it; the others are what a hostile or
// broken site can send (the search benchmark's 5 MiB page has 10,000).
INSTANTIATE_TEST_SUITE_P(Results, LongPage, ::testing::Values(10, 1000, 10000));

// One line of 1 MiB full of places where a name may start, with and
// without the closing markers: no names, read to the end.
TEST(HostilePage, OneLineOfCandidateStartsIsReadWhole) {
    const std::string units[] = {
        "<a href=\"/s?&amp;q=x\">y</a></td> ",
        "&amp;q=\"></a></td></tr></ta>&amp;q=\">f)\" href=\"",
    };
    for (const std::string& unit : units) {
        const ParsedPage parsed = parsePage(repeatedTo1MiB(unit));
        EXPECT_EQ(parsed.resultNames.size(), 0) << unit;
        EXPECT_EQ(parsed.resultLinks.size(), 0) << unit;
        EXPECT_FALSE(parsed.readInPart) << unit;
    }
}

// A pattern with exponential backtracking between matches over 1 MiB: the
// step budget stops it at the same match everywhere.
TEST(HostilePage, StepBudgetStopsAtTheSameMatchEverywhere) {
    const Text subject = repeatedTo1MiB("z" + std::string(18, 'x') + "a\n");
    ExecuteOptions options;
    options.multiline = false;
    RegexMatcher matcher;
    ASSERT_TRUE(matcher.execute("(x+x+)+y|z", subject, options));
    EXPECT_TRUE(matcher.stoppedEarly());
    EXPECT_EQ(matcher.matchCount(), 23);
    int32_t position = 0;
    EXPECT_EQ(matcher.matchText(matcher.matchCount(), &position), Text("z"));
    EXPECT_EQ(position, 22 * 21);
}

}  // namespace
}  // namespace quillmoss::reliability
