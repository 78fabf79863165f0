// SPDX-License-Identifier: MIT
// The viewer's alerts: a message and up to three buttons, answered by the
// user-interface driver. An alert nobody can answer fails the run and is
// answered with its last button, the one that gives up.
#include <exception>
#include <string>
#include <vector>

#include "host/layout/font_model.h"
#include "shared/utf.h"
#include "host/text/text.h"
#include "host/toolkit/toolkit_state.h"

namespace fh {
namespace {

std::string withoutMarks(const char* label) {
    std::optional<std::u16string> units = utf::utf8ToUtf16(label);
    if (!units) return label;
    return utf::utf16ToUtf8(layout::shownText(*units, layout::TextKind::Label).text);
}

// The button pressed, from 1.
int ask(const char* message, std::vector<std::string> buttons) {
    Host& host = Host::current();
    AlertView view{message ? message : "", std::move(buttons)};
    std::string line = "alert: " + tk::quoted(view.message) + " (buttons:";
    for (size_t i = 0; i < view.buttons.size(); ++i) line += (i ? ", " : " ") + view.buttons[i];
    host.transcript().add(line + ")");

    int answer = 0;
    std::string why;
    if (UIDriver* driver = host.driver()) {
        try {
            answer = driver->answerAlert(view);
        } catch (const std::exception& e) {
            why = std::string("the user-interface driver failed: ") + e.what();
        } catch (...) {
            why = "the user-interface driver failed";
        }
        if (why.empty() && (answer < 1 || static_cast<size_t>(answer) > view.buttons.size()))
            why = "the user-interface driver could not answer it";
    } else {
        why = "no user-interface driver answers it";
    }
    if (!why.empty()) {
        answer = static_cast<int>(view.buttons.size());
        host.failRun("alert " + tk::quoted(view.message) + ": " + why);
        host.transcript().add("answered: " + view.buttons.back() + " (" + why + ")");
        return answer;
    }
    host.transcript().add("answered: " + view.buttons[static_cast<size_t>(answer) - 1]);
    return answer;
}

void AlertNote(const char* message) { ask(message, {"OK"}); }

HSBool AlertConfirm(const char* message) { return ask(message, {"OK", "Cancel"}) == 1 ? 1 : 0; }

// The buttons are the labels given before the first missing one; with none
// the alert has an OK button.
int32_t Alert(int32_t, const char* message, const char* button1, const char* button2,
              const char* button3, HSBool*) {
    std::vector<std::string> buttons;
    for (const char* label : {button1, button2, button3}) {
        if (!label) break;
        buttons.push_back(withoutMarks(label));
    }
    if (buttons.empty()) buttons.push_back("OK");
    return ask(message, std::move(buttons));
}

// The question of a record: its message and the buttons of its set, each
// replaced by its own label when the record gives one.
int32_t ShowAlert(HVAlertRecord* alert) {
    if (!alert || alert->size != sizeof(HVAlertRecord))
        raiseWithReason(kHSErrBadParameter, "no alert record, or one of another size");
    if (alert->buttonSet < kHVAlertButtonsOK || alert->buttonSet > kHVAlertButtonsYesNo)
        raiseWithReason(kHSErrBadParameter, "unknown button set");
    if (alert->iconKind < kHVAlertIconNone || alert->iconKind > kHVAlertIconQuestion)
        raiseWithReason(kHSErrBadParameter, "unknown icon kind");
    if (!alert->message) raiseWithReason(kHSErrBadParameter, "no message");
    static const std::vector<std::string> kSets[] = {
        {"OK"}, {"OK", "Cancel"}, {"Yes", "No", "Cancel"}, {"Yes", "No"}};
    std::vector<std::string> buttons = kSets[alert->buttonSet];
    for (size_t i = 0; i < buttons.size(); ++i)
        if (HSText label = alert->buttonLabels[i])
            buttons[i] = withoutMarks(encodeText(textUnits(label), kHSEncodingUTF8).c_str());
    std::string message = encodeText(textUnits(alert->message), kHSEncodingUTF8);
    return ask(message.c_str(), std::move(buttons));
}

}  // namespace

void registerAlerts(Host::State& s) {
    FH_SERVE(s, Viewer, AlertNote);
    FH_SERVE(s, Viewer, AlertConfirm);
    FH_SERVE(s, Viewer, Alert);
    FH_SERVE(s, Viewer, ShowAlert);
}

}  // namespace fh
