// A site profile: where an index site lives, how its queries are written and
// how results are cut out of its pages. Profiles are data only, read from
// local files and checked before use; nothing in one is ever executed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "text/charset.h"
#include "text/text.h"

namespace quillmoss {

// How the keyword is percent-encoded into a query.
enum class KeywordEncoding { utf8, gbk };

// Every marker and pattern of the markers strategy, as GBK text. Each
// pattern runs case-blind over the whole page, "." stopping at a line feed;
// each match is cut between its two markers.
struct MarkersExtraction {
    Text detailStart;
    Text detailEnd;
    Text namePattern;
    Text nameStart;
    Text nameEnd;
    Text linkPattern;
    Text linkStart;
    Text linkEnd;
    Text pagerStart;
    Text pagerEnd;
};

enum class FilterKind {
    trim,          // blanks off both ends
    replace,       // every `argument` by `replacement`
    regexCapture,  // the first match of `argument`: its first group, or the whole match without groups
    htmlDecode,    // character references decoded
    urlJoin,       // resolved against the address the page came from
    prepend,       // `argument` before a non-empty value
    append,        // `argument` after a non-empty value
};

struct FieldFilter {
    FilterKind kind = FilterKind::trim;
    Text argument;     // GBK: replace's text sought, regexCapture's pattern, prepend's and append's text
    Text replacement;  // GBK: replace's replacement
};

// One value of a row: the nodes `path` selects relative to the row (empty:
// the row itself), their `attribute` (empty: their text), then the filters in
// order.
struct RowField {
    std::string path;       // XPath 1.0, UTF-8
    std::string attribute;
    std::vector<FieldFilter> filters;
};

// The rows strategy: the page parsed as HTML, one result per node of
// `rowPath`. A row without a name or a link is skipped and counted. With the
// profile's detail pages, `link` is the address of the row's detail page.
struct RowsExtraction {
    std::string rowPath;  // XPath 1.0 from the document
    RowField name;
    RowField link;
    RowField details;
    std::optional<RowField> size;
    std::optional<RowField> seeders;
    std::optional<RowField> leechers;
    std::optional<RowField> date;
    // Evaluated from the document: the pager's "current/total" text, or
    // the two numbers from two places (the text is then "current/count").
    std::optional<RowField> pager;
    std::optional<RowField> pagerCurrent;
    std::optional<RowField> pagerCount;
};

// What "{page}" stands for. `asBefore` is the seed layout's numbering, kept
// for the built-in profile and every profile that names none: the first page
// is 1, the next from page N is N, the one before it N - 1.
enum class PageNumbering { asBefore, pagesFrom0, pagesFrom1, offsetFrom0, offsetFrom1 };

// Links (and details) that each result's own page carries. The rows give the
// detail page's address; its link and details are cut from it with the same
// fields, evaluated from its document, in the background a few at a time.
struct DetailPages {
    RowField link;
    std::optional<RowField> details;  // replaces the row's details when given
    int32_t concurrency = 3;          // pages fetched at once
};

// Bounds of the detail pages: fetched at once, and fetched in the background
// for one listed page (the rows after that are fetched when acted on).
inline constexpr int32_t kMaxDetailConcurrency = 6;
inline constexpr int32_t kMaxBackgroundDetailPages = 200;

struct SiteProfile {
    std::string id;          // [a-z0-9][a-z0-9_-]*
    std::string name;        // display name, UTF-8
    std::string sourceFile;  // empty for the built-in profile
    Text baseAddress;        // scheme, host, optional port and path prefix, no trailing slash
    std::vector<Text> mirrors;  // tried in order when the base cannot be reached
    // Appended to the base address. "{keyword}" is the encoded keyword and
    // "{page}" the page number; no other placeholder exists.
    Text firstPageQuery;
    Text otherPageQuery;
    KeywordEncoding keywordEncoding = KeywordEncoding::utf8;
    PageNumbering pageNumbering = PageNumbering::asBefore;
    int32_t resultsPerPage = 0;  // the offset's step; set only for the offset numberings
    // How the page's charset is chosen: a file that names none reads it as a
    // browser does, with GBK as the last resort.
    CharsetRule pageCharset = CharsetRule::automatic();
    Text cloudPlayAddress;   // same form as baseAddress
    // GBK; found on a page, zero results are a plain zero. Empty: none.
    Text noResultsMarker;
    std::variant<MarkersExtraction, RowsExtraction> extraction;
    // Rows profiles only: the rows' links are detail pages' addresses.
    std::optional<DetailPages> detailPages;
};

}  // namespace quillmoss
