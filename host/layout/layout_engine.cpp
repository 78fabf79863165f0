// SPDX-License-Identifier: MIT
#include "host/layout/layout_engine.h"

#include <algorithm>
#include <limits>
#include <map>

#include "shared/utf.h"

namespace fh::layout {

namespace {

// These defaults are keys like those in a layout, so they go through resolveName too; with no
// translation found, the button reads "/ControlsStrings/OK".
constexpr const char* kDefaultOkName = "$$$/ControlsStrings/OK";
constexpr const char* kDefaultCancelName = "$$$/ControlsStrings/Cancel";

bool hasKeyPrefix(const std::string& name) { return name.rfind("$$$", 0) == 0; }

// Arithmetic is done in 64 bits and each result is brought back to the 32-bit range here. Two such
// results multiply to at most 2^62, so the next step cannot overflow before it is tested.
int64_t checked(int64_t v, int line) {
    if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
        throw Error(line, "value out of the 32-bit range");
    return v;
}

// The working tree: an element with its natural size, then its bounds.
struct Node {
    // Points into the caller's Layout, which must outlive the tree.
    const Element* element = nullptr;  // null for the buttons of ok_cancel
    int line = 0;
    std::optional<Align> alignment;
    Kind kind = Kind::View;
    uint32_t id = 0;
    std::u16string text;
    std::string groupId;
    int64_t width = 0, height = 0;  // natural size
    // Containers only.
    bool row = false;
    // Sets the direction through isRow as well as the default placing of the children.
    Align childAlign = Align::Left;
    // titleBand is height kept free above the children of a cluster, on top of marginY.
    int64_t marginX = 0, marginY = 0, titleBand = 0;
    std::vector<Node> children;
    // Filled in by arrange, relative to the dialog's origin and not to the parent.
    Rect bounds;
};

// Works in three passes: build measures from the leaves up, arrange hands out positions from the
// root down, and emit flattens the tree into a list. The order matters, as arrange relies on the
// natural sizes and emit on the bounds.
class Engine {
public:
    explicit Engine(const Environment& env) : env_(env) {}

    LaidOut run(const Layout& layout) {
        // Evaluated in order, so a variable can use those assigned before it, and a second
        // assignment to a name replaces the first.
        for (const Assignment& a : layout.variables) vars_[a.name] = eval(a.value);
        Node root = build(layout.root);
        // Replaces whatever id the layout gave the root, so the dialog can be found under kRootId.
        root.id = kRootId;
        arrange(root, 0, 0, root.width, root.height);
        LaidOut out;
        emit(root, -1, out);
        return out;
    }

private:
    int64_t eval(const Expr& e) {
        auto arg = [&](size_t i) { return eval(e.operands[i]); };
        switch (e.op) {
        case Expr::Op::Number: return e.number;
        case Expr::Op::Variable: {
            // The layout's own variables are looked up first and so hide the built-in ones of the
            // same name.
            if (auto it = vars_.find(e.text); it != vars_.end()) return it->second;
            if (e.text == kPrefsPanelWidthVar) return env_.prefsPanelWidth;
            if (e.text == kStaticTextHeightVar) return kLineHeight;
            throw Error(e.line, e.text + " has no value");
        }
        case Expr::Op::Negate: return checked(-arg(0), e.line);
        case Expr::Op::Add: return checked(arg(0) + arg(1), e.line);
        case Expr::Op::Subtract: return checked(arg(0) - arg(1), e.line);
        case Expr::Op::Multiply: return checked(arg(0) * arg(1), e.line);
        case Expr::Op::Divide: {
            // Division drops the fraction, so 7 / 2 is 3. The result still needs the range test:
            // the smallest 32-bit value divided by -1 is one too large.
            int64_t divisor = arg(1);
            if (divisor == 0) throw Error(e.line, "division by zero");
            return checked(arg(0) / divisor, e.line);
        }
        case Expr::Op::Max: {
            int64_t m = arg(0);
            for (size_t i = 1; i < e.operands.size(); ++i) m = std::max(m, arg(i));
            return m;
        }
        // Measured as a label, so mnemonic marks take no room: "Send &Email" is 10 characters, or
        // 70 pixels.
        case Expr::Op::ZStringWidth: return textWidth(resolveName(e.text, env_), TextKind::Label);
        case Expr::Op::MaxCharWidth: return kCharWidth;
        }
        throw Error(e.line, "unknown expression");
    }

    // The limit applies at each level of the tree, so the sums a container makes from its children
    // start from bounded sizes.
    int64_t extent(int64_t v, int line, Kind kind, const char* what) {
        v = std::max<int64_t>(v, 0);  // negative sizes count as 0
        if (v > kMaxExtent)
            throw Error(line, std::string(kindName(kind)) + " " + what + " larger than " +
                                  std::to_string(kMaxExtent) + " pixels");
        return v;
    }

    // The own width is width when given, else the measure but at least
    // dwidth; the own height is height when given, else the measure.
    void ownWidth(Node& n) {
        // The caller must have put the measured width in n.width. A given width replaces it even
        // when smaller, whereas dwidth can just raise it.
        const Element& e = *n.element;
        // A radio's width is its label's, as zstring_width measures it; the
        // mark comes in front.
        if (e.width)
            n.width = eval(*e.width) +
                      (e.kind == Kind::Radio || e.kind == Kind::Checkbox ? kIndicatorWidth : 0);
        else if (e.dwidth) n.width = std::max(n.width, std::max<int64_t>(0, eval(*e.dwidth)));
        n.width = extent(n.width, n.line, n.kind, "width");
    }
    void ownHeight(Node& n) {
        const Element& e = *n.element;
        // There is no minimum as with dwidth: a given height replaces the measure outright.
        if (e.height) n.height = eval(*e.height);
        n.height = extent(n.height, n.line, n.kind, "height");
    }

    // Sizes a button that has no element of its own, so ownWidth and ownHeight, which read
    // n.element, must not be called for it. Errors and positions refer to the line of the
    // ok_cancel element.
    Node button(uint32_t id, const std::string& name, const Element& e) {
        Node b;
        b.line = e.line;
        b.kind = Kind::Button;
        b.id = id;
        b.text = resolveName(name, env_);
        b.width =
            std::max<int64_t>(kButtonMinWidth, int64_t(textWidth(b.text)) + 2 * kButtonPadding);
        b.height = kButtonHeight;
        return b;
    }

    // Measures an element and everything below it. Each kind first gets a measured size, which
    // ownWidth and ownHeight then adjust from the layout's expressions.
    Node build(const Element& e) {
        Node n;
        n.element = &e;
        n.line = e.line;
        n.alignment = e.alignment;
        n.kind = e.kind;
        n.id = e.id;
        if (e.name) n.text = resolveName(*e.name, env_);
        if (e.groupId) n.groupId = *e.groupId;

        switch (e.kind) {
        case Kind::Dialog:
        case Kind::View:
        case Kind::Group:
        case Kind::Cluster:
        case Kind::OkCancel: return container(std::move(n));
        case Kind::StaticText: {
            // A wrapping text is no wider than dwidth: it breaks into
            // lines there instead of widening its parent.
            n.width = textWidth(n.text);
            // This cap and the minimum in ownWidth together make the width dwidth itself: with
            // dwidth 200, a 300 pixel text is cut to 200 here, and a 100 pixel text is raised to
            // 200 there.
            if (e.wrapName && e.dwidth && !e.width)
                n.width = std::min<int64_t>(n.width, eval(*e.dwidth));
            // Must come before the lines are counted, because the wrapping depends on the final
            // width.
            ownWidth(n);
            ShownText shown = shownText(n.text, TextKind::Label);
            // Without wrapName the limit is so wide that, in practice, just the line ends in the
            // text break it.
            int32_t wrapAt = e.wrapName ? int32_t(n.width) : std::numeric_limits<int32_t>::max();
            // An empty label still takes its line.
            n.height =
                int64_t(std::max<size_t>(1, wrapLines(shown.text, wrapAt).size())) * kLineHeight;
            ownHeight(n);
            return n;
        }
        case Kind::EditText:
            n.width = kEditChars * kCharWidth + 2 * kEditInset;
            n.height = e.multiline ? kEditLines * kLineHeight + 2 * kEditInset : kEditHeight;
            break;
        case Kind::Radio:
        case Kind::Checkbox:
            n.width = kIndicatorWidth + int64_t(textWidth(n.text));
            n.height = kLineHeight;
            break;
        case Kind::Button:
            n.width =
                std::max<int64_t>(kButtonMinWidth, int64_t(textWidth(n.text)) + 2 * kButtonPadding);
            n.height = kButtonHeight;
            break;
        case Kind::ListBox:
            n.width = kListWidth;
            n.height = kListHeight;
            break;
        case Kind::Popup:
            n.width = kPopupWidth;
            n.height = kEditHeight;
            break;
        case Kind::Picture:
        // No measure of their own: they stay 0 by 0 unless the layout gives a size.
        case Kind::Gap: break;
        }
        ownWidth(n);
        ownHeight(n);
        return n;
    }

    // Top and Bottom also mean side by side; they name where the children sit within the row's
    // height.
    static bool isRow(Align a) { return a == Align::Row || a == Align::Top || a == Align::Bottom; }

    // The children must be measured before the container, whose natural size is their extent plus
    // margins and title band. A width or height in the layout then overrides that sum.
    Node container(Node n) {
        const Element& e = *n.element;
        if (n.kind == Kind::OkCancel) {
            n.childAlign = Align::Row;
            // OK goes first, which puts it left of Cancel and earlier in the emitted list.
            n.children.push_back(button(kOkId, e.okName.value_or(kDefaultOkName), e));
            n.children.push_back(button(kCancelId, e.cancelName.value_or(kDefaultCancelName), e));
            // The two buttons are as wide as the wider one.
            int64_t w = std::max(n.children[0].width, n.children[1].width);
            for (Node& b : n.children) b.width = w;
        } else {
            for (const Element& c : e.children) n.children.push_back(build(c));
            n.childAlign = e.alignChildren.value_or(Align::Left);
        }
        n.row = isRow(n.childAlign);
        int64_t defaultX = 0, defaultY = 0;
        // Views and ok_cancel keep a margin of 0, so they group items without shifting them.
        if (n.kind == Kind::Dialog || n.kind == Kind::Group) defaultX = defaultY = kStandardMargin;
        if (n.kind == Kind::Cluster) {
            defaultX = kClusterMarginX;
            defaultY = kClusterMarginY;
            // A titled cluster reserves a full line of 16 pixels, an untitled one 8.
            n.titleBand = n.text.empty() ? kLineHeight / 2 : kLineHeight;
        }
        // A given margin replaces the default, so 0 removes it; a negative one counts as 0.
        n.marginX =
            e.marginWidth ? extent(eval(*e.marginWidth), n.line, n.kind, "margin_width") : defaultX;
        n.marginY = e.marginHeight ? extent(eval(*e.marginHeight), n.line, n.kind, "margin_height")
                                   : defaultY;

        int64_t w = 0, h = 0;
        for (size_t i = 0; i < n.children.size(); ++i) {
            const Node& c = n.children[i];
            if (n.row) {
                // Spacing goes between children and not before the first, so three children add
                // two gaps.
                w += c.width + (i ? kSpacingX : 0);
                h = std::max(h, c.height);
            } else {
                w = std::max(w, c.width);
                h += c.height + (i ? kSpacingY : 0);
            }
        }
        n.width = w + 2 * n.marginX;
        n.height = h + 2 * n.marginY + n.titleBand;
        ownWidth(n);
        ownHeight(n);
        return n;
    }

    // Places n in the given box, which may be larger than its natural size, then places its
    // children inside the margins.
    void arrange(Node& n, int64_t x, int64_t y, int64_t w, int64_t h) {
        n.bounds = {int32_t(x), int32_t(y), int32_t(x + w), int32_t(y + h)};
        if (n.children.empty()) return;
        const int64_t ix = x + n.marginX, iy = y + n.marginY + n.titleBand;
        // Margins can exceed a box whose size the layout set, so the inner size stops at 0.
        // Children keep their natural size even if they then stick out.
        const int64_t iw = std::max<int64_t>(0, w - 2 * n.marginX);
        const int64_t ih = std::max<int64_t>(0, h - 2 * n.marginY - n.titleBand);

        if (!n.row) {
            int64_t cy = iy;
            for (Node& c : n.children) {
                // In a column a child's own alignment counts when it is horizontal; Top, Bottom
                // and Row are ignored and the container's setting stays.
                Align a = n.childAlign;
                if (c.alignment == Align::Left || c.alignment == Align::Right ||
                    c.alignment == Align::Center || c.alignment == Align::Fill)
                    a = *c.alignment;
                // Stretching widens, never narrows.
                int64_t cw = a == Align::Fill ? std::max(iw, c.width) : c.width;
                // With 200 pixels inside and a child of 60, Right shifts it by 140 and Center by
                // 70.
                int64_t cx = a == Align::Right    ? ix + iw - cw
                             : a == Align::Center ? ix + (iw - cw) / 2
                                                  : ix;
                // Height is passed on unchanged: spare height in a column stays empty below the
                // last child.
                arrange(c, cx, cy, cw, c.height);
                cy += c.height + kSpacingY;
            }
            return;
        }

        int64_t used = 0;
        int fills = 0;
        for (size_t i = 0; i < n.children.size(); ++i) {
            const Node& c = n.children[i];
            used += c.width + (i ? kSpacingX : 0);
            // Only a child's own Fill can occur here, since a container with Fill for its children
            // is a column.
            if (c.alignment == Align::Fill) ++fills;
        }
        int64_t extra = std::max<int64_t>(0, iw - used);
        int64_t cx = ix;
        if (n.kind == Kind::OkCancel)
            cx += extra;  // a stretched ok_cancel keeps its buttons at the right
        for (Node& c : n.children) {
            int64_t cw = c.width;
            if (fills && c.alignment == Align::Fill) {
                // The share is worked out anew from what remains: 10 spare pixels among three
                // children give 3, 3 and 4. The test of fills above keeps the divisor from being
                // 0.
                int64_t share = extra / fills;
                if (--fills == 0) share = extra;  // the last one takes what division left
                extra -= share;
                cw += share;
            }
            Align a = n.childAlign;
            // In a row the vertical alignments of a child count. Left, Right and Fill fall back to
            // the container's, and Row centres: a 16 pixel child in 40 starts 12 down.
            if (c.alignment == Align::Top || c.alignment == Align::Bottom ||
                c.alignment == Align::Center)
                a = *c.alignment;
            int64_t cy = a == Align::Top      ? iy
                         : a == Align::Bottom ? iy + ih - c.height
                                              : iy + (ih - c.height) / 2;
            arrange(c, cx, cy, cw, c.height);
            cx += cw + kSpacingX;
        }
    }

    // Adds the node before its children, so a parent's index is lower than theirs and the root is
    // element 0.
    void emit(const Node& n, int parent, LaidOut& out) {
        Placed p;
        p.kind = n.kind;
        p.id = n.id;
        p.parent = parent;
        p.line = n.line;
        p.bounds = n.bounds;
        p.text = n.text;
        // A label's own alignment also justifies its text in its bounds.
        p.textAlign = n.alignment == Align::Right    ? TextAlign::Right
                      : n.alignment == Align::Center ? TextAlign::Center
                                                     : TextAlign::Left;
        // The buttons of ok_cancel have no element, so these fields keep their defaults.
        if (n.element) {
            p.wrapName = n.element->wrapName;
            p.multiline = n.element->multiline;
            p.password = n.element->password;
        }
        p.groupId = n.groupId;
        // Taken before the push, when the size equals the index this node is about to get.
        // Children refer to it by index, which stays valid when the vector grows.
        int self = static_cast<int>(out.elements.size());
        out.elements.push_back(std::move(p));
        for (const Node& c : n.children) emit(c, self, out);
    }

    // Held by reference, so the environment must outlive the engine.
    const Environment& env_;
    std::map<std::string, int64_t> vars_;
};

}  // namespace

// Returns the first match in the order emit produced, or null. The pointer is good until elements
// is changed.
const Placed* LaidOut::find(uint32_t id) const {
    for (const Placed& p : elements)
        if (p.id == id) return &p;
    return nullptr;
}

// The lookup is asked first, for literal names as well as keys. If it has no answer, the name
// itself is shown, without "$$$" for a key, so "$$$/A/B" appears as "/A/B".
std::u16string resolveName(const std::string& name, const Environment& env) {
    if (env.lookUp)
        if (std::optional<std::u16string> text = env.lookUp(name)) return std::move(*text);
    // The parser accepts only UTF-8 names, so this decodes.
    std::optional<std::u16string> own =
        utf::utf8ToUtf16(hasKeyPrefix(name) ? name.substr(3) : name);
    // A name that does not decode gives an empty text instead of an error.
    return own ? std::move(*own) : std::u16string();
}

// A new engine for each call, so variables of one layout do not reach the next. Errors in
// expressions or sizes leave as Error with the line of the layout.
LaidOut layOut(const Layout& layout, const Environment& env) { return Engine(env).run(layout); }

}  // namespace fh::layout
