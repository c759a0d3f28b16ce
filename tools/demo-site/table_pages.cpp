/*
 * Renders the table layout's search and error pages. Each page is built as UTF-8 HTML, and only in
 * a final step is the whole page converted to the layout's charset. renderTablePage chains the
 * head, search form, total line, an empty-page notice, one table per result and a pager.
 * keywordInQuery and tableKeyword carry a keyword into and out of query form, and only GBK layouts
 * re-encode it. seedersOf and uploadDateOf derive fixed figures from hex digits of the info hash,
 * so an entry always shows the same numbers.
 */
#include "demo-site/table_pages.h"

#include <chrono>
#include <cstdio>

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/unistr.h>

#include <memory>

#include "text/codepage.h"

namespace quillmoss::demo {
namespace {

// Pages are written in UTF-8 and converted as a whole, so both variants hold
// the same text; only the charset declarations differ.
std::string head(const TableLayout& layout, std::string_view titleHtml) {
    std::string html = "<!DOCTYPE html>\n<html lang=\"zh-CN\">\n<head>\n";
    // Only GBK gets its own meta charset. The windows-1252 variant also claims utf-8 here, while
    // its header names ISO-8859-1.
    html += layout.charset == TableCharset::gbk ? "<meta charset=\"gbk\">\n" : "<meta charset=\"utf-8\">\n";
    html += "<title>";
    // Inserted unescaped, so callers pass text that is already HTML.
    html += titleHtml;
    html += " - Quillmoss 演示索引（表格版）</title>\n";
    html += "<style>\n"
            "body{font-family:serif;margin:0 auto;max-width:900px}\n"
            "table.result{width:100%;border:1px solid #ccc;margin:8px 0;border-collapse:collapse}\n"
            "table.result td{padding:3px 6px}\n"
            "td.name{background:#e8eef7;font-weight:bold}\n"
            "td.details{color:#555;font-size:13px}\n"
            ".pages{text-align:center;margin:12px}\n"
            "</style>\n</head>\n<body>\n";
    return html;
}

}  // namespace

// err is passed through every call, and an ICU call does nothing once it holds a failure. A bad
// charset name therefore ends in an empty string.
std::string toLegacyCharset(const std::string& utf8Html, const char* charset) {
    UErrorCode err = U_ZERO_ERROR;
    const std::unique_ptr<UConverter, void (*)(UConverter*)> cnv(ucnv_open(charset, &err), ucnv_close);
    // Characters the charset lacks become decimal references such as &#12354;.
    ucnv_setFromUCallBack(cnv.get(), UCNV_FROM_U_CALLBACK_ESCAPE, UCNV_ESCAPE_XML_DEC, nullptr, nullptr, &err);
    const icu::UnicodeString units = icu::UnicodeString::fromUTF8(utf8Html);
    // Allows 10 bytes per UTF-16 unit. The longest reference, &#1114111;, is 10 bytes for a
    // two-unit character, and a single unit needs at most 8.
    std::string out(static_cast<size_t>(units.length()) * 10 + 16, '\0');
    const int32_t n = ucnv_fromUChars(cnv.get(), out.data(), static_cast<int32_t>(out.size()), units.getBuffer(),
                                      units.length(), &err);
    out.resize(U_SUCCESS(err) ? static_cast<size_t>(n) : 0);
    return out;
}

namespace {

// Converts GBK through the codepage helpers and windows-1252 through ICU. UTF-8 pages are returned
// untouched.
std::string inLayoutBytes(const std::string& utf8Html, const TableLayout& layout) {
    switch (layout.charset) {
    case TableCharset::gbk: return toText(utf8ToAnsi(ByteBuffer(utf8Html))).bytes();
    case TableCharset::windows1252: return toLegacyCharset(utf8Html, "windows-1252");
    case TableCharset::utf8: break;
    }
    return utf8Html;
}

// The keyword percent-encoded as the layout's own queries carry it.
std::string keywordInQuery(std::string_view keyword, const TableLayout& layout) {
    // Must agree with targetOf in saved_pages, which encodes the same way for saved targets.
    if (layout.charset != TableCharset::gbk) return percentEncode(keyword);
    return percentEncode(gbkFromUtf8(keyword).bytes());
}

// Paged as the first layout is: p counts the pages after the first.
std::string pageLink(const std::string& encodedKeyword, int pageIndex, const TableLayout& layout) {
    // &amp; because the link is placed inside an href attribute.
    return std::string(layout.prefix) + "/search?q=" + encodedKeyword + "&amp;p=" + std::to_string(pageIndex);
}

std::string searchForm(std::string_view keyword, const TableLayout& layout) {
    return "<form class=\"search\" action=\"" + std::string(layout.prefix) +
           "/search\" method=\"get\"><input type=\"text\" name=\"q\" value=\"" + htmlEscape(keyword) +
           "\"> <button type=\"submit\">搜索</button></form>\n";
}

// The detail link carries no layout prefix. The magnet and the file paths are escaped, and the
// name goes through highlightedName.
std::string resultTable(const CatalogueEntry& entry, std::string_view keyword) {
    std::string html = "<table class=\"result\">\n";
    html += "<tr><td class=\"name\" colspan=\"4\"><a href=\"/detail?hash=" + entry.infoHash + "\">" +
            highlightedName(entry.name, keyword) + "</a></td></tr>\n";
    html += "<tr><td class=\"magnet\"><a href=\"" + htmlEscape(magnetLink(entry)) +
            "\" title=\"磁力链接\">磁力链接</a></td><td class=\"size\">" + formatSize(totalBytes(entry)) +
            "</td><td class=\"seeders\">" + std::to_string(seedersOf(entry)) + "</td><td class=\"date\">" +
            uploadDateOf(entry) + "</td></tr>\n";
    html += "<tr><td class=\"details\" colspan=\"4\">共 " + std::to_string(entry.files.size()) + " 个文件：";
    for (const FileEntry& file : entry.files)
        html += "<span class=\"file\">" + htmlEscape(file.path) + "（" + formatSize(file.bytes) + "）</span>";
    html += "</td></tr>\n</table>\n";
    return html;
}

std::string pager(const ResultPage& page, const std::string& encodedKeyword, const TableLayout& layout) {
    // pageNumber is 1-based and p is 0-based. On page 1 of 12 there is no previous link and the
    // next link has p=1. On page 12 the previous link has p=10 and there is no next link.
    const int index = page.pageNumber - 1;
    std::string html = "<div class=\"pages\">";
    if (index > 0) html += "<a class=\"prev\" href=\"" + pageLink(encodedKeyword, index - 1, layout) + "\">上一页</a> ";
    html += "第 " + std::to_string(page.pageNumber) + " / " + std::to_string(page.pageCount) + " 页";
    if (page.pageNumber < page.pageCount)
        html += " <a class=\"next\" href=\"" + pageLink(encodedKeyword, index + 1, layout) + "\">下一页</a>";
    html += "</div>\n";
    return html;
}

uint64_t hashBits(const CatalogueEntry& entry, size_t from) {
    // Reads 8 hex digits, at most 32 bits, from offset from. The hash needs hex digits at 0 and at
    // 8, or std::stoull throws.
    return std::stoull(entry.infoHash.substr(from, 8), nullptr, 16);
}

}  // namespace

std::string renderTablePage(const ResultPage& page, const TableLayout& layout) {
    const std::string encodedKeyword = keywordInQuery(page.keyword, layout);
    std::string html = head(layout, htmlEscape(page.keyword));
    // A size guess only: room for the head plus about 1200 bytes per result.
    html.reserve(2048 + page.results.size() * 1200);
    html += searchForm(page.keyword, layout);
    html += "<p class=\"total\">找到 " + std::to_string(page.totalResults) + " 个资源</p>\n";
    // Every page without results says so, a page past the end too, so that
    // the tool never takes one for a layout it does not know.
    if (page.results.empty()) {
        // Nothing matched at all, or this page lies past the last one.
        html += page.totalResults == 0 ? "<p class=\"empty\">没有找到相关资源，换个关键字试试吧。</p>\n"
                                       : "<p class=\"empty\">这一页没有找到相关资源。</p>\n";
    }
    for (const CatalogueEntry* entry : page.results) html += resultTable(*entry, page.keyword);
    if (page.pageCount > 0) html += pager(page, encodedKeyword, layout);
    html += "</body>\n</html>\n";
    // Converted last, after all escaping is done on the UTF-8 text.
    return inLayoutBytes(html, layout);
}

std::string renderTableErrorPage(std::string_view message, const TableLayout& layout) {
    std::string html = head(layout, "出错了");
    html += "<p>" + htmlEscape(message) + "</p>\n</body>\n</html>\n";
    return inLayoutBytes(html, layout);
}

std::string tableContentType(const TableLayout& layout) {
    switch (layout.charset) {
    case TableCharset::gbk: return "text/html; charset=gbk";
    // Sent as ISO-8859-1 although the bytes are windows-1252. saved_pages repeats this value as
    // header-charset.
    case TableCharset::windows1252: return "text/html; charset=ISO-8859-1";
    case TableCharset::utf8: break;
    }
    return "text/html; charset=utf-8";
}

std::string tableKeyword(std::string_view queryValue, const TableLayout& layout) {
    // The reverse of keywordInQuery: after percent-decoding, only GBK bytes need converting back
    // to UTF-8.
    if (layout.charset != TableCharset::gbk) return std::string(queryValue);
    return ansiToUtf8(Text(queryValue)).bytes();
}

const std::vector<CatalogueEntry>& entriesOf(const TableLayout& layout) {
    return layout.world ? worldCatalogue() : catalogue();
}

// 0 to 499 from the first 8 digits: "000001f5" is 501, which shows 1 seeder.
int seedersOf(const CatalogueEntry& entry) { return static_cast<int>(hashBits(entry, 0) % 500); }

std::string uploadDateOf(const CatalogueEntry& entry) {
    using namespace std::chrono;
    // From 2019-01-01 plus 0 to 1799 days taken from digits 8 to 15. A remainder of 31 gives
    // 2019-02-01.
    const year_month_day day{sys_days{2019y / January / 1} + days{hashBits(entry, 8) % 1800}};
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(day.year()),
                  static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()));
    return text;
}

}  // namespace quillmoss::demo
