// SPDX-License-Identifier: MIT
// The drawing of dialog pictures with cairo, a module of its own that the
// host loads when it first draws one: a session that draws none starts
// without cairo, fontconfig and their libraries.
#include "host/layout/dialog_picture.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>

#include "host/layout/font_model.h"
#include "shared/utf.h"

namespace fh::layout {

namespace {

// Drawn glyphs sit in the font model's cells: a monospace face whose
// advance is close to kCharWidth, each character placed at its own cell.
constexpr const char* kFontFace = "DejaVu Sans Mono";
// The face advances by about 0.602 of its size, so 11.6 gives cells of about 6.98 pixels. A change
// of face or size has to keep that close to kCharWidth, or glyphs crowd or spread in their cells.
constexpr double kFontSize = 11.6;
constexpr double kBaseline = 12;  // from a line's top
// Applies to each side of an embedded image. At four bytes a pixel the largest accepted image
// takes 4096 x 4096 x 4 bytes, 64 MiB.
constexpr int32_t kMaxImageSide = 4096;

struct SurfaceDeleter {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct ContextDeleter {
    void operator()(cairo_t* c) const { cairo_destroy(c); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;
using Context = std::unique_ptr<cairo_t, ContextDeleter>;

// Takes 0xRRGGBB; cairo wants each channel from 0 to 1, so 0x80 becomes 128 / 255, about 0.5.
void setColour(cairo_t* cr, uint32_t rgb) {
    cairo_set_source_rgb(cr, (rgb >> 16 & 0xFF) / 255.0, (rgb >> 8 & 0xFF) / 255.0,
                         (rgb & 0xFF) / 255.0);
}

void fillRect(cairo_t* cr, const Rect& r, uint32_t rgb) {
    setColour(cr, rgb);
    cairo_rectangle(cr, r.left, r.top, r.width(), r.height());
    cairo_fill(cr);
}

// A one-pixel outline on the pixels just inside r.
void strokeRect(cairo_t* cr, const Rect& r, uint32_t rgb, double lineWidth = 1) {
    setColour(cr, rgb);
    cairo_set_line_width(cr, lineWidth);
    // Cairo centres a stroke on its path, so the path moves in by half the line width. With left
    // at 10 and a width of 1 it runs at 10.5 and covers exactly the pixel from 10 to 11.
    double inset = lineWidth / 2;
    cairo_rectangle(cr, r.left + inset, r.top + inset, r.width() - lineWidth,
                    r.height() - lineWidth);
    cairo_stroke(cr);
}

// Cairo only ever intersects a new clip with the current one, so a clip cannot be widened again.
// Callers wrap this in cairo_save and cairo_restore.
void clipTo(cairo_t* cr, const Rect& r) {
    cairo_rectangle(cr, r.left, r.top, r.width(), r.height());
    cairo_clip(cr);
}

// One line of shown text from x, each character in its cell; the mnemonic
// character, if it is on this line, is underlined.
void drawLine(cairo_t* cr, const ShownText& shown, TextLine line, double x, double top,
              uint32_t rgb) {
    setColour(cr, rgb);
    std::u16string_view all = shown.text;
    double cx = x;
    // i counts UTF-16 units in the whole text and moves by the length of each code point, so a
    // surrogate pair is drawn as one glyph in one cell. A split pair would not convert to a proper
    // character.
    for (size_t i = line.start; i < line.start + line.length;) {
        size_t len;
        utf::codePointAt(all, i, &len);
        std::string glyph = utf::utf16ToUtf8(all.substr(i, len));
        // Blanks draw nothing but still take their cell below; a tab is one cell wide, like a
        // space.
        if (glyph != " " && glyph != "\t") {
            cairo_move_to(cr, cx, top + kBaseline);
            cairo_show_text(cr, glyph.c_str());
        }
        // The mnemonic is an index into the whole text, which is why i starts at line.start and
        // not at 0. In wrapped text only the line that holds the index gets the underline.
        if (i == shown.mnemonic) {
            cairo_set_line_width(cr, 1);
            cairo_move_to(cr, cx, top + kBaseline + 1.5);
            cairo_line_to(cr, cx + kCharWidth, top + kBaseline + 1.5);
            cairo_stroke(cr);
        }
        cx += kCharWidth;
        i += len;
    }
}

// Has to match how drawLine advances, one cell per character, or right-aligned and centred lines
// shift.
double lineWidthOf(const ShownText& shown, TextLine line) {
    return double(characterCount(std::u16string_view(shown.text).substr(line.start, line.length))) *
           kCharWidth;
}

// Text wrapped to the box, clipped to it.
void drawTextBox(cairo_t* cr, const ShownText& shown, const Rect& box, TextAlign align,
                 uint32_t rgb) {
    cairo_save(cr);
    clipTo(cr, box);
    double top = box.top;
    for (const TextLine& line : wrapLines(shown.text, box.width())) {
        // A line that starts inside the box is still drawn and the clip cuts its lower part; lines
        // starting at or below the bottom are skipped.
        if (top >= box.bottom) break;
        // Centred lines are floored to a whole pixel to keep the glyphs even: a 70-pixel line in a
        // box at 10 and 101 wide would start at 25.5 and starts at 25. A right-aligned line wider
        // than the box starts left of it and loses its beginning to the clip.
        double x = align == TextAlign::Right ? box.right - lineWidthOf(shown, line)
                   : align == TextAlign::Center
                       ? std::floor(box.left + (box.width() - lineWidthOf(shown, line)) / 2)
                       : box.left;
        drawLine(cr, shown, line, x, top, rgb);
        top += kLineHeight;
    }
    cairo_restore(cr);
}

// Borrows the bytes, which must outlive the reader. pos never passes bytes.size(), and readPng
// relies on that when it subtracts.
struct PngReader {
    const std::vector<uint8_t>& bytes;
    size_t pos = 0;
};

// Cairo's read callback gives the full length asked for or an error, never a short read. Comparing
// with what remains, instead of adding length to pos, cannot overflow.
cairo_status_t readPng(void* closure, unsigned char* data, unsigned int length) {
    auto* r = static_cast<PngReader*>(closure);
    if (length > r->bytes.size() - r->pos) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(data, r->bytes.data() + r->pos, length);
    r->pos += length;
    return CAIRO_STATUS_SUCCESS;
}

// Cairo hands over the encoded file in pieces; appending them in the order they come builds the
// whole PNG in the vector that drawPng passes as closure.
cairo_status_t writePng(void* closure, const unsigned char* data, unsigned int length) {
    auto* out = static_cast<std::vector<uint8_t>*>(closure);
    out->insert(out->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

// The bytes are widened to unsigned before shifting, because a byte of 128 or more shifted by 24
// does not fit a signed int. The bytes 0, 0, 1, 0 give 256.
uint32_t bigEndian32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// Decodes only PNGs whose header announces a sane size, so that a hostile
// image cannot make us allocate gigabytes.
Surface decodePng(const std::vector<uint8_t>& bytes) {
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // The 24 bytes are the signature (8), the chunk's length and type (4 each), and the width and
    // height (4 each). The size test comes first because the comparisons and the two reads below
    // depend on it.
    if (bytes.size() < 24 || std::memcmp(bytes.data(), kSignature, 8) != 0 ||
        std::memcmp(bytes.data() + 12, "IHDR", 4) != 0)
        return nullptr;
    uint32_t w = bigEndian32(bytes.data() + 16), h = bigEndian32(bytes.data() + 20);
    // Compared as unsigned, so that a width of 2^31 or more is refused and not taken for a
    // negative number.
    if (w == 0 || h == 0 || w > uint32_t(kMaxImageSide) || h > uint32_t(kMaxImageSide))
        return nullptr;
    PngReader reader{bytes};
    // Cairo reports failure through an error surface, not a null pointer, so the status decides.
    // The error surface is still released by its owner.
    Surface s(cairo_image_surface_create_from_png_stream(readPng, &reader));
    if (cairo_surface_status(s.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
    return s;
}

// Stretches the image to the item's bounds without keeping its proportions. An image that cannot
// be decoded is shown as a crossed frame, so the item's place stays visible.
void drawPicture(cairo_t* cr, const ModelItem& item) {
    const Rect& b = item.bounds;
    if (item.image.empty()) return;  // an empty picture shows nothing
    Surface image = decodePng(item.image);
    if (!image) {
        strokeRect(cr, b, kFrameColour);
        setColour(cr, kFrameColour);
        cairo_move_to(cr, b.left, b.top);
        cairo_line_to(cr, b.right, b.bottom);
        cairo_move_to(cr, b.right, b.top);
        cairo_line_to(cr, b.left, b.bottom);
        cairo_stroke(cr);
        return;
    }
    int iw = cairo_image_surface_get_width(image.get()),
        ih = cairo_image_surface_get_height(image.get());
    cairo_save(cr);
    // Set before the translation and scaling, while coordinates are still the dialog's. The clip
    // is also what confines cairo_paint, which with padded edges would otherwise smear the image's
    // border pixels over the whole picture.
    clipTo(cr, b);
    cairo_translate(cr, b.left, b.top);
    // Maps image pixels to the bounds: a 32-pixel image in a 16-pixel box scales by 0.5, which
    // integer division would make 0. A zero scale puts the context in an error state; drawPng
    // skips items without width or height before they get here.
    cairo_scale(cr, double(b.width()) / iw, double(b.height()) / ih);
    // The filter and extend mode belong to the pattern this call creates, so they have to be set
    // after it.
    cairo_set_source_surface(cr, image.get(), 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);  // no faded edges
    cairo_paint(cr);
    cairo_restore(cr);
}

// Runs clockwise from the top right corner; cairo joins each arc to the end of the last with a
// straight line, which makes the sides. The new sub-path keeps the first arc from being joined to
// an earlier point.
void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

// A label drawn on one line, vertically centred in the box.
void drawLabel(cairo_t* cr, const ShownText& shown, const Rect& box, double x, uint32_t rgb) {
    // With the largest possible width no line is too long to fit; only the first line is drawn and
    // the rest are dropped.
    std::vector<TextLine> lines = wrapLines(shown.text, std::numeric_limits<int32_t>::max());
    if (lines.empty()) return;
    cairo_save(cr);
    clipTo(cr, box);
    drawLine(cr, shown, lines.front(), x, box.top + (box.height() - kLineHeight) / 2, rgb);
    cairo_restore(cr);
}

void drawField(cairo_t* cr, const ModelItem& item, uint32_t textRgb) {
    const Rect& b = item.bounds;
    fillRect(cr, b, kFieldColour);
    strokeRect(cr, b, kFieldBorderColour);
    Rect inner{b.left + kEditInset, b.top + kEditInset, b.right - kEditInset,
               b.bottom - kEditInset};
    std::u16string text = item.text;
    // The text is a copy, so the model keeps the real password. It is masked before shownText and
    // wrapping, so everything after works on bullets alone, one per character.
    if (item.password) text.assign(size_t(characterCount(text)), u'\u2022');
    ShownText shown = shownText(text, TextKind::Plain);
    if (item.multiline) {
        drawTextBox(cr, shown, inner, TextAlign::Left, textRgb);
        return;
    }
    // A single-line field shows its first line from the start.
    std::vector<TextLine> lines = wrapLines(shown.text, std::numeric_limits<int32_t>::max());
    if (lines.empty()) return;
    cairo_save(cr);
    clipTo(cr, inner);
    drawLine(cr, shown, lines.front(), inner.left, b.top + (b.height() - kLineHeight) / 2, textRgb);
    cairo_restore(cr);
}

// The title bar lies above the content origin.
void drawTitleBar(cairo_t* cr, const ModelItem& item, int32_t pictureWidth) {
    const Rect& b = item.bounds;
    // As wide as the picture, not as the item. The translation in drawPng moves the dialog's top
    // down by kTitleBarHeight, which puts this bar at the top edge of the picture.
    Rect bar{b.left, b.top - kTitleBarHeight, b.left + pictureWidth, b.top};
    fillRect(cr, bar, kTitleBarColour);
    ShownText title = shownText(item.text, TextKind::Plain);
    drawLabel(cr, title, bar, bar.left + 8, 0xFFFFFF);
}

void drawCluster(cairo_t* cr, const ModelItem& item, uint32_t textRgb) {
    const Rect& b = item.bounds;
    ShownText title = shownText(item.text, TextKind::Label);
    // Starts half a line down so that the top border runs through the middle of the title.
    Rect frame{b.left, b.top + kLineHeight / 2, b.right, b.bottom};
    strokeRect(cr, frame, kFrameColour);
    if (!title.text.empty()) {
        double w = textWidth(title.text, TextKind::Plain);
        // The gap hides the border behind the title, so it is painted after the frame and before
        // the text. A 50-pixel title gets a gap from 6 to 64 and is drawn from 10 to 60, with 4
        // pixels free on each side.
        Rect gap{b.left + 6, b.top, int32_t(b.left + 6 + w + 8), b.top + kLineHeight};
        fillRect(cr, gap, kBackgroundColour);
        drawLabel(cr, title, {b.left, b.top, b.right, b.top + kLineHeight}, b.left + 10, textRgb);
    }
}

void drawRadioMark(cairo_t* cr, const ModelItem& item, double cy, uint32_t textRgb) {
    const Rect& b = item.bounds;
    cairo_arc(cr, b.left + 7, cy, 6, 0, 2 * M_PI);
    setColour(cr, kFieldColour);
    // Filling with the path preserved lets the same circle be stroked as the outline; a plain fill
    // would discard it.
    cairo_fill_preserve(cr);
    setColour(cr, kFieldBorderColour);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    if (item.value) {
        cairo_arc(cr, b.left + 7, cy, 3, 0, 2 * M_PI);
        setColour(cr, textRgb);
        cairo_fill(cr);
    }
}

void drawCheckMark(cairo_t* cr, const ModelItem& item, double cy, uint32_t textRgb) {
    const Rect& b = item.bounds;
    // The casts drop fractions so the outline falls on whole pixels: with cy at 10.5 the box runs
    // from 4 to 16. It spans the same columns as the radio circle, left + 1 to left + 13, so both
    // labels can start at kIndicatorWidth.
    Rect box{b.left + 1, int32_t(cy - 6), b.left + 13, int32_t(cy + 6)};
    fillRect(cr, box, kFieldColour);
    strokeRect(cr, box, kFieldBorderColour);
    if (item.value) {
        setColour(cr, textRgb);
        cairo_set_line_width(cr, 2);
        cairo_move_to(cr, box.left + 2.5, cy);
        cairo_line_to(cr, box.left + 5, cy + 3);
        cairo_line_to(cr, box.right - 2.5, cy - 3.5);
        cairo_stroke(cr);
    }
}

// A radio button or a check box: its mark, then its label.
void drawChoice(cairo_t* cr, const ModelItem& item, uint32_t textRgb) {
    const Rect& b = item.bounds;
    double cy = b.top + b.height() / 2.0;
    if (item.kind == ItemKind::Radio) drawRadioMark(cr, item, cy, textRgb);
    else drawCheckMark(cr, item, cy, textRgb);
    drawLabel(cr, shownText(item.text, TextKind::Label), b, b.left + kIndicatorWidth, textRgb);
}

void drawButton(cairo_t* cr, const ModelItem& item, uint32_t textRgb) {
    const Rect& b = item.bounds;
    // The default button is recognised by its id alone. Its border is twice as wide, and the path
    // moves in by half that width so that the border stays inside the bounds.
    bool isDefault = item.id == kOkId;
    double lw = isDefault ? 2 : 1;
    roundedRect(cr, b.left + lw / 2, b.top + lw / 2, b.width() - lw, b.height() - lw, 3);
    setColour(cr, kButtonColour);
    cairo_fill_preserve(cr);
    setColour(cr, isDefault ? kDefaultButtonBorderColour : kButtonBorderColour);
    cairo_set_line_width(cr, lw);
    cairo_stroke(cr);
    ShownText label = shownText(item.text, TextKind::Label);
    double x = b.left + (b.width() - textWidth(label.text, TextKind::Plain)) / 2;
    drawLabel(cr, label, b, std::floor(x), textRgb);
}

void drawListBox(cairo_t* cr, const ModelItem& item, uint32_t textRgb) {
    const Rect& b = item.bounds;
    fillRect(cr, b, kFieldColour);
    strokeRect(cr, b, kFieldBorderColour);
    cairo_save(cr);
    clipTo(cr, {b.left + 1, b.top + 1, b.right - 1, b.bottom - 1});
    double top = b.top + 2;
    // Rows start at the first entry without scrolling, so a selected entry below the bottom is not
    // shown. A value that matches no index, such as -1, highlights nothing.
    for (size_t i = 0; i < item.entries.size() && top < b.bottom; ++i, top += kLineHeight) {
        if (int64_t(i) == item.value)
            fillRect(cr, {b.left + 1, int32_t(top), b.right - 1, int32_t(top) + kLineHeight},
                     kSelectionColour);
        ShownText e = shownText(item.entries[i], TextKind::Plain);
        std::vector<TextLine> lines = wrapLines(e.text, std::numeric_limits<int32_t>::max());
        if (!lines.empty()) drawLine(cr, e, lines.front(), b.left + 4, top, textRgb);
    }
    cairo_restore(cr);
}

void drawPopup(cairo_t* cr, const ModelItem& item, uint32_t textRgb) {
    const Rect& b = item.bounds;
    fillRect(cr, b, kButtonColour);
    strokeRect(cr, b, kButtonBorderColour);
    // The sign is tested before the cast, since a negative value would become a huge index. With
    // three entries, values 0 to 2 show an entry and any other value shows the item's own text.
    const std::u16string& text = item.value >= 0 && size_t(item.value) < item.entries.size()
                                     ? item.entries[size_t(item.value)]
                                     : item.text;
    drawLabel(cr, shownText(text, TextKind::Plain), {b.left, b.top, b.right - 16, b.bottom},
              b.left + 4, textRgb);
    // The arrow spans 13 to 5 pixels from the right edge, inside the 16 pixels that the label's
    // clip leaves free.
    double cx = b.right - 9, cy = b.top + b.height() / 2.0;
    setColour(cr, textRgb);
    cairo_move_to(cr, cx - 4, cy - 2);
    cairo_line_to(cr, cx + 4, cy - 2);
    cairo_line_to(cr, cx, cy + 3);
    cairo_close_path(cr);
    cairo_fill(cr);
}

// Relies on drawPng to save and restore the context around each call, so colours and line widths
// set here do not reach the next item. The path is not part of that saved state and has to be
// cleared separately.
void drawItem(cairo_t* cr, const ModelItem& item, int32_t pictureWidth) {
    const uint32_t textRgb = item.enabled ? kTextColour : kDisabledTextColour;
    cairo_new_path(cr);  // drawn text leaves a current point that an arc would join
    switch (item.kind) {
    case ItemKind::Dialog: drawTitleBar(cr, item, pictureWidth); return;
    // Nothing of their own to draw, but hiding one still hides its children, through the flags
    // drawPng keeps.
    case ItemKind::Container:
    case ItemKind::Gap: return;
    case ItemKind::Cluster: drawCluster(cr, item, textRgb); return;
    case ItemKind::StaticText:
        drawTextBox(cr, shownText(item.text, TextKind::Label), item.bounds, item.textAlign,
                    textRgb);
        return;
    case ItemKind::EditText: drawField(cr, item, textRgb); return;
    case ItemKind::Radio:
    case ItemKind::Checkbox: drawChoice(cr, item, textRgb); return;
    case ItemKind::Button: drawButton(cr, item, textRgb); return;
    case ItemKind::Picture: drawPicture(cr, item); return;
    case ItemKind::ListBox: drawListBox(cr, item, textRgb); return;
    case ItemKind::Popup: drawPopup(cr, item, textRgb); return;
    }
}

// Far outside any picture; keeps the small offsets added while drawing
// inside 32 bits whatever bounds a toolkit reports.
bool saneBounds(const Rect& r) {
    constexpr int32_t kFar = 4 * kMaxPictureSide;
    // Two comparisons instead of an absolute value, which would overflow for the lowest 32-bit
    // integer.
    auto near = [](int32_t v) { return v > -kFar && v < kFar; };
    return near(r.left) && near(r.top) && near(r.right) && near(r.bottom);
}

// The first item must be the dialog, as its bounds set the origin. Items are painted in model
// order, later ones over earlier ones. Every failure is thrown, for the entry point to turn into a
// message.
std::vector<uint8_t> drawPng(const DialogModel& model) {
    if (model.items.empty()) throw std::runtime_error("a dialog picture needs the dialog item");
    const int32_t w = pictureWidth(model), h = pictureHeight(model);
    // Tested before the surface is made, because its memory grows with w x h at four bytes a
    // pixel.
    if (w <= 0 || w > kMaxPictureSide || h > kMaxPictureSide ||
        !saneBounds(model.items.front().bounds))
        throw std::runtime_error("dialog picture of " + std::to_string(w) + " x " +
                                 std::to_string(h) + " pixels is out of range");

    Surface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h));
    Context cr(cairo_create(surface.get()));
    // A context created on a failed surface is itself in error, so this one test covers both.
    if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS)
        throw std::runtime_error("cairo cannot draw the picture");
    setColour(cr.get(), kBackgroundColour);
    cairo_paint(cr.get());
    // Set once for the whole picture; drawLine uses whatever font is current, and the restore
    // after each item keeps this one.
    cairo_select_font_face(cr.get(), kFontFace, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr.get(), kFontSize);

    const Rect& d = model.items.front().bounds;
    // Moves the dialog's top left corner to column 0, just under the title bar: for a dialog at
    // (100, 50), that point lands on (0, kTitleBarHeight).
    cairo_translate(cr.get(), -d.left, kTitleBarHeight - d.top);

    // Items come from a live toolkit: a parent index that does not point
    // to an earlier item is taken as no parent.
    std::vector<bool> hidden(model.items.size());
    for (size_t i = 0; i < model.items.size(); ++i) {
        const ModelItem& item = model.items[i];
        bool parentHidden =
            item.parent >= 0 && size_t(item.parent) < i && hidden[size_t(item.parent)];
        // Recorded even for items that are not drawn, so hiding passes down a chain: if item 1 is
        // hidden, its child 2 and that item's child 3 are hidden too. This works in one pass
        // because parents come earlier.
        hidden[i] = !item.visible || parentHidden;
        // The dialog needs no area of its own, since its title bar lies above its bounds and takes
        // the picture's width.
        bool drawable =
            item.kind == ItemKind::Dialog ||
            (saneBounds(item.bounds) && item.bounds.width() > 0 && item.bounds.height() > 0);
        if (i > 0 && item.kind == ItemKind::Dialog) drawable = false;  // one title bar
        if (hidden[i] || !drawable) continue;
        cairo_save(cr.get());
        drawItem(cr.get(), item, w);
        cairo_restore(cr.get());
    }

    // A cairo context keeps its first error and ignores later drawing, so one test after the loop
    // covers every item.
    if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS)
        throw std::runtime_error("cairo failed to draw the picture");
    cairo_surface_flush(surface.get());
    std::vector<uint8_t> png;
    if (cairo_surface_write_to_png_stream(surface.get(), writePng, &png) != CAIRO_STATUS_SUCCESS)
        throw std::runtime_error("cairo failed to write the picture");
    return png;
}

}  // namespace
}  // namespace fh::layout

// The module's two entry points; a failure comes back as its message.
extern "C" [[gnu::visibility("default")]] bool fh_layout_draw_png(
    const fh::layout::DialogModel* model, std::vector<uint8_t>* png, std::string* error) {
    // Stops exceptions from leaving the module. On failure png is left as it was and only error is
    // written.
    try {
        *png = fh::layout::drawPng(*model);
        return true;
    } catch (const std::exception& e) {
        *error = e.what();
        return false;
    }
}

// Call it only when no cairo object is alive; drawPng releases its own before it returns. Cairo
// goes first because its font caches hold fontconfig data that FcFini frees.
extern "C" [[gnu::visibility("default")]] void fh_layout_release_drawing_caches() {
    cairo_debug_reset_static_data();
    FcFini();
}
