// SPDX-License-Identifier: MIT
// The toolkit's font: every character is kCharWidth pixels wide and every
// line kLineHeight pixels high, so that layouts, wrapped heights and tests
// give the same numbers on every machine (docs/font-model.md).
#ifndef POSTWICK_HOST_LAYOUT_FONT_MODEL_H
#define POSTWICK_HOST_LAYOUT_FONT_MODEL_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fh::layout {

inline constexpr int32_t kCharWidth = 7;    // max_char_width()
inline constexpr int32_t kLineHeight = 16;  // gStaticTextHeight

// Labels mark their mnemonic with '&' ("Send &Email"); "&&" is a literal
// '&'. Field contents are plain.
enum class TextKind { Plain, Label };

struct ShownText {
    std::u16string text;                     // as drawn: marks removed from labels
    size_t mnemonic = std::u16string::npos;  // unit index of the underlined character
};

ShownText shownText(std::u16string_view text, TextKind kind);

// Characters of a text as the font counts them: code points, a surrogate
// pair being one.
int64_t characterCount(std::u16string_view text);

// Width of the widest line ("\n", "\r\n" and "\r" end lines).
int32_t textWidth(std::u16string_view text, TextKind kind = TextKind::Label);

// One drawn line: a range of ShownText::text.
struct TextLine {
    size_t start = 0;
    size_t length = 0;
};

// Lines of an already shown text broken at line ends and, when it does not
// fit, between words to the width; a word wider than the width is cut.
// Blanks at a break are dropped. No lines for an empty text.
std::vector<TextLine> wrapLines(std::u16string_view shown, int32_t width);

// Height of text wrapped to width: what a drawer answers for it.
int32_t wrappedTextHeight(std::u16string_view text, int32_t width, TextKind kind = TextKind::Plain);

}  // namespace fh::layout

#endif
