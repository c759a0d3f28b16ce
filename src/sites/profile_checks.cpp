/*
 * Checks single profile values and returns each in the form the profile stores it; a refused value
 * goes to fail together with the value. Text values are checked byte by byte, or by decoding their
 * UTF-8 code points. Patterns are compiled by the regex engine against an empty text. An XPath
 * expression passes four steps in order: libxml2 compiles it, its function and variable names are
 * scanned, one evaluation over an empty page gives its result type, and last comes the
 * countability check of xpath_shape.h. All libxml2 work runs under QuietErrors, so a refusal
 * reaches the user only as a profile error.
 */
#include "profile_checks.h"

#include <libxml/xpath.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <regex>

#include "libxml_document.h"
#include "regex/regex_matcher.h"
#include "http/url.h"
#include "xpath_shape.h"
#include "text/codepage.h"

namespace quillmoss::profile {
namespace {

// Counted in bytes; an id is ASCII only, so this is also its count of characters.
constexpr size_t kMaxIdBytes = 64;
// Counted in code points, not in bytes.
constexpr size_t kMaxNameCharacters = 100;

bool isLowerAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// The length of the UTF-8 sequence that starts with `lead` (toml++ hands us
// valid UTF-8 only).
size_t sequenceLength(unsigned char lead) {
    // Example: a lead of 0x41 gives 1, 0xC3 gives 2, 0xE4 gives 3 and 0xF0 gives 4.
    if (lead < 0x80) return 1;
    if (lead < 0xE0) return 2;
    if (lead < 0xF0) return 3;
    return 4;
}

char32_t codePointAt(std::string_view text, size_t at, size_t length) {
    // Indexed by sequence length, it keeps the payload bits of the lead byte; index 0 is never
    // used, since lengths run from 1 to 4.
    static constexpr unsigned char kLeadMask[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    char32_t cp = static_cast<unsigned char>(text[at]) & kLeadMask[length];
    // Each continuation byte adds six bits. Example: for 0xC3 0xA9, 0xC3 & 0x1F gives 0x03, then
    // (0x03 << 6) | 0x29 gives 0xE9, which is 'é'.
    for (size_t i = 1; i < length; ++i) cp = (cp << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
    return cp;
}

// Covers the C0 controls, DEL and the C1 range 0x80 to 0x9F, so a tab or a line feed is a control
// as well.
bool isControl(char32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F); }

// A refused expression is reported as a profile error, never printed on
// stderr.
bool compilesAsXPath(const std::string& expression) {
    const libxml::QuietErrors quiet;
    // The temporary handle frees the compiled expression at once; only whether compilation gave a
    // non-null result matters.
    return libxml::CompiledPath(xmlXPathCompile(reinterpret_cast<const xmlChar*>(expression.c_str()))) != nullptr;
}

Text checkPattern(const StringValue& value, const ExecuteOptions& options) {
    if (value.text.empty()) fail(value, "must not be empty");
    Text pattern = toGbk(value);
    RegexMatcher matcher;
    // The pattern runs on an empty text with the strategy's own options, so the engine compiles it
    // as it will at extraction, and a false return is read as a pattern it cannot compile. It was
    // converted with toGbk first, so it is checked in the text model that the pages use.
    if (!matcher.execute(pattern, Text(), options)) fail(value, "is not a valid regular expression");
    return pattern;
}

}  // namespace

std::string checkId(const StringValue& value) {
    const std::string& id = value.text;
    // Example: "my-site_2" passes; "-x" fails on its first character, "My" fails on the capital,
    // and 65 letters fail on the length.
    const bool formed = !id.empty() && id.size() <= kMaxIdBytes && isLowerAlnum(id.front()) &&
                        std::all_of(id.begin(), id.end(), [](char c) { return isLowerAlnum(c) || c == '_' || c == '-'; });
    if (!formed)
        fail(value, "must be 1 to 64 of a-z, 0-9, '_' and '-', starting with a letter or a digit");
    // Checked after the form, so "default", which is well formed, gets its own message.
    if (id == "default") fail(value, "\"default\" is the built-in profile's id and cannot be taken by a file");
    return id;
}

std::string checkDisplayName(const StringValue& value) {
    const std::string_view name = value.text;
    size_t characters = 0;
    // The counter advances once for each UTF-8 sequence, so "Café" (5 bytes) counts 4 characters;
    // a control anywhere refuses the name before its length is judged.
    for (size_t at = 0; at < name.size(); ++characters) {
        const size_t length = sequenceLength(static_cast<unsigned char>(name[at]));
        if (isControl(codePointAt(name, at, length))) fail(value, "holds a control character");
        at += length;
    }
    // An empty name never enters the loop and is refused here, with characters still at 0.
    if (characters == 0 || characters > kMaxNameCharacters) fail(value, "must be 1 to 100 characters");
    return value.text;
}

Text checkAddress(const StringValue& value) {
    const SiteAddressCheck check = checkSiteAddress(value.text);
    if (!check.accepted()) fail(value, check.problem);
    return Text(check.address);
}

Text checkQueryTemplate(const StringValue& value, std::initializer_list<std::string_view> required) {
    const std::string_view text = value.text;
    // Only the first byte decides where the template starts; an empty template fails the same
    // test.
    if (text.empty() || (text.front() != '/' && text.front() != '?')) fail(value, "must start with '/' or '?'");
    for (size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        if (c == ' ') fail(value, "holds a blank");
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) fail(value, "holds a control character");
        if (c == '#') fail(value, "holds '#'");
        if (c == '{') {
            const std::string_view rest = text.substr(at);
            // The lengths are those of the literal tokens: 9 for {keyword} and 6 for {page}.
            const size_t length = rest.starts_with("{keyword}") ? 9 : rest.starts_with("{page}") ? 6 : 0;
            if (length == 0) fail(value, "holds a '{' that opens neither {keyword} nor {page}");
            // Moves onto the placeholder's '}', and the loop's ++at then steps past it, so the '}'
            // branch never sees a closing brace that belongs to a placeholder. Example: in
            // "?q={keyword}" at goes from 3 to 11, and the loop ends at 12.
            at += length - 1;
        } else if (c == '}') {
            fail(value, "holds a '}' that closes neither {keyword} nor {page}");
        }
    }
    // Presence is checked after the scan, so a stray brace is reported before a missing
    // placeholder.
    for (std::string_view placeholder : required) {
        if (text.find(placeholder) == std::string_view::npos) fail(value, "must contain " + std::string(placeholder));
    }
    return toGbk(value);
}

Text toGbk(const StringValue& value) { return Text(utf8ToAnsi(ByteBuffer(value.text)).view()); }

Text checkMarkersPattern(const StringValue& value) {
    ExecuteOptions options;
    options.caseSensitive = false;
    options.multiline = false;
    return checkPattern(value, options);
}

Text checkFilterPattern(const StringValue& value) {
    ExecuteOptions options;
    // Same line mode as the markers patterns; only case sensitivity differs.
    options.caseSensitive = true;
    options.multiline = false;
    return checkPattern(value, options);
}

namespace {

// libxml2 compiles a call of any function and a reference to any variable,
// and only the evaluation finds them undefined: then the expression selects
// nothing, without a word. Names are checked here instead.
bool isNameStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool isNameChar(char c) { return isNameStart(c) || (c >= '0' && c <= '9') || c == '.' || c == '-'; }

// Returns the index just past the name that starts at `at`; that is `at` itself when no name
// character follows.
size_t nameEnd(std::string_view text, size_t at) {
    while (at < text.size() && isNameChar(text[at])) ++at;
    // A prefixed name (p:name), but not an axis (child::).
    if (at + 1 < text.size() && text[at] == ':' && isNameStart(text[at + 1])) return nameEnd(text, at + 1);
    return at;
}

// Scans left to right and returns a message for the first variable or unknown call it finds, or
// nothing when every call is in the list.
std::optional<std::string> undefinedNameIn(std::string_view expression) {
    // XPath 1.0's own functions, the node tests that look like calls, and
    // the operators that may stand before a parenthesis.
    static constexpr std::string_view kCallable[] = {
        "last", "position", "count", "id", "local-name", "namespace-uri", "name", "string", "concat",
        "starts-with", "contains", "substring-before", "substring-after", "substring", "string-length",
        "normalize-space", "translate", "boolean", "not", "true", "false", "lang", "number", "sum", "floor",
        "ceiling", "round", "node", "text", "comment", "processing-instruction", "and", "or", "div", "mod"};
    for (size_t at = 0; at < expression.size();) {
        const char c = expression[at];
        // A quoted literal is skipped whole, so a name inside a string is never taken for a call;
        // an unclosed quote skips the rest of the text.
        if (c == '"' || c == '\'') {
            const size_t close = expression.find(c, at + 1);
            at = close == std::string_view::npos ? expression.size() : close + 1;
        } else if (c == '$') {
            // Any variable is refused, since the session defines none; the message quotes the '$'
            // together with the name.
            const size_t end = nameEnd(expression, at + 1);
            return "uses the variable " + std::string(expression.substr(at, end - at)) + ", and no variable is defined";
        } else if (isNameStart(c)) {
            const size_t end = nameEnd(expression, at);
            size_t next = end;
            while (next < expression.size() && (expression[next] == ' ' || expression[next] == '\t')) ++next;
            const std::string_view name = expression.substr(at, end - at);
            // A name counts as a call only when a '(' follows it, possibly after blanks or tabs.
            // Example: "contains (., 'x')" passes, "matches(., 'x')" is refused, and the "child"
            // of "child::a" is followed by ':' and so is no call.
            if (next < expression.size() && expression[next] == '(' &&
                std::find(std::begin(kCallable), std::end(kCallable), name) == std::end(kCallable)) {
                return "calls " + std::string(name) + "(), which is not an XPath 1.0 function";
            }
            // Jumps past the whole name, so the tail of "my-count" is never read again as a call
            // of count.
            at = end;
        } else {
            ++at;
        }
    }
    return std::nullopt;
}

}  // namespace

namespace {

// XPath 1.0 types are static: what an expression yields over an empty page
// is what it yields over every page, so one evaluation tells it without a
// type checker of our own.
std::optional<xmlXPathObjectType> resultType(const std::string& expression) {
    // The smallest page with a body; what the expression selects there does not matter, only the
    // type of its result.
    static constexpr std::string_view kEmptyPage = "<html><body></body></html>";
    const libxml::QuietErrors quiet;
    const libxml::ParsedHtml page = libxml::parseHtml(kEmptyPage);
    if (page.doc == nullptr) return std::nullopt;
    // Built with a limit of 1,000,000 and a deadline ten seconds ahead, so this one check stays
    // bounded.
    WorkBudget budget(1'000'000, {}, WorkBudget::Clock::now() + std::chrono::seconds(10));
    libxml::XPathSession session(page.doc.get(), budget);
    const libxml::CompiledPath path = session.compile(expression);
    if (path == nullptr) return std::nullopt;
    // Evaluated from the document node, as the rows and the pager are.
    const libxml::XPathObjectPtr result = session.evaluate(path.get(), reinterpret_cast<xmlNode*>(page.doc.get()));
    // Any failure, including a run out of budget, gives no type, and checkYield then lets the
    // expression pass.
    if (result == nullptr) return std::nullopt;
    return result->type;
}

std::string_view typeName(xmlXPathObjectType type) {
    switch (type) {
        case XPATH_STRING: return "a string";
        case XPATH_NUMBER: return "a number";
        case XPATH_BOOLEAN: return "a boolean (true or false)";
        default: return "a value of another type";
    }
}

void checkYield(const StringValue& value, XPathYield yield) {
    const std::optional<xmlXPathObjectType> type = resultType(value.text);
    // A node set suits both yields.
    if (!type || *type == XPATH_NODESET) return;
    if (yield == XPathYield::nodes) {
        fail(value, "yields " + std::string(typeName(*type)) + ", not nodes: the rows are the nodes it selects");
    }
    // Reached only for the text yield, where strings, numbers and other types are accepted.
    if (*type == XPATH_BOOLEAN) {
        fail(value, "yields a boolean (true or false), not a text: a field's path selects nodes or builds a string");
    }
}


std::string checkXPathSyntax(const StringValue& value, bool mayBeEmpty, XPathYield yield) {
    if (value.text.empty()) {
        if (!mayBeEmpty) fail(value, "must not be empty");
        return {};
    }
    // Compilation comes first, so the name scan and the evaluation only ever see expressions that
    // libxml2 accepts.
    if (!compilesAsXPath(value.text)) fail(value, "is not a valid XPath 1.0 expression");
    if (const std::optional<std::string> undefined = undefinedNameIn(value.text)) fail(value, *undefined);
    checkYield(value, yield);
    return value.text;
}

// Last: what libxml2 cannot count (xpath_shape.h).
void checkCountable(const StringValue& value) {
    if (const std::optional<std::string> uncounted = uncountedConstructIn(value.text)) fail(value, *uncounted);
}

}  // namespace

std::string checkXPath(const StringValue& value, bool mayBeEmpty, XPathYield yield) {
    std::string expression = checkXPathSyntax(value, mayBeEmpty, yield);
    // An empty path, when allowed, has nothing to count.
    if (!expression.empty()) checkCountable(value);
    return expression;
}

std::string checkDocumentXPath(const StringValue& value, XPathYield yield) {
    // Matches the four axis names, with optional whitespace before "::", such as
    // "following-sibling ::td".
    static const std::regex unboundedAxis(R"((following|preceding)(-sibling)?\s*::)");
    // An empty expression is refused here, so the countability check below always has an
    // expression to read.
    std::string expression = checkXPathSyntax(value, false, yield);
    if (std::regex_search(expression, unboundedAxis)) {
        fail(value, "may not use the following, preceding or sibling axes here (they are allowed in a field's "
                    "path, which is evaluated from its row)");
    }
    checkCountable(value);
    return expression;
}

std::string checkAttributeName(const StringValue& value) {
    // An empty name passes, since the loop has nothing to check; the header allows it.
    for (char c : value.text) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                             c == '-' || c == '_' || c == '.' || c == ':';
        if (!allowed) fail(value, "must be an attribute name (letters, digits, '-', '_', '.' and ':'), without '@'");
    }
    return value.text;
}

}  // namespace quillmoss::profile
