// A parsed HTML page and XPath over it, with libxml2's objects owned by RAII
// handles and its work bounded. Private to the sites module.
#pragma once

#include <libxml/HTMLparser.h>
#include <libxml/xpath.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace quillmoss::libxml {

struct DocumentFree {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
struct XPathContextFree {
    void operator()(xmlXPathContext* context) const { xmlXPathFreeContext(context); }
};
struct CompiledPathFree {
    void operator()(xmlXPathCompExpr* path) const { xmlXPathFreeCompExpr(path); }
};
struct XPathObjectFree {
    void operator()(xmlXPathObject* object) const { xmlXPathFreeObject(object); }
};
struct StringFree {
    void operator()(xmlChar* text) const { xmlFree(text); }
};

using DocumentPtr = std::unique_ptr<xmlDoc, DocumentFree>;
using CompiledPath = std::unique_ptr<xmlXPathCompExpr, CompiledPathFree>;
using XPathObjectPtr = std::unique_ptr<xmlXPathObject, XPathObjectFree>;
using StringPtr = std::unique_ptr<xmlChar, StringFree>;

// Keeps libxml2 from writing to stderr on this thread while it lives (its
// error handlers are per thread), and restores what was set before.
class QuietErrors {
public:
    QuietErrors();
    ~QuietErrors();
    QuietErrors(const QuietErrors&) = delete;
    QuietErrors& operator=(const QuietErrors&) = delete;

private:
    // First: libxml2's globals are set up before the handlers are read.
    [[maybe_unused]] bool initialised_;
    xmlGenericErrorFunc genericBefore_;
    void* genericContextBefore_;
    xmlStructuredErrorFunc structuredBefore_;
    void* structuredContextBefore_;
};

struct ParsedHtml {
    DocumentPtr doc;  // null only when libxml2 could not allocate one
    // The parser gave up before the end (nesting deeper than libxml2's
    // limit): the tree holds the page up to that point.
    bool stoppedEarly = false;
};

// The page's UTF-8 bytes as a tree. Broken markup is repaired the way the
// parser recovers it; character references in text and attribute values are
// read as a browser reads them (character_references.h), all of them, not
// only those libxml2 knows.
ParsedHtml parseHtml(std::string_view utf8);

// XPath over one document, every evaluation drawing on one budget of
// libxml2's operations, so that the whole page's work is bounded however
// many rows and fields it has.
class XPathSession {
public:
    XPathSession(xmlDoc* doc, uint64_t operationBudget);

    // Null when the expression does not compile.
    CompiledPath compile(const std::string& path) const;
    // Null on an error or when the budget ran out (then budgetSpent()).
    XPathObjectPtr evaluate(xmlXPathCompExpr* path, xmlNode* contextNode);
    bool budgetSpent() const { return budgetSpent_; }

private:
    std::unique_ptr<xmlXPathContext, XPathContextFree> context_;
    uint64_t remaining_;
    bool budgetSpent_ = false;
};

// Helpers over nodes: UTF-8 in and out.
std::string textContent(const xmlNode* node);
// Empty when the node is no element or lacks the attribute.
std::string attributeValue(const xmlNode* node, const std::string& name);
// The element's children serialised as HTML.
std::string innerHtml(xmlDoc* doc, xmlNode* element);
// `reference` resolved against `base`, or unchanged when either is no
// address libxml2 can read (an absolute address with a blank, say).
std::string resolveReference(const std::string& reference, const std::string& base);

}  // namespace quillmoss::libxml
