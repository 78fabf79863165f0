// SPDX-License-Identifier: MIT
// The stand-in's dialog toolkit as the rest of the host and the tests see
// it: what it counts, the values it chooses where the plug-in's contract
// leaves the choice to the toolkit, and the test hooks of the viewer
// services that belong to dialogs (cursors, help, the cancel request).
//
// The toolkit serves the KIV and UIT suites, the viewer window operations
// and the text preparation for items. Its choices:
//
// - Items. Every element of a layout is an item, containers and gaps
//   included, and has a UIT item in one tree whose root is the dialog
//   element ('root'). Elements without an item_id get negative ids,
//   -2 minus their place in the layout's pre-order (-1 asks for the first
//   item). Items made with the item suite's Create are plain items: they
//   have no UIT item and follow the layout's items in the item order.
//   UIT Item SetParent moves an item and what it holds under another
//   container, of the same dialog or of another one: the moved items then
//   belong to that dialog (they outlive the dialog they came from and go
//   with the new one), follow its items in the item order, and keep their
//   place relative to their parent (an item that had none, a dialog's
//   root, counts from its old dialog's content origin). An item cannot go
//   inside itself.
// - Coordinates. Item bounds are relative to the dialog's content origin;
//   the dialog's bounds are its content rectangle on a kScreenWidth x
//   kScreenHeight screen, centred when it is made or placed at the
//   default. UIT bounds take a coordinate kind (kCoordParent, kCoordDialog,
//   kCoordScreen); the UIT item constants give kCoordDialog, the kind of
//   the KIV item bounds. Moving a UIT visual object moves what it holds;
//   setting a KIV item's bounds moves that item alone.
// - Text. Units are UTF-16 in host order. A field's limit counts units:
//   what the user types beyond it is cut at the limit (never inside a
//   surrogate pair), and the transcript says so; a single-line field takes
//   no line ends. Text set by the program is never cut. A limit of 0 or
//   less is no limit. Text set by the program on a static text is plain
//   (an '&' is shown, not taken as a mnemonic mark); labels from the layout
//   keep their marks. TextPrepareForItem turns "\r\n" and "\r" into "\n".
// - Style code 0 for every dialog. Platform windows and fonts are opaque
//   handles of the toolkit.
// - The user's actions, through a DialogSession: a press or a radio click
//   is tracked first (action code kTrackMouseDown, virtual key 0; a track
//   procedure answering false swallows it) and then notified as
//   KIV_USER_CHANGED_NOTIFIER; typing is notified the same way. A key goes
//   to the dialog's track procedure. A drag notifies the dialog with a
//   notifier that is of both types KIV_WINDOW_MOVED_BY_DRAG and
//   KIV_BOUNDS_CHANGED_NOTIFIER; a change of the dialog's bounds by the
//   program (SetBoundsRect, Move, default placement) notifies the dialog
//   with KIV_BOUNDS_CHANGED_NOTIFIER. Default notification of the OK or Cancel
//   button of ok_cancel ends the modal loop with the button's id. Choosing
//   an entry of a list or popup is tracked and notified as a press is.
//   When several live items share an id (pages of the Preferences dialog
//   built from one layout), actions go to the one shown.
// - The Preferences dialog (Host::showPreferences, ViewerUI
//   ShowPreferences) is the host's own, named "preferences", resource id
//   0: the list 'plst' of the registered panels by GetUIName, in
//   registration order, and the page container 'ppag'. A page is loaded
//   into the container when first chosen, then shown; the page left is
//   hidden. OK asks Validate of each loaded page in list order and stays
//   open at the first that refuses (`preferences kept open: "NAME"
//   refused its values`); once it closes with OK every loaded page saves;
//   every registered panel is disposed of, then the dialog is destroyed
//   with the pages. One Preferences dialog runs at a time; showing it
//   while it runs does nothing. An unknown panel name opens the first.
// - Alerts (AlertNote, AlertConfirm, Alert) go to the driver's
//   answerAlert. Alert's buttons are its labels up to the first missing
//   one (OK when none is given), marks removed; a confirmation has OK and
//   Cancel. With no driver, an answer of 0 or one beyond the buttons, the
//   run fails and the last button answers. Transcript: `alert: "MESSAGE"
//   (buttons: OK, Cancel)`, then `answered: Label`, or `answered: Label
//   (REASON)` when nobody answered.
// - Destruction: the dialog's destroy procedure runs first, then each item
//   still alive, items inside a container before it, each with its UIT
//   delete handlers (event 40) before its destroy procedure. Destroying an
//   item or dialog that is being destroyed does nothing; a dialog destroyed
//   during its own modal loop ends the loop (with 0 unless an item ended it
//   first) and goes when the loop returns.
// - Pictures: with a picture folder set, each modal dialog is saved as
//   NAME-N.png when it is first shown and when it ends, NAME being the
//   layout name (or "dialog-ID" without one) and N counting the pictures
//   the host has saved.
// - Transcript lines: on opening, `dialog "TITLE" opened (NAME, ID)`, then
//   one indented line per labelled field (`  To: "text"`), per named
//   static text (`  'note': "text"`), per radio (`  (*) Label` or
//   `  ( ) Label`), per list (`  'plst': "A", ["B"]`, the chosen entry in
//   brackets) and the buttons (`  buttons: OK, Cancel`); each action
//   (`typed into To: "text"`, `selected Label`, `chose "B" in 'plst'`,
//   `pressed Label`,
//   `pressed key: action A, virtual key K`, `moved the dialog by (DX, DY)`);
//   the end (`dialog "TITLE" ended with Label (item N)`, or `dialog "TITLE"
//   closed as cancelled: REASON`, or `dialog "TITLE" refused by its init
//   procedure (code C)`). Texts are quoted with \n, \r, \t, \" and \\.
//
// Procedures of the plug-in are called inside a host exception frame of
// the toolkit: a host exception that escapes one aborts the process with
// a message, as a raise with no frame would.
#ifndef POSTWICK_HOST_TOOLKIT_TOOLKIT_H
#define POSTWICK_HOST_TOOLKIT_TOOLKIT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/folvhost.h"

namespace fh::toolkit {

inline constexpr int32_t kScreenWidth = 1280;
inline constexpr int32_t kScreenHeight = 1024;

// Coordinate kinds of UIT bounds.
inline constexpr int32_t kCoordParent = 0;  // relative to the parent's top left
inline constexpr int32_t kCoordDialog = 1;  // relative to the dialog's content origin
inline constexpr int32_t kCoordScreen = 2;

// Tracker action code of a mouse press on an item.
inline constexpr int32_t kTrackMouseDown = 1;

// Item type names, as GetTypeName answers and Create accepts them.
inline constexpr const char* kTypeGroup = KIV_ITEM_GROUP_TYPE;
inline constexpr const char* kTypeStaticText = "KIV Item Static Text Type";
inline constexpr const char* kTypeTextEdit = "KIV Item Text Edit Type";
inline constexpr const char* kTypeMultiLineTextEdit = "KIV Item Multi Line Text Edit Type";
inline constexpr const char* kTypePasswordTextEdit = "KIV Item Password Text Edit Type";
inline constexpr const char* kTypeRadioButton = "KIV Item Radio Button Type";
inline constexpr const char* kTypeCheckBox = "KIV Item Check Box Type";
inline constexpr const char* kTypePushButton = "KIV Item Push Button Type";
inline constexpr const char* kTypePicture = "KIV Item Picture Static Type";
inline constexpr const char* kTypeSpacer = "KIV Item Spacer Type";
inline constexpr const char* kTypeListBox = "KIV Item List Box Type";
inline constexpr const char* kTypePopupList = "KIV Item Popup List Type";

// Objects alive now; all zero when no dialog is open and the plug-in has
// released what it took.
struct Counts {
    size_t dialogs = 0;
    size_t items = 0;
    size_t ports = 0;
    size_t drawers = 0;
    size_t handlers = 0;       // UIT event handlers installed
    size_t viewerWindows = 0;  // made with WrapPlatformWindow and not destroyed
    bool operator==(const Counts&) const = default;
};
Counts counts(Host& host);

// Viewer services of dialogs, as tests look at them.
int32_t currentCursorID(Host& host);               // 0 until a cursor is set
std::vector<int32_t> cursorsSet(Host& host);       // every SetCursor, in order
const std::string& lastContextHelpID(Host& host);  // empty when none was shown
int contextHelpShown(Host& host);
void setCancelRequested(Host& host, bool cancel);  // what the cancel procedure answers
int cancelPolls(Host& host);
int processWindowEventsCalls(Host& host);
int preValidateCalls(Host& host);
int iconBundlesDrawn(Host& host);  // DrawIconBundle calls

}  // namespace fh::toolkit

#endif
