// The result list, the page label and the status summary after a fetch.
// Each works on the SearchState and the controls; the caller holds
// searchStateMutex() (the control operations never block, so this is short).
#pragma once

#include <cstdint>

#include "text/text.h"

namespace quillmoss {

// One row per result name, the name's display text (html_text.h) in column 0 and the link at the same
// position in column 1 (empty when the page has fewer links than names).
void fillResultList();

// After a first page: currentPage 1, the page count from the site's pager
// into the label and totalPages, and the summary; when the page was read in
// part, the partial-read note after it.
void reportFirstPage(bool pageReadInPart = false);

// After a move to another page: the label from currentPage and totalPages,
// and the summary (and note). Runs before the command moves currentPage.
void reportPage(bool pageReadInPart = false);

// "<date-time>\r\n搜索完成：本页共有资源<rows>个\r\n          预计共有资源：<estimate>个"
Text statusSummary(const DateTime& when, int32_t rows, double estimate);

// "\r\n注意：只读出了<rows>个资源，本页还有更多内容，超出了本工具能读取的范围。"
// (one more line, appended to the summary of a page read in part)
Text partialReadNote(int32_t rows);

// The local time reports are stamped with (search/search_testing.h can fix it).
DateTime reportTime();

}  // namespace quillmoss
