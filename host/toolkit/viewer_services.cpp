// SPDX-License-Identifier: MIT
// The viewer's services around dialogs: cursors, the main widget, context
// help, viewer windows wrapping dialogs, the cancel procedure, drawing an
// icon bundle, text preparation for items, event pumping and the
// pre-validation call.
#include "host/resources/resources.h"
#include "host/text/text.h"
#include "host/toolkit/toolkit_state.h"

namespace fh::tk {
namespace {

// Serves the viewer operations a plug-in needs around its dialogs, mostly by recording in the
// shared State what was asked. Window operations go through viewerWindowOf, which finds the record
// made by WrapPlatformWindow, and reach the dialog behind it, if there is one, through
// dialogOfViewerWindow. Counters and last values, such as helpShown and cancelPolls, stay in State
// to be read later. registerViewerServices connects the functions to their tables.
HVWindowRec& viewerWindowOf(HVWindow w, const char* op = runningOperation()) {
    auto& windows = T().viewerWindows;
    auto it = windows.find(w);
    if (it == windows.end()) deadHandle(op, w, "viewer window");
    return *it->second;
}

// Null for a wrapped window that has no dialog; placing, showing and hiding then leave out the
// dialog's part.
Dialog* dialogOfViewerWindow(const HVWindowRec& w) { return w.window ? w.window->dialog : nullptr; }

// A cursor is made at the first request for its id and kept, so later requests give the same
// pointer. SetCursor compares against that pointer.
HVCursor GetCursorByID(int32_t id) {
    auto& cursors = T().cursors;
    if (auto it = cursors.find(id); it != cursors.end()) return it->second.get();
    chargeAllocation("a cursor");
    auto& c = cursors[id];
    c = std::make_unique<HVCursorRec>(HVCursorRec{id});
    return c.get();
}

void SetCursor(HVCursor cursor) {
    State& t = T();
    auto it = cursor ? t.cursors.find(cursor->id) : t.cursors.end();
    if (it == t.cursors.end() || it->second.get() != cursor)
        deadHandle(runningOperation(), cursor, "cursor");
    t.cursor = cursor->id;
    // Every call is added, repeats included, while t.cursor holds only the latest.
    t.cursorsSet.push_back(cursor->id);
}

HSPlatformWindow GetMainWidget() { return &T().mainWidget; }

// A null topic is still counted and written to the transcript, and it clears the topic kept from
// the call before.
void ShowContextHelp(HVDoc, const char* helpID) {
    State& t = T();
    t.lastHelp = helpID ? helpID : "";
    ++t.helpShown;
    transcribe(helpID ? std::string("help shown: ") + helpID
                      : std::string("help shown with no topic"));
}

HVWindow WrapPlatformWindow(int32_t layer, uint32_t flags, int32_t, uint32_t extensionID,
                            HSPlatformWindow window) {
    PlatformWindow& w = windowOf(window);
    chargeAllocation("a viewer window");
    auto made = std::make_unique<HVWindowRec>(HVWindowRec{&w, layer, flags, extensionID});
    // Taken before the move, which leaves made empty. The map owns the record, and its address is
    // the handle.
    HVWindow handle = made.get();
    T().viewerWindows[handle] = std::move(made);
    return handle;
}

void LinkWindowToDocument(HVWindow window, HVDoc doc) {
    HVWindowRec& w = viewerWindowOf(window);
    w.document = doc;
    w.linked = true;
}

// The document argument is ignored: whatever document is linked gets unlinked.
void UnlinkWindowFromDocument(HVWindow window, HVDoc) {
    HVWindowRec& w = viewerWindowOf(window);
    w.document = nullptr;
    w.linked = false;
}

void PlaceWindowAtDefault(HVWindow window) {
    if (Dialog* d = dialogOfViewerWindow(viewerWindowOf(window)))
        setDialogBounds(*d, defaultPlace(d->bounds));
}

void FinishWindowPlacement(HVWindow window) { viewerWindowOf(window).placementFinished = true; }

void ShowViewerWindow(HVWindow window) {
    HVWindowRec& w = viewerWindowOf(window);
    w.shown = true;
    if (Dialog* d = dialogOfViewerWindow(w)) d->visible = true;
}

void HideViewerWindow(HVWindow window) {
    HVWindowRec& w = viewerWindowOf(window);
    w.shown = false;
    if (Dialog* d = dialogOfViewerWindow(w)) d->visible = false;
}

void DestroyViewerWindow(HVWindow window) {
    // Called only for its check, because erasing a key that is not in the map would pass silently.
    viewerWindowOf(window);
    T().viewerWindows.erase(window);
}

// The cancel request that long work polls; tests set it.
HSBool answerCancel(void*) {
    State& t = T();
    ++t.cancelPolls;
    return t.cancelRequested ? 1 : 0;
}

// The client data may be declined with null; answerCancel ignores its argument and reads State
// directly.
HVCancelProc GetCancelProc(void** clientData) {
    if (clientData) *clientData = &T();
    return answerCancel;
}

void DrawIconBundle(HVIconBundle6 bundle, KIVPort port, const HSRect* r, int32_t) {
    KIVPortRec& p = portOf(port);
    if (!bundle || !r) raiseWithReason(kHSErrBadParameter, "no icon bundle or no rectangle");
    iconLayerKinds(bundle);  // stops the host on a handle that is no bundle
    // Counts each call that passes the checks, including those on a port without a live picture,
    // where nothing is kept.
    ++T().bundlesDrawn;
    // On a picture's port the image becomes what the picture shows; a
    // window port keeps nothing between paints.
    if (isLive(p.picture)) p.picture->drawn = bundleBytes(bundle);
}

// Turns CR and CR LF into a single LF and leaves a lone LF alone, so "a\r\nb\r\r" becomes
// "a\nb\n\n".
void TextPrepareForItem(HSText text) {
    std::u16string& units = textUnits(text);
    std::u16string out;
    // The result is never longer than the input, so one reservation is enough.
    out.reserve(units.size());
    for (size_t i = 0; i < units.size(); ++i) {
        if (units[i] == u'\r') {
            out += u'\n';
            // The LF of a pair is skipped because its CR has already written one. The length test
            // covers a CR at the very end.
            if (i + 1 < units.size() && units[i + 1] == u'\n') ++i;
        } else {
            out += units[i];
        }
    }
    units = std::move(out);
}

// Handles no events: it checks the window and counts the call.
void ProcessWindowEvents(HSPlatformWindow window) {
    windowOf(window);
    ++T().processEventsCalls;
}

void PreValidate() { ++T().preValidateCalls; }

}  // namespace

void registerViewerServices(Host::State& s) {
// One name serves as both the operation and the function, so each function must be called exactly
// what its table calls it.
#define FH_OP_(name) FH_SERVE(s, Viewer, name);
    FH_OP_(GetCursorByID)
    FH_OP_(SetCursor)
    FH_OP_(GetMainWidget)
    FH_OP_(ShowContextHelp)
    FH_OP_(WrapPlatformWindow)
    FH_OP_(LinkWindowToDocument)
    FH_OP_(UnlinkWindowFromDocument)
    FH_OP_(PlaceWindowAtDefault)
    FH_OP_(FinishWindowPlacement)
    FH_OP_(ShowViewerWindow)
    FH_OP_(HideViewerWindow)
    FH_OP_(DestroyViewerWindow)
    FH_OP_(GetCancelProc)
    FH_OP_(DrawIconBundle)
#undef FH_OP_
    FH_SERVE(s, SupportExtra, TextPrepareForItem);
    FH_SERVE(s, DialogHost, ProcessWindowEvents);
    setSuiteOp<HFTSig::KIVHostSuite::PreValidate>(s, "KIV Host Suite",
                                                  HFTSel::KIVHostSuite::PreValidate, PreValidate);
}

}  // namespace fh::tk
