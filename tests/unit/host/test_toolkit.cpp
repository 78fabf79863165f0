// SPDX-License-Identifier: MIT
// The stand-in's dialog toolkit, driven through its suites with small
// procedures of this test and the plug-in's own layouts: dialogs made from
// layouts, the modal loop and its driver, items, texts, notifications,
// pictures, and the viewer's services around dialogs.
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "dialogs/kiv_suites.h"
#include "host/layout/layout_syntax.h"
#include "shared/utf.h"
#include "host/text/text.h"
#include "host/toolkit/toolkit.h"
#include "plugin/except.h"
#include "resources/icons.h"
#include "resources/strings.h"
#include "tests/unit/bound_plugin.h"
#include "tests/unit/saved_environment.h"

// Found by argument lookup, as rectangles come from the contract header.
inline bool operator==(const HSRect& a, const HSRect& b) {
    // Compares all four edges, so the EXPECT_EQ checks on whole rectangles below fail if a single
    // edge is off.
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
// GoogleTest calls this when a rectangle comparison fails, which puts the edges in the message
// instead of raw bytes.
inline void PrintTo(const HSRect& r, std::ostream* os) {
    *os << "(" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << ")";
}

namespace {

using ::testing::Contains;
using ::testing::HasSubstr;

namespace tk = fh::toolkit;

// The parameter takes an array of exactly five characters, four for the code and one for the
// terminator. Short codes must therefore be padded with spaces, as in "to  "; a literal of another
// length does not compile.
constexpr int32_t id(const char (&c)[5]) { return static_cast<int32_t>(fh::layout::itemId(c)); }
constexpr int32_t kRoot = id("root");
constexpr int32_t kIcon = id("icon");
constexpr int32_t kNote = id("note");
constexpr int32_t kTo = id("to  ");
constexpr int32_t kSubj = id("subj");
constexpr int32_t kBody = id("body");
constexpr int32_t kCompose = 20002;
constexpr int32_t kPrefs = 20001;
const char* const kComposeName = "unixComposeEmail";

// A driver that answers every dialog with one procedure of the test.
class Driver : public fh::UIDriver {
public:
    // The answer may capture a test's locals by reference, so those locals must outlive every
    // dialog run that this driver answers. Its result is passed on unchanged: true means the
    // dialog was dealt with, false that the driver gives up on it.
    explicit Driver(std::function<bool(fh::DialogSession&)> answer) : answer_(std::move(answer)) {}
    bool runDialog(fh::DialogSession& s) override {
        ++runs;
        return answer_(s);
    }
    // Counted before the answer runs, so a run the driver gives up on counts too, while a dialog
    // refused by its init procedure does not.
    int runs = 0;

private:
    std::function<bool(fh::DialogSession&)> answer_;
};

// What the test's procedures saw, reached through the dialog's user data.
struct Probe {
    // May be left empty; initProc then skips it and goes straight to the answer.
    std::function<void(KIVDialog)> onInit;
    // Returned by initProc. Zero lets the dialog go on, and a nonzero value refuses it and is
    // reported as the refusal's code.
    int32_t initAnswer = 0;
    // Entries are appended in the order the procedures are called, so comparing the whole vector
    // checks order and count as well as content.
    std::vector<std::string> log;
    // Copied out while the dialog is being destroyed, because its items can no longer be asked
    // once the run has returned.
    std::u16string recipientAtEnd;
};

// The cast relies on the user data being the Probe address that runModal or create handed over.
// The probe must stay alive until the dialog is destroyed, since destroy procedures use it as
// well.
Probe* probeOf(KIVDialog d) { return static_cast<Probe*>(KIVDialogSuite::GetUserData(d)); }
// Goes through the item's dialog and not the item's own user data, so it still works after a
// procedure has cleared the latter.
Probe* probeOf(KIVItem i) { return probeOf(KIVItemSuite::GetDialog(i)); }

std::u16string textOf(KIVItem i) {
    // The length excludes the terminator, so one more unit is reserved. For "abc" the buffer holds
    // four units, and for an empty text it holds one.
    std::vector<uint16_t> buffer(KIVItemSuite::GetWideTextLength(i) + 1);
    KIVItemSuite::GetWideText(i, buffer.data(), static_cast<int32_t>(buffer.size()));
    // Drops the terminator again; the buffer has at least one unit, so end() - 1 is valid for an
    // empty text too.
    return std::u16string(buffer.begin(), buffer.end() - 1);
}

void setText(KIVItem i, const std::u16string& text) {
    std::vector<uint16_t> units(text.begin(), text.end());
    // SetWideText is given no length, so the text has to end with a zero unit.
    units.push_back(0);
    KIVItemSuite::SetWideText(i, units.data());
}

HSRect boundsOf(KIVItem i) {
    HSRect r{};
    KIVItemSuite::GetBoundsRect(i, &r);
    return r;
}

// Shared by all dialogs of these tests. What differs between them comes from the Probe in the user
// data, which is already set when the init procedure runs.
int32_t initProc(KIVDialog d) {
    Probe* p = probeOf(d);
    if (p->onInit) p->onInit(d);
    return p->initAnswer;
}

// Runs while the items still exist, which is why the recipient can be read here. The lookup is
// checked because a layout need not have a To field.
void recordingDestroy(KIVDialog d) {
    Probe* p = probeOf(d);
    p->log.push_back("dialog destroyed");
    if (KIVItem to = KIVDialogSuite::GetItemByID(d, kTo)) p->recipientAtEnd = textOf(to);
}

// Sets up the plug-in, its suites and a resource context around each test. Tests that only inspect
// a dialog use create and destroy it themselves, while tests of the modal loop install a driver
// with drive and then call runModal, which returns after the dialog is gone.
class Toolkit : public BoundPlugin {
protected:
    void SetUp() override {
        BoundPlugin::SetUp();
        miForgetIconBundles();  // bundles of an earlier host are gone
        AcquireKIVSuitesHelper2();
        resources.emplace(nullptr);  // layouts and strings from the plug-in's module
    }
    void TearDown() override {
        // Ends the context before the base class takes the plug-in down, the reverse of the order
        // in SetUp.
        resources.reset();
        BoundPlugin::TearDown();
    }

    // Returns the ID of the item that ended the loop, for example 1 for Send Email. It gives 0
    // when the init procedure refuses, and 2, the Cancel item, when no driver answers or the
    // driver gives up.
    int32_t runModal(int32_t resID, Probe& probe, const char* name = "") {
        return KIVUITConversionSuite::RunModalFromLayout(Viewer::GetPluginRef(gExtensionID), name,
                                                         resID, 0, initProc, &probe, 0,
                                                         Viewer::GetMainWidget());
    }
    // Makes the dialog without running a loop, so no driver is needed. The result is null when the
    // init procedure refuses; otherwise the caller must destroy it, or the counts checked at the
    // end do not return to zero.
    KIVDialog create(int32_t resID, Probe& probe) {
        return KIVUITConversionSuite::CreateDialogFromLayout(Viewer::GetPluginRef(gExtensionID), "",
                                                             resID, 0, initProc, &probe, 0, 0);
    }
    // Each call installs a fresh Driver whose run count starts at 0. The fixture keeps a share of
    // it so a test can read the count after the run.
    void drive(std::function<bool(fh::DialogSession&)> answer) {
        driver = std::make_shared<Driver>(std::move(answer));
        host.setDriver(driver);
    }
    const std::vector<std::string>& transcript() { return host.transcript().lines(); }

    // Optional because the context can only be made once SetUp has started the plug-in, which is
    // later than the fixture's own construction.
    std::optional<StKIVResourceContext> resources;
    std::shared_ptr<Driver> driver;
};

TEST_F(Toolkit, ComposeRunEndsWithTheButtonPressed) {
    struct Case {
        int32_t button;
        const char* ending;
    };
    for (Case c : {Case{1, "dialog \"Compose Email\" ended with Send Email (item 1)"},
                   Case{2, "dialog \"Compose Email\" ended with Cancel (item 2)"}}) {
        // Starts an empty transcript for each case, so the first line is this run's opening and
        // not the one of the case before.
        host.transcript() = fh::Transcript();
        Probe probe;
        std::vector<int32_t> present;
        // Item 4 is asked for although the compose layout has none; the expected list of present
        // items ends with 1 and 2, which shows that the lookup answers null for it.
        probe.onInit = [&](KIVDialog d) {
            for (int32_t item : {kIcon, kNote, kTo, kSubj, kBody, 1, 2, 4})
                if (KIVItem i = KIVDialogSuite::GetItemByID(d, item)) {
                    EXPECT_EQ(KIVItemSuite::GetID(i), item);
                    present.push_back(item);
                }
            // Set during init because the transcript lists the contents as the dialog opens, and
            // the note's text is expected among those lines.
            setText(KIVDialogSuite::GetItemByID(d, kNote), u"Your file has been attached.");
            KIVDialogSuite::SetDestroyProc(d, recordingDestroy);
        };
        // Pressing a button ends the session at once, within the driver's call. The second press
        // must then fail and leave the first result in place.
        drive([&](fh::DialogSession& s) {
            EXPECT_EQ(s.layoutName(), kComposeName);
            EXPECT_EQ(s.resourceID(), kCompose);
            EXPECT_EQ(s.title(), "Compose Email");
            EXPECT_TRUE(s.typeText(kTo, "ann@example.org"));
            EXPECT_FALSE(s.ended());
            EXPECT_TRUE(s.press(c.button));
            EXPECT_TRUE(s.ended());
            EXPECT_FALSE(s.press(1)) << "an ended dialog takes no action";
            return true;
        });

        EXPECT_EQ(runModal(kCompose, probe, kComposeName), c.button);
        EXPECT_EQ(present, (std::vector<int32_t>{kIcon, kNote, kTo, kSubj, kBody, 1, 2}));
        EXPECT_EQ(probe.log, std::vector<std::string>{"dialog destroyed"});
        EXPECT_EQ(probe.recipientAtEnd, u"ann@example.org");
        EXPECT_FALSE(host.runFailed()) << host.failure();
        // Equal to a default Counts means that the run left no dialog, item or other counted
        // object behind.
        EXPECT_EQ(tk::counts(host), tk::Counts{});

        const auto& lines = transcript();
        ASSERT_GE(lines.size(), 4u);
        EXPECT_EQ(lines[0], "dialog \"Compose Email\" opened (unixComposeEmail, 20002)");
        for (const char* line :
             {"  'note': \"Your file has been attached.\"", "  To: \"\"", "  Subject: \"\"",
              "  'body': \"\"", "  buttons: Send Email, Cancel",
              "typed into To: \"ann@example.org\""})
            EXPECT_THAT(lines, Contains(line)) << host.transcript().text();
        EXPECT_EQ(lines.back(), c.ending);
    }
}

TEST_F(Toolkit, RunsThatShowNoDialog) {
    // No driver: the dialog is closed as cancelled and the run fails.
    Probe probe;
    EXPECT_EQ(runModal(kCompose, probe), 2);
    EXPECT_TRUE(host.runFailed());
    EXPECT_THAT(host.failure(), HasSubstr("no user-interface driver"));
    EXPECT_EQ(transcript().back(),
              "dialog \"Compose Email\" closed as cancelled: no user-interface driver answers it");

    // A driver that gives up does the same.
    drive([](fh::DialogSession& s) { return s.typeText(kTo, "a\nb"); });
    EXPECT_EQ(runModal(kCompose, probe), 2);
    EXPECT_THAT(transcript().back(), HasSubstr("gave up on it: 'to  ' is a single-line field"));

    // An init procedure's refusal: no loop, the destroy procedure still runs.
    Probe refusing;
    // Any nonzero answer would refuse the dialog; this one is recognised again in the transcript,
    // which prints the code in hexadecimal.
    refusing.initAnswer = 0x5041524D;
    refusing.onInit = [](KIVDialog d) { KIVDialogSuite::SetDestroyProc(d, recordingDestroy); };
    EXPECT_EQ(runModal(kCompose, refusing), 0);
    // The one run is that of the driver that gave up above, so the refused dialog never reached
    // it.
    EXPECT_EQ(driver->runs, 1);
    EXPECT_EQ(refusing.log, std::vector<std::string>{"dialog destroyed"});
    EXPECT_EQ(transcript().back(),
              "dialog \"Compose Email\" refused by its init procedure (code 0x5041524D)");
    EXPECT_EQ(KIVUITConversionSuite::CreateDialogFromLayout(Viewer::GetPluginRef(gExtensionID), "",
                                                            kCompose, 0, initProc, &refusing, 0, 0),
              nullptr);

    // A layout the module does not hold is a host error that names it.
    HSFrameResult r = HSTry([&] { runModal(12345, probe); });
    ASSERT_TRUE(r.raised);
    EXPECT_EQ(r.code, kHSErrBadParameter);
    char message[256] = "";
    Support::GetErrorString(r.code, message, sizeof message);
    EXPECT_THAT(std::string(message), HasSubstr("dialog layout 12345"));
    EXPECT_EQ(tk::counts(host), tk::Counts{});
}

TEST_F(Toolkit, ItemsFollowTheLayoutInPreOrder) {
    Probe probe;
    KIVDialog d = create(kCompose, probe);
    ASSERT_NE(d, nullptr);
    // Elements without an item_id count down from -2 by their place.
    const int32_t kCc = id("cc  "), kBcc = id("bcc ");
    // The place counts every element, also those with an ID of their own. The root is first and
    // would be -2, so the next two are -3 and -4; the icon and the note use up -5 and -6, and the
    // cluster after them is -7.
    const std::vector<int32_t> expected = {kRoot, -3,    -4,    kIcon, kNote, -7,  -8,   -9,
                                           kTo,   -11,   -12,   kCc,   -14,   -15, kBcc, -17,
                                           -18,   kSubj, kBody, -21,   1,     2};
    std::vector<int32_t> plain;
    // Asking for ID -1 gives the first item, here the root, and GetNextItem returns null after the
    // last one.
    for (KIVItem i = KIVDialogSuite::GetItemByID(d, -1); i; i = KIVDialogSuite::GetNextItem(d, i))
        plain.push_back(KIVItemSuite::GetID(i));
    EXPECT_EQ(plain, expected);

    // The UIT tree holds the same items, children in index order.
    std::vector<int32_t> tree;
    // A std::function and not a plain lambda, because the walk has to call itself by name. It
    // records a node before its children, so the result can be compared with the same pre-order
    // list.
    std::function<void(UITItem)> walk = [&](UITItem u) {
        tree.push_back(KIVItemSuite::GetID(KIVUITConversionSuite::KIVItemFromUITItem(u)));
        for (int32_t k = 0; k < UITItemSuite::GetChildCount(u); ++k) {
            UITItem child = UITItemSuite::GetChild(u, k);
            EXPECT_EQ(UITItemSuite::GetParent(child), u);
            walk(child);
        }
    };
    UITItem root = KIVUITConversionSuite::UITItemFromKIVItem(KIVDialogSuite::GetItemByID(d, kRoot));
    EXPECT_EQ(UITItemSuite::GetParent(root), nullptr);
    walk(root);
    EXPECT_EQ(tree, expected);
    // The root has a single child, so index 1 is past the end and answers null instead of raising
    // an error.
    EXPECT_EQ(UITItemSuite::GetChild(root, 1), nullptr);
    EXPECT_EQ(KIVUITConversionSuite::KIVItemByIDUnder(root, kBody),
              KIVDialogSuite::GetItemByID(d, kBody));

    struct Type {
        int32_t item;
        const char* name;
    };
    for (Type t : {Type{kRoot, KIV_ITEM_GROUP_TYPE}, Type{-3, KIV_ITEM_GROUP_TYPE},
                   Type{-7, KIV_ITEM_GROUP_TYPE}, Type{-21, KIV_ITEM_GROUP_TYPE},
                   Type{kNote, tk::kTypeStaticText}, Type{kTo, tk::kTypeTextEdit},
                   Type{kBody, tk::kTypeMultiLineTextEdit}, Type{kIcon, tk::kTypePicture},
                   Type{1, tk::kTypePushButton}})
        EXPECT_STREQ(KIVItemSuite::GetTypeName(KIVDialogSuite::GetItemByID(d, t.item)), t.name)
            << t.item;
    EXPECT_EQ(KIVDialogSuite::GetItemByID(d, 4), nullptr);
    EXPECT_EQ(KIVDialogSuite::GetDialogStyle(d), 0);

    // A plain item follows the layout's and has no UIT item.
    HSRect r{1, 2, 30, 40};
    // Created by the program and not from the layout, so it belongs to the dialog's item list but
    // not to the UIT tree.
    KIVItem made = KIVItemSuite::Create(d, &r, tk::kTypePushButton, 0, nullptr, nullptr);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(KIVDialogSuite::GetNextItem(d, KIVDialogSuite::GetItemByID(d, 2)), made);
    // The layout's 22 elements take the places from -2 to -23, so the next item made gets -24.
    EXPECT_EQ(KIVItemSuite::GetID(made), -24);
    EXPECT_EQ(KIVUITConversionSuite::UITItemFromKIVItem(made), nullptr);
    EXPECT_EQ(boundsOf(made), r);

    KIVDialogSuite::Destroy(d);
    EXPECT_EQ(tk::counts(host), tk::Counts{});
}

TEST_F(Toolkit, BoundsByCoordinateKind) {
    Probe probe;
    KIVDialog d = create(kCompose, probe);
    ASSERT_NE(d, nullptr);
    HSRect dialog{}, local{};
    KIVDialogSuite::GetBoundsRect(d, &dialog);
    KIVDialogSuite::GetLocalBoundsRect(d, &local);
    EXPECT_EQ(local.left, 0);
    EXPECT_EQ(local.top, 0);
    EXPECT_EQ(local.right, dialog.right - dialog.left);
    EXPECT_EQ(local.bottom, dialog.bottom - dialog.top);
    // For a content width of 400, for example, the left edge lies at (kScreenWidth - 400) / 2,
    // which leaves equal space on both sides.
    EXPECT_EQ(dialog.left, (tk::kScreenWidth - local.right) / 2);  // centred by default
    EXPECT_EQ(boundsOf(KIVDialogSuite::GetItemByID(d, kRoot)), local);

    UITItemConstants constants{};
    ASSERT_EQ(UITItemSuite::GetConstants(1, sizeof constants, &constants), 0);
    EXPECT_EQ(constants.coordinateKind, tk::kCoordDialog);
    // Only version 1 of the constants is provided; asking for version 2 must report failure with a
    // nonzero result.
    EXPECT_NE(UITItemSuite::GetConstants(2, sizeof constants, &constants), 0);

    KIVItem to = KIVDialogSuite::GetItemByID(d, kTo);
    UITItem uit = KIVUITConversionSuite::UITItemFromKIVItem(to);
    UITVisualObject v = UITVisualObjectSuite::FromItem(uit);
    // Item -8 is the row that holds the To field, so its top left corner is the origin for the
    // field's parent coordinates.
    HSRect inDialog{}, inParent{}, onScreen{}, row = boundsOf(KIVDialogSuite::GetItemByID(d, -8));
    UITVisualObjectSuite::GetBounds(v, tk::kCoordDialog, &inDialog);
    UITVisualObjectSuite::GetBounds(v, tk::kCoordParent, &inParent);
    UITVisualObjectSuite::GetBounds(v, tk::kCoordScreen, &onScreen);
    HSRect field = boundsOf(to);
    EXPECT_EQ(inDialog, field);
    // Parent coordinates subtract the row's corner: a field at 100 in a row that starts at 20 has
    // left edge 80. Screen coordinates add the dialog's corner instead.
    EXPECT_EQ(inParent, (HSRect{field.left - row.left, field.top - row.top, field.right - row.left,
                                field.bottom - row.top}));
    EXPECT_EQ(onScreen, (HSRect{field.left + dialog.left, field.top + dialog.top,
                                field.right + dialog.left, field.bottom + dialog.top}));

    // A visual object carries what it holds; a KIV item moves alone.
    KIVItem cluster = KIVDialogSuite::GetItemByID(d, -7);
    HSRect frame = boundsOf(cluster);
    UITVisualObject frameObject =
        UITVisualObjectSuite::FromItem(KIVUITConversionSuite::UITItemFromKIVItem(cluster));
    // The top goes down by 10 and the bottom by 25, so the frame moves by 10 and grows by 15. The
    // field inside must follow the move only and keep its size.
    HSRect lower{frame.left, frame.top + 10, frame.right, frame.bottom + 25};
    UITVisualObjectSuite::SetBounds(frameObject, tk::kCoordDialog, &lower);
    EXPECT_EQ(boundsOf(cluster), lower);
    EXPECT_EQ(boundsOf(to), (HSRect{field.left, field.top + 10, field.right, field.bottom + 10}));
    // Puts the frame back through the KIV item. The field is expected to stay 10 lower, which
    // shows that this call does not reach the items inside.
    KIVItemSuite::SetBoundsRect(cluster, &frame);
    EXPECT_EQ(boundsOf(to).top, field.top + 10);

    // Moving changes the corner only; the right and bottom edges follow from the unchanged local
    // size.
    KIVDialogSuite::Move(d, 5, 7);
    KIVDialogSuite::GetBoundsRect(d, &dialog);
    EXPECT_EQ(dialog, (HSRect{5, 7, 5 + local.right, 7 + local.bottom}));
    KIVDialogSuite::Destroy(d);
}

TEST_F(Toolkit, RadiosOfOneGroupAreExclusive) {
    Probe probe;
    probe.onInit = [&](KIVDialog d) {
        for (int32_t r : {id("evol"), id("kmal"), id("mozl"), id("mutt"), id("ntsp"), id("ucbm")})
            KIVItemSuite::SetNotifyProc(
                KIVDialogSuite::GetItemByID(d, r), [](KIVItem i, KIVNotifier n) {
                    if (KIVNotifierSuite::IsOfType(n, KIV_USER_CHANGED_NOTIFIER))
                        probeOf(i)->log.push_back(std::to_string(KIVItemSuite::GetID(i)));
                });
        // The program's own choice clears the others too.
        KIVItemSuite::SetBooleanValue(KIVDialogSuite::GetItemByID(d, id("evol")), 1);
        // Neither this choice nor the one before it may appear in the log. The log is expected to
        // hold only the two buttons the driver selects, so program changes do not count as user
        // changes.
        KIVItemSuite::SetBooleanValue(KIVDialogSuite::GetItemByID(d, id("ntsp")), 1);
        EXPECT_FALSE(KIVItemSuite::GetBooleanValue(KIVDialogSuite::GetItemByID(d, id("evol"))));
        EXPECT_TRUE(KIVItemSuite::GetBooleanValue(KIVDialogSuite::GetItemByID(d, id("ntsp"))));
    };
    // Returns every radio that is on, so a comparison with a one-element list checks both that the
    // new button is set and that all others were cleared.
    auto selected = [](fh::DialogSession& s) {
        std::vector<int32_t> on;
        for (const fh::ItemView& v : s.items())
            if (v.kind == "radio" && v.value) on.push_back(v.id);
        return on;
    };
    drive([&](fh::DialogSession& s) {
        EXPECT_EQ(selected(s), std::vector<int32_t>{id("ntsp")});
        EXPECT_TRUE(s.setRadio(id("mutt")));
        EXPECT_EQ(selected(s), std::vector<int32_t>{id("mutt")});
        EXPECT_TRUE(s.setRadio(id("kmal")));
        EXPECT_EQ(selected(s), std::vector<int32_t>{id("kmal")});
        EXPECT_FALSE(s.setRadio(id("pkma"))) << "a path field is no radio";
        EXPECT_FALSE(s.press(1)) << "the page has no buttons";
        return false;  // nothing ends the page: the driver gives up
    });
    EXPECT_EQ(runModal(kPrefs, probe), 2);
    // One entry for each setRadio that worked, with the ID of the button chosen. The button that
    // lost its selection logs nothing.
    EXPECT_EQ(probe.log,
              (std::vector<std::string>{std::to_string(id("mutt")), std::to_string(id("kmal"))}));
    EXPECT_THAT(transcript(), Contains("selected Mutt")) << host.transcript().text();
    EXPECT_THAT(transcript(), Contains("  (*) Netscape")) << host.transcript().text();
    EXPECT_EQ(tk::counts(host), tk::Counts{});
}

TEST_F(Toolkit, TypedTextStopsAtTheLimitAndProgramTextDoesNot) {
    Probe probe;
    probe.onInit = [](KIVDialog d) {
        KIVItemSuite::SetMaxTextLength(KIVDialogSuite::GetItemByID(d, kTo), 5);
        KIVItemSuite::SetMaxTextLength(KIVDialogSuite::GetItemByID(d, kBody), 2048);
        KIVItem subj = KIVDialogSuite::GetItemByID(d, kSubj);
        KIVItemSuite::SetMaxTextLength(subj, 3);
        // The text has 17 units against a limit of 3 and must come back whole, as the limit
        // applies to typing only.
        setText(subj, u"longer than three");
        EXPECT_EQ(textOf(subj), u"longer than three");
    };
    // One step of typing: whether typeText accepts it, and what the field holds afterwards. A
    // rejected step leaves the earlier text, so kept then repeats the result of the step before.
    struct Typed {
        int32_t item;
        std::string typed;
        bool taken;
        std::u16string kept;
    };
    // The order matters, as all steps run on the same dialog. Typing replaces the old text:
    // "abcdefgh" after "abc" gives "abcde". With "abcd" in place one unit is left of five, but the
    // emoji needs two, so it is dropped whole; the two rejected inputs after it still find "abcd".
    const std::vector<Typed> cases = {
        {kTo, "abc", true, u"abc"},
        {kTo, "abcdefgh", true, u"abcde"},
        {kTo, "abcd\U0001F600", true, u"abcd"},  // a pair is not split
        {kTo, "ab\xff", false, u"abcd"},         // no UTF-8
        {kTo, "a\nb", false, u"abcd"},           // one line only
        {kBody, "Hello,\n\nBob\n", true, u"Hello,\n\nBob\n"},
        {kBody, std::string(3000, 'x'), true, std::u16string(2048, u'x')},
    };
    drive([&](fh::DialogSession& s) {
        for (const Typed& c : cases) {
            EXPECT_EQ(s.typeText(c.item, c.typed), c.taken) << c.typed << ": " << s.error();
            // Reads the items afresh after each step, since the view has to show the text as it is
            // now.
            for (const fh::ItemView& v : s.items()) {
                if (v.id == c.item) {
                    EXPECT_EQ(v.text, utf::utf16ToUtf8(c.kept)) << c.typed;
                }
            }
        }
        return s.press(2);
    });
    EXPECT_EQ(runModal(kCompose, probe), 2);
    EXPECT_THAT(transcript(), Contains("typed into To: \"abcde\" (cut to 5 units)"))
        << host.transcript().text();
}

TEST_F(Toolkit, NotificationsReachTheProcedures) {
    Probe probe;
    probe.onInit = [](KIVDialog d) {
        KIVItemSuite::SetNotifyProc(
            KIVDialogSuite::GetItemByID(d, kTo), [](KIVItem i, KIVNotifier n) {
                probeOf(i)->log.push_back(
                    std::string("to: user ") +
                    (KIVNotifierSuite::IsOfType(n, KIV_USER_CHANGED_NOTIFIER) ? "yes" : "no") +
                    ", bounds " +
                    (KIVNotifierSuite::IsOfType(n, KIV_BOUNDS_CHANGED_NOTIFIER) ? "yes" : "no"));
            });
        // OK is swallowed once, then passed to the default, which ends the loop.
        KIVItemSuite::SetNotifyProc(KIVDialogSuite::GetItemByID(d, 1),
                                    [](KIVItem i, KIVNotifier n) {
                                        Probe* p = probeOf(i);
                                        p->log.push_back("ok");
                                        // The log already holds this call's entry, so the count is
                                        // 1 at the first press and nothing is passed on. At the
                                        // second press it is 2, and the default ends the loop with
                                        // item 1.
                                        if (std::count(p->log.begin(), p->log.end(), "ok") > 1)
                                            KIVItemSuite::DefaultNotify(i, n);
                                    });
        // Answering 0 says the press was not completed, so Cancel sends no notification and the
        // dialog stays open, although the driver's press itself succeeds.
        KIVItemSuite::SetTrackProc(KIVDialogSuite::GetItemByID(d, 2),
                                   [](KIVItem, KIVTracker) -> HSBool { return 0; });
        // Logs the position too, which shows that the dialog has already moved when the
        // notification arrives.
        KIVDialogSuite::SetNotifyProc(d, [](KIVDialog d, KIVNotifier n) {
            HSRect r{};
            KIVDialogSuite::GetBoundsRect(d, &r);
            probeOf(d)->log.push_back(
                std::string("dialog: drag ") +
                (KIVNotifierSuite::IsOfType(n, KIV_WINDOW_MOVED_BY_DRAG) ? "yes" : "no") +
                ", bounds " +
                (KIVNotifierSuite::IsOfType(n, KIV_BOUNDS_CHANGED_NOTIFIER) ? "yes" : "no") +
                " at " + std::to_string(r.left) + "," + std::to_string(r.top));
        });
        KIVDialogSuite::SetTrackProc(d, [](KIVDialog d, KIVTracker t) -> HSBool {
            probeOf(d)->log.push_back("key " + std::to_string(KIVTrackerSuite::GetActionCode(t)) +
                                      " " + std::to_string(KIVTrackerSuite::GetVirtualKey(t)));
            // Hands the key on after logging it, so this procedure watches the keys without taking
            // them away from the dialog.
            return KIVDialogSuite::DefaultTrack(d, t);
        });
        // Has to follow SetNotifyProc, because this move produces the first expected log entry:
        // bounds changed, but not by a drag.
        KIVDialogSuite::Move(d, 100, 50);
    };
    drive([&](fh::DialogSession& s) {
        EXPECT_TRUE(s.typeText(kTo, "x"));
        // A user's move, so the drag type is set as well. From 100,50 it leads to 110,70.
        EXPECT_TRUE(s.moveBy(10, 20));
        EXPECT_TRUE(s.pressKey(-15, 14));
        EXPECT_TRUE(s.press(2));  // its track procedure refuses the press
        EXPECT_FALSE(s.ended());
        EXPECT_TRUE(s.press(1));
        EXPECT_FALSE(s.ended());
        EXPECT_TRUE(s.press(1));
        EXPECT_TRUE(s.ended());
        return true;
    });
    EXPECT_EQ(runModal(kCompose, probe), 1);
    EXPECT_EQ(probe.log, (std::vector<std::string>{
                             "dialog: drag no, bounds yes at 100,50", "to: user yes, bounds no",
                             "dialog: drag yes, bounds yes at 110,70", "key -15 14", "ok", "ok"}));
}

TEST_F(Toolkit, WrappedHeightFollowsTheFontModel) {
    Probe probe;
    KIVDialog d = create(kCompose, probe);
    ASSERT_NE(d, nullptr);
    KIVPort port = KIVDrawerSuite::GetPortForWindow(KIVDialogSuite::GetWindowRef(d));
    KIVDrawer drawer = KIVDrawerSuite::CreateDrawer(port);
    // Wrapping depends on the font, so the drawer gets the one the note is shown in before any
    // height is asked for.
    KIVDrawerSuite::SetFont(drawer, KIVItemSuite::GetFont(KIVDialogSuite::GetItemByID(d, kNote)));
    EXPECT_EQ(tk::counts(host).ports, 1u);
    EXPECT_EQ(tk::counts(host).drawers, 1u);
    struct Wrap {
        std::u16string text;
        int16_t width;
        int32_t height;
    };
    // A line is 16 high. At width 49 "aaa bbb" fits and "ccc" wraps, giving 32; at 28 the ten
    // letters without a space are broken into three lines, giving 48. An empty text has no height,
    // and a final line end opens one more line. With a negative width each line still takes one
    // character, so "xy" needs two.
    for (const Wrap& w :
         {Wrap{u"aaa bbb ccc", 49, 32}, Wrap{u"abcdefghij", 28, 48}, Wrap{u"", 100, 0},
          Wrap{u"one\ntwo", 700, 32}, Wrap{u"ends with a line end\n", 700, 32},
          Wrap{u"A & B", 700, 16}, Wrap{u"xy", -5, 32}}) {
        std::vector<uint16_t> units(w.text.begin(), w.text.end());
        units.push_back(0);
        EXPECT_EQ(KIVDrawerSuite::GetWrappedWideTextHeight(drawer, units.data(), w.width), w.height)
            << utf::utf16ToUtf8(w.text) << " at " << w.width;
    }
    // Drawer and port are counted separately, so both must be released for the final count to be
    // zero.
    KIVDrawerSuite::ReleaseDrawer(drawer);
    KIVDrawerSuite::ReleasePort(port);
    KIVDialogSuite::Destroy(d);
    EXPECT_EQ(tk::counts(host), tk::Counts{});
}

// The dialog's destroy procedure runs first; then each item that is left,
// the later ones first, each with its delete handlers.
TEST_F(Toolkit, DestructionOrderAndDeleteEvents) {
    Probe probe;
    KIVDialog d = create(kCompose, probe);
    ASSERT_NE(d, nullptr);
    KIVDialogSuite::SetDestroyProc(d, [](KIVDialog d) {
        probeOf(d)->log.push_back("dialog");
        KIVItem ok = KIVDialogSuite::GetItemByID(d, 1);
        // The item's own destroy procedure runs inside this call, so "item 1" is logged straight
        // after "dialog". The item is then gone and is not visited again with those that are left.
        KIVItemSuite::Destroy(ok);  // as a button object does when the dialog deletes it
    });
    auto itemDestroy = [](KIVItem i) {
        probeOf(i)->log.push_back("item " + std::to_string(KIVItemSuite::GetID(i)));
        // Clears only the item's user data; probeOf uses the dialog's, so the other items can
        // still log.
        KIVItemSuite::SetUserData(i, nullptr);
        KIVItemSuite::Destroy(i);  // destroying an item that is being destroyed does nothing
    };
    KIVItemSuite::SetDestroyProc(KIVDialogSuite::GetItemByID(d, 1), itemDestroy);
    KIVItemSuite::SetDestroyProc(KIVDialogSuite::GetItemByID(d, kTo), itemDestroy);
    UITItem icon = KIVUITConversionSuite::UITItemFromKIVItem(KIVDialogSuite::GetItemByID(d, kIcon));
    // The handler has no captures and gets the probe through its handler data. The returned number
    // is what RemoveHandler needs to name it.
    int32_t handler = UITEventSuite::AddHandler(
        icon, kUITEventDelete,
        [](UITEvent e) -> int32_t {
            static_cast<Probe*>(UITEventSuite::GetHandlerData(e))->log.push_back("icon deleted");
            return 0;
        },
        &probe);
    int32_t removed = UITEventSuite::AddHandler(
        icon, kUITEventDelete,
        [](UITEvent) -> int32_t {
            ADD_FAILURE() << "a removed handler was called";
            return 0;
        },
        nullptr);
    // Two handlers for the same item and event must have different numbers, or removing one could
    // not leave the other.
    EXPECT_NE(handler, removed);
    UITEventSuite::RemoveHandler(icon, removed);
    // Removing the same handler again raises an error instead of being ignored, and must not touch
    // the one that remains.
    HSFrameResult r = HSTry([&] { UITEventSuite::RemoveHandler(icon, removed); });
    EXPECT_TRUE(r.raised);
    EXPECT_EQ(tk::counts(host).handlers, 1u);

    KIVDialogSuite::Destroy(d);
    // Item 1 comes early because the dialog's procedure destroys it. Of the rest, To stands later
    // in the layout than the icon and therefore goes first.
    EXPECT_EQ(probe.log, (std::vector<std::string>{"dialog", "item 1",
                                                   "item " + std::to_string(kTo), "icon deleted"}));
    EXPECT_EQ(tk::counts(host), tk::Counts{});
}

TEST_F(Toolkit, PicturesOfTheDialogAsShownAndAsEnded) {
    // A writable array and not a pointer to a literal, because mkdtemp replaces the six X
    // characters in place.
    char folder[] = "/tmp/pw_toolkit_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    host.setPictureFolder(folder);
    HVIconBundle6 icon = miGetIconBundle6FromName("C_Send_Lg_N.png");
    ASSERT_NE(icon, nullptr);

    // The picture item draws itself through an image handler, as a
    // custom-drawn icon does.
    struct Drawn {
        HVIconBundle6 icon;
        HSRect bounds;
    } drawn{icon, {}};
    Probe probe;
    probe.onInit = [&](KIVDialog d) {
        UITItem uit =
            KIVUITConversionSuite::UITItemFromKIVItem(KIVDialogSuite::GetItemByID(d, kIcon));
        UITPictureStatic picture = UITPictureStaticSuite::FromItem(uit);
        // An ASSERT leaves only this lambda, not the whole test, so the rest of the init steps are
        // skipped but the dialog still runs.
        ASSERT_NE(picture, nullptr);
        EXPECT_EQ(UITPictureStaticSuite::FromItem(KIVUITConversionSuite::UITItemFromKIVItem(
                      KIVDialogSuite::GetItemByID(d, kNote))),
                  nullptr);
        // Taken in dialog coordinates, the ones the handler later draws with.
        UITVisualObjectSuite::GetBounds(UITVisualObjectSuite::FromItem(uit), tk::kCoordDialog,
                                        &drawn.bounds);
        UITPictureStaticSuite::SetPicture(picture, 1, 24, 20, 20);
        UITPictureStaticSuite::SetImage(picture, nullptr);
        UITEventSuite::AddHandler(
            picture, kUITEventImage,
            [](UITEvent e) -> int32_t {
                auto* what = static_cast<Drawn*>(UITEventSuite::GetHandlerData(e));
                KIVPort port = nullptr;
                // A nonzero result means there is no port to draw into, so the icon is drawn only
                // on success.
                if (UITEventSuite::GetDrawingPort(e, &port) == 0)
                    Viewer::DrawIconBundle(what->icon, port, &what->bounds, 1);
                return 0;
            },
            &drawn);
    };
    drive([](fh::DialogSession& s) {
        EXPECT_TRUE(s.typeText(kSubj, "Quarterly report"));
        // Asking for a picture draws the dialog once more but writes no file, so the folder still
        // ends up with two pictures.
        std::vector<uint8_t> now = s.picture();
        EXPECT_GT(now.size(), 8u);
        return s.press(1);
    });
    EXPECT_EQ(runModal(kCompose, probe, kComposeName), 1);
    EXPECT_EQ(tk::iconBundlesDrawn(host), 3);  // shown, asked for by the driver, ended

    auto read = [&](const std::string& name) {
        std::ifstream in(std::string(folder) + "/" + name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    // Joins four bytes with the highest first, as PNG stores its numbers. The cast to uint8_t
    // keeps bytes above 127 from becoming negative before the shift.
    auto dimension = [](const std::string& png, size_t at) {
        return static_cast<int32_t>(uint8_t(png[at]) << 24 | uint8_t(png[at + 1]) << 16 |
                                    uint8_t(png[at + 2]) << 8 | uint8_t(png[at + 3]));
    };
    std::string shown = read("unixComposeEmail-1.png"), ended = read("unixComposeEmail-2.png");
    // Width and height occupy bytes 16 to 23, after the 8-byte signature and the length and type
    // of the first chunk. More than 24 bytes are required before they are read.
    ASSERT_GT(shown.size(), 24u);
    ASSERT_GT(ended.size(), 24u);
    EXPECT_EQ(shown.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    EXPECT_NE(shown, ended) << "the typed subject shows in the second picture";
    // Content size plus the title bar, as the layout gives it.
    Probe sizing;
    KIVDialog d = create(kCompose, sizing);
    HSRect local{};
    KIVDialogSuite::GetLocalBoundsRect(d, &local);
    KIVDialogSuite::Destroy(d);
    EXPECT_EQ(dimension(shown, 16), local.right);
    // The 24 is the height of the title bar, which the picture includes and the local bounds do
    // not.
    EXPECT_EQ(dimension(shown, 20), local.bottom + 24);

    // The files go first because rmdir succeeds only on an empty folder.
    for (const char* name : {"unixComposeEmail-1.png", "unixComposeEmail-2.png"})
        EXPECT_EQ(std::remove((std::string(folder) + "/" + name).c_str()), 0) << name;
    EXPECT_EQ(rmdir(folder), 0) << "only the two pictures were written";
    EXPECT_EQ(tk::counts(host), tk::Counts{});
}

TEST_F(Toolkit, ViewerServicesAroundDialogs) {
    Probe probe;
    KIVDialog d = create(kCompose, probe);
    ASSERT_NE(d, nullptr);
    HSPlatformWindow window = KIVDialogSuite::GetWindowRef(d);
    EXPECT_NE(window, Viewer::GetMainWidget());

    HVWindow wrapped = Viewer::WrapPlatformWindow(3, 0x8A000000, 0, gExtensionID, window);
    EXPECT_EQ(tk::counts(host).viewerWindows, 1u);
    Viewer::LinkWindowToDocument(wrapped, nullptr);
    // A new dialog is already centred, so it is moved to the corner first; otherwise the check
    // below would pass even if the placement did nothing.
    KIVDialogSuite::Move(d, 0, 0);
    Viewer::PlaceWindowAtDefault(wrapped);
    Viewer::FinishWindowPlacement(wrapped);
    HSRect placed{}, local{};
    KIVDialogSuite::GetBoundsRect(d, &placed);
    KIVDialogSuite::GetLocalBoundsRect(d, &local);
    EXPECT_EQ(placed.left, (tk::kScreenWidth - local.right) / 2);
    EXPECT_EQ(placed.top, (tk::kScreenHeight - local.bottom) / 2);
    Viewer::UnlinkWindowFromDocument(wrapped, nullptr);
    // Ends only the viewer's wrapper. The dialog inside stays alive and is used again further
    // down.
    Viewer::DestroyViewerWindow(wrapped);
    EXPECT_EQ(tk::counts(host).viewerWindows, 0u);

    Viewer::SetCursor(Viewer::GetCursorByID(1112));
    EXPECT_EQ(tk::currentCursorID(host), 1112);
    Viewer::SetCursor(Viewer::GetCursorByID(0));
    EXPECT_EQ(tk::cursorsSet(host), (std::vector<int32_t>{1112, 0}));
    // Asking twice for the same ID gives the same cursor, not a new one each time.
    EXPECT_EQ(Viewer::GetCursorByID(1112), Viewer::GetCursorByID(1112));

    Viewer::ShowContextHelp(nullptr, "Postwick_Compose");
    EXPECT_EQ(tk::lastContextHelpID(host), "Postwick_Compose");
    EXPECT_EQ(host.transcript().lines().back(), "help shown: Postwick_Compose");

    void* data = nullptr;
    // The viewer supplies both the procedure and the data it has to be called with. The same pair
    // is polled before and after the request, so a change shows without fetching it again.
    HVCancelProc cancel = Viewer::GetCancelProc(&data);
    EXPECT_FALSE(HSBoolTrue(cancel(data)));
    tk::setCancelRequested(host, true);
    EXPECT_TRUE(HSBoolTrue(cancel(data)));
    EXPECT_EQ(tk::cancelPolls(host), 2);

    DialogHost::ProcessWindowEvents(window);
    KIVHostSuite::PreValidate();
    EXPECT_EQ(tk::processWindowEventsCalls(host), 1);
    EXPECT_EQ(tk::preValidateCalls(host), 1);

    // Holds all three kinds of line end. Each becomes a single line feed, and the pair "\r\n" must
    // not turn into two.
    HSText text = fh::newText(u"a\r\nb\rc\n");
    SupportExtra::TextPrepareForItem(text);
    EXPECT_EQ(fh::textUnits(text), u"a\nb\nc\n");
    SupportExtra::TextDestroy(text);

    // Program text on a static text is plain: an '&' is no mnemonic mark.
    KIVItem note = KIVDialogSuite::GetItemByID(d, kNote);
    setText(note, u"Q&A.pdf");
    EXPECT_EQ(textOf(note), u"Q&A.pdf");
    KIVDialogSuite::Destroy(d);

    // The shared list of running dialogs, exported by the host under its
    // plain name, starts empty with each host.
    EXPECT_EQ(dlsym(RTLD_DEFAULT, "dialog_id_list"), static_cast<void*>(&dialog_id_list));
    EXPECT_EQ(dialog_id_list.count, 0);
    EXPECT_EQ(tk::counts(host), tk::Counts{});
}

TEST(ToolkitGerman, LabelsComeFromTheLanguageLibrary) {
    // Does without the fixture so that the language can be set before the host is made and the
    // plug-in started. The inner block ends the host before the environment object goes out of
    // scope.
    SavedEnvironment env;
    env.set("FOLV_LANG", "DEU");
    {
        fh::Host host;
        ASSERT_TRUE(startPlugin(host));
        StKIVResourceContext resources(nullptr);
        std::string title, to, ok;
        // Copies the texts into the test's own strings, as the session and its item views belong
        // to the running dialog.
        auto driver = std::make_shared<Driver>([&](fh::DialogSession& s) {
            title = s.title();
            for (const fh::ItemView& v : s.items()) {
                if (v.id == kTo) to = v.label;
                if (v.id == 1) ok = v.label;
            }
            return s.press(2);
        });
        host.setDriver(driver);
        Probe probe;
        EXPECT_EQ(KIVUITConversionSuite::RunModalFromLayout(Viewer::GetPluginRef(gExtensionID),
                                                            kComposeName, kCompose, 0, initProc,
                                                            &probe, 0, nullptr),
                  2);
        EXPECT_EQ(title, "E-Mail verfassen");
        EXPECT_EQ(to, "An");
        EXPECT_EQ(ok, "E-Mail senden");
    }
}

using ToolkitDeathTest = Toolkit;

// EXPECT_DEATH runs its statement in a child process and matches the pattern against the error
// output, so this process goes on unharmed after the first check. GoogleTest runs suites whose
// name ends in DeathTest before the others.
TEST_F(ToolkitDeathTest, PluginFaultsStopTheHost) {
    Probe raising;
    raising.onInit = [](KIVDialog) { Core::RaiseError(kHSErrBadParameter); };
    EXPECT_DEATH(runModal(kCompose, raising), "escaped from the plug-in's dialog init procedure");

    Probe probe;
    KIVDialog d = create(kCompose, probe);
    // Destroyed here in the test's own process, so the child starts with a stale handle. The
    // pattern leaves the handle's printed form open, as it differs from run to run.
    KIVDialogSuite::Destroy(d);
    EXPECT_DEATH(KIVDialogSuite::GetUserData(d),
                 "KIV Dialog GetUserData on .*, which is not a live dialog");
}

}  // namespace
