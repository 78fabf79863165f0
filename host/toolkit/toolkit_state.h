// SPDX-License-Identifier: MIT
// The toolkit's objects and the state shared by the files that serve its
// suites. Handles given to the plug-in are addresses of the small records
// below, each pointing back at its object; every operation looks a handle
// up among the live ones before it touches it.
#ifndef POSTWICK_HOST_TOOLKIT_TOOLKIT_STATE_H
#define POSTWICK_HOST_TOOLKIT_TOOLKIT_STATE_H

#include <csetjmp>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "host/layout/layout_engine.h"
#include "host/state.h"
#include "host/toolkit/toolkit.h"

namespace fh::tk {
struct Element;
struct Dialog;
struct PlatformWindow {
    Dialog* dialog = nullptr;  // null for the main widget
};
}  // namespace fh::tk

struct KIVDialogRec {
    fh::tk::Dialog* dialog;
};
struct KIVItemRec {
    fh::tk::Element* element;
};
struct UITItemRec {
    fh::tk::Element* element;
};
struct UITVisualObjectRec {
    fh::tk::Element* element;
};
struct UITPictureStaticRec {
    fh::tk::Element* element;
};
struct KIVFontRec {
    int32_t lineHeight;
};
// A window port draws into a dialog (or the main widget); a picture port,
// handed to an image handler, into one picture item.
struct KIVPortRec {
    fh::tk::PlatformWindow* window = nullptr;
    fh::tk::Element* picture = nullptr;
    bool made = false;  // by GetPortForWindow, for the plug-in to release
};
struct KIVDrawerRec {
    KIVPortRec* port = nullptr;
    KIVFontRec* font = nullptr;
    bool made = false;  // by CreateDrawer
};
struct KIVTrackerRec {
    int32_t action;
    int32_t virtualKey;
};
struct KIVNotifierRec {
    const char* type;
    bool alsoBoundsChanged;  // a drag is a change of bounds too
};
struct UITEventRec {
    int32_t event;
    void* data;
    KIVPortRec* port;  // image events only
};
struct HVCursorRec {
    int32_t id;
};
struct HVWindowRec {
    fh::tk::PlatformWindow* window;  // null once its dialog is gone
    int32_t layer;
    uint32_t flags;
    uint32_t extensionID;
    HVDoc document = nullptr;
    bool linked = false;
    bool shown = false;
    bool placementFinished = false;
};

namespace fh::tk {

struct Handler {
    int32_t id;
    int32_t event;
    UITEventHandler proc;
    void* data;
};

struct Element {
    KIVItemRec kiv{this};
    UITItemRec uit{this};
    UITVisualObjectRec visual{this};
    UITPictureStaticRec picture{this};

    Dialog* dialog = nullptr;
    size_t index = 0;     // in the dialog's item order
    bool inTree = false;  // has a UIT item (made from the layout)
    Element* parent = nullptr;
    std::vector<Element*> children;  // live ones, in index order

    layout::Kind kind = layout::Kind::View;
    const char* typeName = toolkit::kTypeGroup;
    int32_t id = 0;
    int32_t options = 0;
    HSRect bounds{};  // relative to the dialog's content origin
    std::u16string text;
    bool textIsLabel = false;  // '&' marks a mnemonic
    layout::TextAlign textAlign = layout::TextAlign::Left;
    bool multiline = false, password = false;
    bool okCancelButton = false;
    std::string groupId;
    int32_t maxLength = -1;
    bool visible = true, enabled = true, value = false;
    std::vector<std::u16string> entries;  // list boxes and popups
    int32_t selected = -1;                // the entry chosen, -1 for none

    void* userData = nullptr;
    KIVItemDrawProc drawProc = nullptr;
    KIVItemTrackProc trackProc = nullptr;
    KIVItemNotifyProc notifyProc = nullptr;
    KIVItemDestroyProc destroyProc = nullptr;

    // Picture statics.
    int32_t pictureKind = 0, pictureDepth = 0, pictureWidth = 0, pictureHeight = 0;
    HVIconBundle6 image = nullptr;
    bool pictureEnabled = true;
    std::vector<uint8_t> drawn;  // what an image handler drew at the last paint

    std::vector<Handler> handlers;
    bool dying = false, dead = false;
};

struct Dialog {
    KIVDialogRec handle{this};
    PlatformWindow window{this};

    std::string layoutName;
    int32_t resourceID = 0;
    std::u16string title;
    std::vector<std::unique_ptr<Element>>
        elements;  // item order; dead ones stay until the dialog goes
    Element* root = nullptr;
    int32_t nextAutoId = -2;

    HSRect bounds{};  // on the screen
    bool visible = true;
    int32_t updateFlag = 1;
    int32_t style = 0;

    void* userData = nullptr;
    KIVDialogDrawProc drawProc = nullptr;
    KIVDialogTrackProc trackProc = nullptr;
    KIVDialogNotifyProc notifyProc = nullptr;
    KIVDialogDestroyProc destroyProc = nullptr;

    int loopDepth = 0;
    bool ended = false;
    int32_t endedWith = 0;
    bool destroyPending = false;
    bool dying = false, dead = false;
};

struct State {
    State() = default;
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    ~State();  // frees what the plug-in did not release

    std::vector<std::unique_ptr<Dialog>> owned;  // until collected
    std::unordered_map<KIVDialogRec*, Dialog*> dialogs;
    std::unordered_map<void*, Dialog*> windows;  // platform windows of live dialogs
    std::unordered_map<KIVItemRec*, Element*> items;
    std::unordered_map<UITItemRec*, Element*> uitItems;
    std::unordered_map<UITVisualObjectRec*, Element*> visuals;
    std::unordered_map<UITPictureStaticRec*, Element*> pictures;
    std::unordered_set<KIVPortRec*> ports;
    std::unordered_set<KIVDrawerRec*> drawers;
    std::unordered_set<KIVTrackerRec*> trackers;
    std::unordered_set<KIVNotifierRec*> notifiers;
    std::unordered_set<UITEventRec*> events;
    std::map<HVWindowRec*, std::unique_ptr<HVWindowRec>> viewerWindows;
    std::map<int32_t, std::unique_ptr<HVCursorRec>> cursors;
    std::map<HVIconBundle6, std::vector<uint8_t>> iconBytes;  // a layer's stream reads once

    PlatformWindow mainWidget;
    KIVFontRec dialogFont{layout::kLineHeight};
    size_t handlers = 0;
    int32_t nextHandlerId = 1;
    int callbackDepth = 0;  // plug-in procedures running now
    int activeLoops = 0;
    int picturesSaved = 0;

    int32_t cursor = 0;
    std::vector<int32_t> cursorsSet;
    std::string lastHelp;
    int helpShown = 0;
    bool cancelRequested = false;
    int cancelPolls = 0;
    int processEventsCalls = 0;
    int preValidateCalls = 0;
    int bundlesDrawn = 0;
};

State& T();
State& T(Host& host);

// Handle checks: a handle that is not alive is the plug-in's fault, and
// the host stops it loudly, as it does for texts and streams.
[[noreturn]] void deadHandle(const char* op, const void* handle, const char* what);
Dialog& dialogOf(KIVDialog d, const char* op = runningOperation());
Element& itemOf(KIVItem i, const char* op = runningOperation());
Element& uitOf(UITItem i, const char* op = runningOperation());
Element& visualOf(UITVisualObject v, const char* op = runningOperation());
Element& pictureOf(UITPictureStatic p, const char* op = runningOperation());
PlatformWindow& windowOf(HSPlatformWindow w, const char* op = runningOperation());
KIVPortRec& portOf(KIVPort p, const char* op = runningOperation());
KIVDrawerRec& drawerOf(KIVDrawer d, const char* op = runningOperation());
KIVNotifierRec& notifierOf(KIVNotifier n, const char* op = runningOperation());
KIVTrackerRec& trackerOf(KIVTracker t, const char* op = runningOperation());
UITEventRec& eventOf(UITEvent e, const char* op = runningOperation());

// Calls a procedure of the plug-in inside a frame of the toolkit.
// `call` must hold nothing with a destructor: a host exception that
// escapes the plug-in's procedure ends in abort with `what`.
struct CallFrame {
    jmp_buf jump;
};
extern "C" void toolkitRestoreFrame(void* frame);
void enterPlugin(CallFrame& frame);
void leavePlugin(CallFrame& frame, const char* what);
[[noreturn]] void escapedPlugin(const char* what);

template <class Call>
void callPlugin(const char* what, Call&& call) {
    CallFrame frame;
    enterPlugin(frame);
    if (setjmp(frame.jump) == 0) {
        call();
        leavePlugin(frame, what);
        return;
    }
    escapedPlugin(what);
}

// Records a message for a code that the caller raises once its own
// objects are gone.

// Life cycle.
void destroyElement(Element& e);
void destroyDialog(Dialog& d);
void collect();  // frees dead dialogs when nothing of theirs can be in use
bool isLive(const Element* e);
bool isLive(const Dialog* d);
// Moves an item and what it holds under another container, of its own
// dialog or of another one, keeping its place relative to its parent.
void reparent(Element& e, Element& parent);
HSRect defaultPlace(const HSRect& bounds);  // same size, centred on the screen

// Notifications and the modal loop.
void notifyItem(Element& e, const char* type);
void notifyDialog(Dialog& d, const char* type, bool alsoBoundsChanged = false);
bool trackItem(Element& e, int32_t action, int32_t virtualKey);
bool trackDialog(Dialog& d, int32_t action, int32_t virtualKey);
void setDialogBounds(Dialog& d, const HSRect& r);
void setRadio(Element& e);  // on, and the others of its group off
int32_t runModalLoop(Dialog& d);

// Dialogs from layouts. Answers 0 with the dialog (null when the init
// procedure refused it), or an error code whose message is recorded.
HSErrorCode dialogFromLayout(void* module, const char* name, int32_t resourceID,
                             KIVDialogInitProc init, void* userData, Dialog** made);
// A dialog of the host's own, from layout text whose names are their own
// texts; a layout that cannot be laid out stops the host.
Dialog& hostDialog(const std::string& layoutText, const std::string& name);

// Drawing.
void paint(Dialog& d);  // draw procedures and image handlers
// Paints and draws; empty, with the reason, when it cannot be drawn.
std::vector<uint8_t> picturePng(Dialog& d, std::string* why = nullptr);
void savePicture(Dialog& d);  // when the host has a picture folder
const std::vector<uint8_t>& bundleBytes(HVIconBundle6 bundle);
void firePictureImage(Element& e);
void fireDelete(Element& e);

// Texts for people: UTF-8, mnemonic marks removed from labels.
std::string utf8(const std::u16string& text);
std::string shown(const Element& e);
std::string quoted(const std::string& utf8Text);
std::string idName(int32_t id);
// The label a person reads for an item: its own for labelled kinds, the
// static text before it in its container for a field.
std::string labelOf(const Element& e);
std::string fieldName(const Element& e);  // its label, else its id
bool shownOnScreen(const Element& e);     // it and its containers visible
void transcribe(const std::string& line);

// Registration, by file.
void registerDialogSuite(Host::State& s);
void registerItemSuite(Host::State& s);
void registerDrawing(Host::State& s);
void registerUITSuites(Host::State& s);
void registerViewerServices(Host::State& s);
void registerPreferencesDialog(Host::State& s);

template <class Sig>
void setSuiteOp(Host::State& s, const char* suite, int selector, Sig* fn) {
    auto& slots = s.suites.at(suite).slots;
    if (slots.size() <= static_cast<size_t>(selector)) slots.resize(selector + 1, nullptr);
    slots[selector] = reinterpret_cast<HSProc>(fn);
}

}  // namespace fh::tk

#endif
