// SPDX-License-Identifier: MIT
// KIV UIT Conversion Suite, UIT Item, VisualObject, PictureStatic and
// Event suites: the tree of a dialog's items (which may move from one
// dialog to another), their bounds by coordinate kind, pictures and event
// handlers.
#include <algorithm>

#include "host/resources/resources.h"
#include "host/toolkit/toolkit_state.h"

namespace fh::tk {

namespace {

// Lets plug-ins walk and rearrange a dialog's item tree, read and set bounds, fill pictures and
// attach event handlers. An operation turns the handle it is given into an Element, then works on
// that Element; the KIV item, UIT item, visual and picture handles all sit inside the same
// Element, so converting between them only takes another member's address. Handlers are stored on
// the Element by AddHandler and called by fire, which enters a temporary event record in the
// shared State for the length of each call. Drawing uses a temporary port in the same way.
// registerUITSuites puts the operations into their suites' slots.
void fire(Element& e, int32_t event, KIVPortRec* port) {
    // The matching handlers are copied first because a handler may add or remove handlers, which
    // changes e.handlers while the loop runs. A handler added during the run is not called for
    // this event.
    std::vector<Handler> now;
    for (const Handler& h : e.handlers)
        if (h.event == event) now.push_back(h);
    State& t = T();
    for (const Handler& h : now) {
        // A handler may remove the others.
        bool installed = std::any_of(e.handlers.begin(), e.handlers.end(),
                                     [&](const Handler& x) { return x.id == h.id; });
        // With handlers 3 and 4 copied, if 3 removes 4, then 4 is still in the copy but no longer
        // in e.handlers, so it is skipped. Once the element is dead, the remaining handlers are
        // skipped too.
        if (!installed || e.dead) continue;
        UITEventRec ev{event, h.data, port};
        // The record's address is the handle the plug-in gets, so it has to be in the set before
        // the call. It is taken out afterwards because the record ends with this pass of the loop.
        t.events.insert(&ev);
        UITEventHandler proc = h.proc;
        UITEvent handle = &ev;
        callPlugin("UIT event handler", [&] { proc(handle); });
        t.events.erase(&ev);
    }
}

}  // namespace

// No port goes with this event, so GetDrawingPort answers a delete handler with an error code.
void fireDelete(Element& e) { fire(e, kUITEventDelete, nullptr); }

// Clears the last drawing before the handlers run, so drawn ends up holding only what this run
// produced. If no image handler draws, it stays empty.
void firePictureImage(Element& e) {
    e.drawn.clear();
    KIVPortRec port{nullptr, &e, false};
    State& t = T();
    // DrawIconBundle looks the port up and stores the bundle's bytes on the picture behind it, so
    // the port must be registered while the handlers run.
    t.ports.insert(&port);
    fire(e, kUITEventImage, &port);
    t.ports.erase(&port);
}

namespace {

// The plug-in reference is the one the viewer hands this plug-in.
void checkPlugin(HVPluginRef plugin) {
    if (!isPluginRef(plugin))
        raiseWithMessage(kHSErrBadParameter, "KIV UIT Conversion: not the plug-in's reference");
}

// Creates the dialog, runs it until it ends and destroys it, all in one call. The caller gets an
// error code, and *result is meaningful only when that code is 0.
HSErrorCode runFromLayout(void* module, const char* name, int32_t resourceID,
                          KIVDialogInitProc init, void* userData, int32_t* result) {
    *result = 0;
    Dialog* d = nullptr;
    if (HSErrorCode err = dialogFromLayout(module, name, resourceID, init, userData, &d))
        return err;
    // Creation can succeed without giving a dialog; *result then stays 0 and the call still counts
    // as a success.
    if (d) {
        *result = runModalLoop(*d);
        d->destroyPending = false;
        destroyDialog(*d);
    }
    // Comes after the last use of *d.
    collect();
    return 0;
}

// Gives null for an item that is not in the tree, so a caller must be ready for null even with a
// live item.
UITItem UITItemFromKIVItem(KIVItem item) {
    Element& e = itemOf(item);
    return e.inTree ? &e.uit : nullptr;
}

KIVItem KIVItemFromUITItem(UITItem item) { return &uitOf(item).kiv; }

// The dialog stays up after the return and belongs to the plug-in's later calls, unlike in
// runFromLayout. A failure is raised, while null means that creation succeeded without a dialog.
KIVDialog CreateDialogFromLayout(HVPluginRef plugin, const char* name, int32_t resID, int32_t,
                                 KIVDialogInitProc init, void* userData, int32_t, int32_t) {
    checkPlugin(plugin);
    Dialog* d = nullptr;
    if (HSErrorCode err =
            dialogFromLayout(resourceModuleOf(plugin), name, resID, init, userData, &d))
        fh::raise(err);
    collect();
    return d ? &d->handle : nullptr;
}

int32_t RunModalFromLayout(HVPluginRef plugin, const char* name, int32_t resID, int32_t,
                           KIVDialogInitProc init, void* userData, int32_t,
                           HSPlatformWindow parent) {
    checkPlugin(plugin);
    // The window is looked up only as a check and the result is dropped; the dialog is run without
    // it. A null parent skips the check.
    if (parent) windowOf(parent);
    int32_t result = 0;
    if (HSErrorCode err =
            runFromLayout(resourceModuleOf(plugin), name, resID, init, userData, &result))
        fh::raise(err);
    return result;
}

// Searches depth first, starting with e itself, so with duplicate ids the first in tree order
// wins. If the root holds item 5, which holds a 9, and then a second 9, the search for 9 finds the
// one inside 5.
Element* findUnder(Element& e, int32_t id) {
    if (e.id == id) return &e;
    for (Element* c : e.children)
        if (Element* found = findUnder(*c, id)) return found;
    return nullptr;
}

KIVItem KIVItemByIDUnder(UITItem under, int32_t id) {
    Element* found = findUnder(uitOf(under), id);
    return found ? &found->kiv : nullptr;
}

// Answers with an error code instead of raising. A size larger than the record is accepted, and
// only the record's own bytes are written.
int32_t ItemGetConstants(int32_t version, uint32_t size, void* record) {
    if (version != 1 || !record || size < sizeof(UITItemConstants)) return kHSErrBadParameter;
    *static_cast<UITItemConstants*>(record) = {1, toolkit::kCoordDialog};
    return 0;
}

// Null marks an element at the top of its tree.
UITItem GetParent(UITItem item) {
    Element& e = uitOf(item);
    return e.parent ? &e.parent->uit : nullptr;
}

int32_t GetChildCount(UITItem item) { return static_cast<int32_t>(uitOf(item).children.size()); }

// Indexes run from 0 over the direct children. One out of range gives null and raises nothing, so
// a caller can step until null.
UITItem GetChild(UITItem item, int32_t index) {
    Element& e = uitOf(item);
    if (index < 0 || static_cast<size_t>(index) >= e.children.size()) return nullptr;
    return &e.children[static_cast<size_t>(index)]->uit;
}

void SetParent(UITItem item, UITItem parent) {
    Element& e = uitOf(item);
    Element& p = uitOf(parent);
    // The walk starts at the new parent itself, so it also catches an item made its own parent. If
    // e holds c, moving e into c visits c, then e, and raises. A cycle would make findUnder and
    // translate recurse without end.
    for (const Element* a = &p; a; a = a->parent)
        if (a == &e) raiseWithReason(kHSErrBadParameter, "an item cannot go inside itself");
    // Both dialogs are checked because the two items may belong to different ones. Raising here
    // leaves the tree as it was.
    if (e.dying || p.dying || e.dialog->dying || p.dialog->dying)
        raiseWithReason(kHSErrBadParameter, "the item or its new parent is being destroyed");
    reparent(e, p);
}

int32_t VisualGetConstants(int32_t version, uint32_t size, void* record) {
    if (version != 1 || !record || size < sizeof(UITVisualObjectConstants))
        return kHSErrBadParameter;
    *static_cast<UITVisualObjectConstants*>(record) = {1};
    return 0;
}

// Works for an element of any kind, unlike PictureFromItem.
UITVisualObject FromItem(UITItem item) { return &uitOf(item).visual; }

// The origin of a coordinate kind in dialog coordinates; false for a kind
// the toolkit does not know.
bool originOf(const Element& e, int32_t kind, int32_t* x, int32_t* y) {
    *x = *y = 0;
    switch (kind) {
    case toolkit::kCoordDialog: return true;
    // Bounds are stored in dialog coordinates at every depth, so the parent's left and top are
    // already the origin wanted. Without a parent the origin stays 0, 0.
    case toolkit::kCoordParent:
        if (e.parent) *x = e.parent->bounds.left, *y = e.parent->bounds.top;
        return true;
    // The screen's origin seen from inside the dialog is the negated dialog position. With the
    // dialog at left 100, x is -100, and GetBounds turns an item's left of 20 into 20 + 100 = 120.
    case toolkit::kCoordScreen:
        *x = -e.dialog->bounds.left;
        *y = -e.dialog->bounds.top;
        return true;
    }
    return false;
}

void GetBounds(UITVisualObject v, int32_t coordinateKind, HSRect* bounds) {
    Element& e = visualOf(v);
    int32_t x, y;
    // A null rectangle stops the test before originOf runs, but that path raises, so x and y are
    // set whenever they are used below.
    if (!bounds || !originOf(e, coordinateKind, &x, &y))
        raiseWithReason(kHSErrBadParameter, "no rectangle or an unknown coordinate kind");
    *bounds = {e.bounds.left - x, e.bounds.top - y, e.bounds.right - x, e.bounds.bottom - y};
}

// Moves everything below e but not e itself, whose bounds SetBounds writes. Each level gets the
// same shift because no bounds are relative to a parent.
void translate(Element& e, int32_t dx, int32_t dy) {
    for (Element* c : e.children) {
        c->bounds = {c->bounds.left + dx, c->bounds.top + dy, c->bounds.right + dx,
                     c->bounds.bottom + dy};
        translate(*c, dx, dy);
    }
}

void SetBounds(UITVisualObject v, int32_t coordinateKind, const HSRect* bounds) {
    Element& e = visualOf(v);
    int32_t x, y;
    if (!bounds || !originOf(e, coordinateKind, &x, &y))
        raiseWithReason(kHSErrBadParameter, "no rectangle or an unknown coordinate kind");
    // The reverse of GetBounds: adding the origin gives dialog coordinates. With the parent at
    // left 30, a left of 5 in parent coordinates is stored as 35.
    HSRect r{bounds->left + x, bounds->top + y, bounds->right + x, bounds->bottom + y};
    // What the object holds moves with it.
    translate(e, r.left - e.bounds.left, r.top - e.bounds.top);
    // Stored only after translate, since the shift is measured from the old bounds. Going from
    // left 20 to 35 moves the children by 15; changing only right or bottom moves none of them.
    e.bounds = r;
}

// Reports the object's own flag; a hidden parent does not change the answer.
HSBool VisualIsVisible(UITVisualObject v) { return visualOf(v).visible ? 1 : 0; }
void VisualSetVisible(UITVisualObject v, HSBool visible) {
    visualOf(v).visible = HSBoolTrue(visible);
}

// Null is the answer for an item that is not a picture, so this also serves as a test of the kind.
UITPictureStatic PictureFromItem(UITItem item) {
    Element& e = uitOf(item);
    return e.kind == layout::Kind::Picture ? &e.picture : nullptr;
}

void SetPicture(UITPictureStatic p, int32_t kind, int32_t depth, int32_t width, int32_t height) {
    Element& e = pictureOf(p);
    // Checked before any field is written, so a refused size leaves the old picture whole. Zero is
    // allowed.
    if (width < 0 || height < 0) raiseWithReason(kHSErrBadParameter, "negative size");
    e.pictureKind = kind;
    e.pictureDepth = depth;
    e.pictureWidth = width;
    e.pictureHeight = height;
}

void SetImage(UITPictureStatic p, HVIconBundle6 image) {
    Element& e = pictureOf(p);
    if (image) iconLayerKinds(image);  // stops the host on a handle that is no bundle
    e.image = image;
}

void SetEnabled(UITPictureStatic p, HSBool enabled) {
    pictureOf(p).pictureEnabled = HSBoolTrue(enabled);
}

// Handlers attach to an item under any of its handles.
Element& targetOf(void* target, const char* op = runningOperation()) {
    State& t = T();
    // The target's type is unknown, so its address is tried as a key in each of the four handle
    // maps in turn.
    if (auto it = t.uitItems.find(static_cast<UITItem>(target)); it != t.uitItems.end())
        return *it->second;
    if (auto it = t.pictures.find(static_cast<UITPictureStatic>(target)); it != t.pictures.end())
        return *it->second;
    if (auto it = t.visuals.find(static_cast<UITVisualObject>(target)); it != t.visuals.end())
        return *it->second;
    if (auto it = t.items.find(static_cast<KIVItem>(target)); it != t.items.end())
        return *it->second;
    // Reached when no map holds the address. There is no return after it, so deadHandle must not
    // come back.
    deadHandle(op, target, "UIT object");
}

int32_t AddHandler(void* target, int32_t event, UITEventHandler handler, void* data) {
    Element& e = targetOf(target);
    if (!handler) raiseWithReason(kHSErrBadParameter, "no handler");
    if (event != kUITEventDelete && event != kUITEventImage)
        raiseWithReason(kHSErrBadParameter, "an event the toolkit does not send");
    if (event == kUITEventImage && e.kind != layout::Kind::Picture)
        raiseWithReason(kHSErrBadParameter, "image events go to pictures");
    // Done before an id is taken or the handler stored, so a raise here would leave both
    // unchanged.
    chargeAllocation("an event handler");
    State& t = T();
    // One counter serves all elements, so an id names one handler across every item; fire relies
    // on this when it looks for a handler by id.
    int32_t id = t.nextHandlerId++;
    e.handlers.push_back({id, event, handler, data});
    ++t.handlers;
    return id;
}

// The handler must be on this very element, but any of its handles will do: one added through the
// picture handle can be removed through the UIT item.
void RemoveHandler(void* target, int32_t handlerID) {
    Element& e = targetOf(target);
    auto it = std::find_if(e.handlers.begin(), e.handlers.end(),
                           [&](const Handler& h) { return h.id == handlerID; });
    if (it == e.handlers.end()) raiseWithReason(kHSErrBadParameter, "no such handler on the item");
    e.handlers.erase(it);
    // Keeps the total in State in step with AddHandler's increment.
    --T().handlers;
}

void* GetHandlerData(UITEvent event) { return eventOf(event).data; }

int32_t GetDrawingPort(UITEvent event, KIVPort* port) {
    UITEventRec& ev = eventOf(event);
    if (!port) raiseWithReason(kHSErrBadParameter, "nowhere to put the port");
    *port = ev.port;
    // *port has been written even when this returns an error; it is then null.
    return ev.port ? 0 : kHSErrBadParameter;
}

}  // namespace

// Slots filled here are kept by registerUnwrittenOperations, which writes only to empty ones. The
// suite names must match the keys used there.
void registerUITSuites(Host::State& s) {
    const char* c = "KIV UIT Conversion Suite";
    setSuiteOp<HFTSig::KIVUITConversionSuite::UITItemFromKIVItem>(
        s, c, HFTSel::KIVUITConversionSuite::UITItemFromKIVItem, UITItemFromKIVItem);
    setSuiteOp<HFTSig::KIVUITConversionSuite::KIVItemFromUITItem>(
        s, c, HFTSel::KIVUITConversionSuite::KIVItemFromUITItem, KIVItemFromUITItem);
    setSuiteOp<HFTSig::KIVUITConversionSuite::CreateDialogFromLayout>(
        s, c, HFTSel::KIVUITConversionSuite::CreateDialogFromLayout, CreateDialogFromLayout);
    setSuiteOp<HFTSig::KIVUITConversionSuite::RunModalFromLayout>(
        s, c, HFTSel::KIVUITConversionSuite::RunModalFromLayout, RunModalFromLayout);
    setSuiteOp<HFTSig::KIVUITConversionSuite::KIVItemByIDUnder>(
        s, c, HFTSel::KIVUITConversionSuite::KIVItemByIDUnder, KIVItemByIDUnder);

    const char* i = "UIT Item Suite";
    setSuiteOp<HFTSig::UITItemSuite::GetConstants>(s, i, HFTSel::UITItemSuite::GetConstants,
                                                   ItemGetConstants);
    setSuiteOp<HFTSig::UITItemSuite::GetParent>(s, i, HFTSel::UITItemSuite::GetParent, GetParent);
    setSuiteOp<HFTSig::UITItemSuite::GetChildCount>(s, i, HFTSel::UITItemSuite::GetChildCount,
                                                    GetChildCount);
    setSuiteOp<HFTSig::UITItemSuite::GetChild>(s, i, HFTSel::UITItemSuite::GetChild, GetChild);
    setSuiteOp<HFTSig::UITItemSuite::SetParent>(s, i, HFTSel::UITItemSuite::SetParent, SetParent);

    // Two suites have an operation called GetConstants, hence the separate ItemGetConstants and
    // VisualGetConstants.
    const char* v = "UIT VisualObject Suite";
    setSuiteOp<HFTSig::UITVisualObjectSuite::GetConstants>(
        s, v, HFTSel::UITVisualObjectSuite::GetConstants, VisualGetConstants);
    setSuiteOp<HFTSig::UITVisualObjectSuite::FromItem>(s, v, HFTSel::UITVisualObjectSuite::FromItem,
                                                       FromItem);
    setSuiteOp<HFTSig::UITVisualObjectSuite::GetBounds>(
        s, v, HFTSel::UITVisualObjectSuite::GetBounds, GetBounds);
    setSuiteOp<HFTSig::UITVisualObjectSuite::SetBounds>(
        s, v, HFTSel::UITVisualObjectSuite::SetBounds, SetBounds);
    setSuiteOp<HFTSig::UITVisualObjectSuite::IsVisible>(
        s, v, HFTSel::UITVisualObjectSuite::IsVisible, VisualIsVisible);
    setSuiteOp<HFTSig::UITVisualObjectSuite::SetVisible>(
        s, v, HFTSel::UITVisualObjectSuite::SetVisible, VisualSetVisible);

    const char* p = "UIT PictureStatic Suite";
    setSuiteOp<HFTSig::UITPictureStaticSuite::FromItem>(
        s, p, HFTSel::UITPictureStaticSuite::FromItem, PictureFromItem);
    setSuiteOp<HFTSig::UITPictureStaticSuite::SetPicture>(
        s, p, HFTSel::UITPictureStaticSuite::SetPicture, SetPicture);
    setSuiteOp<HFTSig::UITPictureStaticSuite::SetImage>(
        s, p, HFTSel::UITPictureStaticSuite::SetImage, SetImage);
    setSuiteOp<HFTSig::UITPictureStaticSuite::SetEnabled>(
        s, p, HFTSel::UITPictureStaticSuite::SetEnabled, SetEnabled);

    const char* e = "UIT Event Suite";
    setSuiteOp<HFTSig::UITEventSuite::AddHandler>(s, e, HFTSel::UITEventSuite::AddHandler,
                                                  AddHandler);
    setSuiteOp<HFTSig::UITEventSuite::RemoveHandler>(s, e, HFTSel::UITEventSuite::RemoveHandler,
                                                     RemoveHandler);
    setSuiteOp<HFTSig::UITEventSuite::GetHandlerData>(s, e, HFTSel::UITEventSuite::GetHandlerData,
                                                      GetHandlerData);
    setSuiteOp<HFTSig::UITEventSuite::GetDrawingPort>(s, e, HFTSel::UITEventSuite::GetDrawingPort,
                                                      GetDrawingPort);
}

}  // namespace fh::tk
