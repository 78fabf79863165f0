// SPDX-License-Identifier: MIT
// The dialog classes on the stand-in's toolkit: the item text helpers, the
// modal dialog base (placement, OK and Help, the object's life, the event
// pump) and the Compose Email dialog, answered by a scripted driver.
#include <dlfcn.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "resources/strings.h"
#include "dialogs/compose_email.h"
#include "dialogs/kiv_dialog.h"
#include "dialogs/kiv_suites.h"
#include "dialogs/kiv_utils.h"
#include "host/layout/font_model.h"
#include "host/text/text.h"
#include "host/toolkit/toolkit.h"
#include "resources/icons.h"
#include "tests/unit/bound_plugin.h"
#include "tests/unit/english_texts.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

using fh::DialogSession;
namespace toolkit = fh::toolkit;

constexpr int32_t kPasswordDialogID = 10001;  // a field and OK/Cancel, no Help
// Item ids are spelled with four characters, so the two trailing spaces belong to the id; without
// them the name would be a different one.
constexpr int32_t kTo = KIVItemID("to  ");
constexpr int32_t kSubject = KIVItemID("subj");
constexpr int32_t kBody = KIVItemID("body");
constexpr int32_t kNote = KIVItemID("note");
constexpr int32_t kPassword = KIVItemID("pswd");
// Expected heights are written as multiples of the layout's own line height, so three lines of
// text must measure 3 * kLine whatever that height is.
constexpr int32_t kLine = fh::layout::kLineHeight;

// Answers each dialog with the next step; a dialog beyond the steps fails
// the run.
class Steps : public fh::UIDriver {
public:
    using Step = std::function<bool(DialogSession&)>;
    explicit Steps(std::vector<Step> steps) : steps_(std::move(steps)) {}
    // The count goes up before the steps are looked at, so a dialog without a step is counted too.
    // The index moves on before the step runs: a dialog opened from inside a step would take the
    // following step, not the same one again.
    bool runDialog(DialogSession& d) override {
        ++shown;
        return next_ < steps_.size() && steps_[next_++](d);
    }
    // Alerts use up no step. The message is kept for the test to compare, and the answer is 1
    // whichever alert it is.
    int answerAlert(const fh::AlertView& alert) override {
        alerts.push_back(alert.message);
        return 1;
    }
    int shown = 0;
    std::vector<std::string> alerts;

private:
    std::vector<Step> steps_;
    size_t next_ = 0;
};

// The result points into the vector passed in, so it holds only while that vector lives unchanged.
// An id that is not there gives null.
const fh::ItemView* viewOf(const std::vector<fh::ItemView>& items, int32_t id) {
    for (const fh::ItemView& v : items)
        if (v.id == id) return &v;
    return nullptr;
}

std::string textOf(DialogSession& d, int32_t id) {
    // The list needs a name of its own here: viewOf returns a pointer into it, and a temporary
    // would be gone before the text is copied.
    std::vector<fh::ItemView> items = d.items();
    const fh::ItemView* v = viewOf(items, id);
    // A missing item reads differently from an empty one, so a wrong id cannot pass for a cleared
    // field.
    return v ? v->text : "<no item>";
}

// The copy belongs to the caller and goes back through Support::MemFree; a null copy counts as an
// empty text.
std::string utf8(const CHSText& t) {
    char* s = t.getStringCopy(nullptr, CHSText::unicodeText, kHSUnicodeUTF8);
    std::string out = s ? s : "";
    if (s) Support::MemFree(s);
    return out;
}

// Unlike the overload above, this one builds the string without looking for null, so callers that
// may hold no text have to check first.
std::string utf8(HSText t) {
    char* s = SupportExtra::TextCopyUnicode(t, kHSUnicodeUTF8);
    std::string out = s;
    Support::MemFree(s);
    return out;
}

// The caller owns the new text and has to destroy it, since expectNothingLeft compares the number
// of live texts with the number at the start.
HSText newText(const char* s) { return SupportExtra::TextCreateFromUnicode(s, -1, kHSUnicodeUTF8); }

// A dialog whose hooks count and whose InitSelf runs a probe of the test
// while the dialog is up.
class ProbeDialog : public CFolvKIVDialog {
public:
    ProbeDialog() : CFolvKIVDialog(nullptr) {}
    // Returns the id of the item that ended the dialog, or 0 when the dialog was refused during
    // its init. The tests that need the note, the icon or the mail fields pass the Compose Email
    // id and layout name instead of the default name.
    int32_t run(int32_t resourceID, const char* name = "probe") {
        return RunModalLayout(name, resourceID);
    }

    void InitSelf() override {
        // The bounds are read before the probe runs, so they show where the base class placed the
        // dialog and not what a probe did to it afterwards.
        KIVDialogSuite::GetBoundsRect(GetDialog(), &boundsAtInit);
        if (onInit) onInit(*this);
    }
    HSBool Validate() override {
        // Refused attempts count as well: a test that presses OK twice sees two validations even
        // when just the second is accepted.
        ++validations;
        return accept ? 1 : 0;
    }
    void Save() override { ++saves; }
    void DestroySelf() override { ++destroyed; }
    void DoHelp() override { ++helps; }
    HSRect GetPrefBounds() override { return prefBounds; }
    // Kept apart from prefBounds, so that what the base class saves can be compared without
    // changing where a later run of the same object would open.
    void SetPrefBounds(HSRect r) override { stored = r; }

    // Works only while the dialog is up, because GetDialog gives null once the toolkit has
    // destroyed it.
    KIVItem item(int32_t id) { return KIVDialogSuite::GetItemByID(GetDialog(), id); }

    // Runs inside InitSelf, before the driver's step gets the dialog. Checks of what it saw are
    // made after run has returned, from variables the lambda captured by reference.
    std::function<void(ProbeDialog&)> onInit;
    HSRect prefBounds = kDefaultDialogLoc;
    HSRect boundsAtInit{};
    HSRect stored{};
    bool accept = false;
    int validations = 0, saves = 0, destroyed = 0, helps = 0;
};

HSRect boundsOf(KIVItem item) {
    // Zeroed first, so the result is defined even if the call writes nothing.
    HSRect r{};
    KIVItemSuite::GetBoundsRect(item, &r);
    return r;
}

KIVItem parentOf(KIVItem item) {
    // The parent is asked for on the UIT side: the handle is converted, its parent looked up, and
    // the parent converted back. This suits items of a layout; an item made directly on the dialog
    // has no place in that tree.
    UITItem parent = UITItemSuite::GetParent(KIVUITConversionSuite::UITItemFromKIVItem(item));
    return KIVUITConversionSuite::KIVItemFromUITItem(parent);
}

bool sameRect(const HSRect& a, const HSRect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

std::string rect(const HSRect& r) {
    return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + "," +
           std::to_string(r.right) + "," + std::to_string(r.bottom) + ")";
}

// The fixture of the dialog tests. It adds to the bound plug-in a scripted driver and a baseline
// of live texts, against which expectNothingLeft finds what a closed dialog failed to release.
class Dialogs : public BoundPlugin {
protected:
    void SetUp() override {
        BoundPlugin::SetUp();
        miForgetIconBundles();  // bundles of an earlier host are gone
        // Taken after the base class has set up, so that texts already alive by then are not
        // blamed on the dialog under test.
        textsAtStart = fh::liveTexts();
    }

    // The driver is shared with the host, so a test can still read shown and alerts after the
    // dialog has closed. A second call replaces the driver together with its remaining steps.
    std::shared_ptr<Steps> drive(std::vector<Steps::Step> steps) {
        auto d = std::make_shared<Steps>(std::move(steps));
        host.setDriver(d);
        return d;
    }

    // Nothing of a closed dialog is left: toolkit objects, texts, running
    // ids, and host blocks once the plug-in is gone (the icon's streams
    // stay with the cached bundle until then).
    void expectNothingLeft() {
        EXPECT_EQ(toolkit::counts(host), toolkit::Counts{});
        // Objects that own texts must be gone by now, which is why the compose tests keep theirs
        // in an inner block that ends before this call.
        EXPECT_EQ(fh::liveTexts(), textsAtStart);
        EXPECT_EQ(dialog_id_list.count, 0);
        // The plug-in is unloaded here, so this call comes last in a test; nothing after it may
        // use the plug-in.
        host.unload();
        EXPECT_EQ(host.outstandingBlocks(), 0u);
    }

    // What the host raised last, for a run that did not go as expected.
    static std::string lastRaise() {
        char buffer[512];
        // Read when an expectation fails, so it reports the latest exception code even if that
        // raise was already caught and handled.
        HSErrorCode code = Core::GetExceptionCode();
        const char* message = Support::GetErrorString(code, buffer, sizeof buffer);
        return "last host error " + std::to_string(code) +
               (message ? std::string(": ") + message : "");
    }

    size_t textsAtStart = 0;
};

// The step for tests that do their work in onInit and then just need the modal run to end.
const Steps::Step cancel = [](DialogSession& d) { return d.press(kKIVCancelItemID); };

// ---------------------------------------------------------------------------
// Item text helpers

struct Snapshot {
    std::map<std::string, HSRect> r;
    bool noteVisible = true;
    int32_t updateFlag = 0;
};

// Taken twice within one init, before and after the change. The dialog must be up, because the
// items are looked up by id each time.
Snapshot snapshot(ProbeDialog& p) {
    Snapshot s;
    KIVItem note = p.item(kNote);
    s.r["note"] = boundsOf(note);
    s.r["holder"] = boundsOf(parentOf(note));  // the row of the icon and the note
    // The frame is two levels above the To field: the field's parent first, then that one's
    // parent.
    s.r["frame"] = boundsOf(parentOf(parentOf(p.item(kTo))));
    s.r["to"] = boundsOf(p.item(kTo));
    s.r["ok"] = boundsOf(p.item(kKIVOKItemID));
    KIVDialogSuite::GetBoundsRect(p.GetDialog(), &s.r["dialog"]);
    s.noteVisible = HSBoolTrue(KIVItemSuite::IsVisible(note));
    // Recorded because the helper must leave the dialog's update flag as it found it.
    s.updateFlag = KIVDialogSuite::GetUpdateFlag(p.GetDialog());
    return s;
}

TEST_F(Dialogs, SetTextAndResizeMovesWhatIsBelowTheNote) {
    // The cases pair no text and an empty text with and without shrinking, then three lines with a
    // free and with a pinned frame. The same checks below run for each, with one expected shift
    // computed per case.
    struct Case {
        const char* name;
        const char* text;  // null: no text
        bool noShrink;
        bool pinFrameBottom;
    };
    const Case cases[] = {
        {"empty", nullptr, false, false},
        {"empty kept", "", true, false},
        {"three lines", "one\ntwo\nthree", false, false},
        {"three lines, pinned frame", "one\ntwo\nthree", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Snapshot before, after;
        ProbeDialog probe;
        probe.onInit = [&](ProbeDialog& p) {
            // The bottom is pinned before the first snapshot, so both snapshots hold the pinned
            // value and the difference shows whether the helper touched it.
            if (c.pinFrameBottom) {
                KIVItem frame = parentOf(parentOf(p.item(kTo)));
                HSRect b = boundsOf(frame);
                b.bottom = kKIVPinnedCoordinate;
                KIVItemSuite::SetBoundsRect(frame, &b);
            }
            before = snapshot(p);
            HSText text = c.text ? newText(c.text) : nullptr;
            KIVUtils::SetTextAndResize(p.item(kNote), text, nullptr, c.noShrink, 1);
            // The test made the text and still owns it after the call.
            if (text) SupportExtra::TextDestroy(text);
            after = snapshot(p);
        };
        drive({cancel});
        EXPECT_EQ(probe.run(kComposeEmailDialogID, kComposeEmailLayout), kKIVCancelItemID)
            << lastRaise();

        // Gives the shift of the top and of the bottom edge as a pair: equal values mean the item
        // moved, differing values mean its height changed.
        auto moved = [&](const char* name) {
            return std::make_pair(after.r[name].top - before.r[name].top,
                                  after.r[name].bottom - before.r[name].bottom);
        };
        using P = std::pair<int32_t, int32_t>;
        // The shift is signed. With a note at top 40 and the frame below at top 70, hiding the
        // note gives 40 - 70 = -30, so what is below moves up by 30; with noShrink it is 0 and the
        // empty space stays.
        int32_t delta;
        if (!c.text || !*c.text) {
            EXPECT_FALSE(after.noteVisible);
            // The note and the gap under it go: the frame takes its place.
            delta = c.noShrink ? 0 : before.r["note"].top - before.r["frame"].top;
        } else {
            EXPECT_TRUE(after.noteVisible);
            EXPECT_EQ(after.r["note"].bottom - after.r["note"].top, 3 * kLine);
            // The note grows downwards from a fixed top, so the whole change of height shows in
            // its bottom edge, and that becomes the shift for the items below.
            EXPECT_EQ(after.r["note"].top, before.r["note"].top);
            delta = after.r["note"].bottom - before.r["note"].bottom;
            EXPECT_GT(delta, 0);
        }
        EXPECT_EQ(after.updateFlag, before.updateFlag);
        EXPECT_EQ(moved("to"), P(delta, delta));
        EXPECT_EQ(moved("ok"), P(delta, delta));
        // Spanning the old bottom, it grows or shrinks, but never below
        // its top.
        const HSRect& holder = before.r["holder"];
        // For example, a holder from 40 to 72 with a shift of -50 would end at 22, above its own
        // top. It stops at 40 instead, so its bottom moves by 40 - 72 = -32 and its height becomes
        // 0.
        EXPECT_EQ(moved("holder"),
                  P(0, std::max(holder.top, holder.bottom + delta) - holder.bottom));
        // The dialog keeps its top and takes the whole shift at the bottom, so the space under the
        // buttons stays the same.
        EXPECT_EQ(moved("dialog"), P(0, delta));
        // With a pinned bottom just the top of the frame follows the shift; the pair is then
        // (delta, 0).
        P frameMove = c.pinFrameBottom ? P(delta, 0) : P(delta, delta);
        EXPECT_EQ(moved("frame"), frameMove) << "a pinned coordinate never moves";
    }
    expectNothingLeft();
}

TEST_F(Dialogs, SetTextAndResizeOnAPlainItemMovesEachItemByItself) {
    std::map<int32_t, HSRect> before, after;
    HSRect frameBefore{}, frameAfter{}, made{};
    ProbeDialog probe;
    probe.onInit = [&](ProbeDialog& p) {
        // An item of the plain toolkit, with no place in the layout's tree;
        // the toolkit's destroy procedure deletes its object.
        auto* plain = new BaseKIVItem(IKIVItem(), nullptr);
        // One line high at the very top of the dialog, so its bottom, kLine, is the boundary:
        // edges at or beyond it count as below the item.
        const HSRect at = {0, 0, 120, kLine};
        KIVItem item = plain->Create(p.GetDialog(), at, toolkit::kTypeStaticText, 0);
        ASSERT_NE(item, nullptr);
        KIVItem body = p.item(kBody);
        HSRect b = boundsOf(body);
        // Pinned before the bounds are recorded, so that the body is a case of one moving edge and
        // one fixed edge.
        b.bottom = kKIVPinnedCoordinate;
        KIVItemSuite::SetBoundsRect(body, &b);

        for (int32_t id : {KIVItemID("icon"), kNote, kTo, kSubject, kBody, 1, 2})
            before[id] = boundsOf(p.item(id));
        frameBefore = boundsOf(parentOf(p.item(kTo)));
        HSText text = newText("a\nb\nc");
        KIVUtils::SetTextAndResize(item, text, nullptr, 0, 0);
        SupportExtra::TextDestroy(text);
        for (auto& [id, r] : before) after[id] = boundsOf(p.item(id));
        frameAfter = boundsOf(parentOf(p.item(kTo)));
        made = boundsOf(item);
    };
    drive({cancel});
    EXPECT_EQ(probe.run(kComposeEmailDialogID, kComposeEmailLayout), kKIVCancelItemID)
        << lastRaise();

    // The item began at 0 with one line and now holds three, so it grew by two lines.
    EXPECT_EQ(made.bottom, 3 * kLine);
    const int32_t delta = 2 * kLine, boundary = kLine;
    // Each edge is judged by itself. With a line height L, an item from 2L to 3L moves to 4L to
    // 5L, while one from L/2 to 2L keeps its top and is stretched to 4L. A pinned bottom is left
    // out, even though its number may lie past the boundary.
    for (auto& [id, r] : before) {
        HSRect want = r;
        if (r.top >= boundary) want.top += delta;
        if (r.bottom >= boundary && r.bottom != kKIVPinnedCoordinate) want.bottom += delta;
        EXPECT_TRUE(sameRect(after[id], want))
            << std::hex << id << ": " << rect(after[id]) << " wanted " << rect(want);
    }
    // Checked once more against the constant itself, because the loop compares with a value
    // derived from the earlier bounds.
    EXPECT_EQ(after[kBody].bottom, kKIVPinnedCoordinate);
    EXPECT_TRUE(sameRect(frameAfter, frameBefore)) << "containers are not plain items";
    expectNothingLeft();
}

TEST_F(Dialogs, TextsInAndOutOfItems) {
    std::string read, readNull, readEmpty;
    // Starts at a number that cannot pass, so the test fails if the probe never gets to measure.
    uint64_t allocationsForEmpty = 99;
    HSRect resized{}, noteBefore{};
    ProbeDialog probe;
    probe.onInit = [&](ProbeDialog& p) {
        HSText text = newText("x\r\ny\rz");
        KIVUtils::SetHSText(p.item(kBody), text);  // line ends as the item takes them
        SupportExtra::TextDestroy(text);
        // This form returns a new text that the caller destroys; the form with a second argument,
        // used below, fills a text the caller already has.
        HSText got = KIVUtils::GetHSText(p.item(kBody));
        read = utf8(got);
        KIVUtils::SetHSText(p.item(kBody), nullptr);
        // The text still holds the three lines read before, so an empty result proves that the
        // helper cleared it and did not simply leave it alone.
        KIVUtils::GetHSText(p.item(kBody), got);
        readNull = utf8(got);
        SupportExtra::TextDestroy(got);

        got = newText("stale");
        // Counted around the one call: reading an empty field into an existing text must not
        // allocate, yet must still replace "stale".
        uint64_t allocations = host.allocationCount();
        KIVUtils::GetHSText(p.item(kTo), got);
        allocationsForEmpty = host.allocationCount() - allocations;
        readEmpty = utf8(got);
        SupportExtra::TextDestroy(got);

        noteBefore = boundsOf(p.item(kNote));
        HSText empty = SupportExtra::TextCreateEmpty();
        // An empty text has no lines, so the item shrinks to height 0: its bottom rises to its top
        // while its width stays.
        KIVUtils::ResizeItemToFitText(p.item(kNote), empty);
        SupportExtra::TextDestroy(empty);
        resized = boundsOf(p.item(kNote));
    };
    drive({cancel});
    EXPECT_EQ(probe.run(kComposeEmailDialogID, kComposeEmailLayout), kKIVCancelItemID)
        << lastRaise();

    EXPECT_EQ(read, "x\ny\nz");
    EXPECT_EQ(readNull, "");
    EXPECT_EQ(readEmpty, "");
    EXPECT_EQ(allocationsForEmpty, 0u);
    EXPECT_EQ(resized.top, noteBefore.top);
    EXPECT_EQ(resized.bottom, noteBefore.top);
    EXPECT_EQ(resized.right - resized.left, noteBefore.right - noteBefore.left);
    expectNothingLeft();
}

// A text the host cannot convert for an item, or an item it cannot read:
// the plain helpers give an empty text, the raising ones pass the raise on
// and leave the item as it was; neither keeps anything.
TEST_F(Dialogs, FailedConversionsAndReads) {
    struct Case {
        const char* what;
        // These two flags pick the helper: SetHSText or GetHSText when not raising, WriteHSText or
        // ReadHSText when raising. The operation names the host call that is made to fail inside
        // it.
        bool writing, raising;
        const char* operation;
        std::string left;  // in the item after a write, or read
    } cases[] = {
        {"set", true, false, "SupportExtraTable.TextCopyUnicode", ""},
        {"write", true, true, "SupportExtraTable.TextPrepareForItem", "before"},
        {"get", false, false, "KIV Item Suite.GetWideText", ""},
        {"read", false, true, "KIV Item Suite.GetWideText", "<none>"},
    };
    // Results are gathered while the dialog is up and compared after it has closed.
    struct Seen {
        bool injected = false, raised = false;
        std::string left;
    } seen[std::size(cases)];
    ProbeDialog probe;
    probe.onInit = [&](ProbeDialog& p) {
        KIVItem body = p.item(kBody);
        HSText before = newText("before"), typed = newText("typed");
        for (size_t i = 0; i < std::size(cases); ++i) {
            const Case& c = cases[i];
            // Each case starts from the same content, so what is left afterwards tells a cleared
            // item ("") from an untouched one ("before").
            KIVUtils::SetHSText(body, before);
            // Armed after the reset above, because SetHSText makes the very conversion call that
            // the first case wants to fail. The result is checked later, so a misspelled operation
            // cannot pass unnoticed.
            seen[i].injected = host.raiseOnCall(c.operation, 1);
            HSText got = nullptr;
            seen[i].raised =
                HSTry([&] {
                    if (c.writing)
                        c.raising ? KIVUtils::WriteHSText(body, typed)
                                  : KIVUtils::SetHSText(body, typed);
                    else got = c.raising ? KIVUtils::ReadHSText(body) : KIVUtils::GetHSText(body);
                }).raised;
            // After a write the item is read back with the plain helper; by then the injected
            // failure has been used up.
            if (c.writing) got = KIVUtils::GetHSText(body);
            seen[i].left = got ? utf8(got) : "<none>";
            if (got) SupportExtra::TextDestroy(got);
        }
        SupportExtra::TextDestroy(before);
        SupportExtra::TextDestroy(typed);
    };
    drive({cancel});
    EXPECT_EQ(probe.run(kComposeEmailDialogID, kComposeEmailLayout), kKIVCancelItemID)
        << lastRaise();
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        EXPECT_TRUE(seen[i].injected);
        EXPECT_EQ(seen[i].raised, cases[i].raising);
        EXPECT_EQ(seen[i].left, cases[i].left);
    }
    expectNothingLeft();
}

// ---------------------------------------------------------------------------
// The modal dialog base

TEST_F(Dialogs, PlacementFollowsTheStoredBounds) {
    ProbeDialog natural;
    // One step for the natural placement and one for each of the two stored bounds below.
    drive({cancel, cancel, cancel});
    EXPECT_EQ(natural.run(kPasswordDialogID), kKIVCancelItemID) << lastRaise();
    // The first run shows the dialog's natural size, from which the centred position and the
    // expected size of the first case are derived.
    const HSRect placed = natural.boundsAtInit;
    const int32_t w = placed.right - placed.left, h = placed.bottom - placed.top;
    // The viewer's default place is the middle of the screen.
    EXPECT_EQ(placed.left, (toolkit::kScreenWidth - w) / 2);
    EXPECT_EQ(placed.top, (toolkit::kScreenHeight - h) / 2);

    struct Case {
        HSRect stored;
        HSRect want;
    };
    // With right equal to left the stored width is 0, and the stored bottom of 300 is dropped too:
    // the dialog opens at (10, 20) in its natural size. The second case has a width of 390 and a
    // height of 280, and both are used.
    const Case cases[] = {
        {{10, 20, 10, 300}, {10, 20, 10 + w, 20 + h}},  // no width: only moved
        {{10, 20, 400, 300}, {10, 20, 400, 300}},
    };
    for (const Case& c : cases) {
        ProbeDialog probe;
        probe.prefBounds = c.stored;
        EXPECT_EQ(probe.run(kPasswordDialogID), kKIVCancelItemID) << lastRaise();
        EXPECT_TRUE(sameRect(probe.boundsAtInit, c.want))
            << rect(c.stored) << " gave " << rect(probe.boundsAtInit);
    }
    expectNothingLeft();
}

TEST_F(Dialogs, OKEndsTheDialogOnlyOnceValidated) {
    // Refuses at first, as accept starts false; the step turns it on between the two presses of
    // OK.
    ProbeDialog probe;
    bool endedWhileInvalid = true;
    auto driver = drive({[&](DialogSession& d) {
        if (!d.press(kKIVOKItemID)) return false;
        endedWhileInvalid = d.ended();
        probe.accept = true;
        // Moved between the presses, so the bounds stored at the end differ from those seen at
        // init and must have been read when the dialog ended.
        if (!d.moveBy(5, -3)) return false;
        return d.press(kKIVOKItemID);
    }});
    EXPECT_EQ(probe.run(kPasswordDialogID), kKIVOKItemID) << lastRaise();
    EXPECT_FALSE(endedWhileInvalid);
    EXPECT_EQ(probe.validations, 2);
    // Two presses give two validations and two toolkit pre-validations, but one save: the refused
    // press must not store anything.
    EXPECT_EQ(probe.saves, 1);
    EXPECT_EQ(toolkit::preValidateCalls(host), 2);
    HSRect dragged = probe.boundsAtInit;
    // The drag was 5 to the right and 3 up, so both horizontal edges lose 3, both vertical edges
    // gain 5, and the size stays.
    dragged = {dragged.left + 5, dragged.top - 3, dragged.right + 5, dragged.bottom - 3};
    EXPECT_TRUE(sameRect(probe.stored, dragged)) << rect(probe.stored);
    EXPECT_EQ(driver->shown, 1);
    EXPECT_FALSE(host.runFailed()) << host.failure();
}

TEST_F(Dialogs, RaiseDuringInitRefusesTheDialog) {
    ProbeDialog probe;
    probe.onInit = [](ProbeDialog&) { HSRaise(kHSErrInjected); };
    auto driver = drive({cancel});
    EXPECT_EQ(probe.run(kPasswordDialogID), 0) << lastRaise();
    // The step is never used, because the dialog was refused before a driver could see it.
    EXPECT_EQ(driver->shown, 0);
    // The destroy hook still runs once, so a dialog that releases things there also does so when
    // its init raises.
    EXPECT_EQ(probe.destroyed, 1);
    std::string transcript = host.transcript().text();
    EXPECT_THAT(transcript, HasSubstr("refused by its init procedure (code 0x5041524D)"));
    expectNothingLeft();
}

TEST_F(Dialogs, HelpKeyNeedsAHelpItem) {
    ProbeDialog probe;
    drive({[](DialogSession& d) {
        // The key press must be accepted and leave the dialog usable, since Cancel is pressed
        // right after it.
        return d.pressKey(kKIVHelpKeyAction, kKIVHelpVirtualKey) && d.press(kKIVCancelItemID);
    }});
    EXPECT_EQ(probe.run(kPasswordDialogID), kKIVCancelItemID) << lastRaise();
    EXPECT_EQ(probe.helps, 0);

    probe.SetContextHelpID("Postwick.compose");
    // The qualified call goes past the counting override of ProbeDialog to the base version, which
    // hands the help id to the toolkit.
    probe.CFolvKIVDialog::DoHelp();
    EXPECT_EQ(toolkit::lastContextHelpID(host), "Postwick.compose");
    probe.SetContextHelpID(nullptr);
    EXPECT_EQ(probe.GetContextHelpID(), nullptr);
    // Clearing the id has to give back whatever storing it took, so the number of blocks is what
    // it was at the start.
    EXPECT_EQ(host.outstandingBlocks(), blocksAtStart);
}

TEST_F(Dialogs, KeptObjectOutlivesItsToolkitDialog) {
    // On the heap, so that the test can look at the object after its dialog has closed and then
    // choose the moment it ends.
    auto probe = std::make_unique<ProbeDialog>();
    toolkit::Counts whileOpen;
    bool okObjectWhileOpen = false;
    drive({[&](DialogSession& d) {
        whileOpen = toolkit::counts(host);
        okObjectWhileOpen = probe->GetOKItem() != nullptr;
        return d.press(kKIVCancelItemID);
    }});
    EXPECT_EQ(probe->run(kPasswordDialogID), kKIVCancelItemID) << lastRaise();
    EXPECT_EQ(whileOpen.dialogs, 1u);
    EXPECT_EQ(whileOpen.viewerWindows, 1u);
    EXPECT_TRUE(okObjectWhileOpen);

    // Destroyed by the toolkit, the object lives on without its dialog...
    EXPECT_TRUE(probe->KeepsObject());
    EXPECT_EQ(probe->destroyed, 1);
    EXPECT_EQ(probe->GetDialog(), nullptr);
    EXPECT_EQ(probe->GetViewerWindow(), nullptr);
    EXPECT_EQ(probe->GetOKItem(), nullptr);
    // Compared while the object still exists: the toolkit's own counts must already be back to
    // zero without it.
    EXPECT_EQ(toolkit::counts(host), toolkit::Counts{});
    // ...and its end asks nothing of the toolkit, which would stop the
    // process on a dead handle.
    probe.reset();
    expectNothingLeft();
}

// Uses this many ticks of CPU time, which is what the ticks count.
void spinFor(uint32_t ticks) {
    // A busy loop and not a sleep, because a sleeping process uses no CPU time and the count would
    // hardly move.
    uint32_t start = HSTicks();
    // Volatile, so that the additions are really carried out and the loop has work to do.
    volatile uint64_t spin = 0;
    while (HSTicks() - start < ticks) spin = spin + 1;
}

TEST_F(Dialogs, EventPumpRunsAtMostEverySixTicks) {
    int pumpsAfterTwoCalls = -1, pumpsLater = -1, pumpsOnCancel = -1;
    bool cancelled = false;
    ProbeDialog probe;
    probe.onInit = [&](ProbeDialog& p) {
        // A time of 0 reads as never pumped: start once the process has
        // used a tick.
        spinFor(1);
        // Neither call pumps: nothing was pumped before the first, which just starts the interval,
        // and the second follows too soon.
        p.ProcessEvent();
        p.ProcessEvent();
        pumpsAfterTwoCalls = toolkit::processWindowEventsCalls(host);
        // Seven ticks are past the interval of six, so the next call pumps, once.
        spinFor(7);
        p.ProcessEvent();
        pumpsLater = toolkit::processWindowEventsCalls(host);
        toolkit::setCancelRequested(host, true);
        // This call comes right after a pump, so the pump count must stay at 1; the request to
        // cancel is still polled and reported through the reference. The limit applies to pumping,
        // not to noticing Cancel.
        p.ProcessEventOrCancelKeystroke(cancelled);
        pumpsOnCancel = toolkit::processWindowEventsCalls(host);
    };
    drive({cancel});
    EXPECT_EQ(probe.run(kPasswordDialogID), kKIVCancelItemID) << lastRaise();
    EXPECT_EQ(pumpsAfterTwoCalls, 0);
    EXPECT_EQ(pumpsLater, 1);
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(pumpsOnCancel, 1);
    EXPECT_EQ(toolkit::cancelPolls(host), 1);
}

// ---------------------------------------------------------------------------
// The Compose Email dialog

constexpr int32_t kCc = KIVItemID("cc  ");
constexpr int32_t kBcc = KIVItemID("bcc ");

// Gives the six texts of the dialog different values, so that two swapped fields would show in the
// comparisons. It runs before execute, as an owner would do it.
void fill(CUnixComposeEmail& c) {
    c.recipient().set("ann@example.org", CHSText::unicodeText, kHSUnicodeUTF8);
    c.cc().set("cc@example.org", CHSText::unicodeText, kHSUnicodeUTF8);
    c.bcc().set("spy@evil.example", CHSText::unicodeText, kHSUnicodeUTF8);
    c.subject().set("Report", CHSText::unicodeText, kHSUnicodeUTF8);
    c.body().set("Hello", CHSText::unicodeText, kHSUnicodeUTF8);
    c.note().set("Please check the message.", CHSText::unicodeText, kHSUnicodeUTF8);
}

// Looks up the expected wording by string id, so tests compare alerts with the text table and not
// with a copy. An unknown id gives a text that no alert should match.
std::string english(StrIDS id) {
    for (const EnglishText& t : kEnglishTexts)
        if (t.index == id) return t.text;
    return "<no text>";
}

TEST_F(Dialogs, ComposeShowsEveryRecipientAndSavesThemTrimmed) {
    std::vector<fh::ItemView> shown;
    int iconsDrawn = 0;
    {
        CUnixComposeEmail compose;
        fill(compose);
        // The host's list of callbacks only needs checking from here on; what comes later was
        // registered by this dialog.
        size_t callbacks = host.callbacks().size();
        auto driver = drive({[&](DialogSession& d) {
            // Taken before anything is typed, so it holds what the owner filled in. The checks on
            // it follow after the dialog has closed.
            shown = d.items();
            // Drawing is what makes the icon count go up, so the picture is asked for before the
            // count is read.
            d.picture();
            iconsDrawn = toolkit::iconBundlesDrawn(host);
            return d.typeText(kTo, "  ann b@example.org \t") &&
                   d.typeText(kCc, " c@example.org ") && d.typeText(kBcc, "\t") &&
                   d.typeText(kSubject, "  Hi  ") && d.typeText(kBody, "  Body\n\n") &&
                   d.press(kKIVOKItemID);
        }});
        EXPECT_TRUE(compose.execute()) << lastRaise();
        EXPECT_EQ(driver->shown, 1);
        EXPECT_THAT(driver->alerts, IsEmpty());
        // Every procedure handed to the toolkit was made with this plug-in's id.
        ASSERT_GT(host.callbacks().size(), callbacks);
        for (size_t i = callbacks; i < host.callbacks().size(); ++i)
            EXPECT_EQ(host.callbacks()[i].extensionID, host.report().extensionID);
        // Blanks and tabs at both ends go, the one inside stays. The Bcc, typed as a single tab,
        // becomes empty, while the body keeps its leading blanks and final newlines.
        EXPECT_EQ(utf8(compose.recipient()), "ann b@example.org");
        EXPECT_EQ(utf8(compose.cc()), "c@example.org");
        EXPECT_EQ(utf8(compose.bcc()), "") << "the hidden Bcc cleared by the user stays cleared";
        EXPECT_EQ(utf8(compose.subject()), "Hi");
        EXPECT_EQ(utf8(compose.body()), "  Body\n\n");
        EXPECT_EQ(utf8(compose.note()), "Please check the message.");
    }
    struct Field {
        int32_t id;
        const char* text;
        int32_t limit;
    };
    // The note is shown text and not a field, and reports a limit of -1. The Bcc is listed as
    // visible like the others, so a preset hidden recipient cannot go out without the user seeing
    // it.
    for (const Field& f :
         {Field{kTo, "ann@example.org", kComposeToLimit},
          Field{kCc, "cc@example.org", kComposeCcLimit},
          Field{kBcc, "spy@evil.example", kComposeBccLimit},
          Field{kSubject, "Report", kComposeSubjectLimit}, Field{kBody, "Hello", kComposeBodyLimit},
          Field{kNote, "Please check the message.", -1}}) {
        const fh::ItemView* v = viewOf(shown, f.id);
        ASSERT_NE(v, nullptr) << std::hex << f.id;
        EXPECT_EQ(v->text, f.text);
        EXPECT_EQ(v->maxLength, f.limit);
        EXPECT_TRUE(v->visible);
    }
    EXPECT_GT(iconsDrawn, 0) << "the viewer draws the icon into the picture";
    EXPECT_FALSE(host.runFailed()) << host.failure();
    expectNothingLeft();
}

TEST_F(Dialogs, ComposeNeedsARecipientAndCancelKeepsTheTexts) {
    // Starts as true, so the test also fails when the step stops before it reaches the check.
    bool endedWithBlankRecipient = true;
    std::shared_ptr<Steps> driver;
    {
        CUnixComposeEmail compose;
        fill(compose);
        driver = drive({[&](DialogSession& d) {
            // Blanks and a tab count as no recipient. The subject is changed as well, to show
            // later that Cancel drops an edit that was valid in itself.
            if (!d.typeText(kTo, "  \t ") || !d.typeText(kSubject, "Changed") ||
                !d.press(kKIVOKItemID))
                return false;
            endedWithBlankRecipient = d.ended();
            return d.press(kKIVCancelItemID);
        }});
        EXPECT_FALSE(compose.execute()) << lastRaise();
        EXPECT_FALSE(endedWithBlankRecipient);
        // Neither the refused OK nor Cancel may write anything back, so these are the values fill
        // put in.
        EXPECT_EQ(utf8(compose.recipient()), "ann@example.org");
        EXPECT_EQ(utf8(compose.bcc()), "spy@evil.example");
        EXPECT_EQ(utf8(compose.subject()), "Report");
    }
    EXPECT_THAT(driver->alerts, ElementsAre(english(IDS_COMPOSE_NO_RECIPIENT)));
    expectNothingLeft();
}

// What the address check saw and answered, for each press of Send Email.
struct CheckLog {
    std::vector<std::string> calls;
    std::vector<bool> answers;
    // Static, to fit the plain function pointer the dialog takes; the log itself comes in through
    // the context pointer.
    static bool check(const char* to, const char* cc, const char* bcc, void* context) {
        auto* log = static_cast<CheckLog*>(context);
        log->calls.push_back(std::string(to) + "|" + cc + "|" + bcc);
        // Answers are used up from the front, one per call; once the list is empty, each further
        // call accepts.
        bool answer = log->answers.empty() || log->answers.front();
        if (!log->answers.empty()) log->answers.erase(log->answers.begin());
        return answer;
    }
};

TEST_F(Dialogs, ComposeAddressCheckKeepsTheDialogOpenUntilItAccepts) {
    CheckLog log;
    log.answers = {false, true};
    std::vector<bool> endedAfter;
    {
        CUnixComposeEmail compose;
        fill(compose);
        // The dialog is given a pointer to the log, so the log is declared outside the block and
        // outlives it.
        compose.setAddressCheck(&CheckLog::check, &log);
        drive({[&](DialogSession& d) {
            bool ok = d.typeText(kCc, " x:y@example.org ") && d.press(kKIVOKItemID);
            // Recorded after each press: the first is refused and must leave the dialog open, the
            // second is accepted and ends it.
            endedAfter.push_back(d.ended());
            ok = ok && d.typeText(kCc, "") && d.typeText(kBcc, "") && d.press(kKIVOKItemID);
            endedAfter.push_back(d.ended());
            return ok;
        }});
        EXPECT_TRUE(compose.execute()) << lastRaise();
        // Saved from the second press, not from the refused first one.
        EXPECT_EQ(utf8(compose.cc()), "");
        EXPECT_EQ(utf8(compose.bcc()), "");
    }
    EXPECT_THAT(endedAfter, ElementsAre(false, true));
    // Trimmed as they will be saved; empty fields as "".
    EXPECT_THAT(log.calls, ElementsAre("ann@example.org|x:y@example.org|spy@evil.example",
                                       "ann@example.org||"));
    expectNothingLeft();
}

// The toolkit takes no key past a limit and says nothing: Send Email says
// which field is full and keeps the dialog open until it is shortened.
TEST_F(Dialogs, ComposeFieldAtItsLimitIsToldAndKeptOpen) {
    std::shared_ptr<Steps> driver;
    std::string to;
    bool endedWhenFull = true;
    {
        CUnixComposeEmail compose;
        fill(compose);
        driver = drive({[&](DialogSession& d) {
            // Ten characters too many: 4106 are typed, 4096 arrive, and the field is full without
            // any sign to the user.
            bool ok = d.typeText(kTo, std::string(kComposeToLimit + 10, 'a'));
            // Read before OK is pressed, to show that the toolkit did the cutting and not the
            // validation.
            to = textOf(d, kTo);
            ok = ok && d.press(kKIVOKItemID);
            endedWhenFull = d.ended();
            return ok && d.typeText(kTo, "ann@example.org") && d.press(kKIVOKItemID);
        }});
        EXPECT_TRUE(compose.execute()) << lastRaise();
        EXPECT_EQ(utf8(compose.recipient()), "ann@example.org");
    }
    EXPECT_EQ(to.size(), static_cast<size_t>(kComposeToLimit));
    EXPECT_FALSE(endedWhenFull);
    // One alert for two presses: the shortened field passes the second time without a word.
    ASSERT_EQ(driver->alerts.size(), 1u);
    EXPECT_THAT(driver->alerts[0], StartsWith("To holds at most 4096 characters, and it is full"));
    expectNothingLeft();
}

// A text the owner fills in past a field's limit is shown and saved whole,
// with room to type beyond it, and the field is not taken for full.
TEST_F(Dialogs, ComposeLongOwnerTextsAreNotCut) {
    // 100 characters past the limit, so cutting would show. The body below is exactly at its
    // limit, the length at which a typed field would be taken for full.
    const std::string longTo(kComposeToLimit + 100, 't');
    const std::string longBody(kComposeBodyLimit, 'b');
    std::vector<fh::ItemView> shown;
    std::shared_ptr<Steps> driver;
    {
        CUnixComposeEmail compose;
        fill(compose);
        compose.recipient().set(longTo.c_str(), CHSText::unicodeText, kHSUnicodeUTF8);
        compose.body().set(longBody.c_str(), CHSText::unicodeText, kHSUnicodeUTF8);
        driver = drive({[&](DialogSession& d) {
            shown = d.items();
            // Just the subject is typed, so the two long texts must come through the dialog
            // unchanged.
            return d.typeText(kSubject, "Changed") && d.press(kKIVOKItemID);
        }});
        EXPECT_TRUE(compose.execute()) << lastRaise();
        EXPECT_EQ(utf8(compose.recipient()), longTo);
        EXPECT_EQ(utf8(compose.body()), longBody);
    }
    EXPECT_THAT(driver->alerts, IsEmpty());
    const fh::ItemView* to = viewOf(shown, kTo);
    const fh::ItemView* body = viewOf(shown, kBody);
    ASSERT_TRUE(to && body);
    EXPECT_EQ(to->text, longTo);
    // A text this long gets its own length plus the usual limit: 4196 + 4096 = 8292. By the same
    // rule the body, already at its limit, gets twice that limit, while the short texts of the
    // earlier test keep the plain one.
    EXPECT_EQ(to->maxLength, static_cast<int32_t>(longTo.size()) + kComposeToLimit);
    EXPECT_EQ(body->maxLength, 2 * kComposeBodyLimit);
    expectNothingLeft();
}

TEST_F(Dialogs, SecondComposeIsRefusedWhileOneRuns) {
    // Starts as true, so a step that never ran cannot look like a refusal.
    bool secondResult = true;
    int32_t listedWhileOpen = 0;
    std::shared_ptr<Steps> driver;
    {
        CUnixComposeEmail first;
        driver = drive({[&](DialogSession& d) {
            listedWhileOpen = dialog_id_list.count;
            // Built and run from within the first dialog's step, while the first modal run is
            // still waiting for its answer.
            CUnixComposeEmail second;
            secondResult = second.execute();
            return d.press(kKIVCancelItemID);
        }});
        EXPECT_FALSE(first.execute()) << lastRaise();
    }
    EXPECT_FALSE(secondResult);
    EXPECT_EQ(listedWhileOpen, 1);
    // The driver counts a dialog even without a step for it, so a second one on screen would make
    // this 2.
    EXPECT_EQ(driver->shown, 1) << "the second dialog was shown";
    expectNothingLeft();
}

TEST_F(Dialogs, ComposeOpensAgainAfterTheHostRaisedDuringItsRun) {
    // A resource module without layouts: the toolkit raises inside the
    // modal run, after the dialog's id was listed.
    void* noLayouts = dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(noLayouts, nullptr);
    // Kept so that the real resources can be put back for the second run.
    void* resources = mdGetLocaleDependentResourceHandle();
    // A single step for two runs: the first must fail before it reaches the driver and leave the
    // step for the second.
    auto driver = drive({[](DialogSession& d) { return d.press(kKIVOKItemID); }});
    {
        CUnixComposeEmail compose;
        fill(compose);
        mdSetLocaleDependentResourceHandle(noLayouts);
        EXPECT_FALSE(compose.execute()) << lastRaise();
        // Put back before the checks and the second run, which needs the real layout.
        mdSetLocaleDependentResourceHandle(resources);
        EXPECT_EQ(driver->shown, 0);
        // An id left in the list would make the next execute be refused as a second dialog, and
        // composing would stay blocked from then on.
        EXPECT_EQ(dialog_id_list.count, 0);

        EXPECT_TRUE(compose.execute()) << lastRaise();
        EXPECT_EQ(driver->shown, 1);
        EXPECT_EQ(utf8(compose.recipient()), "ann@example.org");
    }
    // Balances the dlopen above, which took a reference even though the library was already
    // loaded.
    dlclose(noLayouts);
    expectNothingLeft();
}

}  // namespace
