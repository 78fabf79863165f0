// SPDX-License-Identifier: MIT
// Start-up and shutdown of the Email command and the exported table, the
// command's menu item and button, and its notification lists.
#include "mail/postwick_command.h"

#include "delivery/dispatch.h"
#include "delivery/outbox.h"
#include "dialogs/email_prefs_panel.h"
#include "mail/extension.h"
#include "mail/send_document.h"
#include "mail/mail_request.h"
#include "plugin/except.h"
#include "resources/icons.h"
#include "resources/strings.h"
#include "support/mimemory.h"
#include "unix/temp_files.h"
#include "unix/temp_path.h"

namespace {

constexpr uint16_t kStringSize = 512;
constexpr int32_t kLabelPriority = 300;
// The button shows in the viewer's own window and in an embedded one.
constexpr uint32_t kButtonPlacement = kHVToolButtonExternal | kHVToolButtonInternal;
// The button goes before the Find button.
constexpr HSBool kBeforeOther = 1;

struct NotificationEntry {
    PWNotificationProc proc;
    void* clientData;
};

// A list in one host block, grown with the never-failing allocator.
struct NotificationList {
    NotificationEntry* entries = nullptr;
    uint32_t count = 0;
};

NotificationList willSendCallbackList;
NotificationList didSendCallbackList;

// A null procedure is refused here, where its caller can be told: kept,
// it would be called at the next Email press.
void append(NotificationList& list, PWNotificationProc proc, void* clientData) {
    if (!proc) HSRaise(kHSErrBadParameter);
    auto* grown = static_cast<NotificationEntry*>(HSSureRealloc(
        list.entries, (list.count + 1) * static_cast<uint32_t>(sizeof(NotificationEntry))));
    grown[list.count] = {proc, clientData};
    list.entries = grown;
    ++list.count;
}

void removeFirstAndItsEquals(NotificationList& list, PWNotificationProc proc) {
    uint32_t first = 0;
    while (first < list.count && list.entries[first].proc != proc) ++first;
    if (first == list.count) return;
    NotificationEntry match = list.entries[first];
    uint32_t kept = 0;
    for (uint32_t i = 0; i < list.count; ++i)
        if (list.entries[i].proc != match.proc || list.entries[i].clientData != match.clientData)
            list.entries[kept++] = list.entries[i];
    list.count = kept;
}

// Calls each procedure in order until one answers false. The list is
// read afresh at each step: a procedure may change it.
bool walk(const NotificationList& list) {
    for (uint32_t i = 0; i < list.count; ++i) {
        NotificationEntry e = list.entries[i];
        if (!HSBoolTrue(e.proc(e.clientData))) return false;
    }
    return true;
}

void releaseList(NotificationList& list) {
    if (list.entries) HSQuietly([&] { Support::MemFree(list.entries); });
    list = NotificationList{};
}

// What PostwickInit holds while it builds the command, given back on
// every path. Plain data, so that a raise may pass over it.
struct Building {
    HVMenu fileMenu = nullptr;
    HVMenuItem item = nullptr;
    HVMenuItem copy = nullptr;
    HVIconBundle6 icon = nullptr;
    HSProc execute = nullptr;
    HSProc enable = nullptr;
    HSProc tooltip = nullptr;
    HSText label = nullptr;
};

// The menu item: after the Send group of the File menu, and first in the
// Send button's menu. True when it was added.
bool addMenuItem(Building& b, int32_t position) {
    HSFrameResult failed = HSTry([&] {
        char title[kStringSize];
        // Missing strings were found before; this one was there.
        mdGetString(IDS_MENU_SEND, title, sizeof title);
        b.item = Viewer::CreateMenuItem(title, kPostwickCommandName, nullptr, 0, 0, 0, b.icon,
                                        gExtensionID);
        if (!b.item) return;
        Viewer::MenuAddMenuItem(b.fileMenu, b.item, position);
        Viewer::MenuItemSetExecuteProc(b.item, reinterpret_cast<HVExecuteProc>(b.execute), nullptr);
        Viewer::MenuItemSetComputeEnabledProc(
            b.item, reinterpret_cast<HVComputeEnabledProc>(b.enable), nullptr);
    });
    bool added = !failed && b.item;
    if (added) {
        // Without the Send button's copy the command is still in the File menu.
        HSQuietly([&] {
            HVToolButton send = Viewer::ToolbarGetButtonByName(Viewer::GetMainToolbar(),
                                                               Core::AtomFromString("Send"));
            HVMenu sendMenu = send ? Viewer::ToolButtonGetMenu(send) : nullptr;
            if (!sendMenu) return;
            b.copy = Viewer::CopyMenuItem(b.item);
            Viewer::MenuAddMenuItem(sendMenu, b.copy, 0);
        });
        if (b.copy) HSQuietly([&] { Viewer::ReleaseMenuItem(b.copy); });
        b.copy = nullptr;
    }
    if (b.item) HSQuietly([&] { Viewer::ReleaseMenuItem(b.item); });
    b.item = nullptr;
    return added;
}

// The toolbar button, before the Find button when there is one.
void addToolButton(Building& b) {
    HSQuietly([&] {
        HVToolbar toolbar = Viewer::GetMainToolbar();
        HVToolButton button =
            Viewer::CreateToolButton(Core::AtomFromString(kPostwickCommandName), b.icon, 0, 0);
        HVToolButton find =
            Viewer::ToolbarGetButtonByName(toolbar, Core::AtomFromString("FindDialog"));
        Viewer::ToolButtonSetExecuteProc(button, reinterpret_cast<HVExecuteProc>(b.execute),
                                         nullptr);
        Viewer::ToolButtonSetComputeEnabledProc(
            button, reinterpret_cast<HVComputeEnabledProc>(b.enable), nullptr);
        Viewer::ToolButtonSetComputeTooltipProc(
            button, reinterpret_cast<HVComputeTooltipProc>(b.tooltip), nullptr);
        char text[kStringSize];
        if (mdGetString(IDS_TOOLTIP_POSTWICK, text, sizeof text))
            Viewer::ToolButtonSetTooltipText(button, text);
        if (mdGetString(IDS_BUTTONLABEL_POSTWICK, text, sizeof text)) {
            // A button without its label is still a button.
            HSQuietly([&] {
                b.label = SupportExtra::TextCreateFromEncoded(text, Viewer::GetLanguageEncoding());
                Viewer::ToolButtonSetLabelText(button, b.label, kLabelPriority);
            });
            miDestroyTextQuietly(b.label);
            b.label = nullptr;
        }
        Viewer::ToolButtonSetFlags(button, kButtonPlacement);
        Viewer::ToolbarAddButton(toolbar, button, kBeforeOther, find);
    });
}

}  // namespace

extern "C" void DoPostwick(void*) {
    HSCallbackFrame(
        [] {
            if (!walk(willSendCallbackList)) return;
            Postwick();
            walk(didSendCallbackList);
        },
        kPWErrThrown);
}

extern "C" HSBool DoEnablePostwick(void*) {
    bool enabled = false;
    HSCallbackFrame(
        [&] {
            HVDoc view = Viewer::GetActiveDoc();
            enabled = view && !HSBoolTrue(ViewerUI::DocumentBlockedTest(view));
        },
        kPWErrThrown);
    return enabled ? 1 : 0;
}

extern "C" HSText PostwickComputeTooltip(void*, HSBool) {
    HSText text = nullptr;
    HSCallbackFrame([&] { text = SupportExtra::TextCreateEmpty(); }, kPWErrThrown);
    return text;
}

extern "C" void PostwickLateInitProc(void*) {
    HSCallbackFrame(
        [] {
            LateInit();
            // The clients that ended since, collected without waiting, the
            // files of those that ended an hour ago, and at the first idle
            // moment the kept messages still to be told.
            pwDeliveryIdle();
            pwSweepHeldFiles();
        },
        kPWErrThrown);
}

void PWRegisterWillEmailNotificationImpl(PWNotificationProc proc, void* clientData) {
    append(willSendCallbackList, proc, clientData);
}
void PWRegisterDidEmailNotificationImpl(PWNotificationProc proc, void* clientData) {
    append(didSendCallbackList, proc, clientData);
}
void PWUnregisterWillEmailNotificationImpl(PWNotificationProc proc) {
    removeFirstAndItsEquals(willSendCallbackList, proc);
}
void PWUnregisterDidEmailNotificationImpl(PWNotificationProc proc) {
    removeFirstAndItsEquals(didSendCallbackList, proc);
}

void PWReleaseNotificationLists() {
    releaseList(willSendCallbackList);
    releaseList(didSendCallbackList);
}

HSBool PostwickInit() {
    // Without its preferences page the plug-in still sends with the client
    // stored before.
    HSQuietly([] { SetupUnixPrefsPanel(); });
    // A temporary folder that cannot be used is told of once, here, rather
    // than as a failed copy at each send.
    pwCheckTempFolderAtStartUp();
    // What earlier runs' clients were handed, once they are done with it.
    if (char* folder = pwUnixTempFolderString()) {
        pwSweepHeldFilesAtStartUp(folder);
        miFreeBlock(folder);
    }

    Building b;
    int32_t position = kHVMenuAppend;
    bool haveTitle = false;
    HSFrameResult noMenu = HSTry([&] {
        HVMenubar menubar = Viewer::GetMenubar();
        if (!menubar) return;
        b.fileMenu = Viewer::MenubarAcquireMenuByName(menubar, "File");
        // Without the group's end the item goes last.
        HSQuietly([&] {
            HVMenuItem groupEnd = Viewer::MenubarAcquireMenuItemByName(menubar, "endSendGroup");
            if (!groupEnd) return;
            HSFrameResult r = HSTry([&] {
                if (b.fileMenu) position = Viewer::MenuGetMenuItemIndex(b.fileMenu, groupEnd);
            });
            Viewer::ReleaseMenuItem(groupEnd);
            if (r || position < 0) position = kHVMenuAppend;
        });
        if (!b.fileMenu) return;
        char title[kStringSize];
        haveTitle = mdGetString(IDS_MENU_SEND, title, sizeof title) != nullptr;
    });
    if (noMenu || !b.fileMenu || !haveTitle) {
        if (b.fileMenu) HSQuietly([&] { Viewer::ReleaseMenu(b.fileMenu); });
        return 0;
    }

    HSQuietly([&] { b.icon = miGetIconBundle6FromName(kPostwickIconName); });
    // The three procedures, each made once for the item and the button.
    bool haveCallbacks = !HSTry([&] {
        b.execute = PWCallback(DoPostwick);
        b.enable = PWCallback(DoEnablePostwick);
        b.tooltip = PWCallback(PostwickComputeTooltip);
    });
    bool result = haveCallbacks && addMenuItem(b, position);
    if (haveCallbacks) addToolButton(b);
    // The idle procedure is a plain procedure, not a callback.
    HSQuietly([] { Viewer::RegisterIdleProc(PostwickLateInitProc, nullptr, kPostwickIdlePeriod); });
    HSQuietly([&] { Viewer::ReleaseMenu(b.fileMenu); });
    return result ? 1 : 0;
}

void PostwickTerm() { PWReleaseNotificationLists(); }
