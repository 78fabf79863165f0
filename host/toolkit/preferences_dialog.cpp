// SPDX-License-Identifier: MIT
// The viewer's Preferences dialog: a list of the panels that plug-ins
// registered and a page container into which each panel builds its page
// the first time it is chosen. The dialog is the host's own, run through
// the same modal loop and driver as the plug-in's dialogs.
#include <algorithm>

#include "host/layout/layout_syntax.h"
#include "shared/utf.h"
#include "host/preferences/preferences.h"
#include "host/toolkit/events.h"

namespace fh::tk {
namespace {

constexpr int32_t kPanelList = static_cast<int32_t>(layout::itemId("plst"));
constexpr int32_t kPageContainer = static_cast<int32_t>(layout::itemId("ppag"));

const char* const kLayout = R"(
dialog {
    name: "Preferences";
    view {
        align_children: align_row;
        list_box { item_id: 'plst'; alignment: align_top; height: 400; }
        view { item_id: 'ppag'; width: gPrefsPanelWidth + 20; height: 400; }
    }
    ok_cancel { ok_name: "OK"; cancel_name: "Cancel"; }
}
)";

struct Panels {
    std::vector<HVPrefsPanelRecord*> registered;  // in registration order
    bool showing = false;
};

Panels& panels() { return part<Panels>(); }

// One open Preferences dialog.
struct Run {
    struct Page {
        HVPrefsPanelRecord* record;
        bool loaded = false;
    };
    std::vector<Page> pages;
    Element* list = nullptr;
    Element* container = nullptr;
    int current = -1;
};

template <class Proc, class... Args>
void callPanel(HSProc proc, Args... args) {
    if (!proc) return;
    auto p = reinterpret_cast<Proc>(proc);
    callPlugin("preferences panel procedure", [&] { p(args...); });
}

std::u16string uiNameOf(HVPrefsPanelRecord& r) {
    const char* name = nullptr;
    if (auto proc = reinterpret_cast<HVPrefsGetUINameProc>(r.getUIName)) {
        void* data = r.clientData;
        callPlugin("preferences panel GetUIName procedure", [&] { name = proc(data); });
    }
    return utf::utf8ToUtf16(name ? name : "").value_or(u"?");
}

void select(Run& run, int index) {
    if (index == run.current || index < 0 || static_cast<size_t>(index) >= run.pages.size()) return;
    if (run.current >= 0) {
        HVPrefsPanelRecord& was = *run.pages[static_cast<size_t>(run.current)].record;
        callPanel<HVPrefsProc>(was.hide, was.clientData);
    }
    Run::Page& page = run.pages[static_cast<size_t>(index)];
    HVPrefsPanelRecord& r = *page.record;
    if (!page.loaded) {
        // The panel answers the size of its page in the rectangle.
        HSRect bounds = run.container->bounds;
        UITItem parent = &run.container->uit;
        HSRect* b = &bounds;
        callPanel<HVPrefsLoadProc>(r.load, parent, b, r.clientData);
        page.loaded = true;
    }
    callPanel<HVPrefsProc>(r.show, r.clientData);
    run.current = index;
    run.list->selected = index;
}

Run& runOf(KIVItem i) { return *static_cast<Run*>(itemOf(i, "preferences dialog").userData); }

void listNotify(KIVItem item, KIVNotifier notifier) {
    Run& run = runOf(item);
    if (notifierIsOfType(notifierOf(notifier, "preferences list"), KIV_USER_CHANGED_NOTIFIER))
        select(run, run.list->selected);
}

bool stillRegistered(HVPrefsPanelRecord* r) {
    auto& list = panels().registered;
    return std::find(list.begin(), list.end(), r) != list.end();
}

// Through the viewer's own alert, which the driver answers.
void alertNote(const std::string& message) {
    auto note = reinterpret_cast<HFTSig::Viewer::AlertNote*>(
        Host::current().state().tables.at("ViewerTable").slots[HFTSel::Viewer::AlertNote]);
    note(message.c_str());
}

// OK closes the dialog only when every page built so far accepts its
// values and the store holds what they saved. A store that cannot be
// written keeps the dialog open with everything the pages saved, so that
// the user can try again once the cause is mended, or cancel, which drops
// it all; file and store stay as they were until then.
void okNotify(KIVItem item, KIVNotifier notifier) {
    Run& run = runOf(item);
    KIVNotifierRec& n = notifierOf(notifier, "preferences OK button");
    if (!notifierIsOfType(n, KIV_USER_CHANGED_NOTIFIER)) return;
    for (size_t i = 0; i < run.pages.size(); ++i) {
        Run::Page& page = run.pages[i];
        auto proc = reinterpret_cast<HVPrefsValidateProc>(page.record->validate);
        if (!page.loaded || !proc) continue;
        HSBool accepted = 1;
        void* data = page.record->clientData;
        callPlugin("preferences panel Validate procedure", [&] { accepted = proc(data); });
        if (!HSBoolTrue(accepted)) {
            transcribe("preferences kept open: " + quoted(utf8(run.list->entries[i])) +
                       " refused its values");
            select(run, static_cast<int>(i));
            return;
        }
    }
    for (Run::Page& page : run.pages)
        if (page.loaded && stillRegistered(page.record))
            callPanel<HVPrefsProc>(page.record->saveData, page.record->clientData);
    std::string error;
    if (!writeHeldPreferences(&error)) {
        transcribe("preferences kept open: " + error);
        alertNote("The preferences could not be saved (" + error +
                  "). Nothing has been changed. Press OK to try again, or Cancel to leave the "
                  "preferences as they were.");
        return;
    }
    defaultItemNotify(itemOf(item, "preferences OK button"), n);
}

void showPreferencesAt(const std::string& panelName) {
    Panels& ps = panels();
    if (ps.showing) return;  // the viewer has one Preferences dialog
    ps.showing = true;
    holdPreferences();
    Run run;
    for (HVPrefsPanelRecord* r : ps.registered) run.pages.push_back({r});

    Dialog& d = hostDialog(kLayout, "preferences");
    for (auto& e : d.elements) {
        if (e->id == kPanelList) run.list = e.get();
        if (e->id == kPageContainer) run.container = e.get();
        if (e->id == static_cast<int32_t>(layout::kOkId)) {
            e->notifyProc = okNotify;
            e->userData = &run;
        }
    }
    run.list->notifyProc = listNotify;
    run.list->userData = &run;
    int first = 0;
    for (size_t i = 0; i < run.pages.size(); ++i) {
        HVPrefsPanelRecord& r = *run.pages[i].record;
        run.list->entries.push_back(uiNameOf(r));
        const char* name = atomText(r.name);
        if (!panelName.empty() && name && name == panelName) first = static_cast<int>(i);
    }
    select(run, first);

    runModalLoop(d);
    dropHeldPreferences();  // what a cancelled dialog held; a confirmed one held nothing more
    for (Run::Page& page : run.pages)
        if (stillRegistered(page.record))
            callPanel<HVPrefsProc>(page.record->dispose, page.record->clientData);
    d.destroyPending = false;
    destroyDialog(d);
    collect();
    ps.showing = false;
}

HSBool RegisterPrefsPanel(HVPrefsPanelRecord* r) {
    if (!r || r->size != sizeof(HVPrefsPanelRecord))
        raiseWithReason(kHSErrBadParameter, "no panel record, or one of another size");
    auto& list = panels().registered;
    if (std::find(list.begin(), list.end(), r) == list.end()) list.push_back(r);
    return 1;
}

void UnregisterPrefsPanel(HVPrefsPanelRecord* panel) {
    auto& list = panels().registered;
    list.erase(std::remove(list.begin(), list.end(), panel), list.end());
}

void ShowPreferences(HSAtom panelName) {
    const char* name = atomText(panelName);
    showPreferencesAt(name ? name : "");
}

}  // namespace

void registerPreferencesDialog(Host::State& s) {
    FH_SERVE(s, ViewerUI, RegisterPrefsPanel);
    FH_SERVE(s, ViewerUI, UnregisterPrefsPanel);
    FH_SERVE(s, ViewerUI, ShowPreferences);
}

}  // namespace fh::tk

namespace fh {

void Host::showPreferences(const std::string& panelName) { tk::showPreferencesAt(panelName); }

void forgetPreferencePanels() { tk::panels().registered.clear(); }

}  // namespace fh
