// SPDX-License-Identifier: MIT
// What stands between the stand-in's dialogs and the person or script that
// answers them: a dialog as it is shown, the actions a user can take on it,
// and the drivers that take them.
#ifndef POSTWICK_HOST_UI_H
#define POSTWICK_HOST_UI_H

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace fh {

// One item as a person sees it.
struct ItemView {
    int32_t id = 0;      // four-character ids as numbers ('to  ')
    std::string kind;    // "static_text", "edit_text", "radio", "button", "picture", ...
    std::string label;   // UTF-8, mnemonic marks removed
    std::string text;    // field contents, UTF-8
    bool value = false;  // radio, checkbox
    bool visible = true;
    bool enabled = true;
    int32_t maxLength = -1;            // units a field accepts, -1 for no limit
    std::vector<std::string> entries;  // list_box and popup, UTF-8
    int32_t selected = -1;             // list_box and popup: the entry chosen, -1 for none
};

// An alert of the viewer: a message and its buttons, numbered from 1 (a
// note has one button).
struct AlertView {
    std::string message;               // UTF-8
    std::vector<std::string> buttons;  // labels, mnemonic marks removed
};

// A modal dialog that is up, offered to a driver by the toolkit. Every
// action goes through the toolkit as the user's would: typing checks the
// field's limit and notifies the plug-in, pressing a button notifies it
// and may end the dialog.
class DialogSession {
public:
    virtual ~DialogSession() = default;
    virtual std::string layoutName() const = 0;
    virtual int32_t resourceID() const = 0;
    virtual std::string title() const = 0;  // UTF-8
    virtual std::vector<ItemView> items() const = 0;

    // Each answers false, with a reason in error(), when no such item can
    // take the action (missing, hidden, disabled, not of that kind).
    virtual bool typeText(int32_t id, const std::string& utf8) = 0;  // replaces the contents
    virtual bool setRadio(int32_t id) = 0;
    // Chooses the entry of a list or popup that reads exactly so.
    virtual bool choose(int32_t id, const std::string& entry) = 0;
    virtual bool press(int32_t id) = 0;  // a button, by item id
    virtual bool pressKey(int32_t action, int32_t virtualKey) = 0;
    virtual bool moveBy(int32_t dx, int32_t dy) = 0;  // the user drags the window
    virtual std::string error() const = 0;

    virtual bool ended() const = 0;
    virtual int32_t endedWith() const = 0;             // the item that ended the dialog
    virtual std::vector<uint8_t> picture() const = 0;  // PNG of the dialog as shown now
};

// Answers the dialogs the stand-in shows. A driver acts on the session
// until the dialog has ended; giving up (cancelling) is its own choice. A
// driver that cannot answer a dialog (a script that did not expect it)
// ends the run by answering false; the toolkit then closes the dialog as
// cancelled and the run is failed.
class UIDriver {
public:
    virtual ~UIDriver() = default;
    virtual bool runDialog(DialogSession& dialog) = 0;
    // The button the user presses, from 1; 0 when the driver cannot answer
    // (the run is failed and the alert answered with its last button).
    virtual int answerAlert(const AlertView& alert) {
        (void)alert;
        return 0;
    }
};

// Lines of what a user would have seen and done, in order.
class Transcript {
public:
    void add(const std::string& line) {
        lines_.push_back(line);
        if (follow_) *follow_ << line << std::endl;
    }
    // Each line is also written here as it is added; null stops it.
    void follow(std::ostream* out) { follow_ = out; }
    const std::vector<std::string>& lines() const { return lines_; }
    std::string text() const {
        std::string out;
        for (const std::string& l : lines_) out += l + "\n";
        return out;
    }

private:
    std::vector<std::string> lines_;
    std::ostream* follow_ = nullptr;
};

}  // namespace fh

#endif
