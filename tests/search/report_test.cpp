/*
 * Tests the functions that turn a parsed page into what the window shows: the rows, the page
 * caption, the summary status and the page counters. Each test puts values in the process-wide
 * search state under its mutex and calls the report function while still holding that lock. It
 * then reads the results back through the RecordingControls and a locked copy of the state. The
 * fixture's fixed clock makes every summary line comparable as plain text.
 */
#include "search/report.h"

#include <gtest/gtest.h>

#include "search_fixture.h"
#include "sites/extraction.h"
#include "sites/profile_loader.h"

namespace quillmoss::searchtest {
namespace {

class Report : public SearchStateTest {
protected:
    // Fills the list with `rows` results, as a parse would leave them.
    void fillRows(int rows) {
        // The lock is held across fillResultList, the same way the other tests here call the
        // report functions.
        std::lock_guard lock(searchStateMutex());
        SearchState& state = searchState();
        for (int i = 1; i <= rows; ++i) {
            // Names and links are added in equal numbers, so every row gets a link. The link
            // numbers match the name numbers.
            state.resultNames.append(Text(("name" + std::to_string(i)).c_str()));
            state.resultLinks.append(Text(("magnet:?xt=" + std::to_string(i)).c_str()));
        }
        fillResultList();
    }
};

// `caption` is the label the page should get and `estimate` is the text in the summary.
// `totalPages` is what the state should hold afterwards.
struct FirstPageCase {
    const char* pageHtml;  // UTF-8
    int rows;
    const char* caption;
    const char* estimate;
    int totalPages;
};

// This lets gtest name a failing case by its page and row count instead of raw bytes.
void PrintTo(const FirstPageCase& c, std::ostream* out) { *out << c.pageHtml << ", " << c.rows << " rows"; }

class ReportFirstPage : public Report, public ::testing::WithParamInterface<FirstPageCase> {};

TEST_P(ReportFirstPage, TakesThePageCountFromThePager) {
    const FirstPageCase& c = GetParam();
    fillRows(c.rows);
    {
        std::lock_guard lock(searchStateMutex());
        // The stale values 7 and 99 are set before the call. That way the checks below prove
        // reportFirstPage replaces both counters, not that they were already right.
        searchState().pageText = gbk(c.pageHtml);
        searchState().currentPage = 7;
        searchState().totalPages = 99;
        reportFirstPage({}, extractPage(builtInProfile(), gbk(c.pageHtml), Text()).pagerText);
    }
    EXPECT_EQ(utf8(controls.pageCaption()), c.caption);
    EXPECT_EQ(utf8(controls.lastStatus()), summaryUtf8(c.rows, c.estimate));
    const SearchState state = stateCopy();
    EXPECT_EQ(state.currentPage, 1);
    EXPECT_EQ(state.totalPages, c.totalPages);
}

// The estimate is the row count times the number after the pager's "/". For example, 4 rows with
// "3/7" give 28. With no pager the caption is two blanks and the page total is 0, which makes the
// estimate 0 as well.
INSTANTIATE_TEST_SUITE_P(
    Pagers, ReportFirstPage,
    ::testing::Values(
        FirstPageCase{"<td>上一个</td><td>1/25</td><td>下一个</td>", 10, " 1/25 ", "250", 25},
        FirstPageCase{"<TD>上一个</TD><TD>3/7</TD><TD>", 4, " 3/7 ", "28", 7},
        FirstPageCase{"<td>上一个</td><td>1/25</td><td>", 0, " 1/25 ", "0", 25},
        // "1 / 25" has a blank right after its "/": no count is read.
        FirstPageCase{"<td>上一个</td><td>1 / 25</td><td>", 10, " 1 / 25 ", "0", 0},
        FirstPageCase{"<p>no pager here</p>", 10, "  ", "0", 0},
        // An estimate past 2^31 is still written as a whole number.
        FirstPageCase{"<td>上一个</td><td>1/2000000000</td><", 10, " 1/2000000000 ", "20000000000",
                      2000000000}));

struct MovedPageCase {
    int currentPage;
    int totalPages;
    int rows;
    const char* caption;
    const char* estimate;
};

void PrintTo(const MovedPageCase& c, std::ostream* out) { *out << c.currentPage << "/" << c.totalPages; }

class ReportPage : public Report, public ::testing::WithParamInterface<MovedPageCase> {};

// The page text holds a "9/9" pager on purpose. The caption and estimate must come from the
// state's counters instead. For example, 7 rows with -1/30 give " -1/30 " and 210.
TEST_P(ReportPage, ShowsTheCounterNotThePager) {
    const MovedPageCase& c = GetParam();
    fillRows(c.rows);
    {
        std::lock_guard lock(searchStateMutex());
        searchState().pageText = gbk("<td>上一个</td><td>9/9</td><td>");
        searchState().currentPage = c.currentPage;
        searchState().totalPages = c.totalPages;
        reportPage();
    }
    EXPECT_EQ(utf8(controls.pageCaption()), c.caption);
    EXPECT_EQ(utf8(controls.lastStatus()), summaryUtf8(c.rows, c.estimate));
    const SearchState state = stateCopy();
    EXPECT_EQ(state.currentPage, c.currentPage);
    EXPECT_EQ(state.totalPages, c.totalPages);
}

INSTANTIATE_TEST_SUITE_P(Counters, ReportPage,
                         ::testing::Values(MovedPageCase{3, 25, 10, " 3/25 ", "250"},
                                           MovedPageCase{1, 0, 10, " 1/0 ", "0"},
                                           MovedPageCase{-1, 30, 7, " -1/30 ", "210"}));

struct FillCase {
    int names;
    int links;
};

void PrintTo(const FillCase& c, std::ostream* out) { *out << c.names << " names, " << c.links << " links"; }

class FillResultList : public Report, public ::testing::WithParamInterface<FillCase> {};

TEST_P(FillResultList, MakesOneRowPerNameWithTheLinkAtItsPosition) {
    const FillCase& c = GetParam();
    // A row left over from an earlier page must be gone afterwards. That shows the list is cleared
    // before it is filled.
    controls.appendRow();  // left over from an earlier page
    {
        std::lock_guard lock(searchStateMutex());
        SearchState& state = searchState();
        for (int i = 1; i <= c.names; ++i) state.resultNames.append(Text(("n" + std::to_string(i)).c_str()));
        for (int i = 1; i <= c.links; ++i) state.resultLinks.append(Text(("l" + std::to_string(i)).c_str()));
        fillResultList();
    }
    const auto rows = controls.rows();
    ASSERT_EQ(rows.size(), static_cast<size_t>(c.names));
    for (int i = 1; i <= c.names; ++i) {
        EXPECT_EQ(rows[i - 1].name, Text(("n" + std::to_string(i)).c_str()));
        EXPECT_EQ(rows[i - 1].link, i <= c.links ? Text(("l" + std::to_string(i)).c_str()) : Text()) << i;
    }
}

// There is one row per name, even when links outnumber names. In {5, 3}, rows 4 and 5 get an empty
// link, and {0, 2} leaves no rows.
INSTANTIATE_TEST_SUITE_P(Lengths, FillResultList,
                         ::testing::Values(FillCase{3, 5}, FillCase{5, 3}, FillCase{0, 2}, FillCase{2, 0}));

// The state keeps each name as cut from the page; the list shows it without
// tags and references, one line, with every blank the page wrote.
TEST_F(Report, ListShowsNamesAsTheirDisplayText) {
    // Each pair holds a raw name as stored in the state and the text the row should show. In the
    // third pair the tab turns into a single blank, while runs of blanks are kept.
    const std::pair<const char*, const char*> names[] = {
        {"<b>长安</b> &amp; 十二时辰", "长安 & 十二时辰"},
        {"   ", "   "},
        {" a\tb  ", " a b  "},
    };
    {
        std::lock_guard lock(searchStateMutex());
        SearchState& state = searchState();
        for (const auto& name : names) state.resultNames.append(gbk(name.first));
        fillResultList();
    }
    const auto rows = controls.rows();
    ASSERT_EQ(rows.size(), std::size(names));
    for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].name, gbk(names[i].second)) << names[i].first;
}

// The estimate is passed as a double and shown as "4.5", not rounded.
TEST(StatusSummary, IsWrittenPieceByPiece) {
    // Midnight sharp shows the date alone; the estimate is a real number.
    EXPECT_EQ(statusSummary(DateTime{2024, 12, 1, 0, 0, 0}, 3, 4.5),
              gbk("2024年12月1日\r\n搜索完成：本页共有资源3个\r\n          预计共有资源：4.5个"));
}

}  // namespace
}  // namespace quillmoss::searchtest
