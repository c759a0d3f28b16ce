/*
 * Fills the one-site result list, the page caption and the status box, and builds the summary and
 * note texts that the several-site view also uses. The caption holds " page/count ", and
 * captionPageCount reads the count back from it. Status texts join GBK-byte literals with numbers
 * and are set as plain text. reportTime uses a clock that tests may replace. The functions here
 * that touch searchState() do not lock its mutex themselves.
 */
#include "search/report.h"

#include <functional>
#include <mutex>
#include <optional>
#include <string_view>

#include "search/search_testing.h"
#include "session/controls.h"
#include "session/search_state.h"
#include "sites/html_text.h"
#include "sites/profile_catalogue.h"
#include "text/codepage.h"
#include "text/markers.h"

namespace quillmoss {
namespace {

// The literals by their GBK bytes.
const Text kBlank(" ");
// captionPageCount and pagerPageCount read a count as the text between this separator and the next
// blank.
const Text kPageSeparator("/");
// "\r\n搜索完成：本页共有资源"
const Text kSummaryFirst(std::string_view(
    "\r\n\xCB\xD1\xCB\xF7\xCD\xEA\xB3\xC9\xA3\xBA\xB1\xBE\xD2\xB3\xB9\xB2\xD3\xD0\xD7\xCA\xD4\xB4"));
// "个\r\n          预计共有资源：" (ten blanks)
const Text kSummarySecond(std::string_view(
    "\xB8\xF6\r\n          \xD4\xA4\xBC\xC6\xB9\xB2\xD3\xD0\xD7\xCA\xD4\xB4\xA3\xBA"));
// "个"
const Text kSummaryLast(std::string_view("\xB8\xF6"));
// "\r\n注意：只读出了" and "个资源，本页还有更多内容，超出了本工具能读取的范围。"
const Text kPartialFirst(std::string_view("\r\n\xD7\xA2\xD2\xE2\xA3\xBA\xD6\xBB\xB6\xC1\xB3\xF6\xC1\xCB"));
const Text kPartialLast(std::string_view(
    "\xB8\xF6\xD7\xCA\xD4\xB4\xA3\xAC\xB1\xBE\xD2\xB3\xBB\xB9\xD3\xD0\xB8\xFC\xB6\xE0\xC4\xDA\xC8\xDD\xA3\xAC"
    "\xB3\xAC\xB3\xF6\xC1\xCB\xB1\xBE\xB9\xA4\xBE\xDF\xC4\xDC\xB6\xC1\xC8\xA1\xB5\xC4\xB7\xB6\xCE\xA7\xA1\xA3"));

// "\r\n注意：有" and "行缺少名称或链接，已跳过。"
const Text kSkippedFirst(std::string_view("\r\n\xD7\xA2\xD2\xE2\xA3\xBA\xD3\xD0"));
const Text kSkippedLast(std::string_view(
    "\xD0\xD0\xC8\xB1\xC9\xD9\xC3\xFB\xB3\xC6\xBB\xF2\xC1\xB4\xBD\xD3\xA3\xAC\xD2\xD1\xCC\xF8\xB9\xFD\xA1\xA3"));
// "\r\n注意：未能识别站点的页面布局，站点配置“" and "”可能已过时。"
const Text kUnrecognisedFirst(std::string_view(
    "\r\n\xD7\xA2\xD2\xE2\xA3\xBA\xCE\xB4\xC4\xDC\xCA\xB6\xB1\xF0\xD5\xBE\xB5\xE3\xB5\xC4\xD2\xB3\xC3\xE6"
    "\xB2\xBC\xBE\xD6\xA3\xAC\xD5\xBE\xB5\xE3\xC5\xE4\xD6\xC3\xA1\xB0"));
const Text kUnrecognisedLast(std::string_view("\xA1\xB1\xBF\xC9\xC4\xDC\xD2\xD1\xB9\xFD\xCA\xB1\xA1\xA3"));

// "\r\n注意：已是最后一页。"
const Text kLastPage(std::string_view("\r\n\xD7\xA2\xD2\xE2\xA3\xBA\xD2\xD1\xCA\xC7\xD7\xEE\xBA\xF3\xD2\xBB\xD2\xB3\xA1\xA3"));
// The count of pages that do not count themselves, while no empty page has
// shown where they end.
const Text kUnknownCount("?");
// "未知": the total of a profile's pages that show no count.
const Text kUnknownTotal(std::string_view("\xCE\xB4\xD6\xAA"));

// Guards testClock; while testClock is set, reportTime returns its time instead of currentTime().
std::mutex clockMutex;
std::function<DateTime()> testClock;

// For a caption of " 3/12 " this reads 12.
int32_t captionPageCount() { return toInt(textBetween(pageCaption(), kPageSeparator, kBlank)); }

// The summary, and a note for each thing the reader should know of; a page
// read whole by the seed layout keeps the summary byte for byte.
// Without an estimate (a profile's pages that give no count) the summary
// says the total is not known rather than a total of 0.
void writeStatus(std::optional<double> estimate, const PageNotes& notes) {
    const int32_t rows = rowCount();
    Text status = estimate ? statusSummary(reportTime(), rows, *estimate)
                           : toText(reportTime()) + kSummaryFirst + toText(rows) + kSummarySecond + kUnknownTotal;
    if (notes.readInPart) status += partialReadNote(rows);
    if (notes.skippedRows > 0) status += skippedRowsNote(notes.skippedRows);
    if (notes.unrecognisedLayoutOf) status += unrecognisedLayoutNote(*notes.unrecognisedLayoutOf);
    // The nothing-found note is added only when no row is listed, a site was searched, and no
    // other note already explains the empty list.
    const bool explained = notes.readInPart || notes.skippedRows > 0 || notes.unrecognisedLayoutOf;
    if (rows == 0 && notes.searchedSite && !explained) {
        status += nothingFoundNote(searchState().listKeyword, *notes.searchedSite);
    }
    setStatusContent(toBytes(status), StatusFormat::plainText);
}

}  // namespace

void setReportClockForTesting(std::function<DateTime()> clock) {
    std::lock_guard lock(clockMutex);
    testClock = std::move(clock);
}

DateTime reportTime() {
    {
        std::lock_guard lock(clockMutex);
        // The test clock is called while the lock is held; currentTime() is called after the lock
        // is released.
        if (testClock) return testClock();
    }
    return currentTime();
}

// Blanks are added on both sides so a pager text reads like a caption: "2/7" becomes " 2/7 " and
// gives 7.
int32_t pagerPageCount(const Text& pager) { return toInt(textBetween(kBlank + pager + kBlank, kPageSeparator, kBlank)); }

Text statusSummary(const DateTime& when, int32_t rows, double estimate) {
    return toText(when) + kSummaryFirst + toText(rows) + kSummarySecond + toText(estimate) + kSummaryLast;
}

Text partialReadNote(int32_t rows) { return kPartialFirst + toText(rows) + kPartialLast; }

Text skippedRowsNote(int32_t rows) { return kSkippedFirst + toText(rows) + kSkippedLast; }

Text unrecognisedLayoutNote(const std::string& profileId) {
    return kUnrecognisedFirst + Text(profileId) + kUnrecognisedLast;
}

Text nothingFoundNote(const Text& keyword, const Text& site) {
    const Text where = gbkFromUtf8("在站点“") + site + gbkFromUtf8("”上没有找到资源。");
    if (keyword.empty()) return gbkFromUtf8("\r\n关键字为空，") + where;
    return gbkFromUtf8("\r\n关键字“") + keyword + gbkFromUtf8("”") + where;
}

void fillResultList() {
    const SearchState& state = searchState();
    clearRows();
    const int32_t names = state.resultNames.size();
    const int32_t links = state.resultLinks.size();
    for (int32_t i = 1; i <= names; ++i) {
        const int32_t row = appendRow();
        setCellText(row, 0, htmlToDisplayText(state.resultNames.at(i)));
        // A page may hold fewer links than names: such a row has no link.
        setCellText(row, 1, i <= links ? state.resultLinks.at(i) : Text());
    }
}

std::optional<std::vector<ListRow>> makeListRows(const TextArray& names, const TextArray& links,
                                                 const std::stop_token& stop) {
    std::vector<ListRow> rows;
    rows.reserve(static_cast<size_t>(names.size()));
    for (int32_t i = 1; i <= names.size(); ++i) {
        // The stop token is checked only when the low eight bits of i are zero, that is once every
        // 256 rows; a stop returns nullopt, and no partial rows.
        if ((i & 255) == 0 && stop.stop_requested()) return std::nullopt;
        rows.push_back({htmlToDisplayText(names.at(i)), i <= links.size() ? links.at(i) : Text()});
    }
    return rows;
}

// The rows already hold display text from makeListRows, so names are set as they are.
void fillResultList(const std::vector<ListRow>& rows) {
    clearRows();
    for (const ListRow& listRow : rows) {
        const int32_t row = appendRow();
        setCellText(row, 0, listRow.name);
        setCellText(row, 1, listRow.link);
    }
}

void reportFirstPage(const PageNotes& notes, const Text& pagerText) {
    SearchState& state = searchState();
    // totalPages stays 0 while the status is written and takes the caption's count only
    // afterwards.
    state.totalPages = 0;
    state.currentPage = 1;
    setPageCaption(kBlank + pagerText + kBlank);
    const int32_t pages = captionPageCount();
    // Pages times this page's rows: a caption of " 1/5 " with 30 rows gives an estimate of 150.
    const double estimate = static_cast<double>(pages) * static_cast<double>(rowCount());
    writeStatus(estimate, notes);
    state.totalPages = captionPageCount();
}

void reportPage(const PageNotes& notes, std::optional<int32_t> shownPage) {
    const SearchState& state = searchState();
    // shownPage, when given, changes only the caption's page number; state.currentPage is left as
    // it is.
    setPageCaption(kBlank + toText(shownPage.value_or(state.currentPage)) + kPageSeparator + toText(state.totalPages) +
                   kBlank);
    const double estimate = static_cast<double>(state.totalPages) * static_cast<double>(rowCount());
    writeStatus(estimate, notes);
}

void reportShownPage(int32_t page, const PageNotes& notes, const Text& pagerText) {
    SearchState& state = searchState();
    state.currentPage = page;
    const int32_t pages = pagerPageCount(pagerText);
    // On page 1 the count is always taken, even 0. On later pages it is taken only when the pager
    // gives one, so a page without a pager keeps the count already known.
    if (page == 1 || pages > 0) state.totalPages = pages;
    Text caption = kBlank + toText(page);
    if (state.totalPages > 0) caption += kPageSeparator + toText(state.totalPages);
    else if (notes.pagesUncounted) caption += kPageSeparator + kUnknownCount;
    setPageCaption(caption + kBlank);
    // With no rows the estimate is 0 even while the total is unknown; with rows and no known
    // total, the summary says the total is not known.
    const bool totalKnown = state.totalPages > 0 || rowCount() == 0;
    writeStatus(totalKnown ? std::optional<double>(static_cast<double>(state.totalPages) * static_cast<double>(rowCount()))
                           : std::nullopt,
                notes);
}

Text lastPageNote() { return kLastPage; }

void reportPastLastPage() {
    SearchState& state = searchState();
    // The current page becomes the last: on page 4 the caption reads " 4/4 ". No page notes are
    // added here, only the last-page note after the summary.
    state.totalPages = state.currentPage;
    setPageCaption(kBlank + toText(state.currentPage) + kPageSeparator + toText(state.totalPages) + kBlank);
    const double estimate = static_cast<double>(state.totalPages) * static_cast<double>(rowCount());
    setStatusContent(toBytes(statusSummary(reportTime(), rowCount(), estimate) + kLastPage), StatusFormat::plainText);
}

}  // namespace quillmoss
