/*
 * Turns the text of a dialog layout into a tree and works out the numbers in it. The lexer hands
 * out one token at a time, and the parser descends through assignments, then a single dialog
 * element with its nested elements, attributes and expressions. Wrong input throws an Error with
 * its line, so a caller gets a whole layout or none. Evaluation is a separate step: the
 * assignments are computed in order, and expressions then draw on those values and on the measures
 * in Environment. The same tree can be searched for strings that begin with "$$$".
 */
#include "tools/layout.h"

#include <algorithm>
#include <set>

namespace layout {

Error::Error(int l, const std::string& what) : std::runtime_error("line " + std::to_string(l) + ": " + what), line(l) {}

// Answers null when the element lacks the attribute. The pointer leads into the element's own
// vector, so it is valid only while the element lives and its attributes stay unchanged.
const Attribute* Element::attribute(std::string_view name) const {
    for (const Attribute& a : attributes)
        if (a.name == name) return &a;
    return nullptr;
}

namespace {

// These tables are the language's vocabulary, used by the parser and by reserved(). The
// std::less<> comparison lets them be searched with a string_view without building a string.
const std::set<std::string, std::less<>> kContainers = {"dialog", "view", "group", "cluster"};
const std::set<std::string, std::less<>> kItems = {"static_text", "edit_text", "radio",  "picture",  "gap",
                                                   "ok_cancel",   "button",    "list_box", "popup"};
// A new function needs more than a name here: call() checks the arguments of an unlisted name as
// if it were max_char_width, and evaluate() computes an unlisted name as max.
const std::set<std::string, std::less<>> kFunctions = {"max", "zstring_width", "max_char_width"};
// Expressions may read these but a layout may not assign them. Their values come from Environment
// when the layout is evaluated.
const std::set<std::string, std::less<>> kHostVariables = {"gPrefsPanelWidth", "gStaticTextHeight"};
const std::map<std::string, Alignment, std::less<>> kAlignments = {
    {"align_left", Alignment::Left}, {"align_right", Alignment::Right},   {"align_center", Alignment::Center},
    {"align_top", Alignment::Top},   {"align_bottom", Alignment::Bottom}, {"align_fill", Alignment::Fill},
    {"align_row", Alignment::Row}};

// An attribute is allowed when kinds is empty or names the element, and notKinds does not name it.
// So item_id fits every element except dialog, gap and ok_cancel.
struct AttributeRule {
    Value::Type type;
    std::set<std::string, std::less<>> kinds;  // empty: every kind
    std::set<std::string, std::less<>> notKinds;
};

const std::map<std::string, AttributeRule, std::less<>> kAttributes = {
    {"name", {Value::Type::String, {"dialog", "cluster", "static_text", "edit_text", "radio", "button"}, {}}},
    {"item_id", {Value::Type::ItemId, {}, {"dialog", "gap", "ok_cancel"}}},
    {"width", {Value::Type::Expr, {}, {}}},
    {"height", {Value::Type::Expr, {}, {}}},
    {"dwidth", {Value::Type::Expr, {}, {}}},
    {"alignment", {Value::Type::Alignment, {}, {"dialog"}}},
    {"align_children", {Value::Type::Alignment, {"dialog", "view", "group", "cluster"}, {}}},
    {"margin_width", {Value::Type::Expr, {"dialog", "view", "group", "cluster"}, {}}},
    {"margin_height", {Value::Type::Expr, {"dialog", "view", "group", "cluster"}, {}}},
    {"group_id", {Value::Type::String, {"radio"}, {}}},
    {"wrap_name", {Value::Type::Boolean, {"static_text"}, {}}},
    {"multiline", {Value::Type::Boolean, {"edit_text"}, {}}},
    {"password", {Value::Type::Boolean, {"edit_text"}, {}}},
    {"ok_name", {Value::Type::String, {"ok_cancel"}, {}}},
    {"cancel_name", {Value::Type::String, {"ok_cancel"}, {}}},
};

// Attribute names count too, so a variable cannot be called width. The host variables are left out
// because the parser refuses to assign them with a message of their own.
bool reserved(std::string_view word) {
    return kContainers.count(word) || kItems.count(word) || kFunctions.count(word) || kAlignments.count(word) ||
           kAttributes.count(word) || word == "true" || word == "false";
}

// Text holds strings and item ids without their quotes, and number is set for Number alone. A
// fresh token has type End, which is what the lexer returns when the text runs out.
struct Token {
    enum class Type { Ident, Number, String, ItemId, Punct, End };
    Type type = Type::End;
    std::string text;
    int64_t number = 0;
    int line = 1;
};

// Keeps a view and no copy, so the text must outlive the lexer. Once the text is used up, each
// further call of next() answers End again.
class Lexer {
public:
    explicit Lexer(std::string_view text) : s_(text) {}

    Token next() {
        skipBlanks();
        Token t;
        // Taken after the blanks are skipped, so it is the line the token stands on and not that
        // of the token before.
        t.line = line_;
        if (i_ == s_.size()) return t;
        char c = s_[i_];
        if (isIdentStart(c)) {
            t.type = Token::Type::Ident;
            while (i_ < s_.size() && isIdentPart(s_[i_])) t.text += s_[i_++];
        } else if (c >= '0' && c <= '9') {
            t.type = Token::Type::Number;
            while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') {
                t.number = t.number * 10 + (s_[i_++] - '0');
                // Checked after each digit, so the 64-bit number cannot overflow however many
                // digits follow. 2147483648 is refused, and as the minus sign is a token of its
                // own, -2147483648 cannot be written as a literal either.
                if (t.number > INT32_MAX) throw Error(line_, "number too large");
            }
            // Refuses "12px" instead of reading it as a number followed by a name.
            if (i_ < s_.size() && isIdentPart(s_[i_])) throw Error(line_, "letter after a number");
        } else if (c == '"') {
            t.type = Token::Type::String;
            ++i_;
            for (;;) {
                if (i_ == s_.size() || s_[i_] == '\n') throw Error(t.line, "string not closed on its line");
                char d = s_[i_++];
                if (d == '"') break;
                if (d == '\\') {
                    // The character after the backslash is taken here and added as it is, so an
                    // escaped quote does not close the string.
                    if (i_ == s_.size() || (s_[i_] != '"' && s_[i_] != '\\'))
                        throw Error(line_, "only \\\" and \\\\ may follow a backslash");
                    d = s_[i_++];
                }
                t.text += d;
            }
        } else if (c == '\'') {
            t.type = Token::Type::ItemId;
            ++i_;
            while (i_ < s_.size() && s_[i_] != '\'' && s_[i_] != '\n') t.text += s_[i_++];
            // The loop above also stops at a line end or at the end of the text, so the closing
            // quote has to be confirmed.
            if (i_ == s_.size() || s_[i_] != '\'') throw Error(t.line, "item id not closed");
            ++i_;
            if (t.text.size() != 4 ||
                !std::all_of(t.text.begin(), t.text.end(), [](char d) { return d >= 0x20 && d <= 0x7E && d != '\\'; }))
                throw Error(t.line, "an item id is four printable ASCII characters: '" + t.text + "'");
        } else if (std::string_view("{}(),;:=+-*/").find(c) != std::string_view::npos) {
            t.type = Token::Type::Punct;
            t.text = c;
            ++i_;
        } else {
            throw Error(line_, std::string("unexpected character '") + c + "'");
        }
        return t;
    }

private:
    static bool isIdentStart(char c) { return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
    static bool isIdentPart(char c) { return isIdentStart(c) || (c >= '0' && c <= '9'); }

    void skipBlanks() {
        while (i_ < s_.size()) {
            char c = s_[i_];
            // The comment branch below stops before the newline and leaves it to this one, so each
            // line is counted once.
            if (c == '\n') ++line_, ++i_;
            else if (c == ' ' || c == '\t' || c == '\r') ++i_;
            else if (c == '#') while (i_ < s_.size() && s_[i_] != '\n') ++i_;
            else break;
        }
    }

    std::string_view s_;
    size_t i_ = 0;
    int line_ = 1;
};

// Recursive descent with one token of lookahead. The constructor loads the first token, and each
// parsing method starts with t_ on the first token of its part and leaves it on the first token
// after it.
class Parser {
public:
    explicit Parser(std::string_view text) : lex_(text) { advance(); }

    Layout layout() {
        Layout l;
        // Assignments come first: an identifier that is not an element kind.
        while (t_.type == Token::Type::Ident && !kContainers.count(t_.text) && !kItems.count(t_.text)) {
            Assignment a;
            a.line = t_.line;
            a.name = t_.text;
            if (reserved(a.name)) throw Error(a.line, "\"" + a.name + "\" is a reserved word");
            // Tested apart from reserved() because these names, unlike reserved words, may stand
            // in expressions.
            if (kHostVariables.count(a.name)) throw Error(a.line, a.name + " belongs to the toolkit");
            if (variables_.count(a.name)) throw Error(a.line, a.name + " is assigned twice");
            advance();
            expect("=");
            a.expr = topExpr();
            variables_.insert(a.name);  // visible from the next statement on
            expect(";");
            l.variables.push_back(std::move(a));
        }
        if (t_.type != Token::Type::Ident || t_.text != "dialog") fail("a layout has one dialog element");
        l.root = element();
        if (t_.type != Token::Type::End) fail("nothing may follow the dialog element");
        return l;
    }

private:
    void advance() { t_ = lex_.next(); }
    // Reports the line of the current token. Where the parser has already moved past the culprit,
    // the code throws Error with a saved line instead.
    [[noreturn]] void fail(const std::string& what) const { throw Error(t_.line, what); }
    bool isPunct(const char* p) const { return t_.type == Token::Type::Punct && t_.text == p; }
    void expect(const char* p) {
        if (!isPunct(p)) fail(std::string("expected '") + p + "'" + found());
        advance();
    }
    std::string found() const {
        switch (t_.type) {
        case Token::Type::End: return " at the end";
        case Token::Type::Punct:
        case Token::Type::Ident: return " before \"" + t_.text + "\"";
        default: return "";
        }
    }

    // Reads one element with everything in it and calls itself for the children. Attributes and
    // children may be mixed, and each group keeps its order.
    Element element() {
        Element e;
        e.kind = t_.text;
        e.line = t_.line;
        // Depth is 0 only for the outermost element, so this refuses any second dialog inside the
        // first.
        if (e.kind == "dialog" && depth_ > 0) fail("a dialog cannot be inside another element");
        if (depth_ == kMaxDepth) fail("elements nested too deeply");
        advance();
        expect("{");
        ++depth_;
        std::set<std::string> seen;
        // Text that ends before the closing brace cannot loop here: the End token is no identifier
        // and fails at the next line.
        while (!isPunct("}")) {
            if (t_.type != Token::Type::Ident) fail("expected an attribute or an element" + found());
            if (kContainers.count(t_.text) || kItems.count(t_.text)) {
                if (!kContainers.count(e.kind)) fail(e.kind + " cannot hold elements");
                e.children.push_back(element());
                continue;
            }
            Attribute a = attribute(e.kind);
            // The names are collected per element, so a child may repeat its parent's attributes.
            // The saved line is used because t_ already stands past the semicolon.
            if (!seen.insert(a.name).second) throw Error(a.line, a.name + " given twice");
            e.attributes.push_back(std::move(a));
        }
        --depth_;
        advance();
        // The counter belongs to the parser and not to the element, so the limit covers the whole
        // layout.
        if (e.kind == "ok_cancel" && ++okCancels_ > 1) throw Error(e.line, "a layout has at most one ok_cancel");
        return e;
    }

    Attribute attribute(const std::string& kind) {
        Attribute a;
        a.name = t_.text;
        a.line = t_.line;
        auto rule = kAttributes.find(a.name);
        if (rule == kAttributes.end()) fail("unknown attribute or element \"" + a.name + "\"");
        if ((!rule->second.kinds.empty() && !rule->second.kinds.count(kind)) || rule->second.notKinds.count(kind))
            fail(kind + " has no attribute " + a.name);
        advance();
        expect(":");
        // The table and not the text decides the type, so the value must have the form its
        // attribute asks for: a quoted "true" is refused for multiline.
        a.value.type = rule->second.type;
        switch (a.value.type) {
        case Value::Type::Expr: a.value.expr = topExpr(); break;
        case Value::Type::String:
            if (t_.type != Token::Type::String) fail(a.name + " takes a string");
            a.value.text = t_.text;
            advance();
            break;
        case Value::Type::ItemId:
            if (t_.type != Token::Type::ItemId) fail(a.name + " takes an item id such as 'abcd'");
            // This id has four printable characters and passes the lexer, so it has to be refused
            // here.
            if (t_.text == "root") fail("'root' is the dialog's own id");
            // The set spans the whole layout, so an id must be unique across all elements and not
            // just among siblings.
            if (!itemIds_.insert(t_.text).second) fail("item id '" + t_.text + "' used twice");
            a.value.text = t_.text;
            advance();
            break;
        case Value::Type::Boolean:
            if (t_.type != Token::Type::Ident || (t_.text != "true" && t_.text != "false"))
                fail(a.name + " takes true or false");
            a.value.boolean = t_.text == "true";
            advance();
            break;
        case Value::Type::Alignment: {
            auto it = t_.type == Token::Type::Ident ? kAlignments.find(t_.text) : kAlignments.end();
            if (it == kAlignments.end()) fail(a.name + " takes an alignment such as align_left");
            a.value.alignment = it->second;
            advance();
            break;
        }
        }
        expect(";");
        return a;
    }

    // Trees are evaluated and destroyed recursively: their size is bounded.
    void countNode() {
        if (++nodes_ > kMaxNodes) fail("expression too long");
    }

    Expr topExpr() {
        // Each whole expression gets its own allowance. Parentheses and arguments go through
        // expr() instead and keep counting towards the same total.
        nodes_ = 0;
        return expr();
    }

    Expr binary(Expr::Op op, Expr left, Expr right, int line) {
        countNode();
        Expr e;
        e.op = op;
        e.line = line;
        e.args.push_back(std::move(left));
        e.args.push_back(std::move(right));
        return e;
    }

    // The loop makes operators of equal rank group from the left: 10 - 4 - 3 becomes (10 - 4) - 3,
    // which is 3.
    Expr expr() {
        Expr left = term();
        while (isPunct("+") || isPunct("-")) {
            auto op = isPunct("+") ? Expr::Op::Add : Expr::Op::Subtract;
            int line = t_.line;
            advance();
            left = binary(op, std::move(left), term(), line);
        }
        return left;
    }

    // The operands of expr() come from here, so * and / bind tighter than + and -: 2 + 3 * 4 is
    // 14.
    Expr term() {
        Expr left = factor();
        while (isPunct("*") || isPunct("/")) {
            auto op = isPunct("*") ? Expr::Op::Multiply : Expr::Op::Divide;
            int line = t_.line;
            advance();
            left = binary(op, std::move(left), factor(), line);
        }
        return left;
    }

    Expr factor() {
        // Bounded, so that no input can exhaust the stack.
        if (++exprDepth_ > kMaxDepth) fail("expression nested too deeply");
        Expr e = primary();
        // Not reached when primary() throws, which does no harm because an error abandons the
        // whole parser.
        --exprDepth_;
        countNode();
        return e;
    }

    Expr primary() {
        Expr e;
        e.line = t_.line;
        if (isPunct("-")) {
            advance();
            e.op = Expr::Op::Negate;
            // Takes a factor and not a whole term, so -2 * 3 is (-2) * 3. Going through factor()
            // also counts each sign of a long run of minus signs towards the depth limit.
            e.args.push_back(factor());
        } else if (isPunct("(")) {
            advance();
            // The inner expression takes the place of e, so parentheses shape the tree without
            // leaving a node in it.
            e = expr();
            expect(")");
        } else if (t_.type == Token::Type::Number) {
            e.number = t_.number;
            advance();
        } else if (t_.type == Token::Type::Ident && kFunctions.count(t_.text)) {
            e = call();
        } else if (t_.type == Token::Type::Ident) {
            if (reserved(t_.text)) fail("\"" + t_.text + "\" cannot stand in an expression");
            // A name becomes known after its own assignment has been read, so an expression can
            // use neither itself nor a later variable. This rules out cycles when the variables
            // are evaluated.
            if (!variables_.count(t_.text) && !kHostVariables.count(t_.text))
                fail(t_.text + " is not a variable assigned before this point");
            e.op = Expr::Op::Variable;
            e.name = t_.text;
            advance();
        } else {
            fail("expected an expression" + found());
        }
        return e;
    }

    // Strings and numbers go into separate lists, whatever the function, and the check at the end
    // decides whether the mix fits. A comma must be followed by another argument: max(1,) fails in
    // expr().
    Expr call() {
        Expr e;
        e.op = Expr::Op::Call;
        e.name = t_.text;
        e.line = t_.line;
        advance();
        expect("(");
        if (!isPunct(")")) {
            for (;;) {
                if (t_.type == Token::Type::String) {
                    e.strings.push_back(t_.text);
                    advance();
                } else {
                    e.args.push_back(expr());
                }
                if (!isPunct(",")) break;
                advance();
            }
        }
        expect(")");
        // The last branch stands for max_char_width, the one remaining name in kFunctions.
        bool ok = e.name == "max"             ? e.strings.empty() && !e.args.empty()
                  : e.name == "zstring_width" ? e.strings.size() == 1 && e.args.empty()
                                              : e.strings.empty() && e.args.empty();
        if (!ok)
            throw Error(e.line, e.name == "max"             ? "max takes one or more numbers"
                                : e.name == "zstring_width" ? "zstring_width takes one string"
                                                            : "max_char_width takes no arguments");
        return e;
    }

    // Bounds the nesting of elements and, counted separately, of expressions.
    static constexpr int kMaxDepth = 64;
    // Needed besides the depth limit because a chain such as 1 + 1 + 1 deepens the tree with each
    // operator while exprDepth_ returns to the same level. Each factor and each operator counts
    // one, so 1 + 2 * 3 uses five.
    static constexpr int kMaxNodes = 512;

    Lexer lex_;
    Token t_;
    int depth_ = 0;
    int exprDepth_ = 0;
    int nodes_ = 0;
    int okCancels_ = 0;
    std::set<std::string> variables_;
    std::set<std::string> itemIds_;
};

// Keeps each result within 32 bits, so the next operation on two results cannot overflow 64 bits:
// the largest product, -2147483648 times itself, is 2 to the power 62. It is computed correctly
// and then refused here.
int64_t checked(int64_t v, int line) {
    if (v < INT32_MIN || v > INT32_MAX) throw Error(line, "value out of range");
    return v;
}

// Finds strings that begin with "$$$", including those in calls nested in other calls. The search
// from position 0 with rfind is a prefix test.
void collectKeys(const Expr& e, std::vector<std::string>& out) {
    for (const auto& s : e.strings)
        if (s.rfind("$$$", 0) == 0) out.push_back(s);
    for (const auto& a : e.args) collectKeys(a, out);
}

// Goes depth first: an element's own attributes come before those of its children. Strings without
// the prefix are passed over.
void collectKeys(const Element& e, std::vector<std::string>& out) {
    for (const auto& a : e.attributes) {
        if (a.value.type == Value::Type::String && a.value.text.rfind("$$$", 0) == 0) out.push_back(a.value.text);
        if (a.value.type == Value::Type::Expr) collectKeys(a.value.expr, out);
    }
    for (const auto& c : e.children) collectKeys(c, out);
}

}  // namespace

Layout parse(std::string_view text) { return Parser(text).layout(); }

int64_t evaluate(const Expr& e, const std::map<std::string, int64_t>& variables, const Environment& env) {
    // Evaluates an operand when it is asked for, and again at each request, so each case asks once
    // per operand.
    auto arg = [&](size_t i) { return evaluate(e.args[i], variables, env); };
    switch (e.op) {
    case Expr::Op::Number: return e.number;
    case Expr::Op::Variable: {
        auto own = variables.find(e.name);
        // Returned without a range check because evaluateVariables() stores results that
        // evaluate() has already checked.
        if (own != variables.end()) return own->second;
        auto host = env.hostVariables.find(e.name);
        if (host == env.hostVariables.end()) throw Error(e.line, e.name + " has no value");
        return checked(host->second, e.line);
    }
    case Expr::Op::Negate: return checked(-arg(0), e.line);
    case Expr::Op::Add: return checked(arg(0) + arg(1), e.line);
    case Expr::Op::Subtract: return checked(arg(0) - arg(1), e.line);
    case Expr::Op::Multiply: return checked(arg(0) * arg(1), e.line);
    case Expr::Op::Divide: {
        // The divisor comes first, so a zero is reported before the dividend is evaluated.
        // Division drops the fraction towards zero: -7 / 2 gives -3.
        int64_t d = arg(1);
        if (d == 0) throw Error(e.line, "division by zero");
        return checked(arg(0) / d, e.line);
    }
    case Expr::Op::Call:
        // Without a measuring function the width counts as 0, so a layout can be evaluated where
        // no text can be measured.
        if (e.name == "zstring_width") return checked(env.zstringWidth ? env.zstringWidth(e.strings[0]) : 0, e.line);
        if (e.name == "max_char_width") return checked(env.maxCharWidth, e.line);
        {
            // Relies on the parser's rule that max has at least one argument. The arguments are in
            // range already, so the largest needs no check.
            int64_t m = arg(0);
            for (size_t i = 1; i < e.args.size(); ++i) m = std::max(m, arg(i));
            return m;
        }
    }
    throw Error(e.line, "unknown expression");
}

std::map<std::string, int64_t> evaluateVariables(const Layout& layout, const Environment& env) {
    std::map<std::string, int64_t> values;
    // Each expression sees the values computed so far, so the order of the assignments matters:
    // with a = 4 and then b = a * 3, b becomes 12.
    for (const Assignment& a : layout.variables) values[a.name] = evaluate(a.expr, values, env);
    return values;
}

// Lists the keys of the assignments first and then those of the dialog. A key used twice appears
// twice.
std::vector<std::string> keys(const Layout& layout) {
    std::vector<std::string> out;
    for (const Assignment& a : layout.variables) collectKeys(a.expr, out);
    collectKeys(layout.root, out);
    return out;
}

}  // namespace layout
