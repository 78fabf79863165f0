// SPDX-License-Identifier: MIT
// The terminal driver: a dialog, an alert or the viewer shown on a
// terminal, and what a person types there read as the script language.
#include "host/session/session_script.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <istream>
#include <ostream>
#include <sstream>

#include "host/documents/documents.h"
#include "host/folvhost.h"
#include "host/viewer/commands.h"

namespace fh {

// Runs dialogs, alerts and the viewer as text loops that print the current state, read a line and
// act on it until the dialog or viewer is left. Input comes either from a stream, read with
// getline, or from a file descriptor, whose bytes collect in a buffer shared by every loop. Only
// the descriptor form can advance the host clock while it waits, and only the viewer loop asks for
// that. Clock ticks can bring up an alert in the middle of a wait, so a shared interruption count
// tells the waiting loop to print its prompt again.
TerminalDriver::TerminalDriver(std::istream& in, std::ostream& out) : in_(&in), out_(out) {}

TerminalDriver::TerminalDriver(int input, std::ostream& out) : fd_(input), out_(out) {}

// Takes one line out of the buffer, without its newline. Text with no newline is held back until
// the input has ended, then given as the last line: "ab\ncd" yields "ab" at once and "cd" only at
// the end.
bool TerminalDriver::readBuffered(std::string* line) {
    size_t end = buffered_.find('\n');
    if (end == std::string::npos && !(inputEnded_ && !buffered_.empty())) return false;
    if (end == std::string::npos) end = buffered_.size();
    *line = buffered_.substr(0, end);
    // Skips the newline too when there is one; an unterminated tail reaches the end of the buffer
    // and has none to skip.
    buffered_.erase(0, end < buffered_.size() ? end + 1 : end);
    return true;
}

// The clock moves by the ticks that passed since the last move; time spent
// in an idle procedure or an alert it raised is not made up for, as a
// viewer busy with one does not run the others the more often after it.
void TerminalDriver::idleUntilInput(const char* prompt) {
    using Clock = std::chrono::steady_clock;
    const auto tick = std::chrono::nanoseconds(1'000'000'000 / 60);
    Host& host = Host::current();
    Clock::time_point base = Clock::now();
    while (true) {
        // Rounded up to whole milliseconds, so a full tick of about 16.7 ms waits 17. Rounding
        // down would wake before the tick is due and spin on zero timeouts.
        auto wait = std::chrono::ceil<std::chrono::milliseconds>(base + tick - Clock::now());
        pollfd p{fd_, POLLIN, 0};
        // The floor of 0 matters when the tick is already overdue, since poll takes a negative
        // timeout as waiting without limit.
        int ready = poll(&p, 1, static_cast<int>(std::max<int64_t>(0, wait.count())));
        if (ready > 0) return;
        if (ready < 0 && errno != EINTR) return;  // the read tells why
        int64_t ticks = (Clock::now() - base) / tick;
        // A signal can end the wait before a whole tick has passed; base stays put, so the part
        // already waited still counts.
        if (ticks <= 0) continue;
        uint64_t before = interruptions_;
        advanceClock(host, static_cast<uint64_t>(ticks));
        // Moves by whole ticks only and carries the remainder: after 40 ms, two ticks run and
        // about 6.7 ms count towards the next.
        base += ticks * tick;
        // Reached with more than a tick left over only when advancing the clock itself took long;
        // that time is dropped here.
        if (Clock::now() - base > tick) base = Clock::now();
        if (interruptions_ != before) out_ << prompt << std::flush;
    }
}

// Answers false only when no line is left. With a stream, idlePrompt has no effect; with a
// descriptor, a null one makes the read simply block while the clock stands.
bool TerminalDriver::readLine(std::string* line, const char* idlePrompt) {
    if (in_) return static_cast<bool>(std::getline(*in_, *line));
    while (!readBuffered(line)) {
        // Tested after readBuffered has failed, so an unterminated last line is delivered before
        // the end is reported.
        if (inputEnded_) return false;
        if (idlePrompt) idleUntilInput(idlePrompt);
        char chunk[4096];
        ssize_t n = read(fd_, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) out_ << "\n(cannot read the input: " << std::strerror(errno) << ")\n";
        // A read error ends the input just as end of file does, so callers handle both through the
        // same false result.
        if (n <= 0) inputEnded_ = true;
        // On an error n is -1, which as a size_t would be an enormous length; nothing is appended
        // then.
        buffered_.append(chunk, static_cast<size_t>(n > 0 ? n : 0));
    }
    return true;
}

void TerminalDriver::show(const DialogSession& dialog) {
    out_ << "\n== " << dialog.title() << " ==\n";
    // Buttons are gathered during the walk and printed together on one line below the other items,
    // whatever their place in the dialog.
    std::string buttons;
    for (const ItemView& v : dialog.items()) {
        if (!v.visible) continue;
        std::string id = itemIDName(v.id);
        if (v.kind == "button") {
            buttons += "  [" + id + "] " + v.label;
        } else if (v.kind == "edit_text") {
            out_ << "  " << id << "  " << (v.label.empty() ? "" : v.label + ": ") << "[" << v.text
                 << "]";
            if (v.maxLength >= 0) out_ << "  (at most " << v.maxLength << ")";
            out_ << "\n";
        } else if (v.kind == "list_box" || v.kind == "popup") {
            out_ << "  " << id << "  list:";
            for (size_t i = 0; i < v.entries.size(); ++i)
                out_ << (static_cast<int32_t>(i) == v.selected ? "  [" : "  ") << v.entries[i]
                     << (static_cast<int32_t>(i) == v.selected ? "]" : "");
            out_ << "\n";
        } else if (v.kind == "radio") {
            out_ << "  " << id << "  (" << (v.value ? '*' : ' ') << ") " << v.label << "\n";
        } else if (!v.label.empty() && v.label != " ") {
            // Items with an id of zero or below, or with this one particular id, get blanks in
            // place of the id, which keeps their labels indented.
            out_ << "  " << (v.id > 0 && v.id != 0x726F6F74 ? id + "  " : "      ") << v.label
                 << "\n";
        }
    }
    if (!buttons.empty()) out_ << "buttons:" << buttons << "\n";
}

// Returns the chosen button counted from 1. Its reads pass no idle prompt, so the clock does not
// advance while an alert waits for its answer.
int TerminalDriver::answerAlert(const AlertView& alert) {
    ++interruptions_;
    out_ << "\n-- alert --\n" << alert.message << "\n";
    for (size_t i = 0; i < alert.buttons.size(); ++i)
        out_ << "  [" << i + 1 << "] " << alert.buttons[i] << "\n";
    // With one button or none there is nothing to choose: whatever is typed, and the end of input
    // as well, answers 1.
    if (alert.buttons.size() <= 1) {
        out_ << "(press Enter)\n" << std::flush;
        std::string line;
        readLine(&line);
        return 1;
    }
    std::string line;
    while (true) {
        out_ << "button> " << std::flush;
        // With no more input, the last button is the answer, which keeps the loop from asking
        // forever.
        if (!readLine(&line)) return static_cast<int>(alert.buttons.size());
        char* end = nullptr;
        long n = std::strtol(line.c_str(), &end, 10);
        // The first test rejects lines without a leading number, for which strtol also gives 0.
        // Text after the number is ignored: with three buttons "2 x" picks 2, while "0", "4" and
        // an empty line ask again.
        if (end != line.c_str() && n >= 1 && n <= static_cast<long>(alert.buttons.size()))
            return static_cast<int>(n);
        out_ << "  type a button number from 1 to " << alert.buttons.size() << "\n";
    }
}

void TerminalDriver::runViewer() {
    Host& host = Host::current();
    auto showViewer = [&] {
        out_ << "\n== Folvane: " << describeActiveView(host) << " ==\n" << describeCommands(host);
    };
    showViewer();
    out_ << "(menu \"Email...\", menu \"Preferences...\", button \"Email\", edit title \"...\", "
            "edit note \"...\",\n"
            " close; show; help; quit)\n";
    std::string line;
    while (true) {
        out_ << "viewer> " << std::flush;
        // The prompt is passed so that the clock runs while the viewer waits, and so that it can
        // be repeated after an interruption.
        if (!readLine(&line, "viewer> ")) {
            out_ << "\n";
            return;
        }
        std::istringstream trimmed(line);
        std::string first;
        trimmed >> first;
        if (first.empty()) continue;
        if (first == "quit") return;
        if (first == "show") {
            showViewer();
            continue;
        }
        if (first == "help") {
            out_ << "  menu \"ITEM\"               choose a menu item by its label or name\n"
                    "  button \"BUTTON\"           press a toolbar button by its label, tooltip or "
                    "name\n"
                    "  enabled|disabled menu|button \"NAME\"   check what it shows\n"
                    "  edit title \"TITLE\"        change the document's title\n"
                    "  edit note \"TEXT\"          add a note to its first page\n"
                    "  window title \"TITLE\"      change the window's title\n"
                    "  open \"FILE.pdf\" [from \"URL\"]   open a document, as from the web with a "
                    "URL\n"
                    "  close                      close the document in front\n"
                    "  idle TICKS                 let the clock run\n"
                    "  pause MILLISECONDS         wait, the clock standing\n"
                    "  show                       show the viewer again\n"
                    "  quit                       leave\n";
            continue;
        }
        try {
            ViewerStep step;
            if (!parseViewerStep(line, &step)) {
                out_ << "  unknown step '" << excerpt(first) << "' (help lists them)\n";
                continue;
            }
            std::string why;
            // A step that fails prints its reason and leaves the loop running. Enabled and
            // Disabled steps only check something, so the viewer is not shown again after them.
            if (!runViewerStep(step, &why)) out_ << "  " << why << "\n";
            else if (step.kind != ViewerStep::Kind::Enabled &&
                     step.kind != ViewerStep::Kind::Disabled)
                showViewer();
        } catch (const ScriptError& e) {
            out_ << "  " << e.what() << "\n";
        }
    }
}

// Returns false only when the input runs out and the dialog does not accept the press that should
// cancel it.
bool TerminalDriver::runDialog(DialogSession& dialog) {
    ++interruptions_;
    show(dialog);
    out_ << "(type, toggle, press, key, move; show; help)\n";
    std::string line;
    // Tested again after each action, since an action may end the dialog, after which it is
    // neither shown nor prompted for.
    while (!dialog.ended()) {
        out_ << "> " << std::flush;
        if (!readLine(&line)) {
            out_ << "\n(no more input: cancelling)\n";
            if (!dialog.press(2)) return false;
            break;
        }
        std::istringstream trimmed(line);
        std::string first;
        trimmed >> first;
        if (first.empty()) continue;
        if (first == "show") {
            show(dialog);
            continue;
        }
        if (first == "help") {
            out_ << "  type ITEM \"text\"   replace a field's text, e.g. type 'to  ' "
                    "\"ann@example.org\"\n"
                    "  toggle ITEM        select a radio button\n"
                    "  choose ITEM \"entry\" choose an entry of a list\n"
                    "  press ITEM         press a button: ok, cancel, help or its id\n"
                    "  key ACTION KEY     a key event with the toolkit's action and key codes\n"
                    "  move DX DY         drag the dialog\n"
                    "  picture \"NAME.png\" save a picture of the dialog into --dialog-pictures "
                    "DIR\n"
                    "  show               show the dialog again\n";
            continue;
        }
        try {
            // A line that cannot be parsed raises ScriptError, caught below, so a typing mistake
            // costs a message and not the dialog.
            DialogAction a = parseAction(line);
            std::string why;
            if (!applyAction(dialog, a, &why)) out_ << "  " << why << "\n";
            else if (!dialog.ended() && a.kind != DialogAction::Kind::Check) show(dialog);
        } catch (const ScriptError& e) {
            out_ << "  " << e.what() << "\n";
        }
    }
    return true;
}

}  // namespace fh
