// The demo site's second layout: one <table class="result"> per result, the
// name and the magnet link in cells of their own, a details cell, a
// "第 N / M 页" pager. Same catalogue and matching as the first layout; it
// exists so that a layout the built-in markers cannot read is at hand, in a
// UTF-8 and in a GBK variant.
#pragma once

#include <string>
#include <string_view>

#include "demo-site/catalogue.h"
#include "demo-site/pages.h"

namespace quillmoss::demo {

struct TableLayout {
    std::string_view prefix;  // "/table": queries go to PREFIX/search
    bool gbk = false;         // GBK pages and keywords; UTF-8 otherwise
};

inline constexpr TableLayout kUtf8Table{"/table", false};
inline constexpr TableLayout kGbkTable{"/table-gbk", true};

// The page in the layout's own bytes (GBK pages hold no UTF-8 mark).
// `page.keyword` is UTF-8 whatever the layout.
std::string renderTablePage(const ResultPage& page, const TableLayout& layout);
std::string renderTableErrorPage(std::string_view message, const TableLayout& layout);

// "text/html; charset=utf-8" or "text/html; charset=gbk".
std::string tableContentType(const TableLayout& layout);

// The keyword as it came in a query (already percent-decoded) as UTF-8.
std::string tableKeyword(std::string_view queryValue, const TableLayout& layout);

// The made-up figures the table layout shows beside a result.
int seedersOf(const CatalogueEntry& entry);
std::string uploadDateOf(const CatalogueEntry& entry);  // "YYYY-MM-DD"

}  // namespace quillmoss::demo
