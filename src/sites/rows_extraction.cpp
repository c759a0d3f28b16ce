#include <libxml/xpathInternals.h>

#include <algorithm>
#include <new>
#include <optional>
#include <string>

#include "field_filters.h"
#include "libxml_document.h"
#include "sites/extraction.h"
#include "text/codepage.h"
#include "text/work_budget.h"

namespace quillmoss {
namespace {

struct CompiledField {
    const RowField* field = nullptr;
    bool isContextNode = false;  // no path: the node the field is read from itself
    libxml::CompiledPath path;   // null with a path: it does not compile, and selects nothing
};

struct FieldValue {
    Text text;
    bool isMarkup = false;  // the element's inner HTML rather than a plain value
};

// Reads fields from one parsed page, all of them drawing on the page's
// budget, and keeps the count of the text taken from it.
class PageReader {
public:
    PageReader(xmlDoc* doc, const Text& pageAddress, WorkBudget& budget)
        : doc_(doc), session_(doc, budget), pageAddress_(pageAddress), budget_(budget) {}

    CompiledField compile(const RowField& field) const {
        CompiledField compiled;
        compiled.field = &field;
        compiled.isContextNode = field.path.empty();
        if (!compiled.isContextNode) compiled.path = session_.compile(field.path);
        return compiled;
    }

    libxml::XPathObjectPtr evaluate(const libxml::CompiledPath& path, xmlNode* context) {
        return session_.evaluate(path.get(), context);
    }

    // nullopt when reading is to stop: the budget ran out, the command was
    // stopped, or the page gave all the text it may.
    std::optional<FieldValue> read(const CompiledField& compiled, xmlNode* context, bool markupWanted) {
        if (budget_.ended() || pageTextFull_) return std::nullopt;
        const size_t maxBytes = markupWanted ? kMaxDetailsBytes : kMaxFieldBytes;
        std::string utf8;
        bool isMarkup = false;
        if (compiled.isContextNode) {
            utf8 = valueOf(context, *compiled.field, markupWanted, &isMarkup, maxBytes);
        } else {
            libxml::XPathObjectPtr result = session_.evaluate(compiled.path.get(), context);
            if (budget_.ended()) return std::nullopt;
            if (result != nullptr) utf8 = valueOf(result.get(), *compiled.field, markupWanted, &isMarkup, maxBytes);
        }
        if (budget_.ended()) return std::nullopt;
        FieldValue value;
        value.isMarkup = isMarkup;
        value.text = applyFieldFilters(compiled.field->filters, gbkFromUtf8(utf8), pageAddress_, &cut_, budget_,
                                       maxBytes);
        if (budget_.ended()) return std::nullopt;
        pageText_ += value.text.view().size();
        if (pageText_ > kMaxPageTextBytes) {
            pageTextFull_ = true;
            return std::nullopt;
        }
        return value;
    }

    xmlNode* documentNode() const { return reinterpret_cast<xmlNode*>(doc_); }
    bool stoppedEarly() const { return budget_.exhausted() || cut_ || pageTextFull_; }

private:
    std::string valueOf(xmlNode* node, const RowField& field, bool markupWanted, bool* isMarkup, size_t maxBytes) {
        if (node == nullptr) return {};
        if (!field.attribute.empty()) return libxml::boundedAttributeValue(node, field.attribute, maxBytes, budget_, &cut_);
        if (markupWanted && node->type == XML_ELEMENT_NODE) {
            *isMarkup = true;
            return libxml::boundedInnerHtml(doc_, node, maxBytes, budget_, &cut_);
        }
        return libxml::boundedTextContent(node, maxBytes, budget_, &cut_);
    }

    // A node set counts by its first node in document order; an expression
    // that yields a string, number or boolean counts by its string value
    // (whose making the string functions were charged for).
    std::string valueOf(xmlXPathObject* result, const RowField& field, bool markupWanted, bool* isMarkup,
                        size_t maxBytes) {
        if (result->type == XPATH_NODESET) {
            xmlNodeSet* nodes = result->nodesetval;
            if (nodes == nullptr || nodes->nodeNr == 0) return {};
            if (nodes->nodeNr > 1) xmlXPathNodeSetSort(nodes);
            return valueOf(nodes->nodeTab[0], field, markupWanted, isMarkup, maxBytes);
        }
        libxml::StringPtr text(xmlXPathCastToString(result));
        if (text == nullptr) return {};
        std::string value(reinterpret_cast<const char*>(text.get()));
        if (!budget_.charge(value.size())) return {};
        if (value.size() > maxBytes) {
            value = ansiToUtf8(cutText(gbkFromUtf8(value), maxBytes)).bytes();
            cut_ = true;
        }
        return value;
    }

    xmlDoc* doc_;
    libxml::XPathSession session_;
    const Text& pageAddress_;
    WorkBudget& budget_;
    size_t pageText_ = 0;
    bool cut_ = false;
    bool pageTextFull_ = false;
};

struct CompiledRow {
    CompiledField name, link, details, size, seeders, leechers, date;
};

// "大小：VALUE" and the like, each on a line of its own after the details.
bool appendOptionalFields(PageReader& reader, const CompiledRow& row, xmlNode* node, Text& details) {
    // Process-wide because they are immutable constants, converted once.
    static const Text labels[] = {gbkFromUtf8("大小："), gbkFromUtf8("做种："), gbkFromUtf8("下载："),
                                  gbkFromUtf8("日期：")};
    const CompiledField* fields[] = {&row.size, &row.seeders, &row.leechers, &row.date};
    for (size_t i = 0; i < std::size(fields); ++i) {
        if (fields[i]->field == nullptr) continue;
        const std::optional<FieldValue> value = reader.read(*fields[i], node, false);
        if (!value) return false;
        if (!value->text.empty()) details += Text("<br>") + labels[i] + escapeHtml(value->text);
    }
    return true;
}

// One row into the lists, or counted as skipped. False when the work budget
// ran out: the row is left out and reading stops.
bool readRow(PageReader& reader, const CompiledRow& row, xmlNode* node, ParsedPage& parsed) {
    const std::optional<FieldValue> name = reader.read(row.name, node, false);
    if (!name) return false;
    const std::optional<FieldValue> link = reader.read(row.link, node, false);
    if (!link) return false;
    if (name->text.empty() || link->text.empty()) {
        ++parsed.skippedRows;
        return true;
    }
    const std::optional<FieldValue> details = reader.read(row.details, node, true);
    if (!details) return false;
    Text detailsHtml = details->isMarkup ? details->text : escapeHtml(details->text);
    if (!appendOptionalFields(reader, row, node, detailsHtml)) return false;
    parsed.resultNames.append(escapeHtml(name->text));
    parsed.resultLinks.append(link->text);
    parsed.detailTexts.append(std::move(detailsHtml));
    return true;
}

CompiledField compileOptional(const PageReader& reader, const std::optional<RowField>& field) {
    return field ? reader.compile(*field) : CompiledField{};
}

void readRows(PageReader& reader, const RowsExtraction& rows, ParsedPage& parsed) {
    libxml::CompiledPath rowPath = reader.compile(RowField{rows.rowPath, {}, {}}).path;
    if (rowPath == nullptr) return;
    libxml::XPathObjectPtr found = reader.evaluate(rowPath, reader.documentNode());
    if (found == nullptr || found->type != XPATH_NODESET || found->nodesetval == nullptr) return;
    const CompiledRow row{reader.compile(rows.name),           reader.compile(rows.link),
                          reader.compile(rows.details),        compileOptional(reader, rows.size),
                          compileOptional(reader, rows.seeders), compileOptional(reader, rows.leechers),
                          compileOptional(reader, rows.date)};
    xmlNodeSet* nodes = found->nodesetval;
    if (nodes->nodeNr > 1) xmlXPathNodeSetSort(nodes);
    if (nodes->nodeNr > kMaxRows) parsed.readInPart = true;
    const int32_t count = nodes->nodeNr > kMaxRows ? kMaxRows : nodes->nodeNr;
    for (int32_t i = 0; i < count; ++i) {
        if (!readRow(reader, row, nodes->nodeTab[i], parsed)) return;
    }
}

// The page in UTF-8 for libxml2, converted piece by piece so that a stop is
// seen within milliseconds also on a page of tens of MiB; nullopt once it is.
std::optional<std::string> toUtf8(const Text& page, WorkBudget& budget) {
    const std::string_view bytes = page.view();
    if (bytes.size() <= kConversionPiece) return ansiToUtf8(page).bytes();
    std::string utf8;
    utf8.reserve(bytes.size() + bytes.size() / 2);
    for (size_t from = 0; from < bytes.size();) {
        if (budget.stopRequested()) return std::nullopt;
        const size_t end = conversionPieceEnd(bytes, from, kConversionPiece);
        utf8 += ansiToUtf8(Text(bytes.substr(from, end - from))).bytes();
        from = end;
    }
    return utf8;
}

// Where a piece of a UTF-8 page may end, at `at` or after: between two ASCII
// bytes, where no character is cut and none composes across.
size_t utf8PieceEnd(std::string_view page, size_t at) {
    for (size_t i = std::max<size_t>(at, 1); i < page.size(); ++i) {
        if (static_cast<unsigned char>(page[i - 1]) < 0x80 && static_cast<unsigned char>(page[i]) < 0x80) return i;
    }
    return page.size();
}

// Whether libxml2 may take the page's UTF-8 bytes for its text: the text
// model holds them unchanged through GBK and back unless decoding replaced
// something (a malformed sequence or a NUL becomes U+FFFD) or composed
// characters (utf8ToAnsiKeeps). Checked piece by piece, as the conversion would be; nullopt
// once a stop is seen.
std::optional<bool> readsAsItsText(std::string_view utf8Page, WorkBudget& budget) {
    if (utf8Page.empty()) return false;
    for (size_t from = 0; from < utf8Page.size();) {
        if (budget.stopRequested()) return std::nullopt;
        const size_t end = utf8PieceEnd(utf8Page, from + kConversionPiece);
        if (!utf8ToAnsiKeeps(utf8Page.substr(from, end - from))) return false;
        from = end;
    }
    return true;
}

void readPage(const RowsExtraction& rows, const Text& page, std::string_view utf8Page, const Text& pageAddress,
              WorkBudget& budget, ParsedPage& parsed) {
    // The parse is linear in the page; it is charged as a pass over it.
    if (!budget.charge(page.view().size())) {
        parsed.readInPart = true;
        return;
    }
    const std::optional<bool> asItsText = readsAsItsText(utf8Page, budget);
    if (!asItsText) return;
    std::optional<std::string> converted;
    if (!*asItsText) {
        converted = toUtf8(page, budget);
        if (!converted) return;
        utf8Page = *converted;
    }
    const libxml::ParsedHtml html = libxml::parseHtml(utf8Page, budget.stopToken());
    converted.reset();
    if (html.stopped) budget.stopRequested();
    if (html.doc == nullptr || html.stopped) return;
    PageReader reader(html.doc.get(), pageAddress, budget);
    // The pager first: it is cheap, and a page whose rows use up the
    // budget still says where it is.
    if (rows.pager) {
        const std::optional<FieldValue> pager = reader.read(reader.compile(*rows.pager), reader.documentNode(), false);
        if (pager) parsed.pagerText = pager->text;
    } else if (rows.pagerCurrent && rows.pagerCount) {
        const std::optional<FieldValue> current =
            reader.read(reader.compile(*rows.pagerCurrent), reader.documentNode(), false);
        const std::optional<FieldValue> count =
            reader.read(reader.compile(*rows.pagerCount), reader.documentNode(), false);
        if (current && count && !current->text.empty()) {
            parsed.pagerText = current->text + Text("/") + count->text;
        }
    }
    readRows(reader, rows, parsed);
    parsed.readInPart = parsed.readInPart || html.stoppedEarly || reader.stoppedEarly();
}

}  // namespace

ParsedPage extractRows(const RowsExtraction& rows, const Text& page, std::string_view utf8Page, const Text& pageAddress,
                       WorkBudget& budget) {
    ParsedPage parsed;
    try {
        const libxml::QuietErrors quiet;
        readPage(rows, page, utf8Page, pageAddress, budget, parsed);
    } catch (const std::bad_alloc&) {
        // What was read stays; the page says it was read in part.
        parsed.readInPart = true;
    }
    parsed.stopped = budget.stopped();
    return parsed;
}

ParsedPage extractRows(const RowsExtraction& rows, const Text& page, const Text& pageAddress, WorkBudget& budget) {
    return extractRows(rows, page, {}, pageAddress, budget);
}

ParsedPage extractRows(const RowsExtraction& rows, const Text& page, const Text& pageAddress) {
    WorkBudget budget = WorkBudget::forPage(page.view().size());
    return extractRows(rows, page, pageAddress, budget);
}

}  // namespace quillmoss
