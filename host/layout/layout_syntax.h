// SPDX-License-Identifier: MIT
// The dialog layout language as the toolkit reads it: a layout text becomes
// a tree of elements with typed attributes and unevaluated expressions.
// Layout texts come from modules the host loads, so every malformed input
// ends in an Error naming the line, never in a crash.
#ifndef POSTWICK_HOST_LAYOUT_LAYOUT_SYNTAX_H
#define POSTWICK_HOST_LAYOUT_LAYOUT_SYNTAX_H

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace fh::layout {

// "line N: what went wrong"; line 0 when the fault has no place in the text.
class Error : public std::runtime_error {
public:
    Error(int line, const std::string& what);
    int line() const { return line_; }

private:
    int line_;
};

// Four ASCII characters read as a big-endian 32-bit number: 'evol'.
constexpr uint32_t itemId(const char (&c)[5]) {
    return uint32_t(uint8_t(c[0])) << 24 | uint32_t(uint8_t(c[1])) << 16 |
           uint32_t(uint8_t(c[2])) << 8 | uint32_t(uint8_t(c[3]));
}
inline constexpr uint32_t kRootId = itemId("root");
inline constexpr uint32_t kOkId = 1;
inline constexpr uint32_t kCancelId = 2;

struct Expr {
    enum class Op {
        Number,
        Variable,
        Negate,
        Add,
        Subtract,
        Multiply,
        Divide,
        Max,
        ZStringWidth,
        MaxCharWidth
    };
    Op op = Op::Number;
    int64_t number = 0;
    std::string text;  // Variable: its name; ZStringWidth: the string name
    std::vector<Expr> operands;
    int line = 0;
};

enum class Kind {
    Dialog,
    View,
    Group,
    Cluster,  // containers
    StaticText,
    EditText,
    Radio,
    Checkbox,
    Picture,
    Gap,
    OkCancel,
    Button,
    ListBox,
    Popup,
};

enum class Align { Left, Right, Center, Top, Bottom, Fill, Row };

struct Element {
    Kind kind = Kind::View;
    int line = 0;
    std::optional<std::string> name;  // "$$$..." names a dictionary key
    uint32_t id = 0;                  // 0: no item_id given
    std::optional<Expr> width, height, dwidth, marginWidth, marginHeight;
    std::optional<Align> alignment, alignChildren;
    std::optional<std::string> groupId, okName, cancelName;
    bool wrapName = false, multiline = false, password = false;
    std::vector<Element> children;
};

struct Assignment {
    std::string name;
    Expr value;
    int line = 0;
};

struct Layout {
    std::vector<Assignment> variables;  // in the order they are evaluated
    Element root;                       // the dialog element
};

// The host variables an expression may name without assigning them.
inline constexpr std::string_view kPrefsPanelWidthVar = "gPrefsPanelWidth";
inline constexpr std::string_view kStaticTextHeightVar = "gStaticTextHeight";

bool isContainer(Kind kind);
const char* kindName(Kind kind);

// Throws Error for anything the language does not allow.
Layout parseLayout(std::string_view text);

}  // namespace fh::layout

#endif
