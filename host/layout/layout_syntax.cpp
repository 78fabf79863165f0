// SPDX-License-Identifier: MIT
#include "host/layout/layout_syntax.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

#include "shared/utf.h"

namespace fh::layout {

// Turns the text of a dialog layout into a Layout tree in a single pass, or throws Error at the
// first mistake. Parser holds one token of lookahead, pulls the next from Lexer on demand and
// descends recursively through assignments, elements, attributes and expressions. The tables of
// kinds, alignments and attributes decide which words are known, where they may stand and which
// are reserved. Expressions are only built into trees here, not computed. Names, item ids and
// counters gathered on the way live in the Parser, so each text needs a new one.
Error::Error(int line, const std::string& what)
    : std::runtime_error(line > 0 ? "line " + std::to_string(line) + ": " + what : what),
      line_(line) {}

namespace {

// Bounds that keep the recursive descent, the evaluation and the
// destruction of the tree shallow whatever a module hands us.
constexpr int kMaxElementDepth = 64;
// Calls of max count too, since their arguments recurse into sum().
constexpr int kMaxExprDepth = 64;   // parentheses and unary minus
// A chain such as 1+1+1 is parsed in a loop yet builds a tree that leans ever deeper to the left,
// which the depth limit does not see. 256 operands joined by 255 operators make 511 nodes and
// pass; one more operand makes 513 and fails.
constexpr int kMaxExprNodes = 512;  // operations and operands of one expression

struct KindName {
    const char* name;
    Kind kind;
};
// Read in both directions, by kindOf() and kindName(). Every word here is also reserved, so adding
// a row takes that name away from variables.
constexpr KindName kKinds[] = {
    {"dialog", Kind::Dialog},
    {"view", Kind::View},
    {"group", Kind::Group},
    {"cluster", Kind::Cluster},
    {"static_text", Kind::StaticText},
    {"edit_text", Kind::EditText},
    {"radio", Kind::Radio},
    {"checkbox", Kind::Checkbox},
    {"picture", Kind::Picture},
    {"gap", Kind::Gap},
    {"ok_cancel", Kind::OkCancel},
    {"button", Kind::Button},
    {"list_box", Kind::ListBox},
    {"popup", Kind::Popup},
};

struct AlignName {
    const char* name;
    Align align;
};
constexpr AlignName kAligns[] = {
    {"align_left", Align::Left}, {"align_right", Align::Right},   {"align_center", Align::Center},
    {"align_top", Align::Top},   {"align_bottom", Align::Bottom}, {"align_fill", Align::Fill},
    {"align_row", Align::Row},
};

std::optional<Kind> kindOf(std::string_view word) {
    for (const auto& k : kKinds)
        if (word == k.name) return k.kind;
    return std::nullopt;
}

std::optional<Align> alignOf(std::string_view word) {
    for (const auto& a : kAligns)
        if (word == a.name) return a.align;
    return std::nullopt;
}

// Selects the branch of attribute() that reads the value after the colon.
enum class ValueType { Expr, String, ItemId, Boolean, Alignment };

// Which attributes each kind takes; a typo or a misplaced attribute is
// an error rather than something silently ignored.
struct AttributeRule {
    const char* name;
    ValueType type;
    std::set<Kind> kinds;  // empty: every kind
    // Applied after kinds: with kinds empty, every kind except these takes the attribute.
    std::set<Kind> notKinds;
};

// Built on the first call and constant from then on, which keeps the pointers handed out by
// ruleFor() valid.
const std::vector<AttributeRule>& attributeRules() {
    static const std::vector<AttributeRule> rules = {
        {"name",
         ValueType::String,
         {Kind::Dialog, Kind::Cluster, Kind::StaticText, Kind::EditText, Kind::Radio,
          Kind::Checkbox, Kind::Button},
         {}},
        {"item_id", ValueType::ItemId, {}, {Kind::Dialog, Kind::Gap, Kind::OkCancel}},
        {"width", ValueType::Expr, {}, {}},
        {"height", ValueType::Expr, {}, {}},
        {"dwidth", ValueType::Expr, {}, {}},
        {"alignment", ValueType::Alignment, {}, {Kind::Dialog}},
        {"align_children",
         ValueType::Alignment,
         {Kind::Dialog, Kind::View, Kind::Group, Kind::Cluster},
         {}},
        {"margin_width",
         ValueType::Expr,
         {Kind::Dialog, Kind::View, Kind::Group, Kind::Cluster},
         {}},
        {"margin_height",
         ValueType::Expr,
         {Kind::Dialog, Kind::View, Kind::Group, Kind::Cluster},
         {}},
        {"group_id", ValueType::String, {Kind::Radio}, {}},
        {"wrap_name", ValueType::Boolean, {Kind::StaticText}, {}},
        {"multiline", ValueType::Boolean, {Kind::EditText}, {}},
        {"password", ValueType::Boolean, {Kind::EditText}, {}},
        {"ok_name", ValueType::String, {Kind::OkCancel}, {}},
        {"cancel_name", ValueType::String, {Kind::OkCancel}, {}},
    };
    return rules;
}

const AttributeRule* ruleFor(std::string_view name) {
    for (const auto& r : attributeRules())
        if (name == r.name) return &r;
    return nullptr;
}

bool isFunction(std::string_view w) {
    return w == "max" || w == "zstring_width" || w == "max_char_width";
}
bool isHostVariable(std::string_view w) {
    return w == kPrefsPanelWidthVar || w == kStaticTextHeightVar;
}
// The host variables are left out on purpose: they may stand in an expression, and assignment()
// refuses them with its own message.
bool isReserved(std::string_view w) {
    return kindOf(w) || alignOf(w) || ruleFor(w) || isFunction(w) || w == "true" || w == "false";
}

// Makes text fit for an error message: bytes outside printable ASCII become hex escapes, so a tab
// shows as \x09. The loop variable is unsigned because a negative char would be widened and print
// as more than two digits.
std::string printable(std::string_view s) {
    std::string out;
    for (unsigned char c : s) {
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        }
    }
    return out;
}

// For a String, text holds the contents with escapes resolved; for an ItemId, the characters
// between the quotes. A Number leaves text empty and uses number instead.
struct Token {
    enum class Type { Ident, Number, String, ItemId, Punct, End };
    Type type = Type::End;
    std::string text;
    int64_t number = 0;
    int line = 1;
};

class Lexer {
public:
    explicit Lexer(std::string_view text) : s_(text) {}

    // Once the text is used up, each further call returns an End token again, so the parser can
    // look ahead without a check of its own.
    Token next() {
        skipBlanks();
        Token t;
        // Taken after the blanks are skipped, so it is the line on which the token itself starts.
        t.line = line_;
        if (i_ >= s_.size()) return t;
        const char c = s_[i_];
        if (identStart(c)) {
            t.type = Token::Type::Ident;
            size_t start = i_;
            while (i_ < s_.size() && identPart(s_[i_])) ++i_;
            t.text = std::string(s_.substr(start, i_ - start));
        } else if (c >= '0' && c <= '9') {
            t.type = Token::Type::Number;
            while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') {
                t.number = t.number * 10 + (s_[i_++] - '0');
                // Checked after each digit, so the 64-bit value cannot overflow however long the
                // digits run. The minus sign is a token of its own, hence 2147483648 is refused
                // even behind one.
                if (t.number > INT32_MAX)
                    throw Error(line_, "number too large (at most 2147483647)");
            }
            // Makes 12px an error here instead of a number followed by a word.
            if (i_ < s_.size() && identPart(s_[i_]))
                throw Error(line_, "a letter cannot follow a number");
        } else if (c == '"') {
            t.type = Token::Type::String;
            t.text = string();
        } else if (c == '\'') {
            t.type = Token::Type::ItemId;
            ++i_;
            size_t start = i_;
            while (i_ < s_.size() && s_[i_] != '\'' && s_[i_] != '\n') ++i_;
            if (i_ >= s_.size() || s_[i_] != '\'')
                throw Error(t.line, "item id not closed on its line");
            t.text = std::string(s_.substr(start, i_ - start));
            ++i_;
            bool printableAscii = std::all_of(t.text.begin(), t.text.end(), [](char d) {
                return d >= 0x20 && d <= 0x7E && d != '\\';
            });
            // The parser packs the id into 32 bits, one byte per character, so the length has to
            // be exactly four.
            if (t.text.size() != 4 || !printableAscii)
                throw Error(t.line,
                            "an item id is four printable ASCII characters other than \\, not '" +
                                printable(t.text) + "'");
        } else if (std::strchr("{}(),;:=+-*/", c) && c != '\0') {
            // strchr also matches the zero that ends its set, so the condition excludes that byte
            // explicitly and a NUL in the text is reported as unexpected.
            t.type = Token::Type::Punct;
            t.text = std::string(1, c);
            ++i_;
        } else {
            // Only one byte is shown: a character that takes several bytes in UTF-8 is reported by
            // its first one.
            throw Error(line_,
                        "unexpected character '" + printable(std::string_view(&s_[i_], 1)) + "'");
        }
        return t;
    }

private:
    static bool identStart(char c) {
        return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    }
    static bool identPart(char c) { return identStart(c) || (c >= '0' && c <= '9'); }

    // The only place that counts lines. That suffices because strings and item ids may not contain
    // a line end. A comment is skipped up to its line end, which the next turn of the loop then
    // counts.
    void skipBlanks() {
        while (i_ < s_.size()) {
            char c = s_[i_];
            if (c == '\n') {
                ++line_;
                ++i_;
            } else if (c == ' ' || c == '\t' || c == '\r') {
                ++i_;
            } else if (c == '#') {
                while (i_ < s_.size() && s_[i_] != '\n') ++i_;
            } else {
                break;
            }
        }
    }

    // Expects i_ on the opening quote and leaves it just past the closing one. An escaped quote or
    // backslash loses its backslash; anything else after a backslash is refused, so \n is an error
    // here.
    std::string string() {
        const int line = line_;
        std::string out;
        ++i_;  // the opening quote
        for (;;) {
            if (i_ >= s_.size() || s_[i_] == '\n')
                throw Error(line, "string not closed on its line");
            char d = s_[i_++];
            if (d == '"') break;
            if (d == '\\') {
                if (i_ >= s_.size() || (s_[i_] != '"' && s_[i_] != '\\'))
                    throw Error(line, "only \\\" and \\\\ may follow a backslash in a string");
                d = s_[i_++];
            }
            out += d;
        }
        // The conversion serves only as a validity test; its result is dropped and the text stays
        // UTF-8.
        if (!utf::utf8ToUtf16(out)) throw Error(line, "string is not valid UTF-8");
        return out;
    }

    std::string_view s_;
    size_t i_ = 0;
    int line_ = 1;
};

class Parser {
public:
    // Loads the first token, since the other methods expect t_ to be current. A bad first token
    // therefore throws from the constructor.
    explicit Parser(std::string_view text) : lex_(text) { advance(); }

    Layout layout() {
        Layout l;
        // Any element word ends the assignments, so variables can be defined only ahead of the
        // dialog.
        while (t_.type == Token::Type::Ident && !kindOf(t_.text))
            l.variables.push_back(assignment());
        if (t_.type != Token::Type::Ident || t_.text != "dialog")
            fail("expected the dialog element" + found());
        l.root = element(1);
        if (t_.type != Token::Type::End) fail("nothing may follow the dialog element" + found());
        return l;
    }

private:
    void advance() { t_ = lex_.next(); }
    // Reports the line of the lookahead token. A semicolon missing at the end of a line is thus
    // reported where the next token stands, which may be further down.
    [[noreturn]] void fail(const std::string& what) const { throw Error(t_.line, what); }
    bool isPunct(char p) const { return t_.type == Token::Type::Punct && t_.text[0] == p; }
    void expect(char p) {
        if (!isPunct(p)) fail(std::string("expected '") + p + "'" + found());
        advance();
    }
    std::string found() const {
        switch (t_.type) {
        case Token::Type::End: return " at the end of the layout";
        case Token::Type::Punct:
        case Token::Type::Ident: return ", found \"" + t_.text + "\"";
        case Token::Type::Number: return ", found a number";
        case Token::Type::String: return ", found a string";
        case Token::Type::ItemId: return ", found an item id";
        }
        return "";
    }

    // The checks on the name come before advance(), while t_ still carries the name and its line.
    Assignment assignment() {
        Assignment a;
        a.line = t_.line;
        a.name = t_.text;
        if (isReserved(a.name))
            fail("\"" + a.name + "\" is a reserved word and cannot be assigned");
        if (isHostVariable(a.name)) fail(a.name + " is set by the toolkit and cannot be assigned");
        if (variables_.count(a.name)) fail(a.name + " is assigned twice");
        advance();
        expect('=');
        a.value = expression();
        expect(';');
        // Because the name is added only now, x = x + 1; is refused unless x is a host variable,
        // and those cannot be assigned anyway.
        variables_.insert(a.name);  // usable from the next statement on
        return a;
    }

    // The current token must be an element word, which both callers check first; the dereference
    // of kindOf() relies on it. The dialog has depth 1, so 63 levels fit beneath it.
    Element element(int depth) {
        if (depth > kMaxElementDepth)
            fail("elements nested more than " + std::to_string(kMaxElementDepth) + " deep");
        Element e;
        e.kind = *kindOf(t_.text);
        e.line = t_.line;
        if (e.kind == Kind::Dialog && depth > 1)
            fail("a dialog element cannot be inside another element");
        advance();
        expect('{');
        // Local to this element, so a child may repeat an attribute of its parent.
        std::set<std::string> seen;
        while (!isPunct('}')) {
            // Also catches an element that is never closed, as the End token is not an identifier.
            if (t_.type != Token::Type::Ident)
                fail("expected an attribute or an element" + found());
            // Children and attributes may be mixed in any order; a word that names a kind is taken
            // as a child.
            if (kindOf(t_.text)) {
                if (!isContainer(e.kind))
                    fail(std::string(kindName(e.kind)) + " cannot hold elements");
                e.children.push_back(element(depth + 1));
                continue;
            }
            if (!seen.insert(t_.text).second) fail(t_.text + " given twice");
            attribute(e);
        }
        advance();
        // Counted over the whole layout, not per parent. The error is thrown directly because t_
        // has already moved past the closing brace and fail() could give a later line.
        if (e.kind == Kind::OkCancel && ++okCancels_ > 1)
            throw Error(e.line, "a layout has at most one ok_cancel");
        return e;
    }

    // Reads one attribute from its name to its semicolon and stores the value in e. The rule is
    // checked before the value is read, so a misplaced attribute is reported as such even if its
    // value is wrong too.
    void attribute(Element& e) {
        const std::string name = t_.text;
        const AttributeRule* rule = ruleFor(name);
        if (!rule) fail("unknown attribute or element \"" + name + "\"");
        if ((!rule->kinds.empty() && !rule->kinds.count(e.kind)) || rule->notKinds.count(e.kind))
            fail(std::string(kindName(e.kind)) + " has no attribute " + name);
        advance();
        expect(':');
        switch (rule->type) {
        case ValueType::Expr: {
            Expr x = expression();
            // The last branch takes whatever is left, here margin_height. A new Expr attribute in
            // the rules needs its own branch, or its value would land in marginHeight; the String
            // and Boolean cases work the same way.
            if (name == "width") e.width = std::move(x);
            else if (name == "height") e.height = std::move(x);
            else if (name == "dwidth") e.dwidth = std::move(x);
            else if (name == "margin_width") e.marginWidth = std::move(x);
            else e.marginHeight = std::move(x);
            break;
        }
        case ValueType::String: {
            if (t_.type != Token::Type::String)
                fail(name + " takes a string in double quotes" + found());
            // Copied first, because advance() replaces t_.
            std::string s = t_.text;
            advance();
            if (name == "name") e.name = std::move(s);
            else if (name == "group_id") e.groupId = std::move(s);
            else if (name == "ok_name") e.okName = std::move(s);
            else e.cancelName = std::move(s);
            break;
        }
        case ValueType::ItemId: {
            if (t_.type != Token::Type::ItemId)
                fail(name + " takes an item id such as 'abcd'" + found());
            if (t_.text == "root") fail("'root' is the id of the layout's top element");
            // Ids must be unique across the whole layout, whatever the nesting.
            if (!itemIds_.insert(t_.text).second) fail("item id '" + t_.text + "' used twice");
            e.id = 0;
            // The first character ends up in the highest byte: 'abcd' becomes 0x61626364.
            for (char c : t_.text) e.id = e.id << 8 | static_cast<uint8_t>(c);
            advance();
            break;
        }
        case ValueType::Boolean: {
            if (t_.type != Token::Type::Ident || (t_.text != "true" && t_.text != "false"))
                fail(name + " takes true or false" + found());
            bool b = t_.text == "true";
            advance();
            if (name == "wrap_name") e.wrapName = b;
            else if (name == "multiline") e.multiline = b;
            else e.password = b;
            break;
        }
        case ValueType::Alignment: {
            std::optional<Align> a =
                t_.type == Token::Type::Ident ? alignOf(t_.text) : std::nullopt;
            if (!a)
                fail(
                    name +
                    " takes one of align_left, align_right, align_center, align_top, align_bottom, "
                    "align_fill, align_row" +
                    found());
            advance();
            if (name == "alignment") e.alignment = a;
            else e.alignChildren = a;
            break;
        }
        }
        expect(';');
    }

    // One expression of an assignment or attribute; nodes_ bounds its size.
    Expr expression() {
        // Nested parts go through sum(), never through here, so both limits cover the expression
        // as a whole.
        nodes_ = 0;
        depth_ = 0;
        return sum();
    }

    // All nodes are made here so that the count is complete. Parentheses create none and are held
    // back by the depth limit alone.
    Expr node(Expr::Op op, int line) {
        if (++nodes_ > kMaxExprNodes) fail("expression too long");
        Expr e;
        e.op = op;
        e.line = line;
        return e;
    }

    // Holds one level of depth for the enclosing scope, so side by side parentheses do not add up
    // while nested ones do.
    struct DepthGuard {
        explicit DepthGuard(Parser& p) : p_(p) {
            if (++p_.depth_ > kMaxExprDepth) p_.fail("expression nested too deeply");
        }
        ~DepthGuard() { --p_.depth_; }
        Parser& p_;
    };

    // Each operator takes the tree so far as its left operand, so 10 - 3 - 2 means (10 - 3) - 2,
    // which is 5.
    Expr sum() {
        Expr left = product();
        while (isPunct('+') || isPunct('-')) {
            // Built before advance(), while t_ is still the operator; the node keeps the
            // operator's line.
            Expr e = node(isPunct('+') ? Expr::Op::Add : Expr::Op::Subtract, t_.line);
            advance();
            e.operands.push_back(std::move(left));
            e.operands.push_back(product());
            left = std::move(e);
        }
        return left;
    }

    // Called for each operand of sum(), which makes * and / bind tighter: 2 + 3 * 4 is 14.
    Expr product() {
        Expr left = factor();
        while (isPunct('*') || isPunct('/')) {
            Expr e = node(isPunct('*') ? Expr::Op::Multiply : Expr::Op::Divide, t_.line);
            advance();
            e.operands.push_back(std::move(left));
            e.operands.push_back(factor());
            left = std::move(e);
        }
        return left;
    }

    Expr factor() {
        const int line = t_.line;
        if (isPunct('-')) {
            DepthGuard guard(*this);
            Expr e = node(Expr::Op::Negate, line);
            advance();
            // Recursing into factor() and not product() ties the minus to the next factor alone:
            // -2 * 3 is (-2) * 3. Repeated signs such as --5 are allowed, and the guard limits
            // their recursion.
            e.operands.push_back(factor());
            return e;
        }
        if (isPunct('(')) {
            DepthGuard guard(*this);
            advance();
            Expr e = sum();
            expect(')');
            return e;
        }
        if (t_.type == Token::Type::Number) {
            Expr e = node(Expr::Op::Number, line);
            e.number = t_.number;
            advance();
            return e;
        }
        if (t_.type == Token::Type::Ident && isFunction(t_.text)) return call();
        if (t_.type == Token::Type::Ident) {
            // Tested before the variable check so that a word such as width gets a message saying
            // why it is refused.
            if (isReserved(t_.text)) fail("\"" + t_.text + "\" cannot stand in an expression");
            // Ensures that a Variable node names either an earlier assignment or a host variable.
            if (!variables_.count(t_.text) && !isHostVariable(t_.text))
                fail(t_.text + " is not a variable assigned before this point");
            Expr e = node(Expr::Op::Variable, line);
            e.text = t_.text;
            advance();
            return e;
        }
        fail("expected an expression" + found());
    }

    // Expects t_ on a word accepted by isFunction(). The name is copied before advancing, and
    // whatever is neither of the first two functions is treated as max, so a new function needs a
    // branch above that point.
    Expr call() {
        const std::string fn = t_.text;
        const int line = t_.line;
        advance();
        expect('(');
        if (fn == "max_char_width") {
            if (!isPunct(')')) fail("max_char_width takes no arguments");
            advance();
            return node(Expr::Op::MaxCharWidth, line);
        }
        if (fn == "zstring_width") {
            if (t_.type != Token::Type::String) fail("zstring_width takes one string" + found());
            Expr e = node(Expr::Op::ZStringWidth, line);
            e.text = t_.text;
            advance();
            if (!isPunct(')')) fail("zstring_width takes one string");
            advance();
            return e;
        }
        Expr e = node(Expr::Op::Max, line);
        DepthGuard guard(*this);
        if (isPunct(')')) fail("max takes one or more numbers");
        for (;;) {
            // All arguments hang from one node: max(1, 2, 3) has three operands and uses four
            // nodes of the limit.
            e.operands.push_back(sum());
            if (!isPunct(',')) break;
            advance();
        }
        expect(')');
        return e;
    }

    Lexer lex_;
    Token t_;
    // Together with itemIds_ and variables_ this spans the whole layout, while nodes_ starts again
    // with each expression.
    int okCancels_ = 0;
    int nodes_ = 0;
    int depth_ = 0;
    std::set<std::string> variables_;
    std::set<std::string> itemIds_;
};

}  // namespace

// The attribute rules list the same four kinds for align_children and the margins; a new container
// has to be added there as well.
bool isContainer(Kind kind) {
    return kind == Kind::Dialog || kind == Kind::View || kind == Kind::Group ||
           kind == Kind::Cluster;
}

// The fallback is reached only for a kind that has no row in kKinds.
const char* kindName(Kind kind) {
    for (const auto& k : kKinds)
        if (k.kind == kind) return k.name;
    return "element";
}

// The lexer keeps a view of the text, so the text has to stay alive until this returns; tokens
// hold copies.
Layout parseLayout(std::string_view text) { return Parser(text).layout(); }

}  // namespace fh::layout
