// SPDX-License-Identifier: MIT
// The Email preferences page in the stand-in viewer's Preferences dialog:
// what it loads, what it refuses and what it stores; and the page base
// under it, called through its record as the viewer calls it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "dialogs/email_prefs_panel.h"
#include "dialogs/kiv_suites.h"
#include "tests/unit/bound_plugin.h"
#include "tests/unit/english_texts.h"
#include "tests/unit/saved_environment.h"

namespace {

using ::testing::IsEmpty;

namespace fs = std::filesystem;

// Item ids the tests press on the Preferences dialog. PrefsDriver also uses kCancel to close a
// dialog that its step left open.
constexpr int32_t kOK = 1;
constexpr int32_t kCancel = 2;
constexpr const char* kSection = "UnixPostwickPrefs";
// A second layout, from which PageBaseThroughItsRecord borrows an item to act as the container a
// page is loaded into.
constexpr int32_t kComposeLayoutID = 20002;

// Alerts are compared as whole strings, so this text and the three builders below must match the
// page's messages to the character.
const std::string kNoXterm =
    "'xterm' is required to run your selected email client, but it cannot be found in $PATH (or "
    "is not executable). Please add its containing directory to your $PATH (or check its "
    "execute-permissions).";
// The second argument is the path after expansion, not the typed text: "~/missing/kmail" is
// reported with $HOME already put in place of "~".
std::string notRunnable(const std::string& client, const std::string& tried) {
    return client + ": " + tried +
           " is not a file you may read and execute. Please check the path in Edit > "
           "Preferences > Postwick.";
}
std::string notInPath(const std::string& client, const std::string& program,
                      const std::string& path) {
    return client + ": the program " + program + " cannot be found in $PATH (" + path +
           "), or it is not executable there. Please type the complete path to the program in "
           "Edit > Preferences > Postwick, or add its folder to $PATH.";
}
// Unlike notRunnable, this quotes the text exactly as typed, so "~ann/bin/kmail" keeps its tilde.
// The reason is a text key that englishText turns into the sentence shown.
std::string refused(const std::string& client, const std::string& typed, const char* reason) {
    return client + ": the path \u201c" + typed + "\u201d cannot be used: " + englishText(reason);
}

// An item id from its four characters, at run time.
int32_t fourCC(const char* s) {
    // Works on unsigned values, and the cast to unsigned char keeps a byte of 0x80 or above from
    // sign-extending over the bytes already shifted in. "kmal" gives 0x6B6D616C. The loop reads
    // four characters without looking for an end, so a shorter literal must not be passed.
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(s[i]);
    return static_cast<int32_t>(v);
}

// Returns a pointer into the caller's vector, or null when no item has the id. The vector must
// outlive the pointer, which is why the tests copy items() into a local before looking anything
// up.
const fh::ItemView* viewOf(const std::vector<fh::ItemView>& items, int32_t id) {
    for (const fh::ItemView& v : items)
        if (v.id == id) return &v;
    return nullptr;
}

// Answers the Preferences dialog with the test's step and every alert with
// its only button, keeping the messages.
class PrefsDriver : public fh::UIDriver {
public:
    explicit PrefsDriver(std::function<void(fh::DialogSession&)> step) : step_(std::move(step)) {}
    // Runs the step, then closes the dialog if the step did not manage to. A confirmation that the
    // page refuses leaves the dialog open; keptOpen records that before the cancel hides it, and
    // the tests read it as "not accepted". A step that presses nothing is recorded the same way.
    bool runDialog(fh::DialogSession& d) override {
        ++dialogs;
        step_(d);
        if (!d.ended()) {
            keptOpen = true;
            d.press(kCancel);
        }
        return d.ended();
    }
    int answerAlert(const fh::AlertView& alert) override {
        // Kept in the order of arrival, because the path tests compare the order of the messages
        // as well as their text.
        alerts.push_back(alert.message);
        return 1;
    }
    std::vector<std::string> alerts;
    bool keptOpen = false;
    int dialogs = 0;

private:
    std::function<void(fh::DialogSession&)> step_;
};

// Gives each test a scratch folder of its own and a $PATH that holds nothing but its bin folder,
// so a mail client installed on the machine running the tests cannot change a result. Tests fill
// bin with program(), open the page with visit() and read the outcome with stored().
class EmailPrefs : public BoundPlugin {
protected:
    void SetUp() override {
        // The base is set up first and torn down last, so the environment and scratch folder live
        // entirely within the plug-in's binding.
        BoundPlugin::SetUp();
        // As the plug-in's initialization does.
        ASSERT_EQ(SetupUnixPrefsPanel(), gUnixPostwickPrefsPanel);
        // A writable array, not a pointer to a literal, because mkdtemp replaces the six X
        // characters in place.
        char dir[] = "/tmp/pwprefs.XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        scratch = dir;
        bin = scratch + "/bin";
        fs::create_directories(bin);
        // bin is still empty here, so a test that adds no programs runs with no client to be
        // found. $HOME is left alone; the one test that depends on it sets it.
        env.set("PATH", bin);
    }
    void TearDown() override {
        // The environment goes back before the folder is removed, so $PATH does not name a folder
        // that is gone.
        env.restore();
        fs::remove_all(scratch);
        BoundPlugin::TearDown();
    }

    // A program that the search finds: a script with mode 0755.
    std::string program(const std::string& name, const std::string& folder = "bin") {
        // Lets a caller name a folder that does not exist yet, such as "opt", or bin after a test
        // has emptied it.
        fs::create_directories(scratch + "/" + folder);
        std::string p = scratch + "/" + folder + "/" + name;
        int fd = open(p.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
        EXPECT_GE(fd, 0) << p;
        // Ten is the length of the line with its newline; a short write fails the check.
        EXPECT_EQ(write(fd, "#!/bin/sh\n", 10), 10);
        close(fd);
        // The mode given to open is reduced by the process's umask, whereas chmod sets exactly
        // 0755, so the execute bits do not depend on who runs the tests.
        chmod(p.c_str(), 0755);
        return p;
    }

    // Opens the Preferences at the Email page and runs step on it.
    PrefsDriver& visit(std::function<void(fh::DialogSession&)> step) {
        // A fresh driver for each visit starts with no alerts, a zero count and keptOpen false.
        // The reference returned is to the driver held by the fixture, so read it before the next
        // visit replaces it.
        driver = std::make_shared<PrefsDriver>(std::move(step));
        host.setDriver(driver);
        // Returns after the step has run, which is what lets the steps capture the tests' local
        // variables by reference.
        host.showPreferences("Postwick");
        EXPECT_EQ(driver->dialogs, 1);
        return *driver;
    }

    // The fallback text tells a key that was never written from one stored as an empty string;
    // several tests depend on that difference.
    std::string stored(const char* key) { return host.preference(kSection, key, "<absent>"); }

    std::string scratch, bin;
    SavedEnvironment env;
    std::shared_ptr<PrefsDriver> driver;
};

TEST_F(EmailPrefs, RegisteredAtStartUnderThePluginName) {
    ASSERT_NE(gUnixPostwickPrefsPanel, nullptr);
    const HVPrefsPanelRecord& r = gUnixPostwickPrefsPanel->GetRecord();
    EXPECT_TRUE(gUnixPostwickPrefsPanel->IsRegistered());
    EXPECT_EQ(r.size, sizeof(HVPrefsPanelRecord));
    EXPECT_EQ(r.name, Core::AtomFromString("Postwick"));
    EXPECT_EQ(r.zero, 0);
    // The record's procedures receive this pointer as their argument, so it has to be the panel
    // itself.
    EXPECT_EQ(r.clientData, gUnixPostwickPrefsPanel);
    // The record holds the procedure under a general type; it must be cast back to its real
    // signature before the call.
    auto name = reinterpret_cast<HVPrefsGetUINameProc>(r.getUIName);
    EXPECT_STREQ(name(r.clientData), "Postwick");
}

TEST_F(EmailPrefs, UntouchedPageWritesEveryPathEmptyAndNoSelection) {
    // Filled inside the step because the items belong to the open dialog, and checked after it has
    // closed.
    std::vector<fh::ItemView> shown;
    PrefsDriver& d = visit([&](fh::DialogSession& s) {
        shown = s.items();
        s.press(kOK);
    });
    EXPECT_FALSE(d.keptOpen);
    EXPECT_THAT(d.alerts, IsEmpty());
    for (const UnixMailClient& c : gUnixMailClients) {
        const fh::ItemView* v = viewOf(shown, c.code);
        ASSERT_NE(v, nullptr) << c.identifier;
        EXPECT_FALSE(v->value) << c.identifier;
        // An empty string here, not "<absent>": confirming writes every path key even when its
        // field was left blank.
        EXPECT_EQ(stored(c.pathKey), "") << c.pathKey;
    }
    EXPECT_EQ(stored("SelectedClient"), "<absent>");
    // Compares the host's count of unreleased blocks with the count at the start, so memory the
    // page fails to give back shows up as a difference.
    EXPECT_EQ(host.outstandingBlocks(), blocksAtStart);
}

// System Mail's form: the checkbox shows what is stored (absent or not
// "uuencode" is MIME), and confirming stores what it shows.
TEST_F(EmailPrefs, UUEncodeCheckboxShownAndStored) {
    // The two null rows must stay first: nothing clears the key between cases, and the second row
    // leaves "uuencode" behind. An untouched page leaves an absent key absent, but rewrites an
    // unrecognised value such as "UUENCODE" as "mime".
    struct Case {
        const char* stored;  // null: absent
        bool toggle;
        bool shownOn;
        const char* after;
    } cases[] = {
        {nullptr, false, false, "<absent>"},   {nullptr, true, false, "uuencode"},
        {"uuencode", false, true, "uuencode"}, {"uuencode", true, true, "mime"},
        {"UUENCODE", false, false, "mime"},    {"", true, false, "uuencode"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.stored ? c.stored : "<absent>") + (c.toggle ? " toggled" : ""));
        if (c.stored) host.setPreference(kSection, "SystemMailForm", c.stored);
        // Starts as the opposite of the expected value, so the comparison fails if the step never
        // reaches the checkbox.
        bool shownOn = !c.shownOn;
        PrefsDriver& d = visit([&](fh::DialogSession& s) {
            std::vector<fh::ItemView> shown = s.items();
            const fh::ItemView* box = viewOf(shown, pwFourCC("uuen"));
            // A fatal check inside a lambda leaves only the lambda. The dialog then stays open,
            // and the keptOpen check below fails too.
            ASSERT_NE(box, nullptr);
            shownOn = box->value != 0;
            // Despite the name, the call acts on a checkbox as a click would: in the fourth row it
            // turns a checked box off, and "mime" is stored.
            if (c.toggle) s.setRadio(pwFourCC("uuen"));
            s.press(kOK);
        });
        EXPECT_FALSE(d.keptOpen);
        EXPECT_EQ(shownOn, c.shownOn);
        EXPECT_EQ(stored("SystemMailForm"), c.after);
        EXPECT_EQ(GetSystemMailUUEncoded(), std::string(c.after) == "uuencode");
    }
    EXPECT_EQ(host.outstandingBlocks(), blocksAtStart);
}

TEST_F(EmailPrefs, StoredPathShownAndCapitalisedClientMatchesNothing) {
    host.setPreference(kSection, "MuttPath", "/opt/mutt/bin/mutt");
    // Identifiers are matched with regard to case, so "Mutt" selects no client, and the page must
    // neither correct it nor offer another.
    host.setPreference(kSection, "SelectedClient", "Mutt");
    std::vector<fh::ItemView> shown;
    visit([&](fh::DialogSession& s) {
        shown = s.items();
        s.press(kCancel);
    });
    const fh::ItemView* field = viewOf(shown, pwFourCC("pmut"));
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text, "/opt/mutt/bin/mutt");
    EXPECT_EQ(viewOf(shown, pwFourCC("pkma"))->text, "");
    for (const UnixMailClient& c : gUnixMailClients)
        EXPECT_FALSE(viewOf(shown, c.code)->value) << c.identifier;
    EXPECT_EQ(gUnixPostwickPrefsPanel->GetSelectedClientCode(), kNoClient);
    EXPECT_EQ(stored("SelectedClient"), "Mutt");  // cancelled: nothing written
}

// The paths as a person types them, and the checks made when the user
// confirms, each case on a fresh page. In the texts "@" is the scratch
// folder, which is also $HOME, and "{P}" the test's $PATH.
TEST_F(EmailPrefs, ConfirmingChecksPathsThenTheSelectedProgram) {
    // Each case starts from an emptied bin and blank preferences. Paths are checked for every
    // client, not just the selected one: with Evolution chosen and present, a bad KMail path still
    // refuses the page.
    struct Case {
        const char* what;
        std::vector<std::string> programs;                       // put into $PATH
        const char* radio;                                       // null: none chosen
        std::vector<std::pair<const char*, std::string>> typed;  // field, text
        std::vector<std::string> alerts;
        bool accepted;
    };
    const Case cases[] = {
        {"a space in a path", {}, "kmal", {{"pkma", "@/My Programs/kmail"}}, {}, true},
        {"~/ is below $HOME", {}, "ntsp", {{"pnts", "~/opt/netscape"}}, {}, true},
        {"~/ to a missing file names the file tried",
         {"evolution"},
         "evol",
         {{"pkma", "~/missing/kmail"}},
         {notRunnable("KMail", "@/missing/kmail")},
         false},
        {"~ alone is $HOME, a folder",
         {"evolution"},
         "evol",
         {{"pkma", "~"}},
         {notRunnable("KMail", "@")},
         false},
        {"a bare name is searched in $PATH", {"s-nail"}, "ucbm", {{"pucb", "s-nail"}}, {}, true},
        {"blanks around a path are no part of it",
         {},
         "ntsp",
         {{"pnts", "  @/opt/netscape "}},
         {},
         true},
        {"a bare name not in $PATH names the name and $PATH",
         {"mailx"},
         "ucbm",
         {{"pucb", "s-nail"}},
         {notInPath("System Mail (mail)", "s-nail", "{P}")},
         false},
        {"a relative path is refused with the reason, selected or not",
         {"evolution"},
         "evol",
         {{"pmut", "bin/mutt"}},
         {refused("Mutt", "bin/mutt", "IDS_UNIX_PATH_RELATIVE")},
         false},
        {"another user's home is refused",
         {"evolution"},
         "evol",
         {{"pkma", "~ann/bin/kmail"}},
         {refused("KMail", "~ann/bin/kmail", "IDS_UNIX_PATH_OTHER_HOME")},
         false},
        {"a shell's characters are a file's name like any other",
         {"evolution"},
         "evol",
         {{"pnts", "/usr/bin/net|scape"}},
         {notRunnable("Netscape", "/usr/bin/net|scape")},
         false},
        {"two unusable paths, one message each in table order",
         {"evolution"},
         "evol",
         {{"pmut", "@/missing/mutt"}, {"pkma", "@"}},
         {notRunnable("KMail", "@"), notRunnable("Mutt", "@/missing/mutt")},
         false},
        {"system mail looks for mailx, which it starts",
         {"mail"},
         "ucbm",
         {},
         {notInPath("System Mail (mail)", "mailx", "{P}")},
         false},
        {"system mail with mailx in $PATH", {"mailx"}, "ucbm", {}, {}, true},
        {"system mail with bsd-mailx by its name",
         {"bsd-mailx"},
         "ucbm",
         {{"pucb", "bsd-mailx"}},
         {},
         true},
        {"a client neither configured nor in $PATH",
         {"mozilla"},
         "ntsp",
         {},
         {notInPath("Netscape", "netscape", "{P}")},
         false},
        {"a configured path needs no $PATH entry",
         {},
         "ntsp",
         {{"pnts", "@/opt/netscape"}},
         {},
         true},
        {"mutt needs xterm even with its own path",
         {},
         "mutt",
         {{"pmut", "@/opt/mutt"}},
         {kNoXterm},
         false},
        {"mutt with xterm", {"xterm"}, "mutt", {{"pmut", "@/opt/mutt"}}, {}, true},
        {"mutt with a folder named xterm",
         {"xterm/"},
         "mutt",
         {{"pmut", "@/opt/mutt"}},
         {kNoXterm},
         false},
        {"nothing selected is accepted", {}, nullptr, {}, {}, true},
    };
    // These three lie outside bin, so a search of $PATH cannot find them, and they survive the
    // emptying of bin before each case.
    program("netscape", "opt");
    program("mutt", "opt");
    program("kmail", "My Programs");
    env.set("HOME", scratch);
    // Replaces each mark until none is left, so "@/opt/mutt" becomes the scratch folder followed
    // by "/opt/mutt". A value must not contain its own mark, or the loop would not end. A "~" is
    // left as it is, for the page to expand.
    auto expanded = [&](std::string t) {
        for (auto [mark, value] : {std::pair<std::string, std::string>{"@", scratch}, {"{P}", bin}})
            for (size_t at; (at = t.find(mark)) != std::string::npos;)
                t.replace(at, mark.size(), value);
        return t;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this, a program from an earlier case, such as xterm, would satisfy the search in
        // a later one.
        fs::remove_all(bin);
        fs::create_directories(bin);
        // A name ending in '/' is a folder of that name.
        for (const std::string& p : c.programs) {
            if (p.back() == '/') fs::create_directories(bin + "/" + p);
            else program(p);
        }
        // Blank rather than absent, so after a refusal, or with no radio chosen, the key is
        // expected to read "".
        host.setPreference(kSection, "SelectedClient", "");
        for (const UnixMailClient& client : gUnixMailClients)
            host.setPreference(kSection, client.pathKey, "");
        PrefsDriver& d = visit([&](fh::DialogSession& s) {
            if (c.radio) {
                EXPECT_TRUE(s.setRadio(fourCC(c.radio))) << s.error();
            }
            for (const auto& [field, text] : c.typed) {
                EXPECT_TRUE(s.typeText(fourCC(field), expanded(text))) << s.error();
            }
            s.press(kOK);
        });
        std::vector<std::string> alerts;
        for (const std::string& a : c.alerts) alerts.push_back(expanded(a));
        // Compares number, order and text at once. In the case with two unusable paths Mutt is
        // typed first, yet KMail's message must come first.
        EXPECT_EQ(d.alerts, alerts);
        EXPECT_EQ(!d.keptOpen, c.accepted);
        // A refusal stores nothing; an acceptance stores the choice, and
        // each path as it was typed.
        EXPECT_EQ(stored("SelectedClient"),
                  c.accepted && c.radio ? pwFindClientByCode(fourCC(c.radio))->identifier : "");
        if (c.accepted)
            for (const auto& [field, text] : c.typed) {
                // The table row links the field's id to its preference key. The value expected is
                // the raw text, so the surrounding blanks and a leading "~/" must still be in the
                // stored path.
                const UnixMailClient* row = nullptr;
                for (const UnixMailClient& r : gUnixMailClients)
                    if (r.pathItem == fourCC(field)) row = &r;
                ASSERT_NE(row, nullptr);
                EXPECT_EQ(stored(row->pathKey), expanded(text));
            }
        EXPECT_EQ(host.outstandingBlocks(), blocksAtStart);
    }
}

// With no client chosen the page offers only one that can work, and says
// beside System Mail's field when its mailx is of no known kind.
TEST_F(EmailPrefs, OffersOnlyAClientThatCanWork) {
    struct Case {
        const char* what;
        std::vector<std::string> programs;  // put into $PATH
        const char* mailtoHandler;          // what xdg-mime answers; null: no xdg-mime
        const char* offered;                // null: none
        const char* systemMailMark;
    } cases[] = {
        {"xdg-email without a mailto handler", {"xdg-email"}, "", nullptr, ""},
        {"xdg-email without xdg-mime", {"xdg-email"}, nullptr, nullptr, ""},
        {"xdg-email with a mailto handler", {"xdg-email"}, "thunderbird.desktop", "xdge", ""},
        {"no handler, then the next client", {"xdg-email", "evolution"}, "", "evol", ""},
        {"a mailx of no known kind is not offered", {"mailx"}, nullptr, nullptr, "unknown kind"},
        {"bsd-mailx is", {"bsd-mailx:mailx"}, nullptr, "ucbm", "installed"},
        {"s-nail is", {"s-nail:mailx"}, nullptr, "ucbm", "installed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(bin);
        fs::create_directories(bin);
        for (const std::string& p : c.programs) {
            // "bsd-mailx:mailx" has its colon at index 9: the script is named by the first nine
            // characters and the link by what follows the colon.
            size_t colon = p.find(':');
            if (colon == std::string::npos) {
                program(p);
                continue;
            }
            // name:link, a link named as the alternatives name it
            std::string target = program(p.substr(0, colon));
            // The scripts made here have identical contents, so the name behind the link is all
            // that distinguishes a known mailx from the plain file of the first mailx case.
            fs::create_symlink(target, bin + "/" + p.substr(colon + 1));
        }
        // Null means xdg-mime is missing from $PATH, while "" means it runs and answers with an
        // empty line. Neither may lead to xdg-email being offered.
        if (c.mailtoHandler) {
            std::string p = program("xdg-mime");
            // Opening for writing replaces the contents but keeps the 0755 mode that program()
            // set.
            std::FILE* f = std::fopen(p.c_str(), "w");
            ASSERT_NE(f, nullptr);
            // The script answers only this exact query and prints nothing for other arguments, so
            // a differently worded question would look like a missing handler.
            std::fprintf(f,
                         "#!/bin/sh\n[ \"$*\" = 'query default x-scheme-handler/mailto' ] "
                         "&& echo '%s'\n",
                         c.mailtoHandler);
            // Closing flushes the buffered text; the script has to be complete on disk before the
            // page runs it.
            std::fclose(f);
        }
        std::vector<fh::ItemView> shown;
        visit([&](fh::DialogSession& s) {
            shown = s.items();
            // Cancelling stores nothing, so the next case again starts with no client chosen.
            s.press(kCancel);
        });
        for (const UnixMailClient& row : gUnixMailClients) {
            const fh::ItemView* radio = viewOf(shown, row.code);
            ASSERT_NE(radio, nullptr);
            // Checks every radio, not just the offered one, so a second one switched on would
            // fail. The null test comes first because fourCC cannot read a null pointer.
            EXPECT_EQ(radio->value != 0, c.offered && row.code == fourCC(c.offered))
                << row.identifier;
        }
        const fh::ItemView* mark = viewOf(shown, pwFourCC("fucb"));
        ASSERT_NE(mark, nullptr);
        EXPECT_EQ(mark->label, c.systemMailMark);
    }
}

TEST_F(EmailPrefs, UnchangedSelectionIsNotWrittenAgain) {
    program("netscape");
    visit([](fh::DialogSession& s) {
        s.setRadio(pwFourCC("ntsp"));
        s.press(kOK);
    });
    EXPECT_EQ(stored("SelectedClient"), "netscape");
    EXPECT_EQ(gUnixPostwickPrefsPanel->GetSelectedClientCode(), pwFourCC("ntsp"));

    // On the next visit the page loads "netscape"; a write while it is up
    // would be overwritten if the same choice were saved again.
    std::vector<fh::ItemView> shown;
    PrefsDriver& d = visit([&](fh::DialogSession& s) {
        shown = s.items();
        host.setPreference(kSection, "SelectedClient", "untouched");
        s.setRadio(pwFourCC("ntsp"));
        // A changed path gives this confirmation something to store, which shows that saving took
        // place although the selection was skipped.
        s.typeText(pwFourCC("pnts"), bin + "/netscape");
        s.press(kOK);
    });
    EXPECT_FALSE(d.keptOpen) << ::testing::PrintToString(d.alerts);
    EXPECT_TRUE(viewOf(shown, pwFourCC("ntsp"))->value);
    EXPECT_EQ(stored("SelectedClient"), "untouched");
    EXPECT_EQ(stored("NetscapePath"), bin + "/netscape");  // the paths are saved all the same
}

// The page base through its record, as the viewer calls it, on a probe
// page built from the Email layout.
class ProbePanel : public CFolvKIVPrefsPanel {
public:
    ProbePanel()
        : CFolvKIVPrefsPanel(IDS_FULL_NAME, kEmailPrefsDialogID, Core::AtomFromString("Probe")) {}
    explicit ProbePanel(const char* name)
        : CFolvKIVPrefsPanel(name, 0, nullptr, 0, Core::AtomFromString("Probe")) {}
    void InitSelf() override { ++inits; }
    HSBool Validate() override { return 1; }
    void Save() override {}
    void DestroySelf() override { ++destroyed; }
    // Asks the visual object itself, so the answer reflects what Show and the record's procedures
    // really did. Meaningful only once the page is loaded.
    bool visible() const { return HSBoolTrue(UITVisualObjectSuite::IsVisible(fRootVisual)); }
    int inits = 0, destroyed = 0;
};

int32_t noInit(KIVDialog) { return 0; }

// Builds a dialog from one of the plug-in's layouts. The caller owns it and must destroy it.
KIVDialog layoutDialog(int32_t resID) {
    return KIVUITConversionSuite::CreateDialogFromLayout(Viewer::GetPluginRef(gExtensionID), "",
                                                         resID, 0, noInit, nullptr, 0, 0);
}

TEST_F(EmailPrefs, PageBaseThroughItsRecord) {
    // Held in an optional so that it can be ended before the page loads: it covers the two dialogs
    // built here, and the load below has to manage without it.
    std::optional<StKIVResourceContext> resources(std::in_place, nullptr);
    HSRect layout{};
    // A throwaway dialog from the page's own layout, made only to learn the size that loading
    // should report.
    KIVDialog sized = layoutDialog(kEmailPrefsDialogID);
    KIVDialogSuite::GetLocalBoundsRect(sized, &layout);
    KIVDialogSuite::Destroy(sized);
    KIVDialog viewer = layoutDialog(kComposeLayoutID);
    UITItem container = KIVUITConversionSuite::UITItemFromKIVItem(
        KIVDialogSuite::GetItemByID(viewer, kPrefsPanelRootItemID));
    resources.reset();
    // An empty layout would let the size checks below pass even if load left the bounds untouched.
    ASSERT_GT(layout.right, 0);
    ASSERT_GT(layout.bottom, 0);

    {
        ProbePanel panel;
        const HVPrefsPanelRecord& r = panel.GetRecord();
        void* data = r.clientData;
        reinterpret_cast<HVPrefsProc>(r.dispose)(data);
        EXPECT_EQ(panel.destroyed, 0);  // never loaded: nothing to dispose of

        // Load keeps the corner it is given and fills in the opposite one from the layout's size.
        // For a layout 400 wide and 300 high, right would become 415 and bottom 325.
        HSRect bounds{15, 25, 0, 0};
        reinterpret_cast<HVPrefsLoadProc>(r.load)(container, &bounds, data);
        ASSERT_TRUE(panel.IsLoaded());
        EXPECT_EQ(panel.inits, 1);
        EXPECT_EQ(bounds.left, 15);
        EXPECT_EQ(bounds.top, 25);
        EXPECT_EQ(bounds.right, 15 + layout.right);
        EXPECT_EQ(bounds.bottom, 25 + layout.bottom);
        EXPECT_EQ(UITItemSuite::GetParent(panel.GetRootItem()), container);
        EXPECT_FALSE(panel.visible());  // hidden until the viewer shows it

        panel.Show(0);
        EXPECT_TRUE(panel.visible());
        // Each call flips the state left by the one before, so a procedure that did nothing would
        // fail the next check.
        reinterpret_cast<HVPrefsProc>(r.hide)(data);
        EXPECT_FALSE(panel.visible());
        reinterpret_cast<HVPrefsProc>(r.show)(data);
        EXPECT_TRUE(panel.visible());

        reinterpret_cast<HVPrefsProc>(r.dispose)(data);
        EXPECT_EQ(panel.destroyed, 1);
    }
    // The panel's scope has ended by now; the dialog that owns its container must outlast it.
    KIVDialogSuite::Destroy(viewer);

    ProbePanel literal("Probe");
    EXPECT_STREQ(reinterpret_cast<HVPrefsGetUINameProc>(literal.GetRecord().getUIName)(&literal),
                 "Probe");
    // A null name is allowed and reads as an empty string, not as null.
    EXPECT_STREQ(ProbePanel(nullptr).GetName(), "");
}

// The radio operations on the loaded Email page.
TEST_F(EmailPrefs, MarkingTheSelectionLeavesExactlyOneRadioOn) {
    visit([&](fh::DialogSession& s) {
        CUnixPostwickPrefsPanel& p = *gUnixPostwickPrefsPanel;
        // A non-null starting value, never dereferenced, so the null check below passes only if
        // the call itself clears the pointer when no client is selected.
        char* id = reinterpret_cast<char*>(1);
        EXPECT_EQ(p.GetSelectedClient(&id), kNoClient);
        EXPECT_EQ(id, nullptr);

        // KMail's radio is switched on first, so marking Netscape has to turn one radio off as
        // well as another on; otherwise the count would be two.
        s.setRadio(pwFourCC("kmal"));
        p.SetSelectedClient("netscape");
        p.MarkSelectedClientRadio();
        int on = 0;
        // Reads the items anew after the marking, and filters on the kind because the page also
        // has a checkbox.
        for (const fh::ItemView& v : s.items())
            if (v.kind == "radio" && v.value) ++on;
        EXPECT_EQ(on, 1);
        EXPECT_EQ(p.GetSelectedClient(&id), pwFourCC("ntsp"));
        ASSERT_NE(id, nullptr);
        EXPECT_STREQ(id, "netscape");
        // The identifier returned belongs to the caller and is released with the plug-in's own
        // allocator.
        Support::MemFree(id);

        // A name that matches no client replaces the earlier choice with none; it does not leave
        // Netscape selected.
        p.SetSelectedClient("Netscape");
        EXPECT_EQ(p.GetSelectedClientCode(), kNoClient);
        s.press(kCancel);
    });
}

}  // namespace
