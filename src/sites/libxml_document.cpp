#include "libxml_document.h"

#include <libxml/HTMLtree.h>
#include <libxml/globals.h>
#include <libxml/parser.h>
#include <libxml/uri.h>
#include <libxml/xmlIO.h>
#include <libxml/xpathInternals.h>

#include <algorithm>
#include <climits>
#include <mutex>
#include <string>

#include "character_references.h"

namespace quillmoss::libxml {
namespace {

void ignoreGenericError(void*, const char*, ...) {}
void ignoreStructuredError(void*, xmlError*) {}

// libxml2 sets up its globals once, before any thread uses it.
void initialiseOnce() {
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

const xmlChar* asXml(const std::string& text) { return reinterpret_cast<const xmlChar*>(text.c_str()); }

std::string fromXml(const xmlChar* text) {
    return text == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(text));
}

// The characters libxml2 takes from a reference; a reference to any other
// it drops, and in an attribute value with the rest of the value.
bool isXmlCharacter(char32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// The blanks that end libxml2's unquoted attribute values and tag names.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

void appendNumericReference(std::string& out, char32_t c) {
    char digits[8];
    size_t count = 0;
    do {
        digits[count++] = "0123456789ABCDEF"[c & 0xF];
        c >>= 4;
    } while (c != 0);
    out += "&#x";
    while (count > 0) out += digits[--count];
    out += ';';
}

// Only for the few characters below U+10000 that libxml2 takes this way only.
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Whether libxml2's own reading of the reference gives what a browser's does.
bool libxmlReadsAlike(std::string_view page, size_t ampersand, const CharacterReference& reference) {
    if (reference.numeric) return reference.number == reference.characters[0] && isXmlCharacter(reference.number);
    // It reads a name only with its ';', from HTML 4's list, where two names
    // (lang, rang) stand for other characters than they do now. Its list is
    // searched by character, which is quicker than by name; a character
    // under two names there at worst costs a rewrite that changes nothing.
    if (page[ampersand + reference.length - 1] != ';' || reference.characters[1] != 0) return false;
    const htmlEntityDesc* known = htmlEntityValueLookup(reference.characters[0]);
    return known != nullptr && page.substr(ampersand + 1, reference.length - 2) == known->name;
}

// The references escaping writes, the most common by far, need no lookup:
// libxml2 reads them alike.
size_t escapeLength(std::string_view afterAmpersand) {
    for (const std::string_view name : {"amp;", "lt;", "gt;", "quot;"}) {
        if (afterAmpersand.starts_with(name)) return name.size();
    }
    return 0;
}

// libxml2 knows HTML 4's names only and reads numbers its own way: it leaves
// &eacute; and &copy2024 as written, takes &#128; for a control character,
// and drops &#0; or &#; (cutting an attribute value short there). Each
// reference it would read otherwise than a browser does is rewritten into
// numbers it reads alike; everything else, &amp;eacute; included, stays, and
// a page without such references is parsed as it came.
class ReferenceRewriter {
public:
    explicit ReferenceRewriter(std::string_view page)
        : page_(page), nextAmpersand_(page.find('&')), nextTag_(page.find('<')) {}

    // The page to parse: `page` itself, or `storage` once something changed.
    std::string_view run(std::string& storage) {
        size_t i = 0;
        while (i < page_.size()) {
            if (nextAmpersand_ < i) nextAmpersand_ = page_.find('&', i);
            if (nextTag_ < i) nextTag_ = page_.find('<', i);
            if (nextAmpersand_ < nextTag_) {
                i = reference(nextAmpersand_, ReferencePlace::text);
            } else if (nextTag_ != std::string_view::npos) {
                i = markup(nextTag_);
            } else {
                break;
            }
        }
        if (!changed_) return page_;
        storage = std::move(out_);
        storage.append(page_.substr(copied_));
        return storage;
    }

private:
    // Past the reference (or the lone '&') at `ampersand`.
    size_t reference(size_t ampersand, ReferencePlace place) {
        if (const size_t escape = escapeLength(page_.substr(ampersand + 1)); escape != 0) return ampersand + 1 + escape;
        const CharacterReference found = referenceAt(page_, ampersand, place);
        if (found.length == 0) {
            if (ampersand + 1 < page_.size() && page_[ampersand + 1] == '#') replace(ampersand, 1, "&#38;");
            return ampersand + 1;
        }
        if (!libxmlReadsAlike(page_, ampersand, found)) {
            std::string with;
            for (const char32_t c : found.characters) {
                if (c == 0) continue;
                // A character libxml2 refuses by reference it still takes
                // written out in an attribute value, and in text drops as
                // it drops the page's own; written out, it also keeps the
                // text around it from running together into a reference.
                if (isXmlCharacter(c)) {
                    appendNumericReference(with, c);
                } else {
                    appendUtf8(with, c);
                }
            }
            replace(ampersand, found.length, with);
        }
        return ampersand + found.length;
    }

    void replace(size_t at, size_t length, std::string_view with) {
        if (!changed_) out_.reserve(page_.size() + 64);
        changed_ = true;
        out_.append(page_.substr(copied_, at - copied_));
        out_.append(with);
        copied_ = at + length;
    }

    // Past the markup that starts with the '<' at `open`, read as libxml2
    // reads it: references count in attribute values only, and not at all
    // in comments, declarations, end tags or a script's or a style's text.
    size_t markup(size_t open) {
        const std::string_view rest = page_.substr(open);
        if (rest.starts_with("<!--")) return after(page_.find("-->", open + 4), 3);
        if (rest.size() < 2) return page_.size();
        if (rest[1] == '!' || rest[1] == '?' || (rest[1] == '/' && rest.size() > 2 && isAsciiLetter(rest[2])))
            return after(page_.find('>', open + 2), 1);
        if (!isAsciiLetter(rest[1])) return open + 1;
        size_t i = open + 1;
        while (i < page_.size() && !isBlank(page_[i]) && page_[i] != '>' && page_[i] != '/') ++i;
        const std::string_view name = page_.substr(open + 1, i - open - 1);
        i = attributes(i);
        if (i < page_.size() && (equalsIgnoringCase(name, "script") || equalsIgnoringCase(name, "style")))
            i = rawTextEnd(i, name);
        return i;
    }

    // Past the '>' that ends a start tag whose attributes begin at `i`.
    size_t attributes(size_t i) {
        const size_t size = page_.size();
        for (;;) {
            while (i < size && (isBlank(page_[i]) || page_[i] == '/')) ++i;
            if (i >= size) return size;
            if (page_[i] == '>') return i + 1;
            while (i < size && !isBlank(page_[i]) && page_[i] != '=' && page_[i] != '>' && page_[i] != '/') ++i;
            while (i < size && isBlank(page_[i])) ++i;
            if (i >= size || page_[i] != '=') continue;
            ++i;
            while (i < size && isBlank(page_[i])) ++i;
            if (i >= size) return size;
            if (page_[i] == '"' || page_[i] == '\'') {
                const size_t close = std::min(page_.find(page_[i], i + 1), size);
                i = quotedValue(i + 1, close);
                if (i < size) ++i;
                continue;
            }
            while (i < size && !isBlank(page_[i]) && page_[i] != '>') {
                i = page_[i] == '&' ? reference(i, ReferencePlace::attributeValue) : i + 1;
            }
        }
    }

    // Addresses make up much of a page, so a quoted value is searched for
    // its '&', not walked byte by byte. A reference never holds a quote, so
    // it ends inside the value.
    size_t quotedValue(size_t begin, size_t close) {
        const std::string_view value = page_.substr(0, close);
        for (size_t at = value.find('&', begin); at != std::string_view::npos; at = value.find('&', at)) {
            at = reference(at, ReferencePlace::attributeValue);
        }
        return close;
    }

    // Where the text of a script or a style element ends: at its end tag.
    size_t rawTextEnd(size_t i, std::string_view name) const {
        for (size_t close = page_.find("</", i); close != std::string_view::npos; close = page_.find("</", close + 2)) {
            if (equalsIgnoringCase(page_.substr(close + 2, name.size()), name)) return close;
        }
        return page_.size();
    }

    size_t after(size_t found, size_t length) const {
        return found == std::string_view::npos ? page_.size() : found + length;
    }

    static bool equalsIgnoringCase(std::string_view a, std::string_view b) {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i) {
            if ((a[i] | 0x20) != (b[i] | 0x20)) return false;
        }
        return true;
    }

    std::string_view page_;
    std::string out_;
    size_t copied_ = 0;
    bool changed_ = false;
    size_t nextAmpersand_;
    size_t nextTag_;
};

}  // namespace

QuietErrors::QuietErrors()
    : initialised_((initialiseOnce(), true)),
      genericBefore_(xmlGenericError),
      genericContextBefore_(xmlGenericErrorContext),
      structuredBefore_(xmlStructuredError),
      structuredContextBefore_(xmlStructuredErrorContext) {
    xmlSetGenericErrorFunc(nullptr, ignoreGenericError);
    xmlSetStructuredErrorFunc(nullptr, ignoreStructuredError);
}

QuietErrors::~QuietErrors() {
    xmlSetGenericErrorFunc(genericContextBefore_, genericBefore_);
    xmlSetStructuredErrorFunc(structuredContextBefore_, structuredBefore_);
}

ParsedHtml parseHtml(std::string_view utf8) {
    initialiseOnce();
    std::string rewritten;
    utf8 = ReferenceRewriter(utf8).run(rewritten);
    const std::unique_ptr<htmlParserCtxt, decltype(&htmlFreeParserCtxt)> parser(htmlNewParserCtxt(),
                                                                              htmlFreeParserCtxt);
    if (parser == nullptr) return {};
    // The bytes are UTF-8 whatever the page's own meta tag says: the caller
    // converted them. Blank text nodes stay, as details show preformatted text.
    constexpr int options = HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET |
                            HTML_PARSE_IGNORE_ENC | HTML_PARSE_COMPACT;
    const int size = utf8.size() > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(utf8.size());
    ParsedHtml parsed;
    parsed.doc.reset(htmlCtxtReadMemory(parser.get(), utf8.data(), size, nullptr, "UTF-8", options));
    // Recovering from broken markup never halts the parser; its limits do.
    parsed.stoppedEarly = parser->instate == XML_PARSER_EOF;
    return parsed;
}

XPathSession::XPathSession(xmlDoc* doc, uint64_t operationBudget)
    : context_(xmlXPathNewContext(doc)), remaining_(operationBudget) {
    if (context_ != nullptr) context_->error = ignoreStructuredError;
}

CompiledPath XPathSession::compile(const std::string& path) const {
    if (context_ == nullptr || path.empty()) return nullptr;
    return CompiledPath(xmlXPathCtxtCompile(context_.get(), asXml(path)));
}

XPathObjectPtr XPathSession::evaluate(xmlXPathCompExpr* path, xmlNode* contextNode) {
    if (context_ == nullptr || path == nullptr || budgetSpent_) return nullptr;
    context_->node = contextNode;
    context_->opCount = 0;
    context_->opLimit = static_cast<unsigned long>(remaining_);
    XPathObjectPtr result(xmlXPathCompiledEval(path, context_.get()));
    const uint64_t spent = context_->opCount;
    remaining_ = spent >= remaining_ ? 0 : remaining_ - spent;
    if (remaining_ == 0) {
        budgetSpent_ = true;
        return nullptr;
    }
    return result;
}

std::string textContent(const xmlNode* node) { return fromXml(StringPtr(xmlNodeGetContent(node)).get()); }

std::string attributeValue(const xmlNode* node, const std::string& name) {
    if (node == nullptr || node->type != XML_ELEMENT_NODE) return {};
    return fromXml(StringPtr(xmlGetProp(node, asXml(name))).get());
}

std::string innerHtml(xmlDoc* doc, xmlNode* element) {
    xmlOutputBuffer* out = xmlAllocOutputBuffer(nullptr);
    if (out == nullptr) return {};
    for (xmlNode* child = element->children; child != nullptr; child = child->next)
        htmlNodeDumpFormatOutput(out, doc, child, "UTF-8", 0);
    xmlOutputBufferFlush(out);
    std::string html = fromXml(xmlOutputBufferGetContent(out));
    xmlOutputBufferClose(out);
    return html;
}

std::string resolveReference(const std::string& reference, const std::string& base) {
    StringPtr resolved(xmlBuildURI(asXml(reference), base.empty() ? nullptr : asXml(base)));
    return resolved == nullptr ? reference : fromXml(resolved.get());
}

}  // namespace quillmoss::libxml
