// A reader for the dialog layout language of docs/layout-language.md: it
// parses a layout into a tree, enforces the language's static rules and
// evaluates its expressions against a toolkit's font and variables. The
// build uses it to check our layouts; a toolkit may build on it.
#ifndef POSTWICK_TOOLS_LAYOUT_H
#define POSTWICK_TOOLS_LAYOUT_H

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace layout {

// "line N: what went wrong"
struct Error : std::runtime_error {
    Error(int line, const std::string& what);
    int line;
};

struct Expr {
    enum class Op { Number, Variable, Negate, Add, Subtract, Multiply, Divide, Call };
    Op op = Op::Number;
    int64_t number = 0;
    std::string name;         // variable or function
    std::vector<Expr> args;   // operands, or the numeric arguments of a call
    std::vector<std::string> strings;  // string arguments of a call
    int line = 0;
};

enum class Alignment { Left, Right, Center, Top, Bottom, Fill, Row };

struct Value {
    enum class Type { Expr, String, ItemId, Boolean, Alignment };
    Type type = Type::Expr;
    Expr expr;
    std::string text;      // String: the text; ItemId: the four characters
    bool boolean = false;
    Alignment alignment = Alignment::Left;
};

struct Attribute {
    std::string name;
    Value value;
    int line = 0;
};

struct Element {
    std::string kind;
    std::vector<Attribute> attributes;
    std::vector<Element> children;
    int line = 0;

    const Attribute* attribute(std::string_view name) const;
};

struct Assignment {
    std::string name;
    Expr expr;
    int line = 0;
};

struct Layout {
    std::vector<Assignment> variables;
    Element root;
};

// The layout in text; throws Error for anything the language does not
// allow, including its static rules.
Layout parse(std::string_view text);

// What a toolkit supplies to evaluate expressions.
struct Environment {
    std::map<std::string, int64_t> hostVariables;  // gPrefsPanelWidth, gStaticTextHeight, ...
    std::function<int64_t(const std::string& name)> zstringWidth;
    int64_t maxCharWidth = 0;
};

// The layout's own variables, evaluated in order.
std::map<std::string, int64_t> evaluateVariables(const Layout& layout, const Environment& env);
// An expression's value; throws Error on division by zero or a value past
// 32 bits.
int64_t evaluate(const Expr& expr, const std::map<std::string, int64_t>& variables, const Environment& env);

// Every string of the layout that names a dictionary key ("$$$..."), with
// the prefix, in order of appearance.
std::vector<std::string> keys(const Layout& layout);

}  // namespace layout

#endif
