// SPDX-License-Identifier: MIT
// KIV Drawer Suite, painting a dialog (the plug-in's draw procedures and
// image handlers), and its picture drawn from the live items.
#include <cctype>
#include <cstdio>
#include <map>

#include "host/layout/dialog_picture.h"
#include "host/resources/resources.h"
#include "host/toolkit/toolkit_state.h"

namespace fh::tk {

using layout::ItemKind;
using layout::Kind;

// Paints a dialog through the plug-in's draw procedures and draws its picture from the items as
// they stand afterwards. picturePng calls paint, then modelOf copies the live items into a model
// that layout::renderPng turns into a PNG, and savePicture writes that to the picture folder. The
// suite operations at the end make and release ports and drawers for the plug-in; these are kept
// in the same sets of the toolkit's state as the ones paint lends out. Icon bytes come through a
// cache keyed by bundle.
const std::vector<uint8_t>& bundleBytes(HVIconBundle6 bundle) {
    auto& cache = T().iconBytes;
    auto it = cache.find(bundle);
    if (it != cache.end()) return it->second;
    // The layer's stream is the plug-in's and reads once.
    std::string bytes;
    callPlugin("icon stream read procedure", [&] { bytes = readIconLayer(bundle, 0); });
    // An empty result is kept too, so a later picture finds it in the cache and does not call the
    // read procedure again.
    return cache[bundle] = std::vector<uint8_t>(bytes.begin(), bytes.end());
}

void paint(Dialog& d) {
    State& t = T();
    // The port and drawer live on the stack for this one pass. They are entered in the sets so
    // that their handles are known while the procedures run, and must be taken out again before
    // paint returns.
    KIVPortRec port{&d.window, nullptr, false};
    KIVDrawerRec drawer{&port, &t.dialogFont, false};
    t.ports.insert(&port);
    t.drawers.insert(&drawer);
    if (KIVDialogDrawProc proc = d.drawProc) {
        KIVDialog handle = &d.handle;
        callPlugin("dialog draw procedure", [&] { proc(handle, &drawer); });
    }
    // A draw procedure may destroy the dialog or add items, so size and liveness are tested afresh
    // on each turn and items are reached by index; an iterator could be left dangling by a new
    // item.
    for (size_t i = 0; i < d.elements.size() && isLive(&d); ++i) {
        Element& e = *d.elements[i];
        KIVItemDrawProc proc = e.drawProc;
        if (e.dead || !proc) continue;
        KIVItem handle = &e.kiv;
        callPlugin("item draw procedure", [&] { proc(handle, &drawer); });
    }
    t.drawers.erase(&drawer);
    t.ports.erase(&port);
    for (size_t i = 0; i < d.elements.size() && isLive(&d); ++i)
        if (!d.elements[i]->dead && d.elements[i]->kind == Kind::Picture)
            firePictureImage(*d.elements[i]);
}

namespace {

// A plain text drawn by a label's rules: each '&' doubled.
std::u16string asLabel(const std::u16string& plain) {
    std::u16string out;
    for (char16_t c : plain) {
        out += c;
        // R&D becomes R&&D, which the label rules show as R&D again.
        if (c == u'&') out += c;
    }
    return out;
}

void addToModel(layout::DialogModel& m, const Element& e, int parent) {
    layout::ModelItem i;
    i.id = static_cast<uint32_t>(e.id);
    i.kind = layout::itemKindOf(e.kind);
    i.parent = parent;
    i.bounds = {e.bounds.left, e.bounds.top, e.bounds.right, e.bounds.bottom};
    i.text = e.kind == Kind::StaticText && !e.textIsLabel ? asLabel(e.text) : e.text;
    // The model's value has two meanings: the selected index for lists and pop-ups, 0 or 1 for the
    // other kinds.
    if (e.kind == Kind::ListBox || e.kind == Kind::Popup) {
        i.entries = e.entries;
        i.value = e.selected;
    } else {
        i.value = e.value ? 1 : 0;
    }
    i.visible = e.visible;
    i.enabled = e.enabled && (e.kind != Kind::Picture || e.pictureEnabled);
    i.multiline = e.multiline;
    i.password = e.password;
    i.textAlign = e.textAlign;
    if (e.kind == Kind::Picture) {
        // Bytes already drawn win over the item's icon bundle; with neither, the image stays
        // empty.
        if (!e.drawn.empty()) i.image = e.drawn;
        else if (e.image) i.image = bundleBytes(e.image);
    }
    // This is the place the push is about to fill. The children name it as their parent, so a
    // parent stands before its children in the model.
    int self = static_cast<int>(m.items.size());
    m.items.push_back(std::move(i));
    for (const Element* c : e.children) addToModel(m, *c, self);
}

// The dialog itself is item 0, with its bounds moved to the origin. The root's children hang from
// it directly, so the root does not appear a second time. Items outside the tree follow under item
// 0, in element order.
layout::DialogModel modelOf(const Dialog& d) {
    layout::DialogModel m;
    layout::ModelItem top;
    top.id = d.root ? static_cast<uint32_t>(d.root->id) : 0;
    top.kind = ItemKind::Dialog;
    top.bounds = {0, 0, d.bounds.right - d.bounds.left, d.bounds.bottom - d.bounds.top};
    top.text = d.title;
    m.items.push_back(std::move(top));
    if (isLive(d.root))
        for (const Element* c : d.root->children) addToModel(m, *c, 0);
    for (const auto& e : d.elements)
        if (!e->dead && !e->inTree) addToModel(m, *e, 0);
    return m;
}

// The layout name "Save As" with number 3 gives Save_As-3.png; resource 128 without a layout name
// gives dialog-128-3.png. Slashes and dots in the name become underscores, which keeps the file
// directly in the picture folder.
std::string fileNameOf(const Dialog& d, int number) {
    std::string base =
        d.layoutName.empty() ? "dialog-" + std::to_string(d.resourceID) : d.layoutName;
    for (char& c : base)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_')) c = '_';
    return base + "-" + std::to_string(number) + ".png";
}

}  // namespace

// Returns an empty vector, with the reason in why unless that is null, when the dialog died during
// painting or the rendering threw.
std::vector<uint8_t> picturePng(Dialog& d, std::string* why) {
    paint(d);
    if (!isLive(&d)) {
        if (why) *why = "the dialog was destroyed while it was drawn";
        return {};
    }
    try {
        return layout::renderPng(modelOf(d));
    } catch (const std::exception& e) {
        if (why) *why = e.what();
        return {};
    }
}

void savePicture(Dialog& d) {
    const std::string& folder = Host::current().pictureFolder();
    // Without a folder nothing is painted here either, so runModalLoop calls paint itself in that
    // case.
    if (folder.empty()) return;
    std::string why;
    std::vector<uint8_t> png = picturePng(d, &why);
    State& t = T();
    // The number is taken whether or not there is a picture, so a failed one uses up its number.
    std::string path = folder + "/" + fileNameOf(d, ++t.picturesSaved);
    if (png.empty()) {
        std::fprintf(stderr, "folvhost: no picture %s: %s\n", path.c_str(), why.c_str());
        return;
    }
    FILE* f = std::fopen(path.c_str(), "wb");
    bool written = f && std::fwrite(png.data(), 1, png.size(), f) == png.size();
    // Buffered bytes may fail to reach the disk only at the close, so its result counts as well.
    if (f && std::fclose(f) != 0) written = false;
    if (!written) std::fprintf(stderr, "folvhost: cannot write the picture %s\n", path.c_str());
}

namespace {

KIVPort GetPortForWindow(HSPlatformWindow window) {
    PlatformWindow& w = windowOf(window);
    chargeAllocation("a port");
    // The last field marks the port as made for the plug-in, which gives it back through
    // ReleasePort.
    auto* port = new KIVPortRec{&w, nullptr, true};
    T().ports.insert(port);
    return port;
}

KIVDrawer CreateDrawer(KIVPort port) {
    KIVPortRec& p = portOf(port);
    chargeAllocation("a drawer");
    auto* drawer = new KIVDrawerRec{&p, &T().dialogFont, true};
    T().drawers.insert(drawer);
    return drawer;
}

void SetFont(KIVDrawer drawer, KIVFont font) {
    KIVDrawerRec& d = drawerOf(drawer);
    // The dialog font is the one font a drawer takes; another handle is treated as dead.
    if (font != &T().dialogFont) deadHandle(runningOperation(), font, "font");
    d.font = font;
}

int32_t GetWrappedWideTextHeight(KIVDrawer drawer, const uint16_t* units, int16_t width) {
    drawerOf(drawer);
    if (!units) raiseWithReason(kHSErrBadParameter, "no text");
    size_t n = 0;
    while (units[n]) ++n;
    // The text ends before its first zero unit, and a negative width is measured as 0.
    std::u16string_view text(reinterpret_cast<const char16_t*>(units), n);
    return layout::wrappedTextHeight(text, width < 0 ? 0 : width, layout::TextKind::Plain);
}

void ReleaseDrawer(KIVDrawer drawer) {
    KIVDrawerRec& d = drawerOf(drawer);
    // A drawer lent by paint is in the set but lives on the stack; this test keeps it from being
    // deleted.
    if (!d.made) deadHandle(runningOperation(), drawer, "drawer of the plug-in's");
    T().drawers.erase(drawer);
    delete drawer;
}

void ReleasePort(KIVPort port) {
    KIVPortRec& p = portOf(port);
    if (!p.made) deadHandle(runningOperation(), port, "port of the plug-in's");
    T().ports.erase(port);
    delete port;
}

}  // namespace

void registerDrawing(Host::State& s) {
#define FH_OP_(name)                                                                              \
    setSuiteOp<HFTSig::KIVDrawerSuite::name>(s, "KIV Drawer Suite", HFTSel::KIVDrawerSuite::name, \
                                             name);
    FH_OP_(GetPortForWindow)
    FH_OP_(CreateDrawer)
    FH_OP_(SetFont)
    FH_OP_(GetWrappedWideTextHeight)
    FH_OP_(ReleaseDrawer)
    FH_OP_(ReleasePort)
#undef FH_OP_
}

}  // namespace fh::tk
