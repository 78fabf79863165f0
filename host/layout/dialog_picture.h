// SPDX-License-Identifier: MIT
// A picture of a dialog as the user would see it, drawn with cairo into a
// PNG. The toolkit fills a DialogModel from its live items (or starts from
// the one the layout gives) and asks for the picture; nothing here knows the
// toolkit, so tests and documentation can draw a dialog the same way.
#ifndef POSTWICK_HOST_LAYOUT_DIALOG_PICTURE_H
#define POSTWICK_HOST_LAYOUT_DIALOG_PICTURE_H

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "host/layout/layout_engine.h"

namespace fh::layout {

enum class ItemKind {
    Dialog,     // draws the title bar and the background
    Container,  // view, group, ok_cancel: draws nothing itself
    Cluster,    // a frame with its title
    StaticText,
    EditText,
    Radio,
    Checkbox,
    Button,
    Picture,
    ListBox,
    Popup,
    Gap,
};

struct ModelItem {
    uint32_t id = 0;
    ItemKind kind = ItemKind::Container;
    int parent = -1;      // index of the enclosing item; a hidden parent hides its items
    Rect bounds;          // relative to the dialog's content origin
    std::u16string text;  // title, label ('&' marks the mnemonic) or field contents
    int32_t value = 0;    // radio and checkbox: non-zero is on; list and popup: selected entry
    bool visible = true;
    bool enabled = true;
    bool multiline = false;
    bool password = false;
    TextAlign textAlign = TextAlign::Left;
    std::vector<std::u16string> entries;  // list and popup
    std::vector<uint8_t> image;           // picture: PNG bytes, drawn scaled into bounds
};

struct DialogModel {
    std::vector<ModelItem> items;  // items[0] is the dialog; parents come before their items
    const ModelItem* find(uint32_t id) const;
    ModelItem* find(uint32_t id);
};

inline constexpr int32_t kTitleBarHeight = 24;
inline constexpr int32_t kMaxPictureSide = 8192;

// The kind of picture item that a layout element is drawn as.
ItemKind itemKindOf(Kind kind);

// The model of a freshly laid-out dialog: layout texts, nothing selected,
// everything visible.
DialogModel initialModel(const LaidOut& laidOut);

// Width and height of the picture: the dialog's content with the title bar
// above it.
inline int32_t pictureWidth(const DialogModel& model) {
    if (model.items.empty()) return 0;
    return int32_t(std::clamp<int64_t>(model.items.front().bounds.width(), 0, INT32_MAX));
}
inline int32_t pictureHeight(const DialogModel& model) {
    if (model.items.empty()) return 0;
    return int32_t(std::clamp<int64_t>(model.items.front().bounds.height(), 0,
                                       INT32_MAX - kTitleBarHeight)) +
           kTitleBarHeight;
}

// PNG bytes of the dialog, drawn by the drawing module (loaded on first
// use; a module that cannot be loaded is a std::runtime_error). Throws std::runtime_error for an empty model, a
// picture larger than kMaxPictureSide or a cairo failure. A picture item
// whose bytes are no PNG (or one larger than kMaxPictureSide) shows a
// crossed box.
std::vector<uint8_t> renderPng(const DialogModel& model);

// Frees the font and glyph caches that drawing builds up for the whole
// process (cairo's and fontconfig's), which would otherwise stay until
// exit. Call it when no picture is being drawn and nothing else in the
// process holds cairo or fontconfig objects: at host shutdown, at the end
// of a test run. Drawing afterwards builds them again.
void releaseDrawingCaches();

// Background and frame colours, for tests that look at pixels (0xRRGGBB).
inline constexpr uint32_t kBackgroundColour = 0xE8E8E8;
inline constexpr uint32_t kFrameColour = 0x8C8C8C;
inline constexpr uint32_t kTitleBarColour = 0x3D5A80;
inline constexpr uint32_t kButtonColour = 0xF6F6F6;
inline constexpr uint32_t kButtonBorderColour = 0x6E6E6E;
inline constexpr uint32_t kDefaultButtonBorderColour = 0x2B4C7E;
inline constexpr uint32_t kFieldColour = 0xFFFFFF;
inline constexpr uint32_t kFieldBorderColour = 0x7A7A7A;
inline constexpr uint32_t kTextColour = 0x1A1A1A;
inline constexpr uint32_t kDisabledTextColour = 0x9A9A9A;
inline constexpr uint32_t kSelectionColour = 0xB5CDEB;

}  // namespace fh::layout

#endif
