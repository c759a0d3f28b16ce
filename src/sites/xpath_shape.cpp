/*
 * Checks the text of an XPath 1.0 expression for constructs that libxml2 evaluates without
 * counting the work, and returns a message naming the first one found. tokenize splits the text
 * into tokens and closes the list with an end token. Checker then walks those tokens by recursive
 * descent through the operator levels, unary minus, location and filter paths, steps, predicates
 * and primaries. Each of these returns a Shape that says where the value's string values come
 * from. Comparison and arithmetic operators check both operands' Shapes, and path() tracks whether
 * the set a step starts from may hold several nodes. Text that fails to tokenize, or goes
 * malformed before anything is refused, yields nullopt.
 */
#include "xpath_shape.h"

#include <cctype>
#include <vector>

namespace quillmoss::profile {
namespace {

// The end kind closes every token list, and peek returns that token for any position past the last
// real one.
enum class Kind { name, literal, number, variable, symbol, end };

struct Token {
    Kind kind = Kind::end;
    std::string text;
};

// Bytes from 0x80 up count as name characters, so a UTF-8 name's multi-byte characters pass
// without being decoded.
bool isNameStart(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) != 0 || c == '_' || static_cast<unsigned char>(c) >= 0x80;
}
bool isNameChar(char c) {
    return isNameStart(c) || std::isdigit(static_cast<unsigned char>(c)) != 0 || c == '.' || c == '-';
}

// XPath 1.0's tokens; names keep a "prefix:" and "prefix:*" together.
std::optional<std::vector<Token>> tokenize(std::string_view text) {
    std::vector<Token> tokens;
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            ++i;
        } else if (c == '"' || c == '\'') {
            // A literal runs to the next quote of the same kind, with no escapes; an unclosed one
            // fails the whole text, so uncountedConstructIn returns nullopt.
            const size_t close = text.find(c, i + 1);
            if (close == std::string_view::npos) return std::nullopt;
            tokens.push_back({Kind::literal, std::string(text.substr(i + 1, close - i - 1))});
            i = close + 1;
        } else if (std::isdigit(static_cast<unsigned char>(c)) != 0 ||
                   (c == '.' && i + 1 < text.size() && std::isdigit(static_cast<unsigned char>(text[i + 1])) != 0)) {
            size_t end = i;
            // Digits and dots run together into one token, as in "1.5" or ".5"; a sign is read
            // separately as the '-' symbol.
            while (end < text.size() && (std::isdigit(static_cast<unsigned char>(text[end])) != 0 || text[end] == '.'))
                ++end;
            tokens.push_back({Kind::number, std::string(text.substr(i, end - i))});
            i = end;
        } else if (c == '$' || isNameStart(c)) {
            size_t end = c == '$' ? i + 1 : i;
            while (end < text.size() && isNameChar(text[end])) ++end;
            // A single ':' joins a prefix to its name, so "xs:item" and "xs:*" stay one name,
            // while "child::a" leaves "::" for step to read as an axis.
            if (end + 1 < text.size() && text[end] == ':' && text[end + 1] != ':') {
                ++end;
                if (end < text.size() && text[end] == '*') ++end;
                while (end < text.size() && isNameChar(text[end])) ++end;
            }
            tokens.push_back({c == '$' ? Kind::variable : Kind::name, std::string(text.substr(i, end - i))});
            i = end;
        } else {
            // At position i at most one two-character symbol can match, so symbol ends up as that
            // pair or as the single character.
            static constexpr std::string_view kTwo[] = {"//", "::", "..", "!=", "<=", ">="};
            std::string symbol(1, c);
            for (const std::string_view two : kTwo) {
                if (text.substr(i, 2) == two) symbol = two;
            }
            // Any other character, such as '#' or ';', fails the whole text.
            if (std::string_view("/:.()[]@,|+-=<>*!").find(c) == std::string_view::npos) return std::nullopt;
            tokens.push_back({Kind::symbol, symbol});
            i += symbol.size();
        }
    }
    // The end token lets peek and take run past the last real token without checking bounds.
    tokens.push_back({Kind::end, {}});
    return tokens;
}

enum class Axis { child, attribute, self, parent, other };

// How an expression's value came about, as far as the checks need it.
struct Shape {
    bool isPath = false;           // a node set from a location path or a filter over one
    bool elementValues = false;    // its nodes' string values may be elements' (or the root's)
    bool onlyChildSteps = true;    // reached from the context by child, attribute and self steps
};

// Parses the tokens once, left to right. After the first refusal or malformed token, stopped()
// turns true, the loops end, and every method unwinds without reading further.
class Checker {
public:
    explicit Checker(std::vector<Token> tokens) : tokens_(std::move(tokens)) {}

    std::optional<std::string> run() {
        expression();
        // A construct found stays found; the parse stopped short there.
        if (problem_) return problem_;
        return std::nullopt;
    }

private:
    // A position past the end is clamped to the final end token, so looking one token ahead is
    // valid anywhere.
    const Token& peek(size_t ahead = 0) const { return tokens_[std::min(at_ + ahead, tokens_.size() - 1)]; }
    bool isSymbol(std::string_view s, size_t ahead = 0) const {
        return peek(ahead).kind == Kind::symbol && peek(ahead).text == s;
    }
    bool isOperatorName(std::string_view s) const { return peek().kind == Kind::name && peek().text == s; }
    Token take() {
        Token t = peek();
        // take never moves past the end token, so a loop waiting for a symbol cannot run off the
        // vector.
        if (at_ < tokens_.size() - 1) ++at_;
        return t;
    }
    // A missing symbol marks the parse malformed and produces no message.
    void expect(std::string_view s) {
        if (isSymbol(s)) take();
        else malformed_ = true;
    }
    bool stopped() const { return problem_.has_value() || malformed_; }
    void refuse(std::string message) {
        // Only the first refusal is kept.
        if (!problem_) problem_ = std::move(message);
    }

    // The operand of a comparison or of arithmetic.
    void operand(const Shape& shape) {
        // Literals, numbers, variables and most function results are not paths and pass. For
        // example, "@id = 'x'" passes because an attribute step leaves elementValues false, while
        // "td = 'x'" is refused.
        if (!shape.isPath) return;
        if (shape.elementValues || !shape.onlyChildSteps) {
            refuse("compares or computes with the string value of elements (or of nodes reached by other than "
                   "child steps), which libxml2 reads without counting; compare an attribute (@name) or text() "
                   "reached by child steps, or a string function's result such as normalize-space(PATH)");
        }
    }

    std::string mergeMessage() const {
        return "uses the " + lastAxisName_ + " axis after a step that may select several nodes: libxml2 merges "
               "what each node selects comparing every node with every other, and does not count that work; "
               "start the path with that step, or test it in a predicate, e.g. //a[ancestor::div[@id='x']] for "
               "//div[@id='x']//a";
    }

    Shape expression() { return binary(0); }

    // Levels: or, and, equality, relational, additive, multiplicative.
    Shape binary(int level) {
        // Level 6 is below multiplication: unary minus and paths. Each level reads its operands
        // from the next level down, so "a or b = c" compares b with c.
        if (level == 6) return unary();
        Shape left = binary(level + 1);
        for (;;) {
            if (stopped()) return left;
            bool matched = false;
            switch (level) {
                case 0: matched = isOperatorName("or"); break;
                case 1: matched = isOperatorName("and"); break;
                case 2: matched = isSymbol("=") || isSymbol("!="); break;
                case 3: matched = isSymbol("<") || isSymbol(">") || isSymbol("<=") || isSymbol(">="); break;
                case 4: matched = isSymbol("+") || isSymbol("-"); break;
                case 5: matched = isSymbol("*") || isOperatorName("div") || isOperatorName("mod"); break;
            }
            if (!matched) return left;
            take();
            Shape right = binary(level + 1);
            // Only levels 2 to 5 read their operands' string values; the operands of 'or' and
            // 'and' are not checked.
            if (level >= 2) {
                operand(left);
                operand(right);
            }
            // An operator's result is a number or a boolean, never a path. In "@a = @b = 1", the
            // second '=' therefore compares a non-path with 1.
            left = Shape{};
        }
    }

    // Negation is arithmetic, so "-td" is refused just as "0 - td" is.
    Shape unary() {
        if (isSymbol("-")) {
            take();
            Shape inner = unary();
            operand(inner);
            return Shape{};
        }
        Shape shape = path();
        // '|' after a path is refused at once, before its right-hand side is parsed.
        if (isSymbol("|") && !stopped()) {
            refuse("uses '|': libxml2 merges the two node sets comparing every node of one with every node of "
                   "the other, and does not count that work; select both in one path, e.g. //*[self::a or self::b]");
        }
        return shape;
    }

    bool startsStep() const {
        const Token& t = peek();
        // A name followed by '(' is a function call unless it is one of the four node-type tests:
        // "text()" starts a step, while "count(x)" starts a filter expression.
        if (t.kind == Kind::name) return !(isSymbol("(", 1)) || t.text == "node" || t.text == "text" ||
                                          t.text == "comment" || t.text == "processing-instruction";
        return isSymbol(".") || isSymbol("..") || isSymbol("@") || isSymbol("*");
    }

    Shape path() {
        Shape shape;
        bool several = false;  // the set the next step starts from may hold several nodes
        if (isSymbol("/") || isSymbol("//")) {
            shape.isPath = true;
            shape.onlyChildSteps = false;  // from the root: the same nodes again for every context
            shape.elementValues = true;    // the root alone
            const bool descend = take().text == "//";
            if (descend) {
                several = true;
                shape.elementValues = true;
            }
            // A bare "/" or "//" stops here with the root's Shape.
            if (!startsStep()) return shape;
        } else if (!startsStep()) {
            // A filter expression: a primary, its predicates, then perhaps steps.
            shape = primary();
            while (isSymbol("[") && !stopped()) predicate();
            if (!isSymbol("/") && !isSymbol("//")) return shape;
            // The primary may be a node set of any size, such as id()'s result, so '//' right
            // after it is refused at once.
            several = true;
            shape.isPath = true;
            shape.onlyChildSteps = false;
            if (take().text == "//") {
                lastAxisName_ = "descendant-or-self (//)";
                refuse(mergeMessage());
                return shape;
            }
        } else {
            // A relative path starts from the one context node, so several stays false until a
            // step selects more.
            shape.isPath = true;
        }
        for (;;) {
            const Axis axis = step(shape);
            if (stopped()) return shape;
            // For example, in "td/.." the child step td sets several and '..' is refused, while
            // "./a" passes because self leaves several false.
            if (several && axis != Axis::child && axis != Axis::attribute) {
                refuse(mergeMessage());
                return shape;
            }
            // Self and parent reach at most one node from each node, so they leave several as it
            // was; every other axis may select more.
            several = several || (axis != Axis::self && axis != Axis::parent);
            if (isSymbol("/")) {
                take();
                continue;
            }
            if (isSymbol("//")) {
                take();
                // descendant-or-self::node() between the two steps.
                if (several) {
                    lastAxisName_ = "descendant-or-self (//)";
                    refuse(mergeMessage());
                    return shape;
                }
                several = true;
                shape.onlyChildSteps = false;
                shape.elementValues = true;
                continue;
            }
            return shape;
        }
    }

    // One step; updates what the path's nodes' string values are.
    Axis step(Shape& shape) {
        Axis axis = Axis::child;
        // The axis name is set before anything else, so mergeMessage names this step's axis.
        lastAxisName_ = "child";
        // '.' may be an element itself, and '..' leaves the child-step path; neither takes
        // predicates here.
        if (isSymbol(".")) {
            take();
            lastAxisName_ = "self";
            shape.elementValues = true;
            return Axis::self;
        }
        if (isSymbol("..")) {
            take();
            lastAxisName_ = "parent";
            shape.elementValues = true;
            shape.onlyChildSteps = false;
            return Axis::parent;
        }
        if (isSymbol("@")) {
            take();
            axis = Axis::attribute;
            lastAxisName_ = "attribute";
        } else if (peek().kind == Kind::name && isSymbol("::", 1)) {
            const std::string name = take().text;
            take();
            lastAxisName_ = name;
            axis = name == "child"       ? Axis::child
                   : name == "attribute" ? Axis::attribute
                   : name == "self"      ? Axis::self
                   : name == "parent"    ? Axis::parent
                                         : Axis::other;
        }
        // The node test.
        bool textNodes = false;
        if (peek().kind == Kind::name && isSymbol("(", 1)) {
            // node() may select elements, so only text(), comment() and processing-instruction()
            // make the values non-element; a literal is accepted for
            // processing-instruction('target').
            textNodes = take().text != "node";
            take();
            if (peek().kind == Kind::literal) take();
            expect(")");
        } else if (peek().kind == Kind::name || isSymbol("*")) {
            take();
        } else {
            malformed_ = true;
            return axis;
        }
        while (isSymbol("[") && !stopped()) predicate();
        // The Shape is updated only after the predicates, whose expressions build Shapes of their
        // own. For example, "@href" and "td/text()" end with elementValues false, while "td" ends
        // with it true.
        if (axis != Axis::child && axis != Axis::attribute && axis != Axis::self) shape.onlyChildSteps = false;
        shape.elementValues = axis != Axis::attribute && !textNodes;
        return axis;
    }

    // The predicate's own Shape is dropped, but its refusals stand. "//a[ancestor::div]" passes
    // because inside the brackets the ancestor step starts from the single context node.
    void predicate() {
        take();
        expression();
        expect("]");
    }

    Shape primary() {
        const Token t = take();
        switch (t.kind) {
            case Kind::literal:
            case Kind::number:
            case Kind::variable: return Shape{};
            case Kind::name: {
                // A function call; its arguments are expressions of their own.
                expect("(");
                // Each argument is checked as an expression of its own. The loop also stops at the
                // end token, so an unclosed call ends malformed. normalize-space(td) passes
                // because the call's result is not a path.
                while (!isSymbol(")") && !stopped() && peek().kind != Kind::end) {
                    expression();
                    if (isSymbol(",")) take();
                    else break;
                }
                expect(")");
                Shape shape;
                // id() yields elements found anywhere in the document, so its result counts as
                // element values not reached by child steps.
                if (t.text == "id") {
                    shape.isPath = true;
                    shape.elementValues = true;
                    shape.onlyChildSteps = false;
                }
                return shape;
            }
            case Kind::symbol:
                if (t.text == "(") {
                    // A parenthesized expression keeps its inner Shape, so "(td) = 'x'" is refused
                    // as "td = 'x'" is.
                    Shape inner = expression();
                    expect(")");
                    return inner;
                }
                [[fallthrough]];
            // Reached for any other symbol, or for the end token where a primary belongs.
            default: malformed_ = true; return Shape{};
        }
    }

    std::vector<Token> tokens_;
    // Index of the next token; take keeps it at or before the end token.
    size_t at_ = 0;
    std::optional<std::string> problem_;
    bool malformed_ = false;
    // The axis named by mergeMessage, set by step or set directly for '//'.
    std::string lastAxisName_;
};

}  // namespace

std::optional<std::string> uncountedConstructIn(std::string_view expression) {
    std::optional<std::vector<Token>> tokens = tokenize(expression);
    // Text that does not tokenize gets no message.
    if (!tokens) return std::nullopt;
    return Checker(std::move(*tokens)).run();
}

}  // namespace quillmoss::profile
