// SPDX-License-Identifier: MIT
// The script driver: a parsed script's steps done in order against the
// dialogs, alerts and viewer the run shows.
#include "host/session/session_script.h"

#include <chrono>
#include <fstream>
#include <ostream>
#include <string>
#include <thread>

#include "host/documents/documents.h"
#include "host/folvhost.h"
#include "host/viewer/commands.h"

namespace fh {

namespace {

// Gives a pointer into the caller's vector, so that vector must outlive it; null when no item has
// the id, and the first one when several share it.
const ItemView* findItem(const std::vector<ItemView>& items, int32_t id) {
    for (const ItemView& v : items)
        if (v.id == id) return &v;
    return nullptr;
}

// Quotes a text on one line of a message. A newline becomes \n, a quote \", and another control
// byte such as 0x01 goes through excerpt and becomes \x01. Bytes from 0x80 up pass unchanged, so
// UTF-8 stays readable, and unlike excerpt the whole text is kept, however long.
std::string quotedText(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        auto u = static_cast<unsigned char>(c);
        if (c == '\n') out += "\\n";
        else if (c == '\t') out += "\\t";
        else if (c == '"' || c == '\\') out += '\\', out += c;
        else if (u < 0x20 || u == 0x7F)
            out += excerpt(std::string(1, c));  // a NUL would end the message
        else out += c;
    }
    return out + "\"";
}

std::string itemKind(const ViewerStep& v) {
    return (v.onButton ? "the toolbar button \"" : "the menu item \"") + v.name + "\"";
}

// Looks the command up afresh for each check, so the answer is its state at this step. The reason
// is written only when the check fails.
bool checkCommand(const ViewerStep& v, std::string* why) {
    Host& host = Host::current();
    std::optional<CommandView> c = v.onButton ? toolButton(host, v.name) : menuItem(host, v.name);
    using K = ViewerStep::Kind;
    // Absent comes first because a missing command is success here and a failure for the checks
    // below, which read through c and so need it to be there.
    if (v.kind == K::Absent) {
        if (!c) return true;
        *why = itemKind(v) + " is there";
        return false;
    }
    // The substr(4) drops the leading "the ", so the message reads: there is no menu item "X".
    if (!c) {
        *why = "there is no " + itemKind(v).substr(4);
        return false;
    }
    switch (v.kind) {
    case K::Enabled:
    case K::Disabled:
        if (c->enabled == (v.kind == K::Enabled)) return true;
        *why = itemKind(v) + (c->enabled ? " is enabled" : " is disabled");
        return false;
    case K::Label:
        if (c->label == v.text) return true;
        *why = itemKind(v) + " shows the label " + quotedText(c->label) + ", not " +
               quotedText(v.text);
        return false;
    default:
        if (c->tooltip == v.text) return true;
        *why = itemKind(v) + " has the tooltip " + quotedText(c->tooltip) + ", not " +
               quotedText(v.text);
        return false;
    }
}

}  // namespace

// Does one step against the current host. Actions that succeed here on a document or window also
// write a transcript line, while checks leave none. Dialogs and alerts raised during a step are
// answered by the driver before this returns.
bool runViewerStep(const ViewerStep& v, std::string* why) {
    Host& host = Host::current();
    using K = ViewerStep::Kind;
    switch (v.kind) {
    case K::Menu: return chooseMenuItem(host, v.name, why);
    case K::Button: return pressToolButton(host, v.name, why);
    case K::Enabled:
    case K::Disabled:
    case K::Absent:
    case K::Label:
    case K::Tooltip: return checkCommand(v, why);
    case K::EditTitle:
    case K::EditNote: {
        HVDoc view = activeView(host);
        if (!view) {
            *why = "no document is open to edit";
            return false;
        }
        bool ok = v.kind == K::EditTitle ? setDocumentTitle(host, view, v.text, why)
                                         : addDocumentNote(host, view, v.text, why);
        if (ok)
            host.transcript().add(std::string(v.kind == K::EditTitle
                                                  ? "edit: the document's title set to "
                                                  : "edit: a note added: ") +
                                  quotedText(v.text));
        return ok;
    }
    case K::WindowTitle:
        if (!activeView(host)) {
            *why = "no document is open";
            return false;
        }
        setWindowTitle(host, activeView(host), v.text);
        host.transcript().add("window: titled " + quotedText(v.text));
        return true;
    case K::Open: {
        // Without a url the default OpenAs is passed on; only a step with "from" replaces it.
        OpenAs as;
        if (!v.url.empty()) as = OpenAs{v.url, true, true};
        if (!openDocument(host, v.text, as, why)) return false;
        host.transcript().add("open: " + describeActiveView(host));
        return true;
    }
    case K::Close: {
        // The view is described before it is closed, since afterwards another view, or none, would
        // be in front. Open does the reverse and describes the view once it is there.
        std::string shown = describeActiveView(host);
        if (!closeActiveView(host)) {
            *why = "no document is open to close";
            return false;
        }
        host.transcript().add("close: " + shown);
        return true;
    }
    // Idle moves the host's clock without waiting; Pause makes this thread wait in real time and
    // leaves that clock alone.
    case K::Idle: advanceClock(host, v.ticks); return true;
    case K::Pause: std::this_thread::sleep_for(std::chrono::milliseconds(v.ticks)); return true;
    }
    return false;
}

namespace {

// The dialog as it is now, into the folder of --dialog-pictures.
bool savePicture(DialogSession& dialog, const std::string& name, std::string* why) {
    // The name is joined to the folder as it stands: the parser has already refused one that is
    // empty, holds a '/' or begins with a dot.
    const std::string& folder = Host::current().pictureFolder();
    if (folder.empty()) {
        *why =
            "picture " + quotedText(name) + " needs a folder for pictures (--dialog-pictures DIR)";
        return false;
    }
    std::vector<uint8_t> png = dialog.picture();
    std::string path = folder + "/" + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    // The close belongs to the test because buffered bytes may reach the disk only then. The comma
    // closes the stream first and then reads its state, so a late write error is reported too.
    if (png.empty() ||
        !out.write(reinterpret_cast<const char*>(png.data()),
                   static_cast<std::streamsize>(png.size())) ||
        !(out.close(), out)) {
        *why = png.empty() ? "the dialog could not be drawn" : "cannot write the picture " + path;
        return false;
    }
    return true;
}

}  // namespace

// Dialog operations report through ok and leave their reason in dialog.error(), which is copied
// once at the end. The alert, picture and check cases write their own reason and return directly,
// so that copy does not overwrite it.
bool applyAction(DialogSession& dialog, const DialogAction& a, std::string* why) {
    bool ok = true;
    switch (a.kind) {
    case DialogAction::Kind::Type: ok = dialog.typeText(a.id, a.text); break;
    case DialogAction::Kind::Toggle: ok = dialog.setRadio(a.id); break;
    case DialogAction::Kind::Choose: ok = dialog.choose(a.id, a.text); break;
    // An alert line is used up by answerAlert while the action before it is still running.
    // Reaching one here as an action of its own therefore means that no alert came.
    case DialogAction::Kind::Alert:
        *why = "an alert " + quotedText(a.text) + " was expected, but none was shown";
        return false;
    case DialogAction::Kind::Press: ok = dialog.press(a.id); break;
    case DialogAction::Kind::Picture: return savePicture(dialog, a.text, why);
    case DialogAction::Kind::Key: ok = dialog.pressKey(a.a, a.b); break;
    case DialogAction::Kind::Move: ok = dialog.moveBy(a.a, a.b); break;
    case DialogAction::Kind::Check:
    case DialogAction::Kind::Shows:
    case DialogAction::Kind::Hidden: {
        // The list is held in a local because v points into it.
        std::vector<ItemView> items = dialog.items();
        const ItemView* v = findItem(items, a.id);
        if (!v) {
            *why = "the dialog has no item " + itemIDName(a.id);
            return false;
        }
        if (a.kind == DialogAction::Kind::Check) {
            // An edit field is compared by what it contains, any other item by its label. The
            // match is exact, case and spaces included.
            const std::string& shown = v->kind == "edit_text" ? v->text : v->label;
            if (shown != a.text) {
                *why = "item " + itemIDName(a.id) + " shows " + quotedText(shown) + ", not " +
                       quotedText(a.text);
                return false;
            }
        } else if (v->visible != (a.kind == DialogAction::Kind::Shows)) {
            *why = "item " + itemIDName(a.id) + (v->visible ? " is shown" : " is hidden");
            return false;
        }
        return true;
    }
    }
    if (!ok) *why = dialog.error();
    return ok;
}

ScriptDriver::ScriptDriver(Script script, Transcript* transcript)
    : script_(std::move(script)), transcript_(transcript) {}

// Keeps the first failure as the one failure() reports, though each call still reaches the
// transcript and the host. It returns false so that callers can fail and return in one statement.
bool ScriptDriver::fail(const std::string& why) {
    if (failure_.empty()) failure_ = why;
    if (transcript_) transcript_->add("script: " + why);
    Host::current().failRun("script: " + why);
    return false;
}

// With b set, the text may stand anywhere in the message, so an empty text matches every alert;
// otherwise the whole message must be equal.
bool alertMatches(const DialogAction& expected, const AlertView& alert) {
    return expected.b ? alert.message.find(expected.text) != std::string::npos
                      : alert.message == expected.text;
}

// Uses up one dialog step and plays its actions. The dialog must match by layout or title, must
// end by the last action and not before it, and must end with the named item when the block gives
// one.
bool ScriptDriver::runDialog(DialogSession& dialog) {
    std::string shown = dialog.layoutName() + " (\"" + dialog.title() + "\")";
    // Once the run has failed, later dialogs are turned away without using up steps, so the first
    // failure is not buried under others that follow from it.
    if (!failure_.empty()) return false;
    if (next_ >= script_.steps.size() || script_.steps[next_].isAlert)
        return fail("the dialog " + shown + " was shown, but the script expects " +
                    (next_ >= script_.steps.size()
                         ? std::string("no more dialogs")
                         : "the alert of line " + std::to_string(script_.steps[next_].alert.line)));
    const DialogBlock& b = script_.steps[next_++].dialog;
    bool matches = b.layout.empty() ? dialog.title() == b.title : dialog.layoutName() == b.layout;
    if (!matches)
        return fail("line " + std::to_string(b.line) + ": expected the dialog " +
                    (b.layout.empty() ? "titled \"" + b.title + "\"" : b.layout) + ", but " +
                    shown + " was shown");
    // From here answerAlert looks for its lines in this block instead of among the top-level
    // steps. The pointer holds because script_ is not changed while the driver runs.
    actions_ = &b.actions;
    bool ok = true;
    for (action_ = 0; ok && action_ < b.actions.size();) {
        // The index moves on before the action is done, because an alert shown meanwhile makes
        // answerAlert read and advance action_. With a press at 0 and an alert at 1, the alert is
        // taken during the press and the loop goes on at 2.
        const DialogAction& a = b.actions[action_++];
        std::string why;
        if (dialog.ended()) {
            ok = fail("line " + std::to_string(a.line) + ": the dialog has already ended");
        } else if (!applyAction(dialog, a, &why)) {
            ok = fail("line " + std::to_string(a.line) + ": " + why);
        } else {
            ok = failure_.empty();  // an alert during the action may have failed the run
        }
    }
    // Cleared before any return below, so alerts shown after the block are matched with top-level
    // steps again.
    actions_ = nullptr;
    if (!ok) return false;
    if (!dialog.ended())
        return fail("line " + std::to_string(b.line) +
                    ": the dialog is still open after its block");
    // An endsWith of 0 accepts any item.
    if (b.endsWith && dialog.endedWith() != b.endsWith)
        return fail("line " + std::to_string(b.line) + ": the dialog ended with item " +
                    itemIDName(dialog.endedWith()) + ", not " + itemIDName(b.endsWith));
    return true;
}

bool ScriptDriver::runViewerSteps() {
    while (failure_.empty() && next_ < script_.steps.size()) {
        const ScriptStep& step = script_.steps[next_];
        if (!step.isViewer) {
            if (step.isAlert)
                return fail("line " + std::to_string(step.alert.line) + ": the alert " +
                            quotedText(step.alert.text) + " was expected, but nothing showed it");
            const DialogBlock& b = step.dialog;
            return fail("line " + std::to_string(b.line) + ": the dialog " +
                        (b.layout.empty() ? "titled \"" + b.title + "\"" : b.layout) +
                        " was expected, but nothing showed it");
        }
        // Moved on before the step runs, since the dialogs and alerts it shows take their own
        // steps from next_. The loop then carries on after whatever they used.
        ++next_;
        std::string why;
        if (!runViewerStep(step.viewer, &why))
            return fail("line " + std::to_string(step.viewer.line) + ": " + why);
    }
    // A step can succeed while a dialog or alert inside it failed the run, so the result comes
    // from failure_ and not from the last step.
    return failure_.empty();
}

// Returns the button to press, counted from 1, or 0 when the run has failed; the parser accepts
// only 1 to 3, so a scripted answer is not mistaken for a failure.
int ScriptDriver::answerAlert(const AlertView& alert) {
    const DialogAction* expected = nullptr;
    if (actions_) {
        // Shown by the action just done: the lines after it expect it.
        if (action_ < actions_->size() && (*actions_)[action_].kind == DialogAction::Kind::Alert)
            expected = &(*actions_)[action_++];
    } else if (next_ < script_.steps.size() && script_.steps[next_].isAlert) {
        expected = &script_.steps[next_++].alert;
    }
    // Checked after the expected line is taken, so an alert still uses up its line when the run
    // has already failed.
    if (!failure_.empty()) return 0;
    if (!expected) {
        fail("the alert " + quotedText(alert.message) +
             " was shown, but the script does not expect it here");
        return 0;
    }
    if (!alertMatches(*expected, alert)) {
        fail("line " + std::to_string(expected->line) + ": expected the alert " +
             quotedText(expected->text) + ", but " + quotedText(alert.message) + " was shown");
        return 0;
    }
    // The parser cannot know how many buttons an alert will have: an answer of 2 parses, but fails
    // here when the alert has one button.
    if (expected->a > static_cast<int32_t>(alert.buttons.size())) {
        fail("line " + std::to_string(expected->line) + ": the alert has no button " +
             std::to_string(expected->a));
        return 0;
    }
    if (expected->closeView) {
        Host& host = Host::current();
        // The view is closed before the button is returned, so the code that showed the alert
        // finds it gone when it gets its answer.
        std::string shown = describeActiveView(host);
        if (!closeActiveView(host)) {
            fail("line " + std::to_string(expected->line) + ": no document is open to close");
            return 0;
        }
        if (transcript_) transcript_->add("close: " + shown + " (while the alert is up)");
    }
    return expected->a;
}

}  // namespace fh
