/*
 * Turns a TOML profile text of at most 256 KiB into a SiteProfile, or into a ProfileError that
 * names the file, line, key and problem. parseProfile parses the text with toml++ and hands the
 * root table to readProfile, which walks it through TableReader and checks each value with
 * profile_checks.h. The sections are read in a fixed order (top-level keys, query, page, then the
 * extraction tables), so the first refused value is the one reported. Every refusal travels as an
 * exception (a toml++ parse error, a ProfileFault or another standard exception), and parseProfile
 * alone turns it into the ProfileLoad that loadProfileFile also returns.
 */
#include "sites/profile_loader.h"

#include <fstream>
#include <exception>
#include <utility>

#include <toml++/toml.h>

#include "profile_checks.h"
#include "profile_reader.h"

namespace quillmoss {
namespace {

using profile::ProfileFault;
using profile::StringValue;
using profile::TableReader;

// A profile is a page or two of text; anything larger is not one, and the
// cap bounds what the parser and the checks can be made to do.
constexpr size_t kMaxFileBytes = 256 * 1024;
// Caps on list lengths, handed to the reader's array accessors.
constexpr size_t kMaxMirrors = 16;
constexpr size_t kMaxFilters = 16;
// No site lists more on a page; the cap keeps an offset far from overflow.
constexpr int64_t kMaxResultsPerPage = 10'000;

// Returns the value paired with the word equal to the text, and fails otherwise with every word
// listed in order. Example: keyword_encoding = "latin1" gives: must be one of "utf-8", "gbk".
template <typename Value>
Value oneOf(const StringValue& value, std::initializer_list<std::pair<std::string_view, Value>> words) {
    std::string choices;
    for (const auto& [word, result] : words) {
        // The choices string grows only as words are passed over, so it is complete exactly when
        // no word matched, the one case in which it is used.
        if (value.text == word) return result;
        choices += (choices.empty() ? "\"" : ", \"") + std::string(word) + "\"";
    }
    profile::fail(value, "must be one of " + choices);
}

void readQuery(const TableReader& document, SiteProfile& profile) {
    const TableReader query = document.requiredTable("query");
    // The reader refuses any other key in [query].
    query.allowOnly({"first_page", "other_pages", "keyword_encoding", "numbering", "results_per_page"});
    // first_page needs only the keyword; other_pages needs the page number as well.
    profile.firstPageQuery = profile::checkQueryTemplate(query.requiredString("first_page"), {"{keyword}"});
    profile.otherPageQuery =
        profile::checkQueryTemplate(query.requiredString("other_pages"), {"{keyword}", "{page}"});
    // When the key is absent, the SiteProfile keeps its default encoding, and likewise its
    // numbering below.
    if (auto encoding = query.optionalString("keyword_encoding")) {
        profile.keywordEncoding =
            oneOf<KeywordEncoding>(*encoding, {{"utf-8", KeywordEncoding::utf8}, {"gbk", KeywordEncoding::gbk}});
    }
    if (auto numbering = query.optionalString("numbering")) {
        profile.pageNumbering = oneOf<PageNumbering>(*numbering, {{"pages-from-0", PageNumbering::pagesFrom0},
                                                                  {"pages-from-1", PageNumbering::pagesFrom1},
                                                                  {"offset-from-0", PageNumbering::offsetFrom0},
                                                                  {"offset-from-1", PageNumbering::offsetFrom1}});
    }
    // Decided on the numbering after it may have been read, so a default numbering counts too.
    const bool byOffset = profile.pageNumbering == PageNumbering::offsetFrom0 ||
                          profile.pageNumbering == PageNumbering::offsetFrom1;
    if (byOffset) {
        const int64_t perPage = query.requiredInteger("results_per_page");
        // The bound also keeps the cast below within int32_t.
        if (perPage < 1 || perPage > kMaxResultsPerPage) {
            query.fail("results_per_page", "must be 1 to " + std::to_string(kMaxResultsPerPage));
        }
        profile.resultsPerPage = static_cast<int32_t>(perPage);
    } else if (query.has("results_per_page")) {
        // Outside offset numbering the count would not be stored, so it is refused rather than
        // dropped without a word.
        query.fail("results_per_page", "goes only with numbering = \"offset-from-0\" or \"offset-from-1\"");
    }
}

// A label of the Encoding Standard's table, for a charset a page can be read in.
Charset pageCharsetOf(const StringValue& value, std::string_view notALabel) {
    // Checked in order: a text that is no label, the replacement encoding, then a charset the
    // build's decoder lacks; `notALabel` lets each caller word the first message.
    const std::optional<Charset> charset = charsetForLabel(value.text);
    const std::string quoted = "\"" + value.text + "\"";
    if (!charset) profile::fail(value, quoted + std::string(notALabel));
    if (*charset == Charset::replacement) profile::fail(value, quoted + " names the replacement encoding, which reads no page");
    if (!canDecode(*charset))
        profile::fail(value, quoted + " (" + std::string(charsetName(*charset)) + ") cannot be read with this build's ICU");
    return *charset;
}

void readPage(const TableReader& document, SiteProfile& profile) {
    const auto page = document.optionalTable("page");
    // Without a [page] table the profile keeps its default page charset.
    if (!page) return;
    page->allowOnly({"charset", "fallback"});
    const auto charset = page->optionalString("charset");
    const auto fallback = page->optionalString("fallback");
    // An absent charset and "auto" mean the same: detection, with `fallback` as the last resort,
    // and gbk when no fallback is given.
    if (!charset || charset->text == "auto") {
        const Charset last =
            fallback ? pageCharsetOf(*fallback, " is not a label of the Encoding Standard") : Charset::gbk;
        profile.pageCharset = CharsetRule::automatic(last);
        return;
    }
    // "utf-8-mark" is matched before any label lookup, so it is never read as a label.
    profile.pageCharset =
        charset->text == "utf-8-mark"
            ? CharsetRule::utf8WhenMarked()
            : CharsetRule::fixed(pageCharsetOf(
                  *charset, " is neither \"auto\", \"utf-8-mark\" nor a label of the Encoding Standard"));
    // Checked after the charset is read, so a bad charset is reported before a stray fallback.
    if (fallback) profile::fail(*fallback, "goes only with charset = \"auto\"");
}

MarkersExtraction readMarkers(const TableReader& markers) {
    markers.allowOnly({"detail_start", "detail_end", "name_pattern", "name_start", "name_end", "link_pattern",
                       "link_start", "link_end", "pager_start", "pager_end"});
    // Each plain marker is required and must not be empty, then toGbk converts it to the text
    // model that pages are searched in.
    auto marker = [&](std::string_view key) {
        const StringValue value = markers.requiredString(key);
        if (value.text.empty()) profile::fail(value, "must not be empty");
        return profile::toGbk(value);
    };
    MarkersExtraction out;
    out.detailStart = marker("detail_start");
    out.detailEnd = marker("detail_end");
    // The two patterns also get the compile check, in the markers strategy's case-blind mode.
    out.namePattern = profile::checkMarkersPattern(markers.requiredString("name_pattern"));
    out.nameStart = marker("name_start");
    out.nameEnd = marker("name_end");
    out.linkPattern = profile::checkMarkersPattern(markers.requiredString("link_pattern"));
    out.linkStart = marker("link_start");
    out.linkEnd = marker("link_end");
    out.pagerStart = marker("pager_start");
    out.pagerEnd = marker("pager_end");
    return out;
}

FieldFilter readFilter(const TableReader& filter) {
    // This first allowOnly admits the keys of every kind; each case below narrows them to its own
    // kind, so a "pattern" on a replace filter is refused.
    filter.allowOnly({"kind", "from", "to", "pattern", "text"});
    const StringValue kind = filter.requiredString("kind");
    FieldFilter out;
    out.kind = oneOf<FilterKind>(kind, {{"trim", FilterKind::trim},
                                        {"replace", FilterKind::replace},
                                        {"regex", FilterKind::regexCapture},
                                        {"html-decode", FilterKind::htmlDecode},
                                        {"url-join", FilterKind::urlJoin},
                                        {"prepend", FilterKind::prepend},
                                        {"append", FilterKind::append}});
    switch (out.kind) {
    case FilterKind::replace: {
        filter.allowOnly({"kind", "from", "to"});
        const StringValue from = filter.requiredString("from");
        if (from.text.empty()) profile::fail(from, "must not be empty");
        out.argument = profile::toGbk(from);
        // "to" is optional; without it the replacement keeps its default.
        if (auto to = filter.optionalString("to")) out.replacement = profile::toGbk(*to);
        break;
    }
    case FilterKind::regexCapture:
        filter.allowOnly({"kind", "pattern"});
        out.argument = profile::checkFilterPattern(filter.requiredString("pattern"));
        break;
    case FilterKind::prepend:
    case FilterKind::append: {
        filter.allowOnly({"kind", "text"});
        const StringValue text = filter.requiredString("text");
        if (text.text.empty()) profile::fail(text, "must not be empty");
        out.argument = profile::toGbk(text);
        break;
    }
    case FilterKind::trim:
    case FilterKind::htmlDecode:
    // These kinds take no argument.
    case FilterKind::urlJoin: filter.allowOnly({"kind"}); break;
    }
    return out;
}

// A row's field is evaluated from its row, the pager from the document.
enum class EvaluatedFrom { row, document };

RowField readField(const TableReader& field, EvaluatedFrom from = EvaluatedFrom::row) {
    field.allowOnly({"path", "attribute", "filters"});
    RowField out;
    // A row field's path may be empty and is checked for the text yield; a document field's path
    // is required and may not use the following, preceding or sibling axes.
    if (auto path = field.optionalString("path")) {
        out.path = from == EvaluatedFrom::row ? profile::checkXPath(*path, true)
                                               : profile::checkDocumentXPath(*path, profile::XPathYield::text);
    }
    if (auto attribute = field.optionalString("attribute")) out.attribute = profile::checkAttributeName(*attribute);
    // At most kMaxFilters filters, kept in file order.
    for (const TableReader& filter : field.optionalTableArray("filters", kMaxFilters))
        out.filters.push_back(readFilter(filter));
    return out;
}

std::optional<RowField> readOptionalField(const TableReader& rows, std::string_view key) {
    if (auto field = rows.optionalTable(key)) return readField(*field);
    return std::nullopt;
}

// The row's detail page is fetched, so only a web address will do: it is
// resolved against the result page's address as url-join does, always.
RowField readDetailPageField(const TableReader& field) {
    RowField out = readField(field);
    // Appended after the profile's own filters, with an empty argument and replacement.
    out.filters.push_back(FieldFilter{FilterKind::urlJoin, {}, {}});
    return out;
}

RowsExtraction readRows(const TableReader& rows, bool detailPages) {
    rows.allowOnly({"row", "name", "link", "detail_page", "details", "size", "seeders", "leechers", "date", "pager",
                    "pager_current", "pager_count"});
    RowsExtraction out;
    // The row path must select nodes, and it is evaluated from the document.
    out.rowPath = profile::checkDocumentXPath(rows.requiredString("row"), profile::XPathYield::nodes);
    out.name = readField(rows.requiredTable("name"));
    if (detailPages) {
        // With detail pages, detail_page takes the row link's place and a link key is refused.
        if (rows.has("link")) rows.fail("link", "goes not with [rows.detail_page]: the link is [detail.link]");
        out.link = readDetailPageField(rows.requiredTable("detail_page"));
    } else {
        out.link = readField(rows.requiredTable("link"));
    }
    out.details = readField(rows.requiredTable("details"));
    out.size = readOptionalField(rows, "size");
    out.seeders = readOptionalField(rows, "seeders");
    out.leechers = readOptionalField(rows, "leechers");
    out.date = readOptionalField(rows, "date");
    if (auto pager = rows.optionalTable("pager")) out.pager = readField(*pager, EvaluatedFrom::document);
    const auto current = rows.optionalTable("pager_current");
    const auto count = rows.optionalTable("pager_count");
    // A pager takes one of two forms; the error names whichever paired table exists, preferring
    // pager_current.
    if (out.pager && (current || count)) {
        throw ProfileFault{(current ? current : count)->line(), current ? "rows.pager_current" : "rows.pager_count",
                           "a pager is either [rows.pager] or [rows.pager_current] with [rows.pager_count], not both"};
    }
    // Example: pager_current alone is reported at its own line, under the key of the missing
    // rows.pager_count.
    if (current.has_value() != count.has_value()) {
        throw ProfileFault{(current ? current : count)->line(), current ? "rows.pager_count" : "rows.pager_current",
                           "is required with " + std::string(current ? "[rows.pager_current]" : "[rows.pager_count]")};
    }
    if (current) {
        // Both are evaluated from the document, like the single pager.
        out.pagerCurrent = readField(*current, EvaluatedFrom::document);
        out.pagerCount = readField(*count, EvaluatedFrom::document);
    }
    return out;
}

// The detail page's fields are read from its document, like the pager.
DetailPages readDetail(const TableReader& detail) {
    detail.allowOnly({"link", "details", "concurrency"});
    DetailPages out;
    out.link = readField(detail.requiredTable("link"), EvaluatedFrom::document);
    if (auto details = detail.optionalTable("details")) out.details = readField(*details, EvaluatedFrom::document);
    // Optional; when present it must be an integer from 1 to kMaxDetailConcurrency, and that bound
    // keeps the cast within int32_t.
    if (detail.has("concurrency")) {
        const int64_t concurrency = detail.requiredInteger("concurrency");
        if (concurrency < 1 || concurrency > kMaxDetailConcurrency) {
            detail.fail("concurrency", "must be 1 to " + std::to_string(kMaxDetailConcurrency));
        }
        out.concurrency = static_cast<int32_t>(concurrency);
    }
    return out;
}

void readExtraction(const TableReader& document, SiteProfile& profile) {
    const auto markers = document.optionalTable("markers");
    const auto rows = document.optionalTable("rows");
    const auto detail = document.optionalTable("detail");
    // These conflicts are checked before any table is read, so a profile that has both tables
    // fails on that and not on a value inside one of them.
    if (markers && rows) throw ProfileFault{rows->line(), "rows", "a profile has either [markers] or [rows], not both"};
    if (detail && !rows) throw ProfileFault{detail->line(), "detail", "goes only with [rows]"};
    if (rows && !detail && rows->has("detail_page")) {
        rows->fail("detail_page", "goes only with a [detail] table that says how the link is cut from the page");
    }
    if (markers) {
        profile.extraction = readMarkers(*markers);
    } else if (rows) {
        // Rows are read knowing whether detail pages are on, since that changes which link table
        // is required.
        profile.extraction = readRows(*rows, detail.has_value());
        if (detail) profile.detailPages = readDetail(*detail);
    } else {
        throw ProfileFault{document.line(), {}, "a [markers] or a [rows] table is required"};
    }
}

SiteProfile readProfile(const toml::table& root, std::string_view fileName) {
    const TableReader document(root, {});
    document.allowOnly({"schema", "id", "name", "address", "mirrors", "cloud_play", "no_results", "query", "page",
                        "markers", "rows", "detail"});
    // Checked right after the allowed keys and before any value of the body, so a file of another
    // schema is refused for its schema alone.
    if (const int64_t schema = document.requiredInteger("schema"); schema != kProfileSchema) {
        document.fail("schema", "schema " + std::to_string(schema) + " is not read by this build, which reads schema " +
                                    std::to_string(kProfileSchema));
    }
    SiteProfile profile;
    profile.sourceFile = std::string(fileName);
    profile.id = profile::checkId(document.requiredString("id"));
    // A name's limit is in characters, which checkDisplayName counts.
    profile.name = profile::checkDisplayName(document.requiredString("name", kMaxFileBytes));
    profile.baseAddress = profile::checkAddress(document.requiredString("address"));
    // Each mirror is checked as the main address is; there are at most kMaxMirrors of them.
    for (const StringValue& mirror : document.optionalStringArray("mirrors", kMaxMirrors))
        profile.mirrors.push_back(profile::checkAddress(mirror));
    const auto cloudPlay = document.optionalString("cloud_play");
    // Without cloud_play the profile takes the built-in profile's address.
    profile.cloudPlayAddress = cloudPlay ? profile::checkAddress(*cloudPlay) : builtInProfile().cloudPlayAddress;
    if (auto noResults = document.optionalString("no_results")) profile.noResultsMarker = profile::toGbk(*noResults);
    // The sections are read in this order, so an error in [query] is reported before one in [page]
    // or in the extraction tables.
    readQuery(document, profile);
    readPage(document, profile);
    readExtraction(document, profile);
    return profile;
}

ProfileLoad refused(std::string_view fileName, int64_t line, std::string key, std::string problem) {
    ProfileLoad load;
    load.error = {std::string(fileName), line, std::move(key), std::move(problem)};
    return load;
}

}  // namespace

std::string ProfileError::text() const {
    std::string out = file;
    if (line > 0) out += (out.empty() ? "" : ":") + std::to_string(line);
    if (!out.empty()) out += ": ";
    if (!key.empty()) out += key + ": ";
    return out + problem;
}

ProfileLoad parseProfile(std::string_view tomlText, std::string_view fileName) {
    if (tomlText.size() > kMaxFileBytes) return refused(fileName, 0, {}, "the file is larger than 256 KiB");
    try {
        const toml::table root = toml::parse(tomlText, fileName);
        ProfileLoad load;
        load.profile = readProfile(root, fileName);
        return load;
    } catch (const toml::parse_error& error) {
        // toml++ reports the line where the parse error begins.
        return refused(fileName, static_cast<int64_t>(error.source().begin.line), {}, std::string(error.description()));
    } catch (const ProfileFault& fault) {
        return refused(fileName, fault.line, fault.key, fault.problem);
    } catch (const std::exception& error) {
        return refused(fileName, 0, {}, std::string("the file could not be read: ") + error.what());
    }
}

ProfileLoad loadProfileFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A path that cannot be opened is refused, with the path standing as the file name.
    if (!in) return refused(path, 0, {}, "cannot be opened");
    // One byte past the cap tells an over-long file without reading all of it.
    std::string text(kMaxFileBytes + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    if (in.bad()) return refused(path, 0, {}, "cannot be read");
    // gcount is what was actually read: the whole file when it fits, or else the cap plus one,
    // which parseProfile refuses as too large. Example: a 300 KiB file yields 262145 bytes.
    text.resize(static_cast<size_t>(in.gcount()));
    // The path serves as the file name in errors and becomes the profile's sourceFile.
    return parseProfile(text, path);
}

}  // namespace quillmoss
