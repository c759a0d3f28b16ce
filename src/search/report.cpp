#include "search/report.h"

#include <functional>
#include <mutex>
#include <string_view>

#include "search/html_text.h"
#include "search/search_testing.h"
#include "session/controls.h"
#include "session/search_state.h"
#include "text/markers.h"

namespace quillmoss {
namespace {

// The literals by their GBK bytes.
// "上一个</td><td>" and "</td><": the site's pager cell after "previous"
const Text kPagerStart(std::string_view("\xC9\xCF\xD2\xBB\xB8\xF6</td><td>"));
const Text kPagerEnd("</td><");
const Text kBlank(" ");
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

std::mutex clockMutex;
std::function<DateTime()> testClock;

int32_t captionPageCount() { return toInt(textBetween(pageCaption(), kPageSeparator, kBlank)); }

// The summary, and the note when the page was read in part; a page read
// whole keeps the summary byte for byte.
void writeStatus(double estimate, bool pageReadInPart) {
    const int32_t rows = rowCount();
    Text status = statusSummary(reportTime(), rows, estimate);
    if (pageReadInPart) status += partialReadNote(rows);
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
        if (testClock) return testClock();
    }
    return currentTime();
}

Text statusSummary(const DateTime& when, int32_t rows, double estimate) {
    return toText(when) + kSummaryFirst + toText(rows) + kSummarySecond + toText(estimate) + kSummaryLast;
}

Text partialReadNote(int32_t rows) { return kPartialFirst + toText(rows) + kPartialLast; }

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

void reportFirstPage(bool pageReadInPart) {
    SearchState& state = searchState();
    state.totalPages = 0;
    state.currentPage = 1;
    const Text pager = textBetween(state.pageText, kPagerStart, kPagerEnd);
    setPageCaption(kBlank + pager + kBlank);
    const int32_t pages = captionPageCount();
    const double estimate = static_cast<double>(pages) * static_cast<double>(rowCount());
    writeStatus(estimate, pageReadInPart);
    state.totalPages = captionPageCount();
}

void reportPage(bool pageReadInPart) {
    const SearchState& state = searchState();
    setPageCaption(kBlank + toText(state.currentPage) + kPageSeparator + toText(state.totalPages) + kBlank);
    const double estimate = static_cast<double>(state.totalPages) * static_cast<double>(rowCount());
    writeStatus(estimate, pageReadInPart);
}

}  // namespace quillmoss
