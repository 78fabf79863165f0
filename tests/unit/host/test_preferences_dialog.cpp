// SPDX-License-Identifier: MIT
// The stand-in viewer's Preferences dialog and alerts, with a panel of the
// test's own whose page is the plug-in's preferences layout, moved out of
// a temporary dialog into the viewer's page container.
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "dialogs/kiv_suites.h"
#include "host/layout/layout_syntax.h"
#include "shared/utf.h"
#include "host/preferences/preferences.h"
#include "host/state.h"
#include "host/toolkit/toolkit.h"
#include "plugin/except.h"
#include "resources/strings.h"
#include "tests/unit/bound_plugin.h"
#include "tests/unit/file_size_limit.h"

namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Scripts a user's way through the viewer's Preferences dialog and alerts and checks what the
// pages, the store and the run's outcome make of it. A Panel's record carries the free functions
// below as its procedures, and its client data leads them back to the same Panel, where they note
// counts and bounds. Driver's procedures run while the dialog is up, pressing buttons and choosing
// pages, and the expectations after the call read what was noted. The stored variant adds a
// preference file in a scratch directory. Tests that open dialogs compare live toolkit items and
// host blocks with the numbers taken in SetUp.
constexpr int32_t id(const char (&c)[5]) { return static_cast<int32_t>(fh::layout::itemId(c)); }
constexpr int32_t kList = id("plst");
constexpr int32_t kPrefsLayout = 20001;

// A page of the test, with what the viewer asked of it.
struct Panel {
    // uiName hands out a pointer into this string, so it must not change while the panel is
    // registered.
    std::string name;
    // Registered and unregistered by address, so a Panel must stay where it is, and not be
    // overwritten, between the two.
    HVPrefsPanelRecord record{};
    // What validate answers; 0 makes the page raise its alert and refuse the OK.
    HSBool accept = 1;
    // Null until load has run; show, hide and save use it unchecked and so depend on load coming
    // first.
    UITItem root = nullptr;
    // The bounds as load received them, and as load handed them back.
    HSRect given{}, answered{};
    HSRect pageSize{};
    int loads = 0, shows = 0, hides = 0, validates = 0, saves = 0, disposes = 0;
    // The field's text at the latest save, without its terminating zero.
    std::u16string savedKMailPath;
    std::function<void()> saving;  // what else the page does when it saves
};

// The pointer is the clientData that add() stores, the address of the Panel itself.
Panel& of(void* data) { return *static_cast<Panel*>(data); }

// Given to dialogs that are made for their items and not to be seen.
int32_t hideTemporary(KIVDialog d) {
    KIVDialogSuite::Hide(d);
    return 0;
}

const char* uiName(void* data) { return of(data).name.c_str(); }

// Builds the page in a hidden temporary dialog, moves its root under the viewer's parent item and
// answers the size it needs through bounds. The order matters: the root has to be moved, and the
// size taken, before the temporary dialog is destroyed, since items still in a dialog go with it.
void load(UITItem parent, HSRect* bounds, void* data) {
    Panel& p = of(data);
    ++p.loads;
    p.given = *bounds;
    KIVDialog temporary = KIVUITConversionSuite::CreateDialogFromLayout(
        Viewer::GetPluginRef(gExtensionID), "", kPrefsLayout, 0, hideTemporary, nullptr, 0, 0);
    p.root = KIVUITConversionSuite::UITItemFromKIVItem(
        KIVDialogSuite::GetItemByID(temporary, id("root")));
    UITItemSuite::SetParent(p.root, parent);
    KIVDialogSuite::GetLocalBoundsRect(temporary, &p.pageSize);
    // The top left corner stays as given and just the extent is the page's: given left 10 and a
    // page 200 wide, right becomes 210.
    bounds->right = bounds->left + p.pageSize.right;
    bounds->bottom = bounds->top + p.pageSize.bottom;
    p.answered = *bounds;
    KIVDialogSuite::Destroy(temporary);
    // The page starts hidden and show() reveals it, so loading and showing can be checked apart.
    UITVisualObjectSuite::SetVisible(UITVisualObjectSuite::FromItem(p.root), 0);
}

void show(void* data) {
    Panel& p = of(data);
    ++p.shows;
    UITVisualObjectSuite::SetVisible(UITVisualObjectSuite::FromItem(p.root), 1);
}

void hide(void* data) {
    Panel& p = of(data);
    ++p.hides;
    UITVisualObjectSuite::SetVisible(UITVisualObjectSuite::FromItem(p.root), 0);
}

// The alert comes before the refusal is answered, so one refused OK adds one entry to the driver's
// alerts.
HSBool validate(void* data) {
    Panel& p = of(data);
    ++p.validates;
    if (!HSBoolTrue(p.accept)) Viewer::AlertNote("Invalid path(s)");
    return p.accept;
}

void save(void* data) {
    Panel& p = of(data);
    ++p.saves;
    // Searched under this page's root and not in the whole dialog, because both test pages come
    // from one layout and share their ids.
    KIVItem field = KIVUITConversionSuite::KIVItemByIDUnder(p.root, id("pkma"));
    // One unit more than the length, for the terminating zero: "/opt/kmail" has 10 units and takes
    // a buffer of 11, of which the assign below keeps 10.
    std::vector<uint16_t> units(KIVItemSuite::GetWideTextLength(field) + 1);
    KIVItemSuite::GetWideText(field, units.data(), static_cast<int32_t>(units.size()));
    p.savedKMailPath.assign(units.begin(), units.end() - 1);
    // Last, so that the hook runs when the count and the saved path are already up to date.
    if (p.saving) p.saving();
}

// Counts the call and leaves the items alone; they belong to the viewer's dialog by now and go
// with it.
void dispose(void* data) { ++of(data).disposes; }

// A driver of the test's procedures; a missing one cannot answer.
class Driver : public fh::UIDriver {
public:
    // Plays the user while the dialog is open; its result is what runDialog reports.
    std::function<bool(fh::DialogSession&)> dialog;
    // Answers with a button number counted from 1; 0 stands for no answer.
    std::function<int(const fh::AlertView&)> alert;
    // Grows over the whole test unless the test clears it, so counts cover several dialogs.
    std::vector<fh::AlertView> alerts;
    // The test for an empty function comes first, since calling one would throw.
    bool runDialog(fh::DialogSession& s) override { return dialog && dialog(s); }
    int answerAlert(const fh::AlertView& a) override {
        // Noted before it is answered, so an alert that gets no answer is seen as well.
        alerts.push_back(a);
        return alert ? alert(a) : 0;
    }
};

// Finds an item by id among the visible ones. Skipping hidden items is what picks the right page,
// as the pages repeat each other's ids; with no match the result is an empty view.
fh::ItemView itemOf(const fh::DialogSession& s, int32_t itemId) {
    for (const fh::ItemView& v : s.items())
        if (v.id == itemId && v.visible) return v;
    return {};
}

class PreferencesDialog : public BoundPlugin {
protected:
    void SetUp() override {
        BoundPlugin::SetUp();
        AcquireKIVSuitesHelper2();
        resources.emplace(nullptr);  // the page layout comes from the plug-in's module
        // Shared with the host, so a test can swap the procedures through this pointer without
        // setting the driver again.
        driver = std::make_shared<Driver>();
        host.setDriver(driver);
        // Taken last, so that whatever the set-up itself creates is part of the baseline.
        countsAtStart = fh::toolkit::counts(host);
    }
    void TearDown() override {
        // Both records are taken out whether the test added them, added one, or has already
        // unregistered them itself.
        for (Panel* p : {&general, &mail}) ViewerUI::UnregisterPrefsPanel(&p->record);
        // Undoes SetUp in reverse: the resource context ends while the bound plug-in is still
        // there.
        resources.reset();
        BoundPlugin::TearDown();
    }

    // Fills the panel's record with the procedures above and registers it. The order of the calls
    // decides the order in the dialog's list. A failed ASSERT leaves this helper but not the test
    // that called it.
    void add(Panel& p, const char* name) {
        p.name = name;
        HVPrefsPanelRecord& r = p.record;
        r.size = sizeof r;
        r.name = Core::AtomFromString(name);
        r.clientData = &p;
        // HSProc is one generic type for all procedures, so the compiler does not check these
        // signatures against what the host calls.
        r.getUIName = reinterpret_cast<HSProc>(uiName);
        r.load = reinterpret_cast<HSProc>(load);
        r.dispose = reinterpret_cast<HSProc>(dispose);
        r.show = reinterpret_cast<HSProc>(show);
        r.hide = reinterpret_cast<HSProc>(hide);
        r.validate = reinterpret_cast<HSProc>(validate);
        r.saveData = reinterpret_cast<HSProc>(save);
        ASSERT_TRUE(HSBoolTrue(ViewerUI::RegisterPrefsPanel(&r)));
    }

    // To be called once the dialogs are closed; while one is open its items count as live.
    void expectAllGone() {
        EXPECT_EQ(fh::toolkit::counts(host), countsAtStart);
        EXPECT_EQ(host.outstandingBlocks(), blocksAtStart);
    }

    // Optional, so that it is made and dropped at chosen points of SetUp and TearDown and not with
    // the fixture object.
    std::optional<StKIVResourceContext> resources;
    std::shared_ptr<Driver> driver;
    fh::toolkit::Counts countsAtStart;
    Panel general, mail;
};

// Opens at Mail, visits General and returns, is refused once by General, then is accepted; the
// counts afterwards show what that path cost each page.
TEST_F(PreferencesDialog, PagesLoadOnceValidateThenSaveAndGoWithTheDialog) {
    add(general, "General");
    add(mail, "Mail");
    int32_t first = -1;
    // Answers the validation alert with its first button, the OK named in the transcript below.
    driver->alert = [](const fh::AlertView&) { return 1; };
    // Captures by reference, which holds because the procedure runs inside showPreferences, before
    // this test's locals go.
    driver->dialog = [&](fh::DialogSession& s) {
        EXPECT_EQ(s.layoutName(), "preferences");
        EXPECT_EQ(s.title(), "Preferences");
        fh::ItemView list = itemOf(s, kList);
        EXPECT_EQ(list.kind, "list_box");
        // After the plug-in's own panel, in registration order.
        if (list.entries.size() < 2) {
            // Leaves before the subtraction below, which would give a negative index for a shorter
            // list.
            ADD_FAILURE() << "the test's panels are not listed";
            return false;
        }
        // Counted from the end, as the number of panels before the test's own is not assumed: of 3
        // entries General is at 1 and Mail at 2.
        first = static_cast<int32_t>(list.entries.size()) - 2;
        EXPECT_EQ(std::vector<std::string>(list.entries.begin() + first, list.entries.end()),
                  (std::vector<std::string>{"General", "Mail"}));
        EXPECT_EQ(list.selected, first + 1);  // opened at the panel asked for
        EXPECT_EQ(general.loads, 0);
        EXPECT_EQ(mail.loads, 1);
        EXPECT_EQ(mail.shows, 1);

        EXPECT_TRUE(s.typeText(id("pkma"), "/opt/kmail")) << s.error();
        EXPECT_TRUE(s.setRadio(id("kmal"))) << s.error();
        EXPECT_TRUE(itemOf(s, id("kmal")).value);
        // A name that is not in the list is turned down, and the dialog carries on.
        EXPECT_FALSE(s.choose(kList, "Nowhere"));
        EXPECT_FALSE(s.picture().empty());  // the page drawn inside the viewer's dialog

        // Both pages have the same ids; only the one shown takes actions.
        EXPECT_TRUE(s.choose(kList, "General")) << s.error();
        EXPECT_EQ(mail.hides, 1);
        EXPECT_EQ(general.loads, 1);
        // Empty although the same id was just typed into on Mail, which shows that the driver now
        // reaches General's own field.
        EXPECT_EQ(itemOf(s, id("pkma")).text, "");
        EXPECT_TRUE(s.typeText(id("pkma"), "/usr/bin/kmail")) << s.error();
        EXPECT_TRUE(s.choose(kList, "Mail")) << s.error();
        // Returning shows the page that was hidden and does not build it again, which is why the
        // typed text is still there.
        EXPECT_EQ(mail.loads, 1);
        EXPECT_EQ(mail.shows, 2);
        EXPECT_EQ(itemOf(s, id("pkma")).text, "/opt/kmail");

        general.accept = 0;
        // Button 1 is OK. The press itself succeeds; it is the dialog that stays open, because
        // General refuses.
        EXPECT_TRUE(s.press(1));
        EXPECT_FALSE(s.ended());
        EXPECT_EQ(itemOf(s, kList).selected, first);  // back at the page that refused
        // No page saves until the pages have accepted, so the refusal by one holds back the other
        // as well.
        EXPECT_EQ(general.saves + mail.saves, 0);
        general.accept = 1;
        EXPECT_TRUE(s.press(1));
        return s.ended() && s.endedWith() == 1;
    };
    host.showPreferences("Mail");

    EXPECT_FALSE(host.runFailed()) << host.failure();
    EXPECT_EQ(mail.given.left, mail.answered.left);
    EXPECT_EQ(mail.given.top, mail.answered.top);
    // Without this the two equalities below would also hold for a page that measured nothing.
    EXPECT_GT(mail.pageSize.right, 0);
    EXPECT_EQ(mail.answered.right, mail.given.left + mail.pageSize.right);
    EXPECT_EQ(mail.answered.bottom, mail.given.top + mail.pageSize.bottom);
    for (Panel* p : {&general, &mail}) {
        EXPECT_EQ(p->loads, 1) << p->name;
        EXPECT_EQ(p->saves, 1) << p->name;
        EXPECT_EQ(p->disposes, 1) << p->name;
    }
    // Mail was hidden when it saved, as the refusal had brought General back, so saving reads a
    // page through its root whether or not it shows.
    EXPECT_EQ(mail.savedKMailPath, u"/opt/kmail");
    EXPECT_EQ(general.savedKMailPath, u"/usr/bin/kmail");
    // Two presses of OK, one alert: the second time General accepted.
    ASSERT_EQ(driver->alerts.size(), 1u);
    EXPECT_EQ(driver->alerts[0].message, "Invalid path(s)");
    const auto& lines = host.transcript().lines();
    EXPECT_THAT(lines, Contains("alert: \"Invalid path(s)\" (buttons: OK)"));
    EXPECT_THAT(lines, Contains("answered: OK"));
    EXPECT_THAT(lines, Contains("chose \"General\" in 'plst'"));
    expectAllGone();
}

TEST_F(PreferencesDialog, CancelAndUnansweredDialogsSaveNothing) {
    struct Case {
        const char* what;
        bool withDriver;
        bool failsRun;
    };
    for (const Case& c : {Case{"cancelled", true, false}, Case{"no driver", false, true}}) {
        SCOPED_TRACE(c.what);
        // Keeps a failure noted earlier from counting against this round.
        host.state().failure.clear();
        // Clears counts and item pointers of the last round; allowed here because the records were
        // unregistered at its end.
        general = Panel{};
        mail = Panel{};
        add(general, "General");
        add(mail, "Mail");
        driver->dialog = [](fh::DialogSession& s) {
            // Gives the page something to lose, so that the absence of a save means more.
            EXPECT_TRUE(s.typeText(id("pevo"), "/bin/evolution")) << s.error();
            // Button 2 is Cancel, which ends the dialog without asking the pages to validate.
            return s.press(2) && s.ended();
        };
        host.setDriver(c.withDriver ? driver : nullptr);
        ViewerUI::ShowPreferences(Core::AtomFromString("General"));
        EXPECT_EQ(host.runFailed(), c.failsRun);
        // Holds without a driver too: the page to open at is built before anyone is asked to
        // answer.
        EXPECT_EQ(general.loads, 1);
        EXPECT_EQ(mail.loads, 0);
        EXPECT_EQ(general.validates + general.saves + mail.saves, 0);
        // Every registered panel hears the close; it skips what it never built.
        EXPECT_EQ(general.disposes, 1);
        EXPECT_EQ(mail.disposes, 1);
        expectAllGone();
        ViewerUI::UnregisterPrefsPanel(&general.record);
        ViewerUI::UnregisterPrefsPanel(&mail.record);
    }
}

// The whole file byte for byte; a file that cannot be opened gives an empty string.
std::string contentsOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Tells a file replaced by another from one rewritten in place, which keeps its inode; 0 when the
// path cannot be examined.
ino_t inodeOf(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// The pages of the viewer's Preferences over a preference file.
class PreferencesStored : public PreferencesDialog {
protected:
    void SetUp() override {
        PreferencesDialog::SetUp();
        // A writable array, because mkdtemp replaces the X characters in place.
        char dir[] = "/tmp/pwdialog.XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        scratch = dir;
        store = scratch + "/prefs.ini";
    }
    void TearDown() override {
        std::filesystem::remove_all(scratch);
        PreferencesDialog::TearDown();
    }
    // Writes the file, makes it the host's preference file and notes in before what it holds from
    // then on, for tests that expect it untouched.
    void useStore(const std::string& text) {
        // The unnamed stream is closed at the end of the statement, so the text is in the file
        // before the host reads it.
        std::ofstream(store, std::ios::binary) << text;
        std::string error;
        ASSERT_TRUE(host.usePreferenceFile(store, &error)) << error;
        before = contentsOf(store);
    }
    static void set(const char* section, const char* key, const std::string& value) {
        ViewerUI::SetPrefString(section, key, value.c_str());
    }
    // Asks the host and not the file, so a test can compare the two; the fallback tells a missing
    // key from an empty value.
    std::string stored(const char* section, const char* key) {
        return host.preference(section, key, "<absent>");
    }

    std::string scratch, store, before;
};

// Two pages save; each looks at the file and the store from inside its own save.
TEST_F(PreferencesStored, EveryPageIsStoredInOneWriteAfterAllHaveSaved) {
    useStore("[General]\nA=old\n");
    add(general, "General");
    add(mail, "Mail");
    ino_t original = inodeOf(store);
    std::vector<std::string> seenWhileSaving;
    auto look = [&] {
        // The bool prints as 1 or 0, so "1 old" means the same file and the value from before the
        // dialog.
        seenWhileSaving.push_back(std::to_string(inodeOf(store) == original) + " " +
                                  stored("General", "A"));
    };
    general.saving = [&] {
        set("General", "A", "new");
        set("General", "B", "b");
        look();
    };
    mail.saving = [&] {
        set("Mail", "C", "c");
        look();
    };
    driver->dialog = [&](fh::DialogSession& s) {
        // Mail was loaded by opening there; General must be visited too, or it would have nothing
        // to save.
        EXPECT_TRUE(s.choose(kList, "General")) << s.error();
        EXPECT_TRUE(s.press(1));
        return s.ended() && s.endedWith() == 1;
    };
    host.showPreferences("Mail");
    EXPECT_FALSE(host.runFailed()) << host.failure();
    // Held while the pages save: the file untouched, the store as it was.
    EXPECT_EQ(seenWhileSaving, (std::vector<std::string>{"1 old", "1 old"}));
    // A different inode shows that the new text arrived as a new file put in the old one's place.
    EXPECT_NE(inodeOf(store), original);
    // B joins the section that was there, and the new section follows after a blank line.
    EXPECT_EQ(contentsOf(store), "[General]\nA=new\nB=b\n\n[Mail]\nC=c\n");
    EXPECT_EQ(stored("Mail", "C"), "c");

    set("General", "A", "outside");  // no dialog: at once
    EXPECT_EQ(stored("General", "A"), "outside");
    EXPECT_THAT(contentsOf(store), HasSubstr("A=outside"));
}

// A store that cannot be written keeps the dialog open with what the pages
// saved, until the user tries again or cancels; file and store agree all
// along.
TEST_F(PreferencesStored, AFailedWriteIsShownAndTheDialogStaysOpen) {
    struct Case {
        const char* what;
        int32_t then;  // pressed after the failure
        bool storedAtLast;
    };
    for (const Case& c : {Case{"try again", 1, true}, Case{"cancel", 2, false}}) {
        SCOPED_TRACE(c.what);
        useStore("[General]\nA=old\n");
        general = Panel{};
        add(general, "General");
        int attempts = 0;
        // Four times the limit set below, so the write cannot fit.
        const std::string big(4096, 'x');
        general.saving = [&] {
            // Saved on the first try only, as a page saves what it thinks changed.
            if (++attempts == 1) set("General", "Once", "first");
            set("General", "A", big);
        };
        driver->alerts.clear();
        driver->alert = [](const fh::AlertView&) { return 1; };
        driver->dialog = [&](fh::DialogSession& s) {
            {
                // Lasts for this block alone: the first OK meets the limit and the button pressed
                // later does not.
                FileSizeLimit limit(1024);
                EXPECT_TRUE(s.press(1));
            }
            EXPECT_FALSE(s.ended());
            EXPECT_EQ(contentsOf(store), before);
            EXPECT_EQ(stored("General", "A"), "old");
            EXPECT_EQ(stored("General", "Once"), "<absent>");
            // On a retry the page saves again but sets Once no more, so finding it afterwards
            // proves that the first try's values were held.
            EXPECT_TRUE(s.press(c.then));
            return s.ended() && s.endedWith() == c.then;
        };
        host.showPreferences("General");
        EXPECT_FALSE(host.runFailed()) << host.failure();
        // One failure, one alert; the retry goes through and Cancel does not write.
        ASSERT_EQ(driver->alerts.size(), 1u);
        const std::string& shown = driver->alerts[0].message;
        EXPECT_THAT(shown, StartsWith("The preferences could not be saved (cannot write " + store +
                                      ": " + std::strerror(EFBIG) + ")."));
        EXPECT_THAT(shown, HasSubstr("Press OK to try again, or Cancel"));
        // OK asks the page to save again, giving 2; Cancel leaves it at 1.
        EXPECT_EQ(attempts, c.then == 1 ? 2 : 1);
        EXPECT_EQ(stored("General", "A"), c.storedAtLast ? big : "old");
        EXPECT_EQ(stored("General", "Once"), c.storedAtLast ? "first" : "<absent>");
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(scratch),
                                std::filesystem::directory_iterator()),
                  1);  // no temporary file left beside the store
        // Closed, the store writes at once again, and nothing dropped comes back.
        set("General", "Later", "l");
        EXPECT_THAT(contentsOf(store), HasSubstr("Later=l"));
        if (c.storedAtLast) EXPECT_THAT(contentsOf(store), HasSubstr("Once=first"));
        else EXPECT_THAT(contentsOf(store), Not(HasSubstr("Once=first")));
        // Has to come before the next round overwrites the record with a new Panel.
        ViewerUI::UnregisterPrefsPanel(&general.record);
    }
}

TEST_F(PreferencesStored, AStoreNotReadInFullTakesTheValuesForTheRunOnly) {
    // The last line is neither a section nor a key with a value, so the host has not understood
    // the whole file and leaves it unwritten.
    useStore("[General]\nA=old\nstray\n");
    add(general, "General");
    general.saving = [&] { set("General", "A", "new"); };
    driver->dialog = [&](fh::DialogSession& s) { return s.press(1) && s.ended(); };
    host.showPreferences("General");
    EXPECT_FALSE(host.runFailed()) << host.failure();
    // Keeping the values in memory is not treated as a failed write, so the user is not stopped;
    // the transcript records it.
    EXPECT_TRUE(driver->alerts.empty());
    EXPECT_EQ(stored("General", "A"), "new");
    EXPECT_EQ(contentsOf(store), before);
    EXPECT_THAT(
        host.transcript().lines(),
        Contains("preferences kept until folvhost ends: " + store + " is not written in this run"));
}

// A page moved into another dialog lives on after the dialog it came
// from, keeps its place relative to its new parent and goes with it.
TEST_F(PreferencesDialog, MovedItemsBelongToTheirNewDialog) {
    auto make = [] {
        return KIVUITConversionSuite::CreateDialogFromLayout(
            Viewer::GetPluginRef(gExtensionID), "", kPrefsLayout, 0, hideTemporary, nullptr, 0, 0);
    };
    auto rootOf = [](KIVDialog d) {
        return KIVUITConversionSuite::UITItemFromKIVItem(
            KIVDialogSuite::GetItemByID(d, id("root")));
    };
    auto bounds = [](UITItem i, int32_t kind) {
        HSRect r{};
        UITVisualObjectSuite::GetBounds(UITVisualObjectSuite::FromItem(i), kind, &r);
        return r;
    };
    KIVDialog from = make(), to = make();
    // The two dialogs are alike, so half of the live items is one dialog's share.
    size_t itemsOfOne = fh::toolkit::counts(host).items / 2;
    UITItem page = rootOf(from);
    UITItem row = UITItemSuite::GetChild(UITItemSuite::GetChild(rootOf(to), 0), 1);  // Evolution's
    HSRect before = bounds(page, fh::toolkit::kCoordDialog);
    HSRect rowAt = bounds(row, fh::toolkit::kCoordDialog);
    // With a left of 0 the sum checked further down could not show that the row's place was added.
    ASSERT_NE(rowAt.left, 0);

    UITItemSuite::SetParent(page, row);
    KIVDialogSuite::Destroy(from);
    // The count is unchanged although one dialog is gone, since its items had moved out before.
    EXPECT_EQ(fh::toolkit::counts(host).items, 2 * itemsOfOne);
    EXPECT_EQ(UITItemSuite::GetParent(page), row);
    KIVItem moved = KIVUITConversionSuite::KIVItemByIDUnder(page, id("pkma"));
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(KIVItemSuite::GetDialog(moved), to);
    HSRect after = bounds(page, fh::toolkit::kCoordParent);
    EXPECT_EQ(after.left, before.left);
    EXPECT_EQ(after.top, before.top);
    // A row at 20 and a page at 5 within it put the page at 25 in the dialog.
    EXPECT_EQ(bounds(page, fh::toolkit::kCoordDialog).left, rowAt.left + before.left);

    // The row now holds the page, so this move would close a circle; it is refused by a raise and
    // leaves the parent as it was.
    HSFrameResult intoItself = HSTry([&] { UITItemSuite::SetParent(row, page); });
    EXPECT_TRUE(intoItself.raised);
    EXPECT_EQ(intoItself.code, kHSErrBadParameter);
    EXPECT_EQ(UITItemSuite::GetParent(page), row);

    KIVDialogSuite::Destroy(to);
    expectAllGone();
}

TEST_F(PreferencesDialog, AlertsAreAnsweredByTheDriverOrFailTheRun) {
    struct Case {
        const char* what;
        bool withDriver;
        int answer;     // what the driver answers to both alerts
        int32_t alert;  // what the plug-in gets
        bool confirmed;
        bool failsRun;
    };
    // Both alerts get the same answer. Numbers outside the buttons, such as 0 or 4 of three, count
    // as no answer: the plug-in then gets the last button, Cancel, as 3, and the run is marked
    // failed.
    const Case cases[] = {
        {"second button", true, 2, 2, false, false},
        {"first button", true, 1, 1, true, false},
        {"driver cannot answer", true, 0, 3, false, true},
        {"answer beyond the buttons", true, 4, 3, false, true},
        {"no driver", false, 0, 3, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        host.state().failure.clear();  // each case fails the run on its own
        driver->alerts.clear();
        driver->alert = [&](const fh::AlertView&) { return c.answer; };
        host.setDriver(c.withDriver ? driver : nullptr);
        // An ampersand in a caption is left out of what the driver sees: "&Link" arrives as
        // "Link".
        EXPECT_EQ(Viewer::Alert(3, "Send a link?", "&Link", "&Copy", "Cancel", nullptr), c.alert);
        EXPECT_EQ(HSBoolTrue(Viewer::AlertConfirm("Open preferences?")), c.confirmed);
        EXPECT_EQ(host.runFailed(), c.failsRun);
        if (c.failsRun) {
            // The second alert went unanswered too, yet the failure kept is the first one's.
            EXPECT_THAT(host.failure(), StartsWith("alert \"Send a link?\": "));
        }
        // Without a driver nothing records the alerts, so there is no list to check.
        if (c.withDriver) {
            ASSERT_EQ(driver->alerts.size(), 2u);
            EXPECT_EQ(driver->alerts[0].message, "Send a link?");
            EXPECT_EQ(driver->alerts[0].buttons,
                      (std::vector<std::string>{"Link", "Copy", "Cancel"}));
            EXPECT_EQ(driver->alerts[1].buttons, (std::vector<std::string>{"OK", "Cancel"}));
        }
    }
    EXPECT_THAT(host.transcript().lines(),
                Contains("alert: \"Send a link?\" (buttons: Link, Copy, Cancel)"));
    EXPECT_THAT(host.transcript().lines(), Contains("answered: Copy"));
    EXPECT_THAT(host.transcript().lines(),
                Contains("answered: Cancel (no user-interface driver answers it)"));
    EXPECT_EQ(host.outstandingBlocks(), blocksAtStart);
}

}  // namespace
