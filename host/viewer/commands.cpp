// SPDX-License-Identifier: MIT
// The menu bar, the main toolbar and the idle procedures, served through
// the viewer table, and what a person does with them.
#include "host/viewer/commands.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "host/documents/documents.h"
#include "host/layout/font_model.h"
#include "shared/utf.h"
#include "host/text/text.h"
#include "host/toolkit/toolkit_state.h"

namespace fh {
// The handle records below sit outside the namespace and hold pointers to items and menus, so both
// names are needed before either type is defined.
struct Item;
struct Menu;
}  // namespace fh

// The address is the handle: checkMenubar compares pointers and looks at nothing inside.
struct HVMenubarRec {
    int unused;
};
struct HVToolbarRec {
    int unused;
};
// A reference the plug-in holds to an item or a menu.
struct HVMenuItemRec {
    // A share in the item, so the item outlives its removal from a menu while the reference is
    // held, and stays in its menu after the reference is released.
    std::shared_ptr<fh::Item> item;
};
// A menu's handle; acquiring it by name counts a reference that the
// plug-in releases, a button's menu is lent.
struct HVMenuRec {
    fh::Menu* menu;
};

namespace fh {

struct Menu {
    Menu(std::string n, std::string t) : name(std::move(n)), title(std::move(t)) {}
    // The handle points back at its own menu, so a copy would carry a handle leading to the
    // original. Menus are held by unique_ptr, which also keeps the address of the handle fixed.
    Menu(const Menu&) = delete;
    Menu& operator=(const Menu&) = delete;
    std::string name;
    std::string title;
    std::vector<std::shared_ptr<Item>> items;
    HVMenuRec handle{this};
    // Calls of MenubarAcquireMenuByName not yet matched by ReleaseMenu. The count does not keep
    // the menu alive.
    size_t acquired = 0;
};

struct Item {
    std::string title;  // with its mnemonic mark
    std::string name;
    // Not owned. A copied item points to the same submenu as its original.
    Menu* submenu = nullptr;
    HVIconBundle6 icon = nullptr;
    uint32_t extensionID = 0;
    HVExecuteProc execute = nullptr;
    void* executeData = nullptr;
    HVComputeEnabledProc computeEnabled = nullptr;
    void* computeEnabledData = nullptr;
    bool fromPlugin = false;
    bool separator = false;
    bool closesView = false;        // the built-in Close
    bool opensPreferences = false;  // the built-in Preferences...
};

}  // namespace fh

struct HVToolButtonRec {
    std::string name;
    HSAtom atom = 0;
    std::string tooltipText;  // UTF-8 as the plug-in's language encoding gave it
    std::u16string label;
    int32_t labelPriority = 0;
    HVIconBundle6 icon = nullptr;
    HVExecuteProc execute = nullptr;
    void* executeData = nullptr;
    HVComputeEnabledProc computeEnabled = nullptr;
    void* computeEnabledData = nullptr;
    HVComputeTooltipProc computeTooltip = nullptr;
    void* computeTooltipData = nullptr;
    // With both flags set at the start, a new button shows in the viewer's own window until
    // ToolButtonSetFlags takes the internal flag away.
    uint32_t flags = kHVToolButtonExternal | kHVToolButtonInternal;
    std::unique_ptr<fh::Menu> menu;
    bool fromPlugin = false;
    // True exactly while the button is in Commands::onToolbar; code that changes that list for a
    // button it keeps must change this too.
    bool placed = false;
};

namespace fh {
namespace {

// Times are ticks of the session's clock. The due time is absolute, and the period is at least 1.
struct Idle {
    HVIdleProc proc;
    void* data;
    uint64_t period;
    uint64_t due;
};

std::shared_ptr<Item> builtIn(const char* name, const char* title) {
    auto item = std::make_shared<Item>();
    item->name = name;
    item->title = title;
    return item;
}

std::shared_ptr<Item> separator(const char* name) {
    auto item = builtIn(name, "-");
    item->separator = true;
    return item;
}

// All the state of the menus, toolbar and clock, kept as a part of Host::State. The buttons vector
// owns each button, while onToolbar only points at those placed, in display order, so a button has
// to leave onToolbar before it is destroyed.
struct Commands {
    HVMenubarRec menubar{0};
    HVToolbarRec mainToolbar{0};
    std::vector<std::unique_ptr<Menu>> menus;  // of the menu bar, and submenus the plug-in made
    std::vector<std::unique_ptr<HVToolButtonRec>> buttons;  // every button made
    std::vector<HVToolButtonRec*> onToolbar;
    // Keyed by the handle itself, so a pointer from the plug-in can be looked up without being
    // read. Erasing an entry destroys the reference and gives up its share of the item.
    std::unordered_map<HVMenuItemRec*, std::unique_ptr<HVMenuItemRec>> itemRefs;
    std::vector<Idle> idles;
    uint64_t now = 0;
    uint64_t idleRuns = 0;

    // File must be added first and Edit second, because fileMenuOf and editMenuOf pick them by
    // position.
    Commands() {
        auto file = std::make_unique<Menu>("File", "&File");
        file->items = {
            builtIn("Open", "&Open..."),     builtIn("Close", "&Close"),
            builtIn("Save", "&Save"),        builtIn("SaveAs", "Save &As..."),
            separator("endSaveGroup"),       builtIn("Print", "&Print..."),
            separator("endSendGroup"),       builtIn("Properties", "Document P&roperties..."),
            separator("endPropertiesGroup"), builtIn("Quit", "&Quit")};
        // Index 1 is Close in the list above; an item put ahead of it would receive the flag
        // instead.
        file->items[1]->closesView = true;
        menus.push_back(std::move(file));
        auto edit = std::make_unique<Menu>("Edit", "&Edit");
        edit->items = {builtIn("Copy", "&Copy"), builtIn("Find", "&Find..."),
                       separator("endFindGroup"), builtIn("Preferences", "Prefere&nces...")};
        edit->items.back()->opensPreferences = true;
        menus.push_back(std::move(edit));

        for (const char* name : {"Open", "Save", "Print", "Send", "FindDialog"}) {
            auto b = std::make_unique<HVToolButtonRec>();
            b->name = name;
            // These buttons get no label, so the tooltip is what describeCommands prints for them:
            // "Find" for FindDialog, and the plain name for the others.
            b->tooltipText = std::string(name) == "FindDialog" ? "Find" : name;
            if (b->name == "Send") {
                b->menu = std::make_unique<Menu>("SendMenu", "");
                b->menu->items = {builtIn("SendComments", "Send &Comments...")};
            }
            b->placed = true;
            onToolbar.push_back(b.get());
            buttons.push_back(std::move(b));
        }
    }
    Commands(const Commands&) = delete;
    Commands& operator=(const Commands&) = delete;
};

Commands& C(Host::State& s) { return s.part<Commands>(); }
// For operations the plug-in calls, which are handed no host; functions that are given a host use
// the overload above.
Commands& C() { return C(S()); }

Menu* fileMenuOf(Commands& c) { return c.menus.empty() ? nullptr : c.menus.front().get(); }
Menu* editMenuOf(Commands& c) { return c.menus.size() < 2 ? nullptr : c.menus[1].get(); }

// Every menu the viewer shows: the menu bar's, and those of the buttons.
std::vector<Menu*> allMenus(Commands& c) {
    std::vector<Menu*> out;
    // The menu bar's menus come first, so findItem prefers an item there to one of the same name
    // in a button's menu. Menus of buttons that are off the toolbar are included.
    for (auto& m : c.menus) out.push_back(m.get());
    for (auto& b : c.buttons)
        if (b->menu) out.push_back(b->menu.get());
    return out;
}

// The first match by exact name wins, and separators match too, since they have names. When
// nothing is found, the menu pointer is left as the caller set it.
std::shared_ptr<Item> findItem(Commands& c, const std::string& name, Menu** in = nullptr) {
    for (Menu* m : allMenus(c))
        for (auto& item : m->items)
            if (item->name == name) {
                if (in) *in = m;
                return item;
            }
    return nullptr;
}

// Looks only at placed buttons: one that was made but not added, or was taken off, is not found
// although its handle is still live.
HVToolButtonRec* findButton(Commands& c, const std::string& name) {
    for (HVToolButtonRec* b : c.onToolbar)
        if (b->name == name) return b;
    return nullptr;
}

[[noreturn]] void deadHandle(const char* op, const void* handle, const char* what) {
    contractBroken("%s of %p, which is not a live %s", op, handle, what);
}

// The handle serves only as a key until it is found, so a released or made-up pointer is reported
// without being read.
Item& itemOf(HVMenuItem ref, const char* op = runningOperation()) {
    auto& refs = C().itemRefs;
    auto it = refs.find(ref);
    if (it == refs.end()) deadHandle(op, ref, "menu item reference");
    return *it->second->item;
}

// Walks the live menus and compares handle addresses, so the argument is not dereferenced. Menus
// lent by a button are accepted as well as those of the menu bar.
Menu& menuOf(HVMenu handle, const char* op = runningOperation()) {
    Commands& c = C();
    for (auto& m : c.menus)
        if (&m->handle == handle) return *m;
    for (auto& b : c.buttons)
        if (b->menu && &b->menu->handle == handle) return *b->menu;
    deadHandle(op, handle, "menu");
}

HVToolButtonRec& buttonOf(HVToolButton b, const char* op = runningOperation()) {
    for (auto& made : C().buttons)
        if (made.get() == b) return *b;
    deadHandle(op, b, "toolbar button");
}

void checkMenubar(HVMenubar bar, const char* op = runningOperation()) {
    if (bar != &C().menubar) deadHandle(op, bar, "menu bar");
}

void checkToolbar(HVToolbar bar, const char* op = runningOperation()) {
    if (bar != &C().mainToolbar) deadHandle(op, bar, "toolbar");
}

// Makes a reference; counted, and made only once nothing can fail.
HVMenuItem newItemRef(std::shared_ptr<Item> item) {
    auto ref = std::make_unique<HVMenuItemRec>(HVMenuItemRec{std::move(item)});
    // The pointer is taken before the move, which leaves ref empty.
    HVMenuItem handle = ref.get();
    C().itemRefs.emplace(handle, std::move(ref));
    return handle;
}

std::string withoutMarks(const std::string& utf8) {
    std::optional<std::u16string> units = utf::utf8ToUtf16(utf8);
    // Text that cannot be converted is returned as it came, marks included.
    if (!units) return utf8;
    return utf::utf16ToUtf8(layout::shownText(*units, layout::TextKind::Label).text);
}

// Turns host-encoded bytes into UTF-8. Null gives an empty string, which is how
// ToolButtonSetTooltipText clears a tooltip.
std::string decodeLanguage(const char* bytes) {
    return bytes ? encodeText(decodeBytes(bytes, std::strlen(bytes), kHSEncodingHost),
                              kHSEncodingUTF8)
                 : std::string();
}

// --- the plug-in's procedures, called as the viewer calls them

bool computeEnabled(HVComputeEnabledProc proc, void* data, const char* what) {
    if (!proc) return true;
    // Stays 0 unless the procedure returns a value, so a call that ends without an answer counts
    // as disabled. Having no procedure at all counts as enabled.
    HSBool answer = 0;
    tk::callPlugin(what, [&] { answer = proc(data); });
    return HSBoolTrue(answer);
}

// The procedure's text wins when it is not empty; a null or empty one falls back to the fixed
// tooltip text.
std::string computeTooltip(HVToolButtonRec& b, bool enabled) {
    if (b.computeTooltip) {
        HSText text = nullptr;
        HVComputeTooltipProc proc = b.computeTooltip;
        void* data = b.computeTooltipData;
        tk::callPlugin("button compute-tooltip procedure",
                       [&] { text = proc(data, enabled ? 1 : 0); });
        // The viewer takes the text it was given, empty or not.
        if (text) {
            std::u16string units = textUnits(text);
            // The units were copied out on the line before, since the text cannot be read once
            // destroyed.
            destroyText(text);
            if (!units.empty()) return utf::utf16ToUtf8(units);
        }
    }
    return b.tooltipText;
}

CommandView viewOf(Item& item) {
    CommandView v;
    v.name = item.name;
    v.separator = item.separator;
    v.label = item.separator ? "" : withoutMarks(item.title);
    v.hasIcon = item.icon != nullptr;
    // The separator test comes first, so no procedure is called for a separator.
    v.enabled = !item.separator && computeEnabled(item.computeEnabled, item.computeEnabledData,
                                                  "menu item compute-enabled procedure");
    // Viewing an item also views its submenu, which runs the compute-enabled procedures of the
    // items nested there.
    if (item.submenu)
        for (auto& sub : item.submenu->items) v.menu.push_back(viewOf(*sub));
    return v;
}

CommandView viewOf(HVToolButtonRec& b) {
    CommandView v;
    v.name = b.name;
    v.label = utf::utf16ToUtf8(layout::shownText(b.label, layout::TextKind::Label).text);
    v.hasIcon = b.icon != nullptr;
    v.shown = (b.flags & kHVToolButtonInternal) != 0;
    v.enabled =
        computeEnabled(b.computeEnabled, b.computeEnabledData, "button compute-enabled procedure");
    // Must follow the enabled state, which is passed to the tooltip procedure.
    v.tooltip = computeTooltip(b, v.enabled);
    if (b.menu)
        for (auto& item : b.menu->items) v.menu.push_back(viewOf(*item));
    return v;
}

void execute(HVExecuteProc proc, void* data, const char* what) {
    // An item without a procedure, such as the built-in Open, does nothing when chosen.
    if (proc) tk::callPlugin(what, [&] { proc(data); });
}

// --- ViewerTable

HVMenubar GetMenubar() { return &C().menubar; }

HVMenu MenubarAcquireMenuByName(HVMenubar bar, const char* name) {
    checkMenubar(bar);
    if (!name) raiseWithReason(kHSErrBadParameter, "no name");
    Commands& c = C();
    for (auto& m : c.menus)
        if (m->name == name) {
            // Charged before the count rises, so a failure raised here leaves no reference held.
            chargeAllocation("a menu reference");
            ++m->acquired;
            return &m->handle;
        }
    return nullptr;
}

// Searches the menus vector only, so "SendComments", which sits in a button's menu, gives null.
// Two calls for one item give two references, each to be released by itself.
HVMenuItem MenubarAcquireMenuItemByName(HVMenubar bar, const char* name) {
    checkMenubar(bar);
    if (!name) raiseWithReason(kHSErrBadParameter, "no name");
    Commands& c = C();
    for (auto& m : c.menus)
        for (auto& item : m->items)
            if (item->name == name) {
                chargeAllocation("a menu item reference");
                return newItemRef(item);
            }
    return nullptr;
}

// Compares items rather than references: any reference to Save gives 2 in the unchanged File menu,
// while a copy of Save is another item and gives -1.
int32_t MenuGetMenuItemIndex(HVMenu menu, HVMenuItem item) {
    Menu& m = menuOf(menu);
    Item& i = itemOf(item);
    for (size_t k = 0; k < m.items.size(); ++k)
        if (m.items[k].get() == &i) return static_cast<int32_t>(k);
    return -1;
}

void ReleaseMenuItem(HVMenuItem item) {
    if (!item) return;
    auto& refs = C().itemRefs;
    // Erase returns 0 for a handle that is unknown or already released, which is reported as a
    // broken contract.
    if (!refs.erase(item)) deadHandle(runningOperation(), item, "menu item reference");
}

void ReleaseMenu(HVMenu menu) {
    if (!menu) return;
    Menu& m = menuOf(menu);
    // Tested before the decrement because the count is unsigned and would wrap. A menu that was
    // only lent by ToolButtonGetMenu ends here too, as lending it counted nothing.
    if (m.acquired == 0) deadHandle(runningOperation(), menu, "menu reference");
    --m.acquired;
}

// The new item is in no menu, so the returned reference is its only owner until MenuAddMenuItem
// shares it. An empty title is accepted, an empty name is not.
HVMenuItem CreateMenuItem(const char* title, const char* name, HVMenu submenu, HSBool, char,
                          int16_t, HVIconBundle6 icon, uint32_t extensionID) {
    if (!title || !name || !*name) raiseWithReason(kHSErrBadParameter, "no title or name");
    // Looked up before the charge, so a dead submenu handle is reported without an allocation
    // having been counted.
    Menu* sub = submenu ? &menuOf(submenu) : nullptr;
    chargeAllocation("a menu item");
    auto item = std::make_shared<Item>();
    item->title = decodeLanguage(title);
    item->name = name;
    item->submenu = sub;
    item->icon = icon;
    item->extensionID = extensionID;
    item->fromPlugin = true;
    return newItemRef(std::move(item));
}

bool inMenu(const Item& i) {
    for (Menu* m : allMenus(C()))
        for (auto& held : m->items)
            if (held.get() == &i) return true;
    return false;
}

// A position past the end appends; an item is in one menu at a time.
void MenuAddMenuItem(HVMenu menu, HVMenuItem item, int32_t position) {
    Menu& m = menuOf(menu);
    Item& i = itemOf(item);
    if (inMenu(i)) raiseWithReason(kHSErrBadParameter, "the item is in a menu already");
    // In a menu of 10 items, position -3 gives 0, 4 gives 4 and 99 gives 10. Negative values are
    // dealt with before the cast, which would make them huge.
    size_t at = position < 0 ? 0 : std::min(static_cast<size_t>(position), m.items.size());
    // The menu takes a share of its own; the plug-in's reference stays valid and still has to be
    // released.
    m.items.insert(m.items.begin() + static_cast<std::ptrdiff_t>(at), C().itemRefs.at(item)->item);
}

// The procedure belongs to the item, so it applies whichever reference was used to set it. Null
// takes it away.
void MenuItemSetExecuteProc(HVMenuItem item, HVExecuteProc proc, void* data) {
    Item& i = itemOf(item);
    i.execute = proc;
    i.executeData = data;
}

void MenuItemSetComputeEnabledProc(HVMenuItem item, HVComputeEnabledProc proc, void* data) {
    Item& i = itemOf(item);
    i.computeEnabled = proc;
    i.computeEnabledData = data;
}

// The copy has the same title, name, icon and procedures, and is in no menu.
HVMenuItem CopyMenuItem(HVMenuItem item) {
    Item& i = itemOf(item);
    chargeAllocation("a menu item");
    // The flags are copied along with the rest, so a copy of Close, once in a menu, also closes
    // the view when chosen.
    return newItemRef(std::make_shared<Item>(i));
}

HVToolbar GetMainToolbar() { return &C().mainToolbar; }

HVToolButton ToolbarGetButtonByName(HVToolbar bar, HSAtom name) {
    checkToolbar(bar);
    const char* text = atomText(name);
    if (!text) raiseWithReason(kHSErrBadParameter, "not an atom");
    return findButton(C(), text);
}

// The menu is lent and no reference is counted, so the plug-in must not pass it to ReleaseMenu.
// Null means the button has no menu.
HVMenu ToolButtonGetMenu(HVToolButton button) {
    HVToolButtonRec& b = buttonOf(button);
    return b.menu ? &b.menu->handle : nullptr;
}

// The button stays off the toolbar until ToolbarAddButton places it. The handle is the record's
// own address, which holds because the vector stores pointers and not records.
HVToolButton CreateToolButton(HSAtom name, HVIconBundle6 icon, HSBool, HSBool) {
    const char* text = atomText(name);
    if (!text) raiseWithReason(kHSErrBadParameter, "not an atom");
    chargeAllocation("a toolbar button");
    auto b = std::make_unique<HVToolButtonRec>();
    b->name = text;
    b->atom = name;
    b->icon = icon;
    b->fromPlugin = true;
    HVToolButton handle = b.get();
    C().buttons.push_back(std::move(b));
    return handle;
}

void ToolButtonSetExecuteProc(HVToolButton button, HVExecuteProc proc, void* data) {
    HVToolButtonRec& b = buttonOf(button);
    b.execute = proc;
    b.executeData = data;
}

void ToolButtonSetComputeEnabledProc(HVToolButton button, HVComputeEnabledProc proc, void* data) {
    HVToolButtonRec& b = buttonOf(button);
    b.computeEnabled = proc;
    b.computeEnabledData = data;
}

void ToolButtonSetComputeTooltipProc(HVToolButton button, HVComputeTooltipProc proc, void* data) {
    HVToolButtonRec& b = buttonOf(button);
    b.computeTooltip = proc;
    b.computeTooltipData = data;
}

void ToolButtonSetTooltipText(HVToolButton button, const char* text) {
    HVToolButtonRec& b = buttonOf(button);
    b.tooltipText = decodeLanguage(text);
}

// The viewer keeps its own copy: the plug-in destroys its text.
void ToolButtonSetLabelText(HVToolButton button, HSText label, int32_t priority) {
    HVToolButtonRec& b = buttonOf(button);
    b.label = label ? textUnits(label) : std::u16string();
    b.labelPriority = priority;
}

// Replaces the whole set: a flag left out of the argument is cleared.
void ToolButtonSetFlags(HVToolButton button, uint32_t flags) { buttonOf(button).flags = flags; }

// Before or after the other button; without one, at the start or the end.
void ToolbarAddButton(HVToolbar bar, HVToolButton button, HSBool before, HVToolButton other) {
    checkToolbar(bar);
    HVToolButtonRec& b = buttonOf(button);
    if (b.placed) raiseWithReason(kHSErrBadParameter, "the button is on the toolbar already");
    auto& list = C().onToolbar;
    auto at = HSBoolTrue(before) ? list.begin() : list.end();
    if (other) {
        // Called only for its check, so a dead handle is reported as such and not as a button
        // missing from the toolbar.
        buttonOf(other);
        auto it = std::find(list.begin(), list.end(), other);
        if (it == list.end())
            raiseWithReason(kHSErrBadParameter, "the other button is not on the toolbar");
        // With Open, Save and Print on the toolbar, adding before Save inserts at index 1 and
        // adding after it at index 2.
        at = HSBoolTrue(before) ? it : it + 1;
    }
    list.insert(at, &b);
    b.placed = true;
}

void RegisterIdleProc(HVIdleProc proc, void* data, uint32_t period) {
    if (!proc) raiseWithReason(kHSErrBadParameter, "no procedure");
    chargeAllocation("an idle procedure");
    Commands& c = C();
    // A period of 0 becomes 1. Otherwise the due time would not advance after a run, and
    // advanceClock would loop on it forever.
    uint64_t every = period ? period : 1;
    // The first run comes a full period after registration: registered at tick 100 with period 60,
    // it falls due at 160.
    c.idles.push_back({proc, data, every, c.now + every});
}

}  // namespace

// Takes out the first match from the menus vector, the Edit menu included, and does not look into
// button menus. An item the plug-in holds a reference to lives on outside the menu.
bool removeMenuItem(Host& host, const std::string& name) {
    Commands& c = C(host.state());
    for (auto& m : c.menus) {
        auto& items = m->items;
        auto it = std::find_if(items.begin(), items.end(),
                               [&](const std::shared_ptr<Item>& i) { return i->name == name; });
        if (it != items.end()) {
            items.erase(it);
            return true;
        }
    }
    return false;
}

bool removeToolButton(Host& host, const std::string& name) {
    Commands& c = C(host.state());
    HVToolButtonRec* b = findButton(c, name);
    if (!b) return false;
    c.onToolbar.erase(std::find(c.onToolbar.begin(), c.onToolbar.end(), b));
    // The button is still owned by the buttons vector, so its handle stays live, and clearing the
    // flag lets ToolbarAddButton place it again.
    b->placed = false;
    return true;
}

std::vector<CommandView> fileMenu(Host& host) {
    std::vector<CommandView> out;
    Menu* file = fileMenuOf(C(host.state()));
    if (!file) return out;
    std::vector<std::shared_ptr<Item>> items = file->items;  // a procedure may change the menu
    for (auto& item : items) out.push_back(viewOf(*item));
    return out;
}

std::vector<CommandView> toolbar(Host& host) {
    std::vector<CommandView> out;
    // Works on a copy, because a button's procedure may add to the toolbar and so invalidate the
    // iterators of the loop.
    std::vector<HVToolButtonRec*> buttons = C(host.state()).onToolbar;
    for (HVToolButtonRec* b : buttons) out.push_back(viewOf(*b));
    return out;
}

std::optional<CommandView> menuItem(Host& host, const std::string& name) {
    // Holding a share keeps the item alive while its procedures run, even if one of them takes it
    // out of its menu.
    std::shared_ptr<Item> item = findItem(C(host.state()), name);
    if (!item) return std::nullopt;
    return viewOf(*item);
}

std::optional<CommandView> toolButton(Host& host, const std::string& name) {
    HVToolButtonRec* b = findButton(C(host.state()), name);
    if (!b) return std::nullopt;
    return viewOf(*b);
}

int fileMenuIndex(Host& host, const std::string& name) {
    Menu* file = fileMenuOf(C(host.state()));
    if (!file) return -1;
    for (size_t k = 0; k < file->items.size(); ++k)
        if (file->items[k]->name == name) return static_cast<int>(k);
    return -1;
}

bool chooseMenuItem(Host& host, const std::string& name, std::string* why) {
    Menu* in = nullptr;
    Commands& c = C(host.state());
    // The internal name is tried in all menus before any visible title, so "SaveAs" and "Save
    // As..." both lead to the same item.
    std::shared_ptr<Item> item = findItem(c, name, &in);
    // A person names an item by what it reads.
    for (Menu* m : allMenus(c)) {
        if (item) break;
        for (auto& i : m->items)
            if (!i->separator && withoutMarks(i->title) == name) {
                item = i;
                in = m;
                break;
            }
    }
    // A separator can be found by its name, such as "endSaveGroup", but is answered as if it were
    // not there.
    if (!item || item->separator) {
        *why = "there is no menu item named \"" + name + "\"";
        return false;
    }
    // Gives "File > Save As..." for instance. The Send button's menu has an empty title, so its
    // name stands in: "SendMenu > Send Comments...".
    std::string shown = (in->title.empty() ? in->name : withoutMarks(in->title)) + " > " +
                        withoutMarks(item->title);
    if (!computeEnabled(item->computeEnabled, item->computeEnabledData,
                        "menu item compute-enabled procedure")) {
        *why = "the menu item " + shown + " is disabled";
        host.transcript().add("menu: " + shown + " is disabled");
        return false;
    }
    // Written before the action, so whatever the action adds to the transcript follows it.
    host.transcript().add("menu: " + shown + " chosen");
    // The two built-in actions return early, so an execute procedure set on such an item is not
    // run.
    if (item->closesView) {
        closeActiveView(host);
        return true;
    }
    if (item->opensPreferences) {
        host.showPreferences("");
        return true;
    }
    execute(item->execute, item->executeData, "menu item execute procedure");
    return true;
}

bool pressToolButton(Host& host, const std::string& name, std::string* why) {
    Commands& c = C(host.state());
    HVToolButtonRec* b = findButton(c, name);
    // A person names a button by its label or its tooltip.
    for (HVToolButtonRec* other : c.onToolbar) {
        if (b) break;
        if (utf::utf16ToUtf8(layout::shownText(other->label, layout::TextKind::Label).text) ==
                name ||
            other->tooltipText == name)
            b = other;
    }
    // A button kept out of the viewer's own window cannot be pressed, and gets the same answer as
    // an unknown name.
    if (!b || !(b->flags & kHVToolButtonInternal)) {
        *why = "there is no toolbar button named \"" + name + "\"";
        return false;
    }
    // Building the view runs the button's enabled and tooltip procedures, as showing it would; the
    // enabled state is asked again below for the press itself.
    std::string shown = viewOf(*b).label;
    if (shown.empty()) shown = b->tooltipText.empty() ? b->name : b->tooltipText;
    if (!computeEnabled(b->computeEnabled, b->computeEnabledData,
                        "button compute-enabled procedure")) {
        *why = "the toolbar button " + shown + " is disabled";
        host.transcript().add("toolbar: " + shown + " is disabled");
        return false;
    }
    host.transcript().add("toolbar: " + shown + " pressed");
    execute(b->execute, b->executeData, "button execute procedure");
    return true;
}

std::string describeCommands(Host& host) {
    // The label is preferred, then the tooltip, then the name. A disabled entry is put in
    // parentheses, as in "(Save)", and a separator is four dashes.
    auto entry = [](const CommandView& v) {
        std::string s = v.separator       ? "----"
                        : v.label.empty() ? v.tooltip.empty() ? v.name : v.tooltip
                                          : v.label;
        if (!v.separator && !v.enabled) s = "(" + s + ")";
        return s;
    };
    std::string out;
    for (Menu* menu : {fileMenuOf(C(host.state())), editMenuOf(C(host.state()))}) {
        if (!menu) continue;
        out += menu->name + " menu:";
        std::vector<std::shared_ptr<Item>> items = menu->items;  // a procedure may change the menu
        for (auto& item : items) out += "  " + entry(viewOf(*item));
        out += "\n";
    }
    out += "Toolbar:";
    for (const CommandView& v : toolbar(host)) {
        // Skipped only after its view was built, so the procedures of a hidden button have run all
        // the same.
        if (!v.shown) continue;
        out += "  [" + entry(v);
        if (!v.menu.empty()) {
            out += " v:";
            for (const CommandView& m : v.menu) out += " " + entry(m);
        }
        out += "]";
    }
    return out + "\n";
}

// Runs one procedure at a time, searching for the earliest due time again after each. From tick 0
// with periods 2 and 3, advancing by 6 runs the first at 2, the second at 3, the first at 4, then
// both at 6.
void advanceClock(Host& host, uint64_t ticks) {
    Commands& c = C(host.state());
    uint64_t until = c.now + ticks;
    while (true) {
        // An index equal to the size means that nothing is due. The strict comparison below lets
        // the procedure registered first win a tie.
        size_t next = c.idles.size();
        for (size_t k = 0; k < c.idles.size(); ++k)
            if (c.idles[k].due <= until &&
                (next == c.idles.size() || c.idles[k].due < c.idles[next].due))
                next = k;
        if (next == c.idles.size()) break;
        // Copied, since the procedure may register another one and make the vector reallocate.
        Idle idle = c.idles[next];
        // The clock stands at the due time during the call, so a procedure registered from inside
        // counts its period from there and may still run in this same advance.
        c.now = idle.due;
        // Moved on before the call, so that the next search already sees the new due time.
        c.idles[next].due += idle.period;
        ++c.idleRuns;
        tk::callPlugin("idle procedure", [&] { idle.proc(idle.data); });
    }
    // Covers the ticks left after the last run, or all of them when nothing was due.
    c.now = until;
}

uint64_t clockNow(Host& host) { return C(host.state()).now; }
size_t idleProcedures(Host& host) { return C(host.state()).idles.size(); }
uint64_t idleRuns(Host& host) { return C(host.state()).idleRuns; }

// Counts references, not distinct objects: acquiring the same item twice adds two.
size_t menuReferencesHeld(Host& host) {
    Commands& c = C(host.state());
    size_t n = c.itemRefs.size();
    for (Menu* m : allMenus(c)) n += m->acquired;
    return n;
}

void forgetPluginCommands() {
    Commands& c = C();
    // Dropping the references first frees plug-in items that are in no menu; those in a menu live
    // until they are erased below.
    c.itemRefs.clear();
    c.idles.clear();
    for (Menu* m : allMenus(c)) {
        m->acquired = 0;
        auto& items = m->items;
        items.erase(std::remove_if(items.begin(), items.end(),
                                   [](const std::shared_ptr<Item>& i) { return i->fromPlugin; }),
                    items.end());
    }
    auto& list = c.onToolbar;
    // Has to come before the buttons are destroyed, as the test reads each button through its
    // pointer and the list would otherwise be left with dangling ones.
    list.erase(
        std::remove_if(list.begin(), list.end(), [](HVToolButtonRec* b) { return b->fromPlugin; }),
        list.end());
    c.buttons.erase(
        std::remove_if(c.buttons.begin(), c.buttons.end(),
                       [](const std::unique_ptr<HVToolButtonRec>& b) { return b->fromPlugin; }),
        c.buttons.end());
}

void registerCommands(Host::State& s) {
// Fixes the state and the table that the entries share, so the list below is names alone.
#define FH_OP_(name) FH_SERVE(s, Viewer, name);
    FH_OP_(GetMenubar)
    FH_OP_(MenubarAcquireMenuByName)
    FH_OP_(MenubarAcquireMenuItemByName)
    FH_OP_(MenuGetMenuItemIndex)
    FH_OP_(ReleaseMenuItem)
    FH_OP_(ReleaseMenu)
    FH_OP_(CreateMenuItem)
    FH_OP_(MenuAddMenuItem)
    FH_OP_(MenuItemSetExecuteProc)
    FH_OP_(MenuItemSetComputeEnabledProc)
    FH_OP_(CopyMenuItem)
    FH_OP_(GetMainToolbar)
    FH_OP_(ToolbarGetButtonByName)
    FH_OP_(ToolButtonGetMenu)
    FH_OP_(CreateToolButton)
    FH_OP_(ToolButtonSetExecuteProc)
    FH_OP_(ToolButtonSetComputeEnabledProc)
    FH_OP_(ToolButtonSetComputeTooltipProc)
    FH_OP_(ToolButtonSetTooltipText)
    FH_OP_(ToolButtonSetLabelText)
    FH_OP_(ToolButtonSetFlags)
    FH_OP_(ToolbarAddButton)
    FH_OP_(RegisterIdleProc)
#undef FH_OP_
}

}  // namespace fh
