// The demo site's second layout: one <table class="result"> per result, the
// name and the magnet link in cells of their own, a details cell, a
// "第 N / M 页" pager. Same catalogue and matching as the first layout; it
// exists so that a layout the built-in markers cannot read is at hand, in a
// UTF-8 and in a GBK variant. The world catalogue is served in it too, in
// UTF-8 and in windows-1252 the way Latin-1 sites send it.
#pragma once

#include <string>
#include <string_view>

#include "demo-site/catalogue.h"
#include "demo-site/pages.h"

namespace quillmoss::demo {

enum class TableCharset {
    utf8,
    gbk,  // GBK keywords too
    // Characters outside windows-1252 as numeric references; the header
    // says ISO-8859-1 while a <meta> claims UTF-8, as real sites' do.
    windows1252,
};

struct TableLayout {
    std::string_view prefix;  // "/table": queries go to PREFIX/search
    TableCharset charset = TableCharset::utf8;
    bool world = false;  // the world catalogue instead of the main one
};

inline constexpr TableLayout kUtf8Table{"/table", TableCharset::utf8};
inline constexpr TableLayout kGbkTable{"/table-gbk", TableCharset::gbk};
inline constexpr TableLayout kWorldTable{"/world", TableCharset::utf8, true};
inline constexpr TableLayout kLatin1WorldTable{"/world-latin1", TableCharset::windows1252, true};
inline constexpr const TableLayout* kTableLayouts[] = {&kUtf8Table, &kGbkTable, &kWorldTable, &kLatin1WorldTable};

// The catalogue the layout serves.
const std::vector<CatalogueEntry>& entriesOf(const TableLayout& layout);

// The page in the layout's own bytes (GBK pages hold no UTF-8 mark).
// `page.keyword` is UTF-8 whatever the layout.
std::string renderTablePage(const ResultPage& page, const TableLayout& layout);
std::string renderTableErrorPage(std::string_view message, const TableLayout& layout);

// "text/html; charset=utf-8", "...=gbk" or "...=ISO-8859-1".
std::string tableContentType(const TableLayout& layout);

// The keyword as it came in a query (already percent-decoded) as UTF-8.
std::string tableKeyword(std::string_view queryValue, const TableLayout& layout);

// The page in a single-byte charset (an ICU converter name), with every
// character the charset lacks as a decimal reference, as such sites send it.
std::string toLegacyCharset(const std::string& utf8Html, const char* charset);

// The made-up figures the table layout shows beside a result.
int seedersOf(const CatalogueEntry& entry);
std::string uploadDateOf(const CatalogueEntry& entry);  // "YYYY-MM-DD"

}  // namespace quillmoss::demo
