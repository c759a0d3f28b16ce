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

// libxml2 sets up its globals once, before any thread uses it: the library's
// own global set-up, which is process-wide by its design.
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

namespace {

// The parser's own callbacks, with a look at the stop now and then: the
// parse of a large page is the longest step that counts nothing.
struct StoppableParse {
    const std::stop_token* stop = nullptr;
    startElementSAXFunc startElement = nullptr;
    charactersSAXFunc characters = nullptr;
    uint32_t calls = 0;
    bool stopped = false;

    static void check(void* context) {
        auto* parser = static_cast<htmlParserCtxtPtr>(context);
        auto* self = static_cast<StoppableParse*>(parser->_private);
        if ((++self->calls & 63) == 0 && self->stop->stop_requested() && !self->stopped) {
            self->stopped = true;
            xmlStopParser(parser);
        }
    }
    static void onStartElement(void* context, const xmlChar* name, const xmlChar** attributes) {
        check(context);
        auto* self = static_cast<StoppableParse*>(static_cast<htmlParserCtxtPtr>(context)->_private);
        self->startElement(context, name, attributes);
    }
    static void onCharacters(void* context, const xmlChar* text, int length) {
        check(context);
        auto* self = static_cast<StoppableParse*>(static_cast<htmlParserCtxtPtr>(context)->_private);
        self->characters(context, text, length);
    }
};

}  // namespace

ParsedHtml parseHtml(std::string_view utf8, const std::stop_token& stop) {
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
    StoppableParse stoppable;
    stoppable.stop = &stop;
    if (stop.stop_possible() && parser->sax != nullptr && parser->sax->startElement != nullptr &&
        parser->sax->characters != nullptr) {
        // The handler is the context's own copy of the default one.
        stoppable.startElement = parser->sax->startElement;
        stoppable.characters = parser->sax->characters;
        parser->sax->startElement = StoppableParse::onStartElement;
        parser->sax->characters = StoppableParse::onCharacters;
        parser->_private = &stoppable;
    }
    ParsedHtml parsed;
    parsed.doc.reset(htmlCtxtReadMemory(parser.get(), utf8.data(), size, nullptr, "UTF-8", options));
    // Recovering from broken markup never halts the parser; its limits do.
    parsed.stoppedEarly = parser->instate == XML_PARSER_EOF;
    parsed.stopped = stoppable.stopped;
    return parsed;
}

namespace {

bool isTextLike(const xmlNode* node) { return node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE; }

size_t contentLength(const xmlNode* node) {
    return node->content == nullptr ? 0 : std::char_traits<char>::length(reinterpret_cast<const char*>(node->content));
}

// Calls visit(node) for each node below `root` in document order (not its
// attributes), while it returns true.
template <typename Visit>
void walkBelow(const xmlNode* root, Visit visit) {
    const xmlNode* cur = root->children;
    while (cur != nullptr) {
        if (!visit(cur)) return;
        if (cur->type == XML_ELEMENT_NODE && cur->children != nullptr) {
            cur = cur->children;
            continue;
        }
        while (cur != nullptr && cur->next == nullptr) {
            cur = cur->parent;
            if (cur == root || cur == nullptr) return;
        }
        cur = cur->next;
    }
}

bool hasChildrenToWalk(const xmlNode* node) {
    return node->type == XML_ELEMENT_NODE || node->type == XML_DOCUMENT_NODE ||
           node->type == XML_HTML_DOCUMENT_NODE || node->type == XML_ATTRIBUTE_NODE ||
           node->type == XML_DOCUMENT_FRAG_NODE;
}

// The string functions of XPath's core library, each charged before
// libxml2's own runs: the string values of its node-set arguments (the
// first node's, or for sum() and id() every node's), the length of its
// string arguments, and with no argument the context node's string value.
// A node or byte of a string value counts four operations: libxml2 walks
// the subtree and copies it, where the count walked it once, and on a large
// tree each node it visits is a miss of the processor's caches.
constexpr uint64_t kStringValueWeight = 4;

bool chargeArguments(xmlXPathParserContextPtr ctxt, int nargs, bool everyNode) {
    xmlXPathContextPtr xp = ctxt->context;
    const uint64_t left = (xp->opLimit > xp->opCount ? xp->opLimit - xp->opCount : 0) / kStringValueWeight;
    uint64_t cost = 1;
    if (nargs == 0) cost += stringValueCost(xp->node, left);
    for (int i = 0; i < nargs && i < ctxt->valueNr && cost <= left; ++i) {
        const xmlXPathObject* arg = ctxt->valueTab[ctxt->valueNr - 1 - i];
        if (arg == nullptr) continue;
        if (arg->type == XPATH_NODESET && arg->nodesetval != nullptr && arg->nodesetval->nodeNr > 0) {
            xmlNodeSet* set = arg->nodesetval;
            if (everyNode) {
                for (int k = 0; k < set->nodeNr && cost <= left; ++k) cost += stringValueCost(set->nodeTab[k], left - cost);
            } else {
                // libxml2 takes the first node in document order; it sorts the set the same way.
                if (set->nodeNr > 1) xmlXPathNodeSetSort(set);
                cost += stringValueCost(set->nodeTab[0], left - cost);
            }
        } else if (arg->type == XPATH_STRING && arg->stringval != nullptr) {
            cost += static_cast<uint64_t>(xmlStrlen(arg->stringval));
        }
    }
    if (cost > left) {
        xp->opCount = xp->opLimit;
        xmlXPathErr(ctxt, XPATH_OP_LIMIT_EXCEEDED);
        return false;
    }
    xp->opCount += cost * kStringValueWeight;
    return true;
}

template <xmlXPathFunction libxmlFunction, bool everyNode>
void counted(xmlXPathParserContextPtr ctxt, int nargs) {
    // The stop is seen here too: an expression that calls these for many
    // nodes is the one whose single run may be long.
    auto* budget = static_cast<WorkBudget*>(ctxt->context->funcLookupData);
    if (budget != nullptr && budget->stopRequested()) {
        xmlXPathErr(ctxt, XPATH_OP_LIMIT_EXCEEDED);
        return;
    }
    if (chargeArguments(ctxt, nargs, everyNode)) libxmlFunction(ctxt, nargs);
}

struct CountedFunction {
    std::string_view name;
    xmlXPathFunction function;
};

const CountedFunction kCountedFunctions[] = {
    {"string", counted<xmlXPathStringFunction, false>},
    {"string-length", counted<xmlXPathStringLengthFunction, false>},
    {"normalize-space", counted<xmlXPathNormalizeFunction, false>},
    {"concat", counted<xmlXPathConcatFunction, false>},
    {"contains", counted<xmlXPathContainsFunction, false>},
    {"starts-with", counted<xmlXPathStartsWithFunction, false>},
    {"substring", counted<xmlXPathSubstringFunction, false>},
    {"substring-before", counted<xmlXPathSubstringBeforeFunction, false>},
    {"substring-after", counted<xmlXPathSubstringAfterFunction, false>},
    {"translate", counted<xmlXPathTranslateFunction, false>},
    {"number", counted<xmlXPathNumberFunction, false>},
    {"sum", counted<xmlXPathSumFunction, true>},
    {"id", counted<xmlXPathIdFunction, true>},
};

// Consulted before the context's own table, so these take the place of
// libxml2's functions of the same names.
xmlXPathFunction countedFunction(void*, const xmlChar* name, const xmlChar* namespaceUri) {
    if (namespaceUri != nullptr || name == nullptr) return nullptr;
    const std::string_view sought(reinterpret_cast<const char*>(name));
    for (const CountedFunction& f : kCountedFunctions) {
        if (f.name == sought) return f.function;
    }
    return nullptr;
}

// The first run of an evaluation: an honest field costs far less.
constexpr uint64_t kFirstRunOperations = 1u << 14;
// Budget units per operation of libxml2's count: a unit is about what a
// regular-expression step or a byte read costs, an XPath operation (a node
// visited, an expression step) some sixteen times as much.
constexpr uint64_t kUnitsPerOperation = 16;

// `text` cut to at most `maxBytes` at the end of a UTF-8 character.
void cutUtf8(std::string& text, size_t maxBytes) {
    if (text.size() <= maxBytes) return;
    size_t end = maxBytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.resize(end);
}

// Appends the node's content, charged, while it fits; false once full or
// out of budget.
bool appendBounded(std::string& out, const xmlChar* content, size_t maxBytes, WorkBudget& budget, bool* cut) {
    if (content == nullptr) return budget.charge(1);
    const std::string_view piece(reinterpret_cast<const char*>(content));
    if (!budget.charge(1 + piece.size())) return false;
    out.append(piece.substr(0, std::min(piece.size(), maxBytes + 1 - std::min(out.size(), maxBytes + 1))));
    if (out.size() > maxBytes) {
        cutUtf8(out, maxBytes);
        *cut = true;
        return false;
    }
    return true;
}

// A generous guess of a subtree's size as HTML: its text, names and attributes.
uint64_t serialisedSize(const xmlNode* node, uint64_t most) {
    uint64_t size = 0;
    auto add = [&](const xmlNode* n) {
        if (n->type == XML_ELEMENT_NODE) {
            size += 5 + 2 * static_cast<uint64_t>(xmlStrlen(n->name));
            for (const xmlAttr* a = n->properties; a != nullptr && size <= most; a = a->next) {
                size += 4 + static_cast<uint64_t>(xmlStrlen(a->name));
                for (const xmlNode* v = a->children; v != nullptr; v = v->next) size += contentLength(v);
            }
        } else {
            size += 8 + contentLength(n);
        }
        return size <= most;
    };
    if (add(node) && node->type == XML_ELEMENT_NODE) walkBelow(node, add);
    return size;
}

}  // namespace

uint64_t stringValueCost(const xmlNode* node, uint64_t most) {
    if (node == nullptr) return 0;
    // XPath's namespace nodes are xmlNs records, not nodes with children.
    if (node->type == XML_NAMESPACE_DECL) return 1;
    if (!hasChildrenToWalk(node)) return 1 + contentLength(node);
    uint64_t cost = 1;
    walkBelow(node, [&](const xmlNode* n) {
        cost += 1 + (isTextLike(n) ? contentLength(n) : 0);
        return cost <= most;
    });
    return cost;
}

XPathSession::XPathSession(xmlDoc* doc, WorkBudget& budget) : context_(xmlXPathNewContext(doc)), budget_(budget) {
    if (context_ == nullptr) return;
    context_->error = ignoreStructuredError;
    xmlXPathRegisterFuncLookup(context_.get(), countedFunction, &budget_);
}

XPathSession::~XPathSession() = default;

CompiledPath XPathSession::compile(const std::string& path) const {
    if (context_ == nullptr || path.empty()) return nullptr;
    // In parentheses, libxml2 never takes the expression for a streamable
    // pattern, whose walk its operation count does not see.
    return CompiledPath(xmlXPathCtxtCompile(context_.get(), asXml("(" + path + ")")));
}

XPathObjectPtr XPathSession::evaluate(xmlXPathCompExpr* path, xmlNode* contextNode) {
    if (context_ == nullptr || path == nullptr) return nullptr;
    uint64_t limit = kFirstRunOperations;
    for (;;) {
        if (!budget_.mayContinue()) return nullptr;
        const uint64_t remaining = budget_.remaining() / kUnitsPerOperation;
        const bool lastRun = limit >= remaining;
        if (lastRun) limit = remaining;
        context_->node = contextNode;
        context_->opCount = 0;
        context_->opLimit = static_cast<unsigned long>(std::max<uint64_t>(limit, 1));
        XPathObjectPtr result(xmlXPathCompiledEval(path, context_.get()));
        const uint64_t spent = context_->opCount;
        budget_.charge(spent * kUnitsPerOperation);
        if (spent < limit) return result;
        if (lastRun) {
            budget_.markExhausted();
            return nullptr;
        }
        limit *= 4;
    }
}

std::string boundedTextContent(const xmlNode* node, size_t maxBytes, WorkBudget& budget, bool* cut) {
    std::string out;
    if (node == nullptr) return out;
    if (node->type == XML_NAMESPACE_DECL) {
        const auto* ns = reinterpret_cast<const xmlNs*>(node);
        appendBounded(out, ns->href, maxBytes, budget, cut);
        return out;
    }
    if (!hasChildrenToWalk(node)) {
        appendBounded(out, node->content, maxBytes, budget, cut);
        return out;
    }
    walkBelow(node, [&](const xmlNode* n) {
        if (isTextLike(n) || node->type == XML_ATTRIBUTE_NODE) return appendBounded(out, n->content, maxBytes, budget, cut);
        return budget.charge(1);
    });
    return out;
}

std::string boundedAttributeValue(const xmlNode* node, const std::string& name, size_t maxBytes, WorkBudget& budget,
                                  bool* cut) {
    if (node == nullptr || node->type != XML_ELEMENT_NODE) return {};
    const xmlAttr* attribute = xmlHasProp(node, asXml(name));
    if (attribute == nullptr || attribute->type != XML_ATTRIBUTE_NODE) return {};
    std::string out;
    for (const xmlNode* v = attribute->children; v != nullptr; v = v->next) {
        if (!appendBounded(out, v->content, maxBytes, budget, cut)) break;
    }
    return out;
}

std::string boundedInnerHtml(xmlDoc* doc, xmlNode* element, size_t maxBytes, WorkBudget& budget, bool* cut) {
    std::string html;
    if (element == nullptr) return html;
    for (xmlNode* child = element->children; child != nullptr; child = child->next) {
        const size_t room = maxBytes - std::min(html.size(), maxBytes);
        const uint64_t size = serialisedSize(child, room);
        if (!budget.charge(size)) break;
        if (size > room) {
            // A child too large to show whole shows its text, as far as it fits.
            bool textCut = false;
            const std::string text = boundedTextContent(child, room, budget, &textCut);
            for (const char c : text) {
                if (html.size() + 5 > maxBytes) break;
                if (c == '<') html += "&lt;";
                else if (c == '>') html += "&gt;";
                else if (c == '&') html += "&amp;";
                else html += c;
            }
            cutUtf8(html, maxBytes);
            *cut = true;
            break;
        }
        xmlOutputBuffer* out = xmlAllocOutputBuffer(nullptr);
        if (out == nullptr) break;
        htmlNodeDumpFormatOutput(out, doc, child, "UTF-8", 0);
        xmlOutputBufferFlush(out);
        html += fromXml(xmlOutputBufferGetContent(out));
        xmlOutputBufferClose(out);
        if (html.size() > maxBytes) {
            cutUtf8(html, maxBytes);
            *cut = true;
            break;
        }
    }
    return html;
}

std::string resolveReference(const std::string& reference, const std::string& base) {
    StringPtr resolved(xmlBuildURI(asXml(reference), base.empty() ? nullptr : asXml(base)));
    return resolved == nullptr ? reference : fromXml(resolved.get());
}

}  // namespace quillmoss::libxml
