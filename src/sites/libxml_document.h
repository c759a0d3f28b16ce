// A parsed HTML page and XPath over it, with libxml2's objects owned by RAII
// handles and its work bounded. Private to the sites module.
#pragma once

#include <libxml/HTMLparser.h>
#include <libxml/xpath.h>

#include <cstdint>
#include <memory>
#include <string>
#include <stop_token>
#include <string_view>

#include "text/work_budget.h"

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
    // The stop came while the page was parsed: the tree holds a part of it.
    bool stopped = false;
};

// The page's UTF-8 bytes as a tree. Broken markup is repaired the way the
// parser recovers it; character references in text and attribute values are
// read as a browser reads them (character_references.h), all of them, not
// only those libxml2 knows.
// A stop requested on `stop` ends the parse within a few elements or runs
// of text.
ParsedHtml parseHtml(std::string_view utf8, const std::stop_token& stop = {});

// XPath over one document, every evaluation drawing on the page's budget:
// libxml2's own count of its operations, and the characters that the string
// functions of XPath's core library read (libxml2 counts none of those), each
// charged before libxml2's function runs. What libxml2 cannot count at all
// (the string values that comparisons and arithmetic read, the duplicate
// checks of node-set merges) the profile checks refuse when a profile is
// loaded (profile_checks.h). The command's stop is seen between the runs of
// one evaluation, whose first run may cost little: a run that reaches its
// limit is run again with four times as much, so an evaluation never costs
// more than about a third over its own work.
class XPathSession {
public:
    XPathSession(xmlDoc* doc, WorkBudget& budget);
    ~XPathSession();
    XPathSession(const XPathSession&) = delete;
    XPathSession& operator=(const XPathSession&) = delete;

    // Null when the expression does not compile.
    CompiledPath compile(const std::string& path) const;
    // Null on an error, or when the budget ran out or the command was
    // stopped (then budget().ended()).
    XPathObjectPtr evaluate(xmlXPathCompExpr* path, xmlNode* contextNode);
    WorkBudget& budget() { return budget_; }

private:
    std::unique_ptr<xmlXPathContext, XPathContextFree> context_;
    WorkBudget& budget_;
};

// The cost of reading a node's string value: a unit for each node of its
// subtree and one for each byte of text; more than `most` stops the count.
uint64_t stringValueCost(const xmlNode* node, uint64_t most);

// What the rows strategy reads from a node, at most `maxBytes` of it (cut at
// a character's end, then *cut is set), its work charged to `budget`; on
// the way out of budget what was read so far.
std::string boundedTextContent(const xmlNode* node, size_t maxBytes, WorkBudget& budget, bool* cut);
// Empty when the node is no element or lacks the attribute.
std::string boundedAttributeValue(const xmlNode* node, const std::string& name, size_t maxBytes,
                                  WorkBudget& budget, bool* cut);
// The element's children serialised as HTML, child by child while they fit.
std::string boundedInnerHtml(xmlDoc* doc, xmlNode* element, size_t maxBytes, WorkBudget& budget, bool* cut);

// `reference` resolved against `base`, or unchanged when either is no
// address libxml2 can read (an absolute address with a blank, say).
std::string resolveReference(const std::string& reference, const std::string& base);

}  // namespace quillmoss::libxml
