// SPDX-License-Identifier: MIT
// The session-script language and the scripted and terminal drivers, on a
// dialog stand-in that records what is done to it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "host/folvhost.h"
#include "host/session/session_script.h"

namespace {

using ::testing::HasSubstr;

using fh::DialogSession;
using fh::ItemView;

// The four characters are packed into one number, first character highest: 't' is 0x74, 'o' is
// 0x6F and the two trailing spaces are 0x20 each. The spaces belong to the id, so scripts have to
// write 'to  ' in full.
constexpr int32_t kTo = 0x746F2020;    // 'to  '
constexpr int32_t kNote = 0x6E6F7465;  // 'note'

// A dialog with a note, a field limited to 5 units and OK/Cancel.
class FakeDialog : public DialogSession {
public:
    // Scripts pick a dialog by this name (dialog unixComposeEmail) or by the title below (dialog
    // titled "Compose Email"), so the scripts in the cases depend on both strings.
    std::string layoutName() const override { return "unixComposeEmail"; }
    int32_t resourceID() const override { return 20002; }
    std::string title() const override { return "Compose Email"; }
    std::vector<ItemView> items() const override {
        // Builds one view from positional arguments; -1 is passed as the limit of the items that
        // have none.
        auto view = [](int32_t id, const char* kind, const char* label, std::string text,
                       bool visible, int32_t limit) {
            ItemView v;
            v.id = id;
            v.kind = kind;
            v.label = label;
            v.text = std::move(text);
            v.visible = visible;
            v.maxLength = limit;
            return v;
        };
        // The list is built anew on each call, so it shows the recipient as typed so far. A driver
        // has to ask again after an action to see its effect.
        return {view(kNote, "static_text", "Please enter", "", noteVisible, -1),
                view(kTo, "edit_text", "To", to, true, 5),
                view(1, "button", "Send Email", "", true, -1),
                view(2, "button", "Cancel", "", true, -1)};
    }
    bool typeText(int32_t id, const std::string& text) override {
        // Logged before the checks, so a refused attempt still leaves "type;" in the log. The
        // refused_action case relies on that to tell a refusal from an action never tried.
        log += "type;";
        if (id != kTo) return refuse("no field " + std::to_string(id));
        // Counts bytes, which equal text units for the ASCII texts used here. Text over the limit
        // is refused whole and the old text stays: "toolong" has 7 bytes, so nothing is typed.
        if (text.size() > 5) return refuse("too long");
        to = text;
        return true;
    }
    bool setRadio(int32_t) override { return refuse("no radios"); }
    bool choose(int32_t, const std::string&) override { return refuse("no lists"); }
    bool press(int32_t id) override {
        // Presses are logged with the item id, before any refusal, which lets a case prove how far
        // its script got.
        log += "press " + std::to_string(id) + ";";
        if (id != 1 && id != 2) return refuse("no button");
        // OK with an empty recipient is refused with an alert, as a dialog
        // whose check fails does.
        if (id == 1 && to.empty() && driver) {
            // The driver is called back while its own runDialog is still waiting inside this
            // press. It therefore has to find the script's alert line, which stands after the
            // press, before the press has returned.
            int answer =
                driver->answerAlert({"Please enter the recipient's email address.", {"OK"}});
            // Buttons count from 1, and 0 means the driver gave no answer. The press is reported
            // as done in both cases, so a failed alert has to reach runDialog through the driver's
            // own state and not through this result.
            log += "alert " + std::to_string(answer) + ";";
            return true;
        }
        // The ending is kept as the id of the button. Zero can stand for a dialog that is still
        // open because the two buttons are 1 and 2.
        end = id;
        return true;
    }
    bool pressKey(int32_t a, int32_t k) override {
        log += "key " + std::to_string(a) + " " + std::to_string(k) + ";";
        return true;
    }
    bool moveBy(int32_t dx, int32_t dy) override {
        log += "move " + std::to_string(dx) + " " + std::to_string(dy) + ";";
        return true;
    }
    std::string error() const override { return err; }
    bool ended() const override { return end != 0; }
    int32_t endedWith() const override { return end; }
    // Nothing is drawn here, so the picture action is covered in these tests by the parser's cases
    // alone.
    std::vector<uint8_t> picture() const override { return {}; }

    // Stores the reason for error() and returns false, so an action can refuse in one statement. A
    // later success does not clear the reason; it has a meaning only right after an action
    // returned false.
    bool refuse(const std::string& why) {
        err = why;
        return false;
    }
    std::string to, err, log;
    int32_t end = 0;
    bool noteVisible = true;
    // Null unless a test connects it. Without a driver the empty-recipient check is skipped and OK
    // ends the dialog at once, which SecondDialogNeedsASecondBlock needs.
    fh::UIDriver* driver = nullptr;
};

// Runs the stream parser on a literal. Malformed text leaves as a ScriptError, which a test has to
// catch if it expects one.
fh::Script parse(const std::string& text) {
    std::istringstream in(text);
    return fh::parseScript(in);
}

TEST(SessionScript, ItemIDs) {
    // An id can be four quoted characters, one of the words ok, cancel and help (1, 2 and 4), or a
    // plain number, negative ones included.
    EXPECT_EQ(fh::parseItemID("'to  '", 1), kTo);
    EXPECT_EQ(fh::parseItemID("ok", 1), 1);
    EXPECT_EQ(fh::parseItemID("cancel", 1), 2);
    EXPECT_EQ(fh::parseItemID("help", 1), 4);
    EXPECT_EQ(fh::parseItemID("-1", 1), -1);
    EXPECT_EQ(fh::itemIDName(kTo), "'to  '");
    // The way back is not symmetrical: 1 is named "1" and not "ok".
    EXPECT_EQ(fh::itemIDName(1), "1");
    // Short ids are not padded, so two quoted characters are an error. The next line shows that an
    // unquoted word is neither taken as a four-character id nor matched by its first letters.
    EXPECT_THROW(fh::parseItemID("'to'", 3), fh::ScriptError);
    EXPECT_THROW(fh::parseItemID("okay", 3), fh::ScriptError);
}

TEST(SessionScript, MalformedScriptsNameTheLineAndColumn) {
    using namespace std::string_literals;
    // Three mebibytes on one line, to prove that a message quotes only the start of what it
    // complains about.
    const std::string huge(3 << 20, 'x');
    struct Case {
        // A std::string and not a plain pointer, because some texts hold a NUL. Their literals
        // carry the s suffix, which keeps the length; without it the text would stop at the NUL.
        std::string text;
        int line;
        int column;           // 0: the fault is a whole line's
        std::string message;  // what follows the position
    };
    // Columns start at 1 and include the indentation. In "  type 'to  ' x" the action is at 3, the
    // id at 8 and the x at 15. A wrong number of arguments is reported at the action's word, a
    // malformed argument at the argument itself. An unended block is reported at its opening line,
    // not at the end of the text.
    const Case cases[] = {
        {"type 'to  ' \"x\"\n", 1, 1, "'type' outside a dialog block"},
        {"dialog unixComposeEmail\n  press ok\n", 1, 0, "the dialog block is not ended"},
        {"dialog a\nend\nend\n", 3, 1, "'end' without a dialog block"},
        {"dialog a\n  type 'to  ' x\nend\n", 2, 15,
         "usage: type ITEM \"text\" (text in double quotes)"},
        {"dialog a\n  type 'to  ' \"x\nend\n", 2, 15, "a string is not closed"},
        {"dialog a\n  jump ok\nend\n", 2, 3, "unknown action 'jump'"},
        {"dialog a\n  key -15\nend\n", 2, 3, "usage: key ACTION VIRTUAL-KEY"},
        {"dialog a\n  move 1 two\nend\n", 2, 10, "'two' is not a number"},
        {"dialog a\ndialog b\nend\n", 2, 1, "a dialog block is not ended before the next one"},
        {"dialog \"Compose\"\nend\n", 1, 1,
         "usage: dialog LAYOUT-NAME, or dialog titled \"Title\""},
        {"alert \"x\" 4\n", 1, 1,
         "usage: alert [containing] \"message\" [BUTTON]"},  // three buttons at most
        {"alert containing\n", 1, 1, "usage: alert [containing] \"message\" [BUTTON]"},
        {"dialog a\n  alert x\nend\n", 2, 9,
         "usage: alert [containing] \"message\" [BUTTON] (text in double quotes)"},
        {"dialog a\n  press 'ok'\nend\n", 2, 9, "an item id has four characters: 'ok'"},
        {"dialog a\n  press ok\nend 'to'\n", 3, 5, "an item id has four characters: 'to'"},
        // A picture is saved in the pictures folder, never beside it.
        {"dialog a\n  picture \"../a.png\"\nend\n", 2, 11,
         "a picture's name is a file name, without '/': \"../a.png\""},
        {"dialog a\n  picture \"\"\nend\n", 2, 11,
         "a picture's name is a file name, without '/': \"\""},
        // Columns count characters, not bytes.
        {"dialog a\n  type 'to  ' \"Gr\u00fc\u00dfe\\q\"\nend\n", 2, 21, "unknown escape \\q"},
        // What stands there is quoted whole when short, with the bytes
        // that cannot be shown escaped: a NUL no longer ends the message,
        // nor makes a number of what precedes it.
        {"dialog a\n  jump\0ok\nend\n"s, 2, 3, "unknown action 'jump\\x00ok'"},
        {"dialog a\n  move 12\0 3\nend\n"s, 2, 8, "'12\\x00' is not a number"},
        {"dialog a\n  \xff\xfe\tok\nend\n", 2, 3, "unknown action '\\xFF\\xFE'"},
        {"dialog a\n  type 'to  ' \"\\\xe2\x82\xac\"\nend\n", 2, 16,
         "unknown escape \\\xe2\x82\xac"},
        {"dialog a\n  press \x01\x02\x03\\\nend\n", 2, 9, "'\\x01\\x02\\x03\\\\' is not a number"},
        // A long line is quoted as its first characters.
        {"dialog a\n  " + huge + "\nend\n", 2, 3,
         "unknown action '" + huge.substr(0, fh::kExcerptLength) + "...'"},
        {"dialog a\n  move 1 2" + huge + "\nend\n", 2, 10,
         "'2" + huge.substr(0, fh::kExcerptLength - 1) + "...' is not a number"},
    };
    for (const Case& c : cases) {
        // Failure output uses the excerpt too; otherwise a failing case could print megabytes or
        // raw control bytes.
        const std::string shown = fh::excerpt(c.text);
        try {
            // Has to throw: the line after it is reached only if the faulty text was accepted.
            parse(c.text);
            ADD_FAILURE() << "accepted: " << shown;
        } catch (const fh::ScriptError& e) {
            EXPECT_EQ(e.line(), c.line) << shown;
            EXPECT_EQ(e.column(), c.column) << shown;
            std::string where = "line " + std::to_string(c.line);
            if (c.column) where += ", column " + std::to_string(c.column);
            EXPECT_EQ(e.what(), where + ": " + c.message) << shown;
        }
    }
}

TEST(SessionScript, ExcerptsAreShortAndPrintable) {
    using namespace std::string_literals;
    struct Case {
        std::string text, shown;
    };
    // Valid characters pass unchanged, line ends, tabs and backslashes get their short escapes,
    // and each byte of a malformed sequence is escaped separately. The dots are added only if
    // something was left out, so a text of exactly the limit has none.
    const Case cases[] = {
        {"", ""},
        {"press ok", "press ok"},
        {"a\nb\tc\\d", "a\\nb\\tc\\\\d"},
        {"\0\x1f\x7f"s, "\\x00\\x1F\\x7F"},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\xa7",
         "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\xa7"},  // UTF-8 stays
        // Bytes that are no UTF-8: a lone continuation, a cut sequence, an
        // overlong form, a surrogate, a value past U+10FFFF.
        {"\x80 \xe2\x82 \xc0\xaf \xed\xa0\x80 \xf4\x90\x80\x80",
         "\\x80 \\xE2\\x82 \\xC0\\xAF \\xED\\xA0\\x80 \\xF4\\x90\\x80\\x80"},
        {std::string(fh::kExcerptLength, 'y'), std::string(fh::kExcerptLength, 'y')},
        {std::string(fh::kExcerptLength + 1, 'y'), std::string(fh::kExcerptLength, 'y') + "..."},
        // The limit counts characters, whole: a character is never cut.
        {std::string(fh::kExcerptLength - 1, 'y') + "\xe2\x82\xac\xe2\x82\xac",
         std::string(fh::kExcerptLength - 1, 'y') + "\xe2\x82\xac..."},
        {std::string(fh::kExcerptLength + 5, '\0'),
         [] {
             std::string s;
             // The limit applies to characters of the source, not of the result: a NUL counts once
             // though it is shown as four characters.
             for (size_t i = 0; i < fh::kExcerptLength; ++i) s += "\\x00";
             return s + "...";
         }()},
    };
    for (const Case& c : cases) EXPECT_EQ(fh::excerpt(c.text), c.shown);
}

TEST(SessionScript, BlocksActionsAndEscapes) {
    fh::Script s = parse(
        "# a comment\n"
        "dialog unixComposeEmail   # by layout\n"
        "  type 'to  ' \"a\\\"b\\nc\"\n"
        "  key -15 14\n"
        "  press ok\n"
        "end ok\n"
        "\n"
        "dialog titled \"Compose Email\"\n"
        "end\n");
    // Comments and empty lines make no steps, so two dialog blocks give two. The check is an
    // ASSERT because the lines below index into the list.
    ASSERT_EQ(s.steps.size(), 2u);
    const fh::DialogBlock& first = s.steps[0].dialog;
    EXPECT_EQ(first.layout, "unixComposeEmail");
    ASSERT_EQ(first.actions.size(), 3u);
    // After C++ has read its own escapes, the script says "a\"b\nc", and the parser turns that
    // into a quote and a real line end.
    EXPECT_EQ(first.actions[0].text, "a\"b\nc");
    EXPECT_EQ(first.actions[1].a, -15);
    // The word after end is stored as an item id, so ok becomes 1. A bare end gives 0, which
    // leaves the ending open: any button may have closed the dialog.
    EXPECT_EQ(first.endsWith, 1);
    EXPECT_EQ(s.steps[1].dialog.title, "Compose Email");
    EXPECT_EQ(s.steps[1].dialog.endsWith, 0);
}

struct DriverCase {
    const char* label;
    const char* script;
    bool succeeds;
    // Part of the expected failure text; read only for cases that do not succeed.
    const char* failureMentions;
    // The complete record expected from the dialog. Since it is compared whole, it also proves
    // that nothing was done after the failing line.
    const char* log;
};

// GoogleTest finds this by argument lookup and prints a failing case by its label instead of the
// bytes of the struct.
void PrintTo(const DriverCase& c, std::ostream* os) { *os << c.label; }

// Instantiated with the prefix Cases, this suite is named Cases/Driver, so the plain TEST(Driver,
// ...) further down forms a separate suite.
class Driver : public ::testing::TestWithParam<DriverCase> {};

TEST_P(Driver, AnswersOrFailsTheRun) {
    const DriverCase& c = GetParam();
    // Declared before the driver, and so destroyed after it, because the driver is given a pointer
    // to this host's transcript.
    fh::Host host;
    fh::ScriptDriver driver(parse(c.script), &host.transcript());
    FakeDialog dialog;
    EXPECT_EQ(driver.runDialog(dialog), c.succeeds) << driver.failure();
    // The driver was handed nothing of the host but its transcript, so this also checks that a
    // script failure travels that way and marks the whole run as failed.
    EXPECT_EQ(host.runFailed(), !c.succeeds);
    if (!c.succeeds) {
        EXPECT_THAT(host.failure(), HasSubstr(c.failureMentions));
        EXPECT_THAT(host.transcript().text(), HasSubstr("script: "));
    }
    EXPECT_EQ(dialog.log, c.log);
}

// A script stops at its first fault. In failed_check a press follows the wrong check, and the
// empty log shows it was never made. The labels become test names, so they have to be unique and
// made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, Driver,
    ::testing::Values(
        DriverCase{"all_actions_in_order",
                   "dialog unixComposeEmail\n check 'note' \"Please enter\"\n shows 'note'\n"
                   " type 'to  ' \"ann\"\n check 'to  ' \"ann\"\n key -15 14\n move 5 -3\n"
                   " press ok\nend ok\n",
                   true, "", "type;key -15 14;move 5 -3;press 1;"},
        DriverCase{"by_title", "dialog titled \"Compose Email\"\n press cancel\nend cancel\n", true,
                   "", "press 2;"},
        DriverCase{"unexpected_dialog", "dialog emailPrefs\n press ok\nend\n", false,
                   "expected the dialog emailPrefs", ""},
        DriverCase{"no_dialog_expected", "", false, "expects no more dialogs", ""},
        DriverCase{"failed_check",
                   "dialog unixComposeEmail\n check 'note' \"Other\"\n press ok\nend\n", false,
                   "line 2: item 'note' shows \"Please enter\"", ""},
        DriverCase{"hidden_check", "dialog unixComposeEmail\n hidden 'note'\n press ok\nend\n",
                   false, "is shown", ""},
        DriverCase{"refused_action",
                   "dialog unixComposeEmail\n type 'to  ' \"toolong\"\n press ok\nend\n", false,
                   "line 2: too long", "type;"},
        DriverCase{"left_open", "dialog unixComposeEmail\n type 'to  ' \"ann\"\nend\n", false,
                   "still open", "type;"},
        DriverCase{"action_after_end", "dialog unixComposeEmail\n press cancel\n press ok\nend\n",
                   false, "line 3: the dialog has already ended", "press 2;"},
        DriverCase{"wrong_ending", "dialog unixComposeEmail\n press cancel\nend ok\n", false,
                   "ended with item 2, not 1", "press 2;"}),
    [](const auto& info) { return std::string(info.param.label); });

struct AlertCase {
    const char* label;
    const char* script;
    bool succeeds;
    const char* failureMentions;
    // Holds the alert's answer as well: "alert 1" is the first button, "alert 0" an alert the
    // script did not answer.
    const char* log;
};

void PrintTo(const AlertCase& c, std::ostream* os) { *os << c.label; }

class DriverAlerts : public ::testing::TestWithParam<AlertCase> {};

TEST_P(DriverAlerts, AlertsShownByAnActionAreExpectedAfterIt) {
    const AlertCase& c = GetParam();
    fh::Host host;
    fh::ScriptDriver driver(parse(c.script), &host.transcript());
    FakeDialog dialog;
    // Has to be set before runDialog; otherwise OK would end the dialog and no alert would appear.
    dialog.driver = &driver;
    EXPECT_EQ(driver.runDialog(dialog), c.succeeds) << driver.failure();
    EXPECT_EQ(host.runFailed(), !c.succeeds);
    if (!c.succeeds) {
        EXPECT_THAT(host.failure(), HasSubstr(c.failureMentions));
    }
    EXPECT_EQ(dialog.log, c.log);
}

// In the first case OK meets an empty recipient and raises the alert, the next line answers it
// with button 1, then the text is typed and the second OK ends the dialog. In no_such_button the
// script asks for button 2 of an alert that has one button, so the answer is 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, DriverAlerts,
    ::testing::Values(
        AlertCase{"expected_after_the_action",
                  "dialog unixComposeEmail\n press ok\n alert \"Please enter the recipient's email "
                  "address.\"\n"
                  " type 'to  ' \"ann\"\n press ok\nend ok\n",
                  true, "", "press 1;alert 1;type;press 1;"},
        AlertCase{"containing",
                  "dialog unixComposeEmail\n press ok\n alert containing \"recipient\"\n"
                  " press cancel\nend cancel\n",
                  true, "", "press 1;alert 1;press 2;"},
        AlertCase{"not_expected", "dialog unixComposeEmail\n press ok\n press cancel\nend\n", false,
                  "does not expect it here", "press 1;alert 0;"},
        AlertCase{"other_message",
                  "dialog unixComposeEmail\n press ok\n alert \"Something else\"\nend\n", false,
                  "expected the alert \"Something else\"", "press 1;alert 0;"},
        AlertCase{
            "expected_but_not_shown",
            "dialog unixComposeEmail\n type 'to  ' \"ann\"\n alert \"Sent\"\n press ok\nend\n",
            false, "line 3: an alert \"Sent\" was expected, but none was shown", "type;"},
        AlertCase{"no_such_button",
                  "dialog unixComposeEmail\n press ok\n alert containing \"recipient\" 2\nend\n",
                  false, "has no button 2", "press 1;alert 0;"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(DriverAlerts, AlertOutsideADialogIsAStepOfItsOwn) {
    fh::Host host;
    // Steps are used up in script order: the alert has to be answered before the dialog block is
    // reached.
    fh::ScriptDriver driver(
        parse("alert containing \"configure\" 2\ndialog unixComposeEmail\n press cancel\nend\n"),
        &host.transcript());
    // The answer is the button's position, so 2 stands for "No".
    EXPECT_EQ(
        driver.answerAlert({"Do you want to configure the email preferences?", {"Yes", "No"}}), 2);
    FakeDialog dialog;
    EXPECT_TRUE(driver.runDialog(dialog));
    // No step is left, so the alert gets 0 and the run fails, although the script itself was
    // carried out to its end.
    EXPECT_EQ(driver.answerAlert({"one too many", {"OK"}}), 0);
    EXPECT_TRUE(host.runFailed());
}

TEST(Driver, SecondDialogNeedsASecondBlock) {
    fh::Host host;
    fh::ScriptDriver driver(parse("dialog unixComposeEmail\n press ok\nend\n"), &host.transcript());
    // Neither dialog is connected to the driver, so OK ends the first one despite its empty
    // recipient.
    FakeDialog first, second;
    EXPECT_TRUE(driver.runDialog(first));
    // The block is spent once its dialog has run. A second dialog of the same layout does not
    // reuse it.
    EXPECT_EQ(driver.remaining(), 0u);
    EXPECT_FALSE(driver.runDialog(second));
    EXPECT_TRUE(host.runFailed());
}

TEST(TerminalDriver, ShowsTheDialogAndTakesActionsUntilItEnds) {
    fh::Host host;
    // Unlike a script, typed input survives mistakes: the refused text and the unknown action are
    // reported and the next line is read. The last line ends the dialog.
    std::istringstream in("help\ntype 'to  ' \"toolong\"\ntype 'to  ' \"ann\"\nfly\npress ok\n");
    std::ostringstream out;
    fh::TerminalDriver driver(in, out);
    FakeDialog dialog;
    EXPECT_TRUE(driver.runDialog(dialog));
    EXPECT_EQ(dialog.endedWith(), 1);
    EXPECT_EQ(dialog.to, "ann");
    const std::string shown = out.str();
    EXPECT_THAT(shown, HasSubstr("== Compose Email =="));
    EXPECT_THAT(shown, HasSubstr("'to  '  To: []  (at most 5)"));
    EXPECT_THAT(shown, HasSubstr("[1] Send Email"));
    EXPECT_THAT(shown, HasSubstr("too long"));
    EXPECT_THAT(shown, HasSubstr("unknown action 'fly'"));
    // The field was shown empty at first. Finding it with the new text proves that the dialog is
    // shown again after a change.
    EXPECT_THAT(shown, HasSubstr("'to  '  To: [ann]"));
}

TEST(TerminalDriver, AlertsAskForAButton) {
    // The 7 is out of range for three buttons, so the driver names the range and reads on; the 2
    // is then taken.
    std::istringstream in("7\n2\n");
    std::ostringstream out;
    fh::TerminalDriver driver(in, out);
    EXPECT_EQ(driver.answerAlert({"How would you like to email this document?",
                                  {"Send Link", "Send Copy", "Cancel"}}),
              2);
    EXPECT_THAT(out.str(), HasSubstr("[3] Cancel"));
    EXPECT_THAT(out.str(), HasSubstr("from 1 to 3"));
}

TEST(TerminalDriver, EndOfInputCancels) {
    fh::Host host;
    std::istringstream in("type 'to  ' \"ann\"\n");
    std::ostringstream out;
    fh::TerminalDriver driver(in, out);
    FakeDialog dialog;
    // Running out of input counts as an answer: the driver cancels, so the dialog ends with item 2
    // and the call still returns true, with the typed text never sent by OK.
    EXPECT_TRUE(driver.runDialog(dialog));
    EXPECT_EQ(dialog.endedWith(), 2);
}

}  // namespace
