// SPDX-License-Identifier: MIT
// The viewer's commands as a person meets them: the menu bar with its File
// menu, the main toolbar, and the idle procedures that the session's
// clock runs. Plug-ins add items and buttons through the viewer table;
// folvhost, session scripts and tests choose, press and look at them here.
#ifndef POSTWICK_HOST_VIEWER_COMMANDS_H
#define POSTWICK_HOST_VIEWER_COMMANDS_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/folvhost.h"

namespace fh {

// What a person sees of a menu item or a toolbar button now: its enabled
// state and tooltip are computed by its procedures, as the viewer does
// each time it shows them.
struct CommandView {
    std::string name;
    std::string label;    // mnemonic marks removed; empty for a separator
    std::string tooltip;  // buttons only
    bool enabled = true;
    bool separator = false;
    bool hasIcon = false;
    bool shown = true;  // a button whose flags keep it out of the viewer's own window is not
    std::vector<CommandView> menu;  // a button's menu, or an item's submenu
};

// Before the plug-in starts: takes a built-in item out of the File menu
// ("endSendGroup") or a button off the toolbar ("Send", "FindDialog").
// False when there is none of that name.
bool removeMenuItem(Host& host, const std::string& name);
bool removeToolButton(Host& host, const std::string& name);

// The File menu and the toolbar, in order.
std::vector<CommandView> fileMenu(Host& host);
std::vector<CommandView> toolbar(Host& host);
// One item (of any menu) or button by name; nothing when there is none.
std::optional<CommandView> menuItem(Host& host, const std::string& name);
std::optional<CommandView> toolButton(Host& host, const std::string& name);
// The index of an item in the File menu, -1 when it is not there.
int fileMenuIndex(Host& host, const std::string& name);

// A person chooses a menu item or presses a button: its execute procedure
// runs when it is enabled. False, with the reason, when there is no such
// item or button, or it is disabled.
bool chooseMenuItem(Host& host, const std::string& name, std::string* why);
bool pressToolButton(Host& host, const std::string& name, std::string* why);

// The File and Edit menus and the toolbar as lines of text, as the
// terminal shows them.
std::string describeCommands(Host& host);

// The session's clock: moves on by ticks, running every idle procedure
// whose period has come round, in the order they fall due.
void advanceClock(Host& host, uint64_t ticks);
uint64_t clockNow(Host& host);
size_t idleProcedures(Host& host);
uint64_t idleRuns(Host& host);

// Menu and menu item references the plug-in holds (acquired, created or
// copied, and not released).
size_t menuReferencesHeld(Host& host);

// Forgets every item, button and idle procedure the plug-in added: its
// code is about to go.
void forgetPluginCommands();

}  // namespace fh

#endif
