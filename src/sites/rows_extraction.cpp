#include <optional>
#include <string>

#include "field_filters.h"
#include "libxml_document.h"
#include "sites/extraction.h"
#include "text/codepage.h"

namespace quillmoss {
namespace {

// Rows read from one page at most; a page with more is read in part.
constexpr int32_t kMaxRows = 20000;

// libxml2 operations one page may cost across all its expressions. An honest
// 1 MiB page of 2,000 rows costs about 900,000; a 64 MiB page, its rows capped,
// some ten million. A quadratic expression over a large page reaches it in a
// few seconds at most. libxml2 does not count the duplicate checks when it
// merges node sets, so a step like "//p/following::a" over thousands of rows
// still costs more than its count says.
constexpr uint64_t kOperationBudget = 20'000'000;

struct CompiledField {
    const RowField* field = nullptr;
    bool isContextNode = false;  // no path: the node the field is read from itself
    libxml::CompiledPath path;   // null with a path: it does not compile, and selects nothing
};

struct FieldValue {
    Text text;
    bool isMarkup = false;  // the element's inner HTML rather than a plain value
};

// Reads fields from one parsed page, all of them drawing on one work budget.
class PageReader {
public:
    PageReader(xmlDoc* doc, const Text& pageAddress)
        : doc_(doc), session_(doc, kOperationBudget), pageAddress_(pageAddress) {}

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

    // nullopt when the work budget ran out on the way.
    std::optional<FieldValue> read(const CompiledField& compiled, xmlNode* context, bool markupWanted) {
        std::optional<std::string> utf8;
        bool isMarkup = false;
        if (compiled.isContextNode) {
            utf8 = valueOf(context, *compiled.field, markupWanted, &isMarkup);
        } else {
            libxml::XPathObjectPtr result = session_.evaluate(compiled.path.get(), context);
            if (session_.budgetSpent()) return std::nullopt;
            utf8 = result == nullptr ? std::string() : valueOf(result.get(), *compiled.field, markupWanted, &isMarkup);
        }
        FieldValue value;
        value.isMarkup = isMarkup;
        value.text = applyFieldFilters(compiled.field->filters, gbkFromUtf8(*utf8), pageAddress_,
                                       &patternStopped_);
        return value;
    }

    xmlNode* documentNode() const { return reinterpret_cast<xmlNode*>(doc_); }
    bool stoppedEarly() const { return session_.budgetSpent() || patternStopped_; }

private:
    std::string valueOf(xmlNode* node, const RowField& field, bool markupWanted, bool* isMarkup) const {
        if (node == nullptr) return {};
        if (!field.attribute.empty()) return libxml::attributeValue(node, field.attribute);
        if (markupWanted && node->type == XML_ELEMENT_NODE) {
            *isMarkup = true;
            return libxml::innerHtml(doc_, node);
        }
        return libxml::textContent(node);
    }

    // A node set counts by its first node in document order; an expression
    // that yields a string, number or boolean counts by its string value.
    std::string valueOf(xmlXPathObject* result, const RowField& field, bool markupWanted, bool* isMarkup) const {
        if (result->type == XPATH_NODESET) {
            const xmlNodeSet* nodes = result->nodesetval;
            return nodes == nullptr || nodes->nodeNr == 0 ? std::string()
                                                          : valueOf(nodes->nodeTab[0], field, markupWanted, isMarkup);
        }
        libxml::StringPtr text(xmlXPathCastToString(result));
        return text == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(text.get()));
    }

    xmlDoc* doc_;
    libxml::XPathSession session_;
    const Text& pageAddress_;
    bool patternStopped_ = false;
};

struct CompiledRow {
    CompiledField name, link, details, size, seeders, leechers, date;
};

// "大小：VALUE" and the like, each on a line of its own after the details.
bool appendOptionalFields(PageReader& reader, const CompiledRow& row, xmlNode* node, Text& details) {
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
    const xmlNodeSet* nodes = found->nodesetval;
    if (nodes->nodeNr > kMaxRows) parsed.readInPart = true;
    const int32_t count = nodes->nodeNr > kMaxRows ? kMaxRows : nodes->nodeNr;
    for (int32_t i = 0; i < count; ++i) {
        if (!readRow(reader, row, nodes->nodeTab[i], parsed)) return;
    }
}

}  // namespace

ParsedPage extractRows(const RowsExtraction& rows, const Text& page, const Text& pageAddress) {
    ParsedPage parsed;
    const libxml::QuietErrors quiet;
    const libxml::ParsedHtml html = libxml::parseHtml(ansiToUtf8(page).view());
    if (html.doc == nullptr) return parsed;
    PageReader reader(html.doc.get(), pageAddress);
    // The pager first: it is cheap, and a page whose rows use up the budget
    // still says where it is.
    if (rows.pager) {
        const std::optional<FieldValue> pager = reader.read(reader.compile(*rows.pager), reader.documentNode(), false);
        if (pager) parsed.pagerText = pager->text;
    } else if (rows.pagerCurrent && rows.pagerCount) {
        const std::optional<FieldValue> current =
            reader.read(reader.compile(*rows.pagerCurrent), reader.documentNode(), false);
        const std::optional<FieldValue> count =
            reader.read(reader.compile(*rows.pagerCount), reader.documentNode(), false);
        if (current && count && !current->text.empty()) parsed.pagerText = current->text + Text("/") + count->text;
    }
    readRows(reader, rows, parsed);
    parsed.readInPart = parsed.readInPart || html.stoppedEarly || reader.stoppedEarly();
    return parsed;
}

}  // namespace quillmoss
