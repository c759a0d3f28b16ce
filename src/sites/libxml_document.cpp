#include "libxml_document.h"

#include <libxml/HTMLtree.h>
#include <libxml/globals.h>
#include <libxml/parser.h>
#include <libxml/uri.h>
#include <libxml/xmlIO.h>
#include <libxml/xpathInternals.h>

#include <climits>
#include <mutex>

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
