// SPDX-License-Identifier: MIT
// Session scripts' viewer steps: what a person does with the menus, the
// toolbar and the documents between dialogs, and the checks of what they
// show.
#include <sstream>

#include "host/session/session_script.h"

#include <gtest/gtest.h>

namespace {

// The text goes through a string stream, so line numbers in steps and errors count from the first
// line of the literal. A fh::ScriptError is left to reach the caller, which the malformed cases
// rely on.
fh::Script parse(const std::string& text) {
    std::istringstream in(text);
    return fh::parseScript(in);
}

TEST(ViewerSession, StepsAreParsedInOrderBetweenDialogsAndAlerts) {
    fh::Script s = parse(
        "remove menu \"endSendGroup\"\n"
        "remove button \"FindDialog\"\n"
        "open \"a.pdf\" from \"https://example.org/a%20b.pdf\"\n"
        "edit title \"New title\"\n"
        "edit note \"A note\"\n"
        "window title \"Q3/Q4\"\n"
        "disabled menu \"FolvPostwick:Postwick\"\n"
        "label button \"FolvPostwick:Postwick\" \"Email\"\n"
        "tooltip \"FolvPostwick:Postwick\" \"Email\"\n"
        "button \"FolvPostwick:Postwick\"\n"
        "alert containing \"How would you like\" 3 close\n"
        "dialog unixComposeEmail\n"
        "    press cancel\n"
        "end cancel\n"
        "idle 1800\n"
        "close\n"
        "absent button \"Send\"\n");
    // The two remove lines go into lists of their own and add nothing to steps.
    EXPECT_EQ(s.removedMenuItems, std::vector<std::string>{"endSendGroup"});
    EXPECT_EQ(s.removedButtons, std::vector<std::string>{"FindDialog"});
    using K = fh::ViewerStep::Kind;
    // What the first eight steps must hold. A Button step has onButton false although it names a
    // button, while Tooltip has it true without the word "button" in its line.
    struct Want {
        K kind;
        bool onButton;
        const char* name;
        const char* text;
    } want[] = {
        {K::Open, false, "", "a.pdf"},
        {K::EditTitle, false, "", "New title"},
        {K::EditNote, false, "", "A note"},
        {K::WindowTitle, false, "", "Q3/Q4"},
        {K::Disabled, false, "FolvPostwick:Postwick", ""},
        {K::Label, true, "FolvPostwick:Postwick", "Email"},
        {K::Tooltip, true, "FolvPostwick:Postwick", "Email"},
        {K::Button, false, "FolvPostwick:Postwick", ""},
    };
    // Eight viewer steps, the alert, the dialog, then idle, close and absent make 13. This has to
    // be an ASSERT, because the code below indexes up to steps[12].
    ASSERT_EQ(s.steps.size(), 13u);
    for (size_t i = 0; i < std::size(want); ++i) {
        const fh::ScriptStep& step = s.steps[i];
        ASSERT_TRUE(step.isViewer) << i;
        EXPECT_EQ(step.viewer.kind, want[i].kind) << i;
        EXPECT_EQ(step.viewer.onButton, want[i].onButton) << i;
        EXPECT_EQ(step.viewer.name, want[i].name) << i;
        EXPECT_EQ(step.viewer.text, want[i].text) << i;
        EXPECT_EQ(step.viewer.line, static_cast<int>(i) + 3) << i;
    }
    // The address is kept as written, with %20 not decoded; the file name went into text.
    EXPECT_EQ(s.steps[0].viewer.url, "https://example.org/a%20b.pdf");
    ASSERT_TRUE(s.steps[8].isAlert);
    EXPECT_EQ(s.steps[8].alert.a, 3);
    EXPECT_TRUE(s.steps[8].alert.closeView);
    // The three lines from "dialog" to "end cancel" make one step, which is neither a viewer step
    // nor an alert.
    EXPECT_FALSE(s.steps[9].isViewer || s.steps[9].isAlert);
    EXPECT_EQ(s.steps[10].viewer.kind, K::Idle);
    EXPECT_EQ(s.steps[10].viewer.ticks, 1800u);
    EXPECT_EQ(s.steps[11].viewer.kind, K::Close);
    EXPECT_EQ(s.steps[12].viewer.kind, K::Absent);
    EXPECT_TRUE(s.steps[12].viewer.onButton);

    // An alert answered after the view was closed, without a button number.
    fh::Script plain = parse("alert \"x\" close\n");
    // With no number given, the answer is button 1, and "close" still counts.
    EXPECT_EQ(plain.steps[0].alert.a, 1);
    EXPECT_TRUE(plain.steps[0].alert.closeView);
}

TEST(ViewerSession, MalformedStepsNameTheLineAndColumn) {
    // Columns count from 1 and mostly point at the offending word: in the open case, "at" starts
    // at column 14. The "enabled toolbar" and "close now" cases point at the start of the step
    // instead. In the last case a viewer step inside a dialog is refused as an unknown action.
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {"button Email\n",
         "line 1, column 8: usage: button \"BUTTON-NAME\" (text in double quotes)"},
        {"enabled toolbar \"x\"\n", "line 1, column 1: usage: enabled menu|button \"NAME\""},
        {"edit subject \"x\"\n", "line 1, column 6: usage: edit title|note \"text\""},
        {"open \"a.pdf\" at \"http://x/a.pdf\"\n",
         "line 1, column 14: usage: open \"FILE.pdf\" [from \"URL\"]"},
        {"idle -5\n", "line 1, column 6: usage: idle TICKS (a number of ticks, 0 or more)"},
        {"close now\n", "line 1, column 1: usage: close"},
        {"dialog a\n  button \"x\"\nend\n", "line 2, column 3: unknown action 'button'"},
    };
    for (const Case& c : cases) {
        try {
            parse(c.text);
            // Reached only when parse() did not throw; without it, a wrongly accepted script would
            // pass unnoticed.
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const fh::ScriptError& e) {
            EXPECT_STREQ(e.what(), c.message) << c.text;
        }
    }
    fh::ViewerStep step;
    // A line that is no viewer step gives false, not an exception.
    EXPECT_FALSE(fh::parseViewerStep("press ok", &step));
    EXPECT_TRUE(fh::parseViewerStep("button \"Email\"", &step));
    EXPECT_EQ(step.kind, fh::ViewerStep::Kind::Button);
}

}  // namespace
