// SPDX-License-Identifier: MIT
// The toolkit's state, its handle checks, the frame around the plug-in's
// procedures, the destruction of items and dialogs, and its registration.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "host/toolkit/toolkit_state.h"

extern "C" {
// The host process's list of running dialog ids; a fresh host has none.
__attribute__((visibility("default"))) HSDialogIdList dialog_id_list = {};
}

namespace fh::tk {

// Deletes only the drawers and ports marked as made. Dialogs still in `owned` are then freed as
// plain memory, without their destroy procedures being called.
State::~State() {
    for (KIVDrawerRec* d : drawers)
        if (d->made) delete d;
    for (KIVPortRec* p : ports)
        if (p->made) delete p;
}

State& T() { return S().part<State>(); }
// Reads the state of the given host, where the form above takes that of the current one.
State& T(Host& host) { return host.state().part<State>(); }

[[noreturn]] void deadHandle(const char* op, const void* handle, const char* what) {
    contractBroken("%s on %p, which is not a live %s", op, handle, what);
}

namespace {
// Compares the handle as an address and never follows it, so a stale pointer can be looked up and
// simply yields null.
template <class Map, class Key>
auto* lookUp(Map& map, Key key) {
    auto it = map.find(key);
    return it == map.end() ? nullptr : it->second;
}
}  // namespace

Dialog& dialogOf(KIVDialog d, const char* op) {
    Dialog* found = lookUp(T().dialogs, d);
    if (!found) deadHandle(op, d, "dialog");
    return *found;
}
Element& itemOf(KIVItem i, const char* op) {
    Element* found = lookUp(T().items, i);
    if (!found) deadHandle(op, i, "item");
    return *found;
}
Element& uitOf(UITItem i, const char* op) {
    Element* found = lookUp(T().uitItems, i);
    if (!found) deadHandle(op, i, "UIT item");
    return *found;
}
Element& visualOf(UITVisualObject v, const char* op) {
    Element* found = lookUp(T().visuals, v);
    if (!found) deadHandle(op, v, "visual object");
    return *found;
}
Element& pictureOf(UITPictureStatic p, const char* op) {
    Element* found = lookUp(T().pictures, p);
    if (!found) deadHandle(op, p, "picture static");
    return *found;
}
PlatformWindow& windowOf(HSPlatformWindow w, const char* op) {
    State& t = T();
    // The main widget belongs to no dialog and so is matched by its address instead of through
    // `windows`.
    if (w && w == &t.mainWidget) return t.mainWidget;
    Dialog* d = lookUp(t.windows, w);
    if (!d) deadHandle(op, w, "platform window");
    return d->window;
}
KIVPortRec& portOf(KIVPort p, const char* op) {
    // Ports, drawers, notifiers, trackers and events are the records themselves, so membership in
    // the live set must be settled before the pointer is followed.
    if (!T().ports.count(p)) deadHandle(op, p, "port");
    return *p;
}
KIVDrawerRec& drawerOf(KIVDrawer d, const char* op) {
    if (!T().drawers.count(d)) deadHandle(op, d, "drawer");
    return *d;
}
KIVNotifierRec& notifierOf(KIVNotifier n, const char* op) {
    if (!T().notifiers.count(n)) deadHandle(op, n, "notifier");
    return *n;
}
KIVTrackerRec& trackerOf(KIVTracker t, const char* op) {
    if (!T().trackers.count(t)) deadHandle(op, t, "tracker");
    return *t;
}
UITEventRec& eventOf(UITEvent e, const char* op) {
    if (!T().events.count(e)) deadHandle(op, e, "UIT event");
    return *e;
}

extern "C" void toolkitRestoreFrame(void* frame) {
    // Makes the setjmp in callPlugin return 1, which leads to escapedPlugin instead of a normal
    // return.
    longjmp(static_cast<CallFrame*>(frame)->jump, 1);
}

void enterPlugin(CallFrame& frame) {
    // The frame is pushed before callPlugin fills its jump buffer, so no host error may be raised
    // between the two.
    S().frames.push_back({&frame, toolkitRestoreFrame, S().operationsRunning.size()});
    // While this is above zero, collect frees nothing, so a procedure may destroy the very dialog
    // it was called for.
    ++T().callbackDepth;
}

void leavePlugin(CallFrame& frame, const char* what) {
    auto& frames = S().frames;
    // A frame that the plug-in pushed and did not pop would lie on top of ours, and popping
    // blindly would remove the wrong one.
    if (frames.empty() || frames.back().frame != &frame) {
        contractBroken("the plug-in's %s returned with its own exception frames pushed", what);
    }
    frames.pop_back();
    --T().callbackDepth;
}

[[noreturn]] void escapedPlugin(const char* what) {
    auto& s = S();
    // The message is optional: with none recorded for the code, the text ends after the
    // procedure's name.
    auto m = s.messages.find(s.lastCode);
    contractBroken("host error 0x%08X escaped from the plug-in's %s%s%s",
                   static_cast<unsigned>(s.lastCode), what, m == s.messages.end() ? "" : ": ",
                   m == s.messages.end() ? "" : m->second.c_str());
}

// Works on destroyed objects too, as long as collect has not freed them. An object that is still
// being destroyed counts as live.
bool isLive(const Element* e) { return e && !e->dead; }
bool isLive(const Dialog* d) { return d && !d->dead; }

namespace {

// Ends an item's life but not its memory: its handles stop resolving and its parent lets go of it,
// while the Element stays in its dialog's list.
void forget(Element& e) {
    State& t = T();
    t.items.erase(&e.kiv);
    t.uitItems.erase(&e.uit);
    t.visuals.erase(&e.visual);
    t.pictures.erase(&e.picture);
    // Has to come before the clear, which would make the size zero and leave the total too high.
    t.handlers -= e.handlers.size();
    e.handlers.clear();
    if (e.parent) {
        auto& siblings = e.parent->children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), &e), siblings.end());
    }
    e.dead = true;
}

}  // namespace

void destroyElement(Element& e) {
    if (e.dying || e.dead) return;
    // Set before any procedure runs, so that one which destroys this item again returns at the
    // check above.
    e.dying = true;
    // What a container holds goes before it, last first.
    std::vector<Element*> held = e.children;
    // Walks a copy, because each destroyed child removes itself from e.children in forget.
    for (auto it = held.rbegin(); it != held.rend(); ++it) destroyElement(**it);
    fireDelete(e);
    if (KIVItemDestroyProc proc = e.destroyProc) {
        KIVItem handle = &e.kiv;
        callPlugin("item destroy procedure", [&] { proc(handle); });
    }
    // Comes last so that the item's handle still resolves while its delete handlers and destroy
    // procedure run.
    forget(e);
}

void destroyDialog(Dialog& d) {
    if (d.dying || d.dead) return;
    if (d.loopDepth > 0) {
        // Its modal loop still runs: end it, and let the loop's owner
        // destroy the dialog when the loop has returned.
        d.destroyPending = true;
        d.ended = true;
        return;
    }
    d.dying = true;
    if (KIVDialogDestroyProc proc = d.destroyProc) {
        KIVDialog handle = &d.handle;
        callPlugin("dialog destroy procedure", [&] { proc(handle); });
    }
    // A destroy procedure may make items; go on until none is left.
    for (bool more = true; more;) {
        more = false;
        // Destroyed items stay in the list, only marked dead. With items 0 to 2, if destroying 1
        // appends item 3, this pass goes on to 0, the next one finds 3, and a last one finds
        // nothing and ends the loop.
        for (size_t i = d.elements.size(); i-- > 0;) {
            Element& e = *d.elements[i];
            if (e.dead) continue;
            destroyElement(e);
            more = true;
        }
    }
    State& t = T();
    t.dialogs.erase(&d.handle);
    t.windows.erase(&d.window);
    // Viewer window records outlive the dialog and would otherwise point into memory that collect
    // frees.
    for (auto& [key, w] : t.viewerWindows)
        if (w->window == &d.window) w->window = nullptr;
    d.dead = true;
    // May free the dialog at once, so callers must not touch `d` after destroyDialog returns.
    collect();
}

void collect() {
    State& t = T();
    // Callers further up the stack may still hold references to a dead dialog while a procedure or
    // modal loop runs, so it waits for a later call.
    if (t.callbackDepth > 0 || t.activeLoops > 0) return;
    t.owned.erase(std::remove_if(t.owned.begin(), t.owned.end(),
                                 [](const std::unique_ptr<Dialog>& d) { return d->dead; }),
                  t.owned.end());
}

namespace {
void subtree(Element& e, std::vector<Element*>& out) {
    out.push_back(&e);
    for (Element* c : e.children) subtree(*c, out);
}
}  // namespace

// The caller must rule out a parent that lies inside `e`: that would close the tree into a ring
// which recursive walks never leave.
void reparent(Element& e, Element& parent) {
    Dialog& from = *e.dialog;
    Dialog& to = *parent.dialog;
    // Read before the links change, since the old parent's corner is needed for the shift at the
    // end.
    int32_t oldX = e.parent ? e.parent->bounds.left : 0, oldY = e.parent ? e.parent->bounds.top : 0;
    if (e.parent) {
        auto& siblings = e.parent->children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), &e), siblings.end());
    } else if (from.root == &e) {
        from.root = nullptr;
    }
    std::vector<Element*> moved;
    subtree(e, moved);
    if (&from != &to) {
        // The moved items now belong to the other dialog and go with it.
        for (Element* x : moved) {
            // Only the owning pointer changes lists. The Element keeps its address, so its handles
            // and the live maps need no update.
            auto it = std::find_if(from.elements.begin(), from.elements.end(),
                                   [x](const std::unique_ptr<Element>& p) { return p.get() == x; });
            x->dialog = &to;
            // Taken before the push: moved into a dialog of 5 items, the first gets index 5, the
            // next 6.
            x->index = to.elements.size();
            to.elements.push_back(std::move(*it));
            from.elements.erase(it);
        }
        // Closes the gaps that the departed items left, so that index again equals position.
        for (size_t i = 0; i < from.elements.size(); ++i) from.elements[i]->index = i;
    }
    e.parent = &parent;
    parent.children.push_back(&e);
    // Within one dialog the item keeps its index and may belong between its new siblings, not
    // after them.
    std::sort(parent.children.begin(), parent.children.end(),
              [](const Element* a, const Element* b) { return a->index < b->index; });
    // Bounds count from the dialog's origin, so the whole subtree shifts by the difference between
    // the parents' corners. From a parent at left 10 to one at 200, an item at 25 moves by 190 to
    // 215, still 15 inside.
    int32_t dx = parent.bounds.left - oldX, dy = parent.bounds.top - oldY;
    for (Element* x : moved)
        x->bounds = {x->bounds.left + dx, x->bounds.top + dy, x->bounds.right + dx,
                     x->bounds.bottom + dy};
}

HSRect defaultPlace(const HSRect& bounds) {
    int32_t w = bounds.right - bounds.left, h = bounds.bottom - bounds.top;
    // A 400 by 300 dialog gets left 440 and top 362. One wider than the screen would get a
    // negative left; it starts at 0 instead and runs off the right side.
    int32_t left = std::max(0, (toolkit::kScreenWidth - w) / 2);
    int32_t top = std::max(0, (toolkit::kScreenHeight - h) / 2);
    return {left, top, left + w, top + h};
}

void transcribe(const std::string& line) { Host::current().transcript().add(line); }

}  // namespace fh::tk

namespace fh {

void registerToolkit(Host::State& s) {
    // This global belongs to the process and outlives a host, so ids left by an earlier one are
    // cleared here.
    dialog_id_list = {};
    tk::registerDialogSuite(s);
    tk::registerItemSuite(s);
    tk::registerDrawing(s);
    tk::registerUITSuites(s);
    tk::registerViewerServices(s);
    tk::registerPreferencesDialog(s);
}

}  // namespace fh

namespace fh::toolkit {

Counts counts(Host& host) {
    tk::State& t = tk::T(host);
    Counts c;
    // Counts live handles, not `owned`, so a destroyed dialog that still waits for collect is left
    // out.
    c.dialogs = t.dialogs.size();
    c.items = t.items.size();
    c.ports = t.ports.size();
    c.drawers = t.drawers.size();
    c.handlers = t.handlers;
    c.viewerWindows = t.viewerWindows.size();
    return c;
}

int32_t currentCursorID(Host& host) { return tk::T(host).cursor; }
// Answers a copy, which later cursor changes do not alter.
std::vector<int32_t> cursorsSet(Host& host) { return tk::T(host).cursorsSet; }
// Refers into the host's state, so it follows later changes and must not be used after the host is
// gone.
const std::string& lastContextHelpID(Host& host) { return tk::T(host).lastHelp; }
int contextHelpShown(Host& host) { return tk::T(host).helpShown; }
void setCancelRequested(Host& host, bool cancel) { tk::T(host).cancelRequested = cancel; }
int cancelPolls(Host& host) { return tk::T(host).cancelPolls; }
int processWindowEventsCalls(Host& host) { return tk::T(host).processEventsCalls; }
int preValidateCalls(Host& host) { return tk::T(host).preValidateCalls; }
int iconBundlesDrawn(Host& host) { return tk::T(host).bundlesDrawn; }

}  // namespace fh::toolkit
