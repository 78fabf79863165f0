// SPDX-License-Identifier: MIT
// The session-script language of folvhost: what a script (or a person at
// the terminal) does with the dialogs the stand-in shows. The language is
// described in docs/session-script.md.
#ifndef POSTWICK_HOST_SESSION_SESSION_SCRIPT_H
#define POSTWICK_HOST_SESSION_SESSION_SCRIPT_H

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/ui.h"

namespace fh {

// A malformed script, with where it was found: the line (0 for an action
// typed at the terminal) and the column in characters (0 when the fault is
// not at one place of the line). The message quotes what stands there as a
// short excerpt, bytes that cannot be shown escaped.
class ScriptError : public std::runtime_error {
public:
    ScriptError(int line, const std::string& message);
    ScriptError(int line, int column, const std::string& message);
    int line() const { return line_; }
    int column() const { return column_; }

private:
    int line_;
    int column_;
};

// At most kExcerptLength characters of a script's text, as a message quotes
// it: control characters, '\' and bytes that are no UTF-8 written as \n,
// \t, \\ or \xNN, and "..." where it was cut.
inline constexpr size_t kExcerptLength = 40;
std::string excerpt(const std::string& text);

// One thing a user does in a dialog, or a check of what it shows.
struct DialogAction {
    // Alert: an alert shown by the action before it (or, outside a dialog
    // block, by the viewer), answered with button a; b is 1 when the
    // message need only contain the text.
    // Picture: the dialog as it is now saved as `text` in the pictures folder.
    enum class Kind {
        Type,
        Toggle,
        Choose,
        Press,
        Key,
        Move,
        Check,
        Shows,
        Hidden,
        Alert,
        Picture
    };
    Kind kind;
    int line = 0;
    int32_t id = 0;          // item, for all but Key and Move
    std::string text;        // Type, Choose, Check, Alert: UTF-8
    int32_t a = 0, b = 0;    // Key: action and virtual key; Move: dx and dy; Alert
    bool closeView = false;  // Alert: the view in front is closed while it is up
};

// What a person does with the viewer outside any dialog (the menus, the
// toolbar, the documents, the clock), or a check of what it shows.
struct ViewerStep {
    enum class Kind {
        Menu,         // choose the menu item named `name`
        Button,       // press the toolbar button named `name`
        Enabled,      // the item or button is enabled
        Disabled,     // ... disabled
        Absent,       // there is no such item or button
        Label,        // it shows the label `text`
        Tooltip,      // the button's tooltip is `text`
        EditTitle,    // set the document's title to `text`: an edit
        EditNote,     // add a note reading `text`: an edit
        WindowTitle,  // the window's title becomes `text`: no edit
        Open,         // open the PDF file `text`, from the web at `url` when given
        Close,        // close the view in front
        Idle,         // the clock moves on by `ticks`
        Pause,        // `ticks` milliseconds of real time pass; the clock stays
    };
    Kind kind = Kind::Menu;
    int line = 0;
    bool onButton = false;  // Enabled to Label: a button, not a menu item
    std::string name;
    std::string text;
    std::string url;
    uint64_t ticks = 0;
};

// The dialog a block expects and what is done in it.
struct DialogBlock {
    int line = 0;
    std::string layout;  // the layout name, or empty when matched by title
    std::string title;   // the title, or empty when matched by layout
    std::vector<DialogAction> actions;
    int32_t endsWith = 0;  // the item the dialog must end with; 0: any
};

// One thing the run is expected to show: a dialog, or an alert outside
// any dialog.
struct ScriptStep {
    bool isAlert = false;
    bool isViewer = false;
    DialogBlock dialog;
    DialogAction alert{};
    ViewerStep viewer{};
};

struct Script {
    std::vector<ScriptStep> steps;
    // Set up before the plug-in starts: the built-in menu items and
    // toolbar buttons taken away ("remove menu NAME", "remove button NAME").
    std::vector<std::string> removedMenuItems;
    std::vector<std::string> removedButtons;
};

Script parseScript(std::istream& in);  // throws ScriptError
// Parses one action as a person types it at the terminal; throws
// ScriptError with line 0.
DialogAction parseAction(const std::string& line);
// Parses one viewer step as a person types it at the terminal; throws
// ScriptError with line 0. False when the line is no viewer step.
bool parseViewerStep(const std::string& line, ViewerStep* step);
// Does a viewer step; false, with the reason, when it cannot be done or a
// check does not hold.
bool runViewerStep(const ViewerStep& step, std::string* why);
// 'to  ', 1, ok, cancel, help as an item id; throws ScriptError.
int32_t parseItemID(const std::string& word, int line, int column = 0);
std::string itemIDName(int32_t id);  // 'to  ' or a number

// Applies an action to a dialog; false with a reason when it cannot be
// done or a check does not hold.
bool applyAction(DialogSession& dialog, const DialogAction& action, std::string* why);
// Whether an alert is the one an Alert action expects.
bool alertMatches(const DialogAction& expected, const AlertView& alert);

// Answers dialogs from a script, in order. A dialog the script does not
// expect, an action that cannot be done or a failed check ends the run.
class ScriptDriver : public UIDriver {
public:
    ScriptDriver(Script script, Transcript* transcript);
    bool runDialog(DialogSession& dialog) override;
    int answerAlert(const AlertView& alert) override;
    // Steps not yet used; a finished run that leaves some failed too.
    size_t remaining() const { return script_.steps.size() - next_; }
    // Runs the viewer steps in order; each may show the dialogs and alerts
    // that the steps after it expect. Stops at the first failure, and at a
    // dialog or alert step that nothing showed. True when every step ran.
    bool runViewerSteps();
    const std::string& failure() const { return failure_; }
    // What the script takes away before the plug-in starts.
    struct Removed {
        const std::vector<std::string>& menuItems;
        const std::vector<std::string>& buttons;
    };
    Removed removed() const { return {script_.removedMenuItems, script_.removedButtons}; }

private:
    bool fail(const std::string& why);
    Script script_;
    size_t next_ = 0;
    // While a dialog block runs: its actions and the next one to use, so
    // that alerts shown by an action find their lines after it.
    const std::vector<DialogAction>* actions_ = nullptr;
    size_t action_ = 0;
    Transcript* transcript_;
    std::string failure_;
};

// Shows a dialog on a terminal and reads what a person does, one action
// a line in the script language.
class TerminalDriver : public UIDriver {
public:
    // Reads a stream; the clock moves only by the "idle" step.
    TerminalDriver(std::istream& in, std::ostream& out);
    // Reads a descriptor (a terminal or a pipe). While it waits at the
    // viewer's prompt the clock follows the real one, a tick 1/60 s, and
    // the idle procedures run as they fall due, as in a viewer; an alert
    // one raises interrupts the prompt, which is shown again after it.
    TerminalDriver(int input, std::ostream& out);
    bool runDialog(DialogSession& dialog) override;
    int answerAlert(const AlertView& alert) override;
    // Shows the documents, the File menu and the toolbar and does the
    // viewer steps a person types, until "quit" or the end of input.
    void runViewer();

private:
    void show(const DialogSession& dialog);
    // The next line without its end; false at the end of input. With a
    // prompt, idles on the real clock while no line is there.
    bool readLine(std::string* line, const char* idlePrompt = nullptr);
    bool readBuffered(std::string* line);
    void idleUntilInput(const char* prompt);
    std::istream* in_ = nullptr;
    int fd_ = -1;
    std::string buffered_;
    bool inputEnded_ = false;
    // Dialogs and alerts shown, so that the prompt is shown again after one
    // an idle procedure raised.
    uint64_t interruptions_ = 0;
    std::ostream& out_;
};

}  // namespace fh

#endif
