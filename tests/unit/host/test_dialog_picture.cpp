// SPDX-License-Identifier: MIT
// Pictures of dialogs: the PNG drawn from a dialog model, read back and
// looked at pixel by pixel where frames, buttons, fields, lists and images
// must be; the toolkit's pictures of live dialogs; and the pictures of the
// guides, which must be what the stand-in draws.
#include <cairo.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>

#include "dialogs/compose_email.h"
#include "host/layout/dialog_picture.h"
#include "host/layout/layout_engine.h"
#include "host/layout/layout_syntax.h"
#include "tests/unit/bound_plugin.h"
#include "tests/unit/dialog_pictures.h"
#include "tests/unit/layout_fixture.h"

using namespace fh::layout;
using namespace dialog_pictures;

namespace {

DialogModel modelOf(const std::string& file) {
    return initialModel(
        layOut(parseLayout(readSource("resources/data/" + file)), environment(englishStrings())));
}

Picture draw(const DialogModel& m) {
    Picture p(renderPng(m));
    EXPECT_TRUE(p.valid());
    return p;
}

std::vector<uint8_t> solidPng(int w, int h, double r, double g, double b) {
    Surface s(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h));
    cairo_t* cr = cairo_create(s.get());
    cairo_set_source_rgb(cr, r, g, b);
    cairo_paint(cr);
    cairo_destroy(cr);
    std::vector<uint8_t> png;
    EXPECT_EQ(cairo_surface_write_to_png_stream(s.get(), appendBytes, &png), CAIRO_STATUS_SUCCESS);
    return png;
}

const ModelItem& item(const DialogModel& m, uint32_t id) {
    const ModelItem* i = m.find(id);
    if (!i) throw std::runtime_error("no item " + std::to_string(id));
    return *i;
}

const ModelItem& first(const DialogModel& m, ItemKind kind) {
    for (const ModelItem& i : m.items)
        if (i.kind == kind) return i;
    throw std::runtime_error("no item of that kind");
}

int midY(const Rect& r) { return int(r.top + r.height() / 2); }

// Drawing text fills process-wide font caches; empty them once the run is
// over, so that the leak checker sees only what the tests themselves hold.
class DrawingCaches : public ::testing::Environment {
    void TearDown() override { releaseDrawingCaches(); }
};
[[maybe_unused]] const ::testing::Environment* const kDrawingCaches =
    ::testing::AddGlobalTestEnvironment(new DrawingCaches);

}  // namespace

TEST(DialogPicture, BothLayoutsDrawAtTheDialogsSize) {
    for (const char* file : {"compose_email.layout", "email_prefs.layout"}) {
        SCOPED_TRACE(file);
        DialogModel m = modelOf(file);
        const Rect& dialog = m.items.front().bounds;
        Picture p = draw(m);
        ASSERT_TRUE(p.valid());
        EXPECT_EQ(p.width(), dialog.width());
        EXPECT_EQ(p.height(), dialog.height() + kTitleBarHeight);

        EXPECT_EQ(p.at(1, 1 - kTitleBarHeight), kTitleBarColour);
        // The title is written on the bar.
        EXPECT_GT(
            p.countOtherThan({0, -kTitleBarHeight, int32_t(dialog.width()), 0}, kTitleBarColour),
            20);

        // The frame's left and bottom edges, and its title on it.
        const Rect& frame = first(m, ItemKind::Cluster).bounds;
        EXPECT_EQ(p.at(frame.left, midY(frame)), kFrameColour);
        EXPECT_EQ(p.at(frame.left + frame.width() / 2, frame.bottom - 1), kFrameColour);
        EXPECT_EQ(p.at(frame.left + 1, midY(frame)), kBackgroundColour);
        EXPECT_GT(
            p.countOtherThan({frame.left + 10, frame.top, frame.left + 40, frame.top + kLineHeight},
                             kBackgroundColour),
            10);

        // Every field is a white box with a border.
        for (const ModelItem& i : m.items) {
            if (i.kind == ItemKind::EditText) {
                EXPECT_EQ(p.at(i.bounds.left, midY(i.bounds)), kFieldBorderColour);
                EXPECT_EQ(p.at(i.bounds.left + 1, i.bounds.top + 1), kFieldColour);
                EXPECT_EQ(p.at(i.bounds.right - 2, i.bounds.bottom - 2), kFieldColour);
            }
        }
        // Labels are drawn inside their bounds.
        for (const ModelItem& i : m.items) {
            if (i.kind == ItemKind::StaticText && i.text.size() > 1) {
                EXPECT_GT(p.countOtherThan(i.bounds, kBackgroundColour), 20);
            }
        }
    }

    DialogModel compose = modelOf("compose_email.layout");
    Picture p = draw(compose);
    const Rect& ok = item(compose, kOkId).bounds;
    const Rect& cancel = item(compose, kCancelId).bounds;
    EXPECT_EQ(p.at(ok.left, midY(ok)), kDefaultButtonBorderColour);
    EXPECT_EQ(p.at(ok.left + 1, midY(ok)),
              kDefaultButtonBorderColour);  // the default button's is thicker
    EXPECT_EQ(p.at(ok.left + 3, midY(ok)), kButtonColour);
    EXPECT_EQ(p.at(cancel.left, midY(cancel)), kButtonBorderColour);
    EXPECT_EQ(p.at(cancel.left + 1, midY(cancel)), kButtonColour);
    EXPECT_GT(
        p.countOtherThan({ok.left + 3, ok.top + 3, ok.right - 3, ok.bottom - 3}, kButtonColour),
        20);
}

TEST(DialogPicture, ShowsValuesTextsAndVisibility) {
    DialogModel m = modelOf("email_prefs.layout");
    m.find(itemId("mutt"))->value = 1;
    Picture p = draw(m);
    auto centre = [&](uint32_t id) {
        const Rect& r = item(m, id).bounds;
        return p.at(r.left + 7, midY(r));
    };
    EXPECT_EQ(centre(itemId("mutt")), kTextColour);
    EXPECT_EQ(centre(itemId("evol")), kFieldColour);

    // A hidden frame hides what it holds.
    m.find(itemId("mutt"))->value = 0;
    const size_t frameIndex = size_t(&first(m, ItemKind::Cluster) - m.items.data());
    m.items[frameIndex].visible = false;
    Picture hidden = draw(m);
    const Rect& frame = m.items[frameIndex].bounds;
    const Rect& field = item(m, itemId("pevo")).bounds;
    EXPECT_EQ(hidden.at(frame.left, midY(frame)), kBackgroundColour);
    EXPECT_EQ(hidden.at(field.left + 1, field.top + 1), kBackgroundColour);
    EXPECT_EQ(hidden.countOtherThan(frame, kBackgroundColour), 0);

    // Field contents: a single-line field shows one line, a multi-line one
    // wraps its text onto the lines below.
    DialogModel c = modelOf("compose_email.layout");
    const std::u16string words = u"every word of this message wraps at the edge of the body field";
    ModelItem& body = *c.find(itemId("body"));
    const Rect inner{body.bounds.left + kEditInset, body.bounds.top + kEditInset,
                     body.bounds.right - kEditInset, body.bounds.bottom - kEditInset};
    const Rect secondLine{inner.left, inner.top + kLineHeight, inner.right,
                          inner.top + 2 * kLineHeight};
    EXPECT_EQ(draw(c).countOtherThan(inner, kFieldColour), 0);
    body.text = words;
    c.find(itemId("subj"))->text = words;
    Picture filled = draw(c);
    EXPECT_GT(filled.countOtherThan({inner.left, inner.top, inner.right, inner.top + kLineHeight},
                                    kFieldColour),
              20);
    EXPECT_GT(filled.countOtherThan(secondLine, kFieldColour), 20);
    const Rect& subj = item(c, itemId("subj")).bounds;
    EXPECT_GT(filled.countOtherThan({subj.left + 1, subj.top + 1, subj.right - 1, subj.bottom - 1},
                                    kFieldColour),
              20);
}

TEST(DialogPicture, PictureItemShowsItsImageScaled) {
    DialogModel m = modelOf("compose_email.layout");
    const Rect icon = item(m, itemId("icon")).bounds;
    ASSERT_EQ(icon.width(), 20);

    EXPECT_EQ(draw(m).countOtherThan(icon, kBackgroundColour),
              0);  // no image yet: an empty picture

    m.find(itemId("icon"))->image = solidPng(10, 10, 1, 0, 0);
    Picture p = draw(m);
    for (auto [x, y] : {std::pair{icon.left, icon.top},
                        {icon.right - 1, icon.bottom - 1},
                        {icon.left + 10, icon.top + 9}})
        EXPECT_EQ(p.at(x, y), 0xFF0000u) << x << "," << y;
    EXPECT_EQ(p.at(icon.right, icon.top), kBackgroundColour);  // not past its bounds

    // Bytes that are no usable PNG show a crossed box instead.
    std::vector<uint8_t> huge = solidPng(10, 10, 1, 0, 0);
    huge[16] = 0x7F;  // IHDR width far beyond any image we draw
    for (const std::vector<uint8_t>& bad :
         {std::vector<uint8_t>{1, 2, 3}, huge,
          std::vector<uint8_t>(huge.begin(), huge.begin() + 40)}) {
        m.find(itemId("icon"))->image = bad;
        Picture broken = draw(m);
        EXPECT_EQ(broken.at(icon.left, icon.top + 10), kFrameColour);
        EXPECT_NE(broken.at(icon.left + 10, icon.top + 10), kBackgroundColour);
    }
}

TEST(DialogPicture, RefusesWhatCannotBeAPicture) {
    EXPECT_THROW(renderPng(DialogModel{}), std::runtime_error);
    DialogModel m = modelOf("compose_email.layout");
    m.items.front().bounds.right = kMaxPictureSide + 1;
    EXPECT_THROW(renderPng(m), std::runtime_error);

    // A toolkit's odd items are skipped, not drawn past the picture.
    DialogModel odd = modelOf("compose_email.layout");
    ModelItem wild;
    wild.kind = ItemKind::Button;
    wild.bounds = {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
    wild.parent = 1000;
    odd.items.push_back(wild);
    ModelItem backwards = wild;
    backwards.kind = ItemKind::Cluster;
    backwards.bounds = {50, 50, 10, 10};
    odd.items.push_back(backwards);
    Picture p = draw(odd);
    EXPECT_EQ(p.width(), odd.items.front().bounds.width());
}

namespace {

// The smallest rectangle holding every pixel of a colour; empty when none.
Rect boundsOf(const Picture& p, uint32_t rgb) {
    Rect r{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    for (int y = 0; y + kTitleBarHeight < p.height(); ++y)
        for (int x = 0; x < p.width(); ++x)
            if (p.at(x, y) == rgb)
                r = {std::min(r.left, x), std::min(r.top, y), std::max(r.right, x + 1),
                     std::max(r.bottom, y + 1)};
    return r.left == INT32_MAX ? Rect{} : r;
}

int countOf(const Picture& p, const Rect& r, uint32_t rgb) {
    return r.width() * r.height() - p.countOtherThan(r, rgb);
}

DialogModel listAndPopup() {
    DialogModel m;
    ModelItem dialog;
    dialog.kind = ItemKind::Dialog;
    dialog.bounds = {0, 0, 300, 140};
    m.items.push_back(dialog);
    ModelItem list;
    list.id = itemId("list");
    list.kind = ItemKind::ListBox;
    list.parent = 0;
    list.bounds = {10, 10, 150, 110};
    list.entries = {u"Alpha", u"Beta", u"Gamma"};
    list.value = 1;
    m.items.push_back(list);
    ModelItem popup;
    popup.id = itemId("popu");
    popup.kind = ItemKind::Popup;
    popup.parent = 0;
    popup.bounds = {160, 10, 290, 32};
    popup.text = u"Choose";
    popup.entries = {u"One", u"Two"};
    popup.value = 1;
    m.items.push_back(popup);
    return m;
}

}  // namespace

TEST(DialogPicture, ListsShowTheirEntriesAndSelection) {
    DialogModel m = listAndPopup();
    Picture p = draw(m);
    const Rect list = item(m, itemId("list")).bounds;
    auto row = [&](int n) {
        int32_t top = list.top + 2 + n * kLineHeight;
        return Rect{list.left + 1, top, list.right - 1, top + kLineHeight};
    };
    // Each entry on its own line; the selected one on the selection band.
    for (int n = 0; n < 3; ++n) {
        SCOPED_TRACE(n);
        const uint32_t ground = n == 1 ? kSelectionColour : kFieldColour;
        EXPECT_EQ(p.at(row(n).left + 1, row(n).top + 1), ground);
        EXPECT_GT(p.countOtherThan(row(n), ground), 20) << "no text on the line";
        EXPECT_EQ(countOf(p, row(n), kSelectionColour) > 0, n == 1);
    }
    EXPECT_EQ(p.countOtherThan({list.left + 1, row(3).top, list.right - 1, list.bottom - 1},
                               kFieldColour),
              0);
    Rect band = boundsOf(p, kSelectionColour);
    EXPECT_EQ(band.top, row(1).top);
    EXPECT_EQ(band.bottom, row(1).bottom);

    // A popup shows its chosen entry, or its text when none is chosen.
    const Rect popup = item(m, itemId("popu")).bounds;
    const Rect label{popup.left + 1, popup.top + 1, popup.right - 17, popup.bottom - 1};
    auto labelPixels = [&](int32_t value) {
        m.find(itemId("popu"))->value = value;
        Picture q = draw(m);
        std::vector<uint32_t> pixels;
        for (int y = label.top; y < label.bottom; ++y)
            for (int x = label.left; x < label.right; ++x) pixels.push_back(q.at(x, y));
        EXPECT_GT(q.countOtherThan(label, kButtonColour), 20) << "value " << value;
        return pixels;
    };
    const auto one = labelPixels(0), two = labelPixels(1), none = labelPixels(-1),
               past = labelPixels(2);
    EXPECT_NE(one, two);
    EXPECT_NE(one, none);
    EXPECT_EQ(none, past);  // an entry that does not exist is none
}

namespace {

// Answers the viewer's Preferences by keeping its picture and cancelling.
class PictureTaker : public fh::UIDriver {
public:
    bool runDialog(fh::DialogSession& dialog) override {
        png = dialog.picture();
        return dialog.press(kCancelId);
    }
    std::vector<uint8_t> png;
};

using ToolkitPicture = BoundPlugin;

}  // namespace

TEST_F(ToolkitPicture, PreferencesListShowsThePanelsAndTheChosenOne) {
    auto taker = std::make_shared<PictureTaker>();
    host.setDriver(taker);
    host.showPreferences("Postwick");
    host.setDriver(nullptr);
    ASSERT_FALSE(taker->png.empty());
    Picture p(taker->png);
    ASSERT_TRUE(p.valid());
    // The one panel, chosen: a band of one line with its name on it.
    Rect band = boundsOf(p, kSelectionColour);
    ASSERT_GT(band.width(), 0) << "no entry is shown chosen";
    EXPECT_EQ(band.height(), kLineHeight);
    EXPECT_GT(band.width(), 8 * kCharWidth);
    EXPECT_GT(p.countOtherThan(band, kSelectionColour), 20) << "the chosen entry has no text";
}

// The pictures of the guides are what the stand-in shows: the drawing is
// deterministic, so a redrawn picture must equal the committed one.
TEST_F(ToolkitPicture, ComposeEmailAsTheGuideShowsIt) {
    auto taker = std::make_shared<PictureTaker>();
    host.setDriver(taker);
    {
        CUnixComposeEmail dialog;
        dialog.note().set(
            "Your file has been attached. Please enter the recipient's email address.",
            CHSText::unicodeText, 2);
        dialog.recipient().set("alice@example.org", CHSText::unicodeText, 2);
        dialog.subject().set("Quarterly report.pdf", CHSText::unicodeText, 2);
        dialog.body().set("Here is the report we talked about.\n\nBest regards,\nBob",
                          CHSText::unicodeText, 2);
        EXPECT_FALSE(dialog.execute());
    }
    host.setDriver(nullptr);
    EXPECT_TRUE(samePicture(taker->png, "compose-email.png"));
}

TEST(DialogPicture, EmailPreferencesAsTheGuideShowsIt) {
    DialogModel m = modelOf("email_prefs.layout");
    m.find(itemId("mutt"))->value = 1;
    m.find(itemId("pmut"))->text = u"/usr/bin/mutt";
    EXPECT_TRUE(samePicture(renderPng(m), "email-preferences.png"));
}
