// SPDX-License-Identifier: MIT
// Dialogs and items made from a layout resource of the plug-in's current
// resource module, laid out with the toolkit's font model.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/layout/layout_syntax.h"
#include "host/resources/resources.h"
#include "host/toolkit/build.h"

namespace fh::tk {

using layout::Kind;

const char* typeNameOf(Kind kind, bool multiline, bool password) {
    switch (kind) {
    case Kind::Dialog:
    case Kind::View:
    case Kind::Group:
    case Kind::Cluster:
    case Kind::OkCancel: return toolkit::kTypeGroup;
    case Kind::StaticText: return toolkit::kTypeStaticText;
    case Kind::EditText:
        return password    ? toolkit::kTypePasswordTextEdit
               : multiline ? toolkit::kTypeMultiLineTextEdit
                           : toolkit::kTypeTextEdit;
    case Kind::Radio: return toolkit::kTypeRadioButton;
    case Kind::Checkbox: return toolkit::kTypeCheckBox;
    case Kind::Picture: return toolkit::kTypePicture;
    case Kind::Gap: return toolkit::kTypeSpacer;
    case Kind::Button: return toolkit::kTypePushButton;
    case Kind::ListBox: return toolkit::kTypeListBox;
    case Kind::Popup: return toolkit::kTypePopupList;
    }
    return toolkit::kTypeGroup;
}

std::optional<ItemType> itemTypeNamed(const char* typeName) {
    if (!typeName) return std::nullopt;
    struct Row {
        const char* name;
        ItemType type;
    };
    static const Row kRows[] = {
        {toolkit::kTypeGroup, {Kind::Group}},
        {toolkit::kTypeStaticText, {Kind::StaticText}},
        {toolkit::kTypeTextEdit, {Kind::EditText}},
        {toolkit::kTypeMultiLineTextEdit, {Kind::EditText, true}},
        {toolkit::kTypePasswordTextEdit, {Kind::EditText, false, true}},
        {toolkit::kTypeRadioButton, {Kind::Radio}},
        {toolkit::kTypeCheckBox, {Kind::Checkbox}},
        {toolkit::kTypePicture, {Kind::Picture}},
        {toolkit::kTypeSpacer, {Kind::Gap}},
        {toolkit::kTypePushButton, {Kind::Button}},
        {toolkit::kTypeListBox, {Kind::ListBox}},
        {toolkit::kTypePopupList, {Kind::Popup}},
    };
    for (const Row& r : kRows)
        if (std::strcmp(r.name, typeName) == 0) return r.type;
    return std::nullopt;
}

// The element lives on the heap because the handle maps keep its raw address, which must stay
// valid while d.elements grows. Its index is read before the push, so it equals its position in
// that vector.
Element& addElement(Dialog& d, const ItemType& type, bool inTree) {
    State& t = T();
    auto owned = std::make_unique<Element>();
    Element& e = *owned;
    e.dialog = &d;
    e.index = d.elements.size();
    e.inTree = inTree;
    e.kind = type.kind;
    e.multiline = type.multiline;
    e.password = type.password;
    e.typeName = typeNameOf(type.kind, type.multiline, type.password);
    e.textIsLabel = type.kind != Kind::EditText;
    d.elements.push_back(std::move(owned));
    t.items[&e.kiv] = &e;
    // An element outside the tree is entered under its kiv handle alone, so lookups by uit, visual
    // or picture handle do not find it.
    if (inTree) {
        t.uitItems[&e.uit] = &e;
        t.visuals[&e.visual] = &e;
        if (e.kind == Kind::Picture) t.pictures[&e.picture] = &e;
    }
    return e;
}

namespace {

using EnumCallback = int32_t (*)(void* handle, const char* type, long id, void* clientData);
using EnumFn = int32_t (*)(void* handle, const char* type, EnumCallback cb, void* clientData);

int32_t collectId(void*, const char*, long id, void* clientData) {
    static_cast<std::vector<long>*>(clientData)->push_back(id);
    return 1;
}

// The layout's entry: by id, or, for id 0, by name among the module's
// layouts.
void* findLayout(void* module, const char* name, int32_t resourceID) {
    if (!module) return nullptr;
    if (resourceID != 0) return ZebFindResource(module, resourceID, "EXVW", nullptr);
    if (!name || !*name) return nullptr;
    // Only the search by name needs this export; a module without it can still be asked by id.
    auto enumerate = reinterpret_cast<EnumFn>(dlsym(module, "_enumResourcesInType"));
    if (!enumerate) return nullptr;
    std::vector<long> ids;
    enumerate(module, "EXVW", collectId, &ids);
    // The ids are gathered first and then each is tried together with the name, so the first match
    // in enumeration order wins.
    for (long id : ids)
        if (void* entry = ZebFindResource(module, id, "EXVW", name)) return entry;
    return nullptr;
}

std::string layoutLabel(const char* name, int32_t resourceID) {
    std::string label = "dialog layout " + std::to_string(resourceID);
    if (name && *name) label += std::string(" (") + name + ")";
    return label;
}

// Elements must come parents first, because a parent is an index into those already made. The list
// must not be empty, as its first entry becomes the root.
void buildFromLayout(Dialog& d, const layout::LaidOut& laidOut) {
    std::vector<Element*> made;
    for (size_t i = 0; i < laidOut.elements.size(); ++i) {
        const layout::Placed& p = laidOut.elements[i];
        Element& e = addElement(d, {p.kind, p.multiline, p.password}, true);
        // The counter drops for each element, even one with its own id. From a counter of n,
        // layout ids 0, 5, 0 become n, 5, n-2.
        e.id = p.id ? static_cast<int32_t>(p.id) : d.nextAutoId;
        --d.nextAutoId;  // ids follow the pre-order, given or not
        e.bounds = {p.bounds.left, p.bounds.top, p.bounds.right, p.bounds.bottom};
        e.text = p.text;
        e.textAlign = p.textAlign;
        e.groupId = p.groupId;
        if (p.parent >= 0) {
            e.parent = made[static_cast<size_t>(p.parent)];
            e.parent->children.push_back(&e);
            e.okCancelButton = p.kind == Kind::Button && e.parent->kind == Kind::OkCancel;
        }
        made.push_back(&e);
    }
    d.root = made.front();
    d.title = d.root->text;
    const HSRect& r = d.root->bounds;
    // Only the root's size is passed on, moved to the origin: a root of 10, 20, 210, 120 gives 0,
    // 0, 200, 100.
    d.bounds = defaultPlace({0, 0, r.right - r.left, r.bottom - r.top});
}

}  // namespace

// Uses a default environment, without a module's string lookup, and runs no init procedure. A
// layout that fails to parse must end in contractBroken, since laidOut is dereferenced afterwards.
Dialog& hostDialog(const std::string& layoutText, const std::string& name) {
    std::optional<layout::LaidOut> laidOut;
    try {
        laidOut = layout::layOut(layout::parseLayout(layoutText), layout::Environment{});
    } catch (const std::exception& e) {
        contractBroken("the host's layout %s: %s", name.c_str(), e.what());
    }
    State& t = T();
    t.owned.push_back(std::make_unique<Dialog>());
    Dialog& d = *t.owned.back();
    d.layoutName = name;
    t.dialogs[&d.handle] = &d;
    t.windows[&d.window] = &d;
    buildFromLayout(d, *laidOut);
    return d;
}

// A refusal by the init procedure still returns 0 with *made left null, so callers must check both
// the code and the pointer.
HSErrorCode dialogFromLayout(void* module, const char* name, int32_t resourceID,
                             KIVDialogInitProc init, void* userData, Dialog** made) {
    *made = nullptr;
    void* entry = findLayout(module, name, resourceID);
    const void* bytes = entry ? ZebLoadResource(module, entry) : nullptr;
    if (!bytes)
        return failWith(kHSErrBadParameter,
                        "the plug-in's resources hold no " + layoutLabel(name, resourceID));
    // The length comes from the resource, so the layout text needs no terminating zero.
    std::string_view text(static_cast<const char*>(bytes), ZebSizeofResource(module, entry));

    layout::Environment env;
    env.lookUp = [module](const std::string& key) { return lookUpString(module, key.c_str()); };
    // Parsing comes before the dialog is created, so a malformed layout leaves nothing registered
    // to undo.
    std::optional<layout::LaidOut> laidOut;
    try {
        laidOut = layout::layOut(layout::parseLayout(text), env);
    } catch (const std::exception& e) {
        return failWith(kHSErrBadParameter, layoutLabel(name, resourceID) + ": " + e.what());
    }

    if (allocationRefused("a dialog")) return kHSErrNoMemory;
    State& t = T();
    t.owned.push_back(std::make_unique<Dialog>());
    Dialog& d = *t.owned.back();
    d.layoutName = name ? name : "";
    d.resourceID = resourceID;
    t.dialogs[&d.handle] = &d;
    t.windows[&d.window] = &d;
    buildFromLayout(d, *laidOut);
    // Set before the init procedure runs, so the data is already in place during that call.
    d.userData = userData;

    int32_t answer = 0;
    if (init) {
        KIVDialog handle = &d.handle;
        callPlugin("dialog init procedure", [&] { answer = init(handle); });
    }
    // The init procedure is plug-in code and may have destroyed the dialog, so the address is
    // checked before any member of d is read.
    if (answer != 0 && isLive(&d)) {
        char line[64];
        // The cast prints a negative answer as its 32-bit pattern: -1 appears as 0xFFFFFFFF.
        std::snprintf(line, sizeof line, " refused by its init procedure (code 0x%08X)",
                      static_cast<unsigned>(answer));
        // The line must be written before destroyDialog, because it reads the title from d.
        transcribe("dialog " + quoted(utf8(d.title)) + line);
        destroyDialog(d);
    }
    // The dialog is handed out only if it was accepted, still exists and is not waiting to be
    // destroyed. The order matters, as destroyPending may be read only from a live dialog.
    if (answer == 0 && isLive(&d) && !d.destroyPending) *made = &d;
    return 0;
}

}  // namespace fh::tk
