// The result list, the page label and the status summary after a fetch.
// Each works on the SearchState and the controls; the caller holds
// searchStateMutex() (the control operations never block, so this is short).
#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "text/text.h"

namespace quillmoss {

// One row per result name, the name's display text (html_text.h) in column 0 and the link at the same
// position in column 1 (empty when the page has fewer links than names).
void fillResultList();

// The same rows made ahead, off the state's lock, so that a stop or a new
// search that comes while a long list is made still leaves the list as it
// was: nullopt when `stop` was requested on the way.
struct ListRow {
    Text name;  // the display text
    Text link;
};
std::optional<std::vector<ListRow>> makeListRows(const TextArray& names, const TextArray& links,
                                                 const std::stop_token& stop);
// The list filled with rows made by makeListRows.
void fillResultList(const std::vector<ListRow>& rows);

// What the status box says of a page beyond its summary.
struct PageNotes {
    bool readInPart = false;   // a work bound stopped the parse: the partial-read note
    int32_t skippedRows = 0;   // rows left out for a missing name or link
    // Set when a loaded profile found nothing on a page without its
    // "no results" marker: the id of the profile that may be out of date.
    std::optional<std::string> unrecognisedLayoutOf;
    // The site searched, as messages name it: a page without results that no
    // other note explains says that the keyword found nothing there.
    std::optional<Text> searchedSite;
    // The profile's pages show no count: until an empty page shows where they
    // end, the label gives the count as "?".
    bool pagesUncounted = false;
};

// After a first page: currentPage 1, the page count from the site's pager
// (`pagerText`, what the profile's strategy read) into the label and
// totalPages, and the summary, then the notes.
void reportFirstPage(const PageNotes& notes, const Text& pagerText);

// After a move to another page: the label from `shownPage` (by default
// currentPage) and totalPages, and the summary (and notes). Runs before the
// command moves currentPage. A profile whose pages do not count themselves
// (search/paging.h) shows "?" for a count not yet known.
void reportPage(const PageNotes& notes = {}, std::optional<int32_t> shownPage = std::nullopt);

// A profile whose pages do not count themselves gave an empty page after
// page currentPage: that was the last. The list stays, totalPages and the
// label say so, and the status adds lastPageNote().
void reportPastLastPage();

// "\r\n注意：已是最后一页。"
Text lastPageNote();

// Profiles other than the built-in one, after any page: currentPage becomes
// `page`, the page shown; totalPages is taken from `pagerText` (on the first
// page always, later only when the pager gives a count); the label reads
// " page/total " (" page " while the count is unknown); then the summary and
// the notes.
void reportShownPage(int32_t page, const PageNotes& notes, const Text& pagerText);

// The count a pager text such as "2/12" gives, read as the seed layout reads
// its caption; 0 when it gives none.
int32_t pagerPageCount(const Text& pager);

// "<date-time>\r\n搜索完成：本页共有资源<rows>个\r\n          预计共有资源：<estimate>个"
Text statusSummary(const DateTime& when, int32_t rows, double estimate);

// "\r\n注意：只读出了<rows>个资源，本页还有更多内容，超出了本工具能读取的范围。"
// (one more line, appended to the summary of a page read in part)
Text partialReadNote(int32_t rows);

// "\r\n注意：有<rows>行缺少名称或链接，已跳过。"
Text skippedRowsNote(int32_t rows);

// "\r\n注意：未能识别站点的页面布局，站点配置“<id>”可能已过时。"
Text unrecognisedLayoutNote(const std::string& profileId);

// "\r\n关键字“<keyword>”在站点“<site>”上没有找到资源。" (the keyword's own
// words are left out when it is empty)
Text nothingFoundNote(const Text& keyword, const Text& site);

// The local time reports are stamped with (search/search_testing.h can fix it).
DateTime reportTime();

}  // namespace quillmoss
