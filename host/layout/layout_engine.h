// SPDX-License-Identifier: MIT
// Lays out a parsed dialog layout with the toolkit's font model: every
// element gets its bounds, relative to the dialog's content origin, and
// its shown text. The metrics are described in docs/font-model.md.
#ifndef POSTWICK_HOST_LAYOUT_LAYOUT_ENGINE_H
#define POSTWICK_HOST_LAYOUT_LAYOUT_ENGINE_H

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/layout/font_model.h"
#include "host/layout/layout_syntax.h"

namespace fh::layout {

struct Rect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    int64_t width() const { return int64_t(right) - left; }
    int64_t height() const { return int64_t(bottom) - top; }
    bool operator==(const Rect&) const = default;
};

// Spacing and item metrics; with the font model they fix every bound.
inline constexpr int32_t kSpacingX = 8;         // between children laid out in a row
inline constexpr int32_t kSpacingY = 6;         // between children laid out in a column
inline constexpr int32_t kStandardMargin = 8;   // default margins of a dialog and of a group
inline constexpr int32_t kClusterMarginX = 10;  // default margin_width of a cluster
inline constexpr int32_t kClusterMarginY =
    8;  // default margin_height of a cluster, below its title band
inline constexpr int32_t kEditInset = 3;  // text inset of fields, each side
inline constexpr int32_t kEditHeight = kLineHeight + 2 * kEditInset;
inline constexpr int32_t kEditChars = 20;       // default field width in characters
inline constexpr int32_t kEditLines = 4;        // default multi-line field height in lines
inline constexpr int32_t kIndicatorWidth = 18;  // radio mark and the space after it
inline constexpr int32_t kButtonHeight = 24;
inline constexpr int32_t kButtonPadding = 12;  // each side of a button's label
inline constexpr int32_t kButtonMinWidth = 72;
inline constexpr int32_t kListWidth = 140, kListHeight = 96;
inline constexpr int32_t kPopupWidth = 120;
inline constexpr int32_t kDefaultPrefsPanelWidth = 420;
// Any element wider or higher than this is a malformed layout.
inline constexpr int32_t kMaxExtent = 30000;

// Answers the text of a layout name: a "$$$" name is a dictionary key,
// any other name is its own text. Null when the key is unknown; the
// engine then shows the key without its prefix, so the gap is visible.
using LookUp = std::function<std::optional<std::u16string>(const std::string& name)>;

struct Environment {
    LookUp lookUp;  // empty: every name is its own text
    int32_t prefsPanelWidth = kDefaultPrefsPanelWidth;
};

enum class TextAlign { Left, Right, Center };

struct Placed {
    Kind kind = Kind::View;
    uint32_t id = 0;  // kRootId for the dialog, kOkId and kCancelId for ok_cancel's buttons
    int parent = -1;  // index of the enclosing element
    int line = 0;     // of the element in the layout text
    Rect bounds;
    std::u16string text;  // title, label or contents, with its '&' marks
    TextAlign textAlign = TextAlign::Left;
    bool wrapName = false, multiline = false, password = false;
    std::string groupId;
};

struct LaidOut {
    std::vector<Placed> elements;  // pre-order; elements[0] is the dialog
    const Placed* find(uint32_t id) const;
    const Placed& dialog() const { return elements.front(); }
};

// Throws Error (with the element's or expression's line) for values that
// cannot be laid out: division by zero, results past 32 bits, elements
// larger than kMaxExtent.
LaidOut layOut(const Layout& layout, const Environment& env);

// The text a name stands for, as the engine resolves it.
std::u16string resolveName(const std::string& name, const Environment& env);

}  // namespace fh::layout

#endif
