// SPDX-License-Identifier: MIT
#include "host/layout/font_model.h"

#include <algorithm>
#include <limits>

#include "shared/utf.h"

namespace fh::layout {

namespace {

bool isLineEnd(char16_t c) { return c == u'\n' || c == u'\r'; }
bool isBlank(char16_t c) { return c == u' ' || c == u'\t'; }

// The product is formed in 64 bits and then cut to the largest 32-bit value, so an enormous text
// gives a huge width instead of one that wraps round to negative.
int32_t clampedWidth(int64_t chars) {
    int64_t w = chars * kCharWidth;
    return static_cast<int32_t>(std::min<int64_t>(w, std::numeric_limits<int32_t>::max()));
}

// Position of the unit just after the line end that starts at i.
size_t afterLineEnd(std::u16string_view s, size_t i) {
    // The caller must pass a position that holds a line end. "\r\n" is stepped over as one,
    // otherwise it would count as an extra empty line.
    if (s[i] == u'\r' && i + 1 < s.size() && s[i + 1] == u'\n') return i + 2;
    return i + 1;
}

}  // namespace

// Plain text comes back unchanged with no mnemonic. For a label, "Send &Email" becomes "Send
// Email" with mnemonic 5, an index into the returned text and not into the source.
ShownText shownText(std::u16string_view text, TextKind kind) {
    ShownText out;
    if (kind == TextKind::Plain) {
        out.text = text;
        return out;
    }
    out.text.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != u'&') {
            out.text += text[i];
        } else if (i + 1 < text.size() && text[i + 1] == u'&') {
            out.text += u'&';
            ++i;
        } else if (i + 1 < text.size()) {
            // The marked character has not been copied yet, so the present length is the index it
            // will get. The first mark wins; a later single '&' is still removed.
            if (out.mnemonic == std::u16string::npos) out.mnemonic = out.text.size();
        }
        // A lone '&' at the end marks nothing and shows nothing.
    }
    return out;
}

int64_t characterCount(std::u16string_view text) {
    int64_t n = 0;
    for (size_t i = 0; i < text.size(); ++n) {
        size_t len;
        utf::codePointAt(text, i, &len);
        i += len;
    }
    return n;
}

int32_t textWidth(std::u16string_view text, TextKind kind) {
    ShownText s = shownText(text, kind);
    std::u16string_view v = s.text;
    int64_t widest = 0;
    size_t start = 0;
    // The loop also visits i == v.size(), because the last line has no line end to trigger its
    // measurement.
    for (size_t i = 0; i <= v.size();) {
        if (i == v.size() || isLineEnd(v[i])) {
            widest = std::max(widest, characterCount(v.substr(start, i - start)));
            if (i == v.size()) break;
            i = start = afterLineEnd(v, i);
        } else {
            ++i;
        }
    }
    return clampedWidth(widest);
}

std::vector<TextLine> wrapLines(std::u16string_view s, int32_t width) {
    std::vector<TextLine> lines;
    if (s.empty()) return lines;
    // At least one character a line, so that a narrow item still shows
    // its text and every line advances.
    const int64_t perLine = std::max<int64_t>(1, width / kCharWidth);

    size_t para = 0;
    for (;;) {
        size_t paraEnd = para;
        while (paraEnd < s.size() && !isLineEnd(s[paraEnd])) ++paraEnd;

        size_t i = para;
        // The body runs once even for an empty paragraph, so "a\n\nb" gives three lines and "a\n"
        // gives two, the last one empty.
        do {
            const size_t start = i;
            size_t j = i;
            // With 11 characters a line, "hello big world" stops inside "world"; the last word end
            // seen is 9, so the first line is {0, 9} and the next starts at 10.
            size_t wordEnd = std::u16string_view::npos;  // last place a word ends on this line
            for (int64_t count = 0; j < paraEnd && count < perLine; ++count) {
                if (j > start && isBlank(s[j]) && !isBlank(s[j - 1])) wordEnd = j;
                size_t len;
                utf::codePointAt(s, j, &len);
                j = std::min(j + len, paraEnd);
            }
            size_t end;
            // If the scan stopped on a blank or at the paragraph's end, the last word fits whole
            // and needs no earlier break.
            if (j == paraEnd || isBlank(s[j])) end = j;
            else if (wordEnd != std::u16string_view::npos) end = wordEnd;
            else end = j;  // a word longer than the line is cut
            i = end;
            // Blanks go at a break inside the paragraph, while those at its very end stay in the
            // line. If skipping them reaches paraEnd, the loop ends without adding an empty line.
            if (i < paraEnd) {
                size_t shown = end;
                while (shown > start && isBlank(s[shown - 1])) --shown;
                end = shown;
                while (i < paraEnd && isBlank(s[i])) ++i;
            }
            lines.push_back({start, end - start});
        } while (i < paraEnd);

        if (paraEnd == s.size()) break;
        para = afterLineEnd(s, paraEnd);
    }
    return lines;
}

int32_t wrappedTextHeight(std::u16string_view text, int32_t width, TextKind kind) {
    ShownText s = shownText(text, kind);
    int64_t h = static_cast<int64_t>(wrapLines(s.text, width).size()) * kLineHeight;
    return static_cast<int32_t>(std::min<int64_t>(h, std::numeric_limits<int32_t>::max()));
}

}  // namespace fh::layout
