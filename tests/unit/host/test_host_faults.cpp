// SPDX-License-Identifier: MIT
// The stand-in's own machinery for fault tests: its services' state, the
// counting trampoline in front of every operation with the raises a test
// injects through it, and what counts as a host allocation.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "dialogs/compose_email.h"
#include "dialogs/kiv_suites.h"
#include "host/resources/resources.h"
#include "host/state.h"
#include "host/toolkit/toolkit_state.h"
#include "plugin/except.h"
#include "tests/unit/bound_plugin.h"

namespace {

using ::testing::IsEmpty;

// ---------------------------------------------------------------------------
// Services' state.

std::vector<std::string> gGone;

// The destructors of the three part types append to gGone, so the order in which a host drops its
// parts can still be read once the host is gone. The value member lets the test tell a part that
// was kept from one made afresh.
struct FirstPart {
    int value = 0;
    ~FirstPart() { gGone.push_back("first"); }
};
struct SecondPart {
    ~SecondPart() { gGone.push_back("second"); }
};
struct ThirdPart {
    ~ThirdPart() { gGone.push_back("third"); }
};

// A part is made by the first lookup of its type and found by later ones. They are made here as
// second, first, third, so the expected order third, first, second can only come from reversing
// creation, not from the types' names.
TEST(HostState, PartsAreFoundByTypeAndGoLastMadeFirst) {
    // The vector outlives a test, so names left from an earlier run in the same process would
    // spoil the comparison.
    gGone.clear();
    {
        fh::Host host;
        fh::Host::State& s = host.state();
        s.part<SecondPart>();
        s.part<FirstPart>().value = 7;
        s.part<ThirdPart>();
        EXPECT_EQ(s.part<FirstPart>().value, 7) << "a second lookup made another part";
        // The free function takes no host, yet has to reach the same object as the lookup through
        // this host's state.
        EXPECT_EQ(&fh::part<FirstPart>(), &s.part<FirstPart>());
        // Also catches a part that was made, copied and dropped during the lookups.
        EXPECT_THAT(gGone, IsEmpty());
    }
    // The inner block has ended the host by now, so its parts' destructors have run.
    EXPECT_EQ(gGone, (std::vector<std::string>{"third", "first", "second"}));
}

// ---------------------------------------------------------------------------
// The operation catalogue and its trampolines.

// Calls an operation through its served slot with every argument zero: the
// injected raise comes before the operation looks at any of them.
template <class Sig>
struct ZeroCall;
// Splits a function type into result and parameters, so one template fits every signature. For
// void(int32_t, const char*) the call becomes slot(0, nullptr).
template <class R, class... A>
struct ZeroCall<R(A...)> {
    // The slot is stored as a generic HSProc and has to be cast back to its own signature, as
    // calling through another function type is undefined. The result is dropped.
    static void call(HSProc slot) { reinterpret_cast<R (*)(A...)>(slot)(A{}...); }
};

// One row of the catalogue. The unit is the registered name under which the host's state keeps the
// slots, the selector is the index into them, and call knows the signature that the slot itself
// has lost.
struct Declared {
    std::string name;
    bool suite;
    std::string unit;
    int selector;
    void (*call)(HSProc);
};

// Expands the same lists that declare the operations, so a newly declared operation joins these
// tests without an edit here. Tables come before suites, and within a unit the rows follow its
// list; the catalogue test depends on that order.
std::vector<Declared> declaredOperations() {
    std::vector<Declared> all;
// Joins the unit and operation into names such as "SupportTable.MemFree". The alias sig, set by
// the enclosing unit block, picks the signature of that unit's operation.
#define PW_OP_(sel, ret, name, params) \
    all.push_back({unit + "." #name, suite, unit, sel, &ZeroCall<sig::name>::call});
// The braces keep sig, unit and suite local to one expansion, so the next unit can declare them
// again. A unit with an empty operation list would leave the two constants unused, hence the
// attributes.
#define PW_UNIT_(shortName, unitName, ops, isSuite)         \
    {                                                       \
        namespace sig = HFTSig::shortName;                  \
        [[maybe_unused]] const std::string unit = unitName; \
        [[maybe_unused]] const bool suite = isSuite;        \
        ops(PW_OP_)                                         \
    }
// The trailing dots take up the further columns of the lists, which are not needed here.
#define PW_TABLE_(shortName, regName, ops, ...) PW_UNIT_(shortName, regName, ops, false)
#define PW_SUITE_(shortName, suiteName, ops, ...) PW_UNIT_(shortName, suiteName, ops, true)
    HFT_ALL_TABLES(PW_TABLE_)
    HFT_ALL_SUITES(PW_SUITE_)
#undef PW_SUITE_
#undef PW_TABLE_
#undef PW_UNIT_
#undef PW_OP_
    return all;
}

// Null becomes an empty string, since building a std::string from a null pointer is undefined.
std::string errorString(HSErrorCode code) {
    char buffer[256] = "";
    const char* m = Support::GetErrorString(code, buffer, sizeof buffer);
    return m ? m : "";
}

using Trampolines = BoundPlugin;

// Comparing whole vectors makes a missing, an extra and a misplaced name fail alike.
TEST_F(Trampolines, TheCatalogueIsEveryDeclaredOperationInContractOrder) {
    std::vector<std::string> names;
    for (const Declared& d : declaredOperations()) names.push_back(d.name);
    EXPECT_EQ(fh::Host::operationNames(), names);
}

// For each operation the test finds the served slot, arms a raise for the next call and calls with
// zeros. That is only sound while the raise is armed, as otherwise the operation itself would run
// on null arguments.
TEST_F(Trampolines, EveryOperationThatMayRaiseRaisesAtTheCallAskedFor) {
    fh::Host::State& s = host.state();
    int raisable = 0;
    for (const Declared& d : declaredOperations()) {
        // The at() lookups throw for a unit or selector the host does not serve, which fails the
        // test instead of reading past the slots.
        const auto& t = d.suite ? s.suites.at(d.unit) : s.tables.at(d.unit);
        HSProc slot = t.slots.at(static_cast<size_t>(d.selector));
        if (fh::Host::neverRaises(d.name)) {
            // An operation that never raises must refuse the injection. It is then skipped, not
            // called, because nothing would stop the zero arguments from reaching it.
            EXPECT_FALSE(host.raiseOnCall(d.name, 1)) << d.name;
            continue;
        }
        ++raisable;
        // raiseOnCall counts from the moment of arming, while the message gives the number since
        // the host began. With 5 calls already made, a raise armed for 1 is reported at call 6.
        uint64_t before = host.callCount(d.name);
        // Has to be fatal: going on without an armed raise would run the operation on zeros.
        ASSERT_TRUE(host.raiseOnCall(d.name, 1)) << d.name;
        HSFrameResult r = HSTry([&] { d.call(slot); });
        EXPECT_TRUE(r.raised) << d.name << " did not raise";
        EXPECT_EQ(r.code, kHSErrInjected) << d.name;
        EXPECT_EQ(host.callCount(d.name), before + 1) << d.name;
        EXPECT_EQ(errorString(kHSErrInjected),
                  "injected failure of " + d.name + " at its call " + std::to_string(before + 1));
    }
    // Without this the test would pass even if every operation claimed never to raise.
    EXPECT_GT(raisable, 0);
}

TEST_F(Trampolines, OnlyTheNthCallRaisesAndItNeverReachesTheOperation) {
    const std::string op = "KIV Host Suite.PreValidate";
    AcquireKIVSuitesHelper2();
    // Both raises are armed before the first call, so 2 and 4 refer to the five calls below. The
    // second adds to the first instead of replacing it, and its third argument sets the code,
    // which is otherwise kHSErrInjected.
    ASSERT_TRUE(host.raiseOnCall(op, 2));
    ASSERT_TRUE(host.raiseOnCall(op, 4, 0x7E57));
    std::vector<HSFrameResult> results;
    for (int i = 0; i < 5; ++i) results.push_back(HSTry([] { KIVHostSuite::PreValidate(); }));
    std::vector<bool> raised;
    for (const HSFrameResult& r : results) raised.push_back(r.raised);
    EXPECT_EQ(raised, (std::vector<bool>{false, true, false, true, false}));
    EXPECT_EQ(results[1].code, kHSErrInjected);
    EXPECT_EQ(results[3].code, 0x7E57);
    // Five calls less the two raised leave three that ran.
    EXPECT_EQ(fh::toolkit::preValidateCalls(host), 3) << "a raised call reached the operation";
    // The trampoline counts before it raises, so all five calls appear here.
    EXPECT_EQ(host.callCount(op), 5u);
}

// Works with differences, since starting the plug-in may already have called these operations. Two
// atom lookups and one free add 2, 1 and 3 in all.
TEST_F(Trampolines, CallsAreCountedPerOperationAndInAll) {
    uint64_t all = host.operationCalls();
    uint64_t atoms = host.callCount("CoreTable.AtomFromString");
    uint64_t frees = host.callCount("SupportTable.MemFree");
    Core::AtomFromString("Postwick");
    Core::AtomFromString("Postwick");
    Support::MemFree(nullptr);
    EXPECT_EQ(host.callCount("CoreTable.AtomFromString"), atoms + 2);
    EXPECT_EQ(host.callCount("SupportTable.MemFree"), frees + 1)
        << "operations that never raise count too";
    EXPECT_EQ(host.operationCalls(), all + 3);
    bool listed = false;
    for (const auto& [name, n] : host.callCounts()) {
        // Only operations called at least once are listed.
        EXPECT_GT(n, 0u) << name;
        // Assigned on the matching name alone, so later entries cannot undo it.
        if (name == "CoreTable.AtomFromString") listed = n == atoms + 2;
    }
    EXPECT_TRUE(listed);
}

// A raise leaves the operations it went out of; the frame it reaches takes
// them back, or later failures would be named after an operation long gone.
TEST_F(Trampolines, ARaiseTakesBackTheOperationsItLeft) {
    // The text given when no operation is running. Three rounds are made so that an entry left
    // behind by one raise would show in the next.
    EXPECT_STREQ(fh::runningOperation(), "a host operation");
    for (int i = 0; i < 3; ++i) {
        HSFrameResult r = HSTry([] { Core::RaiseError(0x7E57); });
        ASSERT_TRUE(r.raised);
        EXPECT_STREQ(fh::runningOperation(), "a host operation") << "after raise " << i + 1;
    }
    EXPECT_TRUE(host.state().operationsRunning.empty());
}

// An accepted name is a unit, a dot and an operation that may raise; "KIV Item Suite" alone names
// none. Calls are counted from 1, so 0 is refused even for an operation that accepts 1.
TEST(InjectedRaises, AreRefusedForOperationsThatNeverRaiseAndUnknownOnes) {
    struct Case {
        const char* operation;
        uint64_t nth;
        bool accepted;
    } cases[] = {
        {"SupportExtraTable.NewCabinet", 1, true},
        {"KIV Item Suite.GetWideText", 3, true},
        {"SupportTable.MemAlloc", 1, false},  // fails by answering null
        {"SupportTable.GetErrorString", 1, false},
        {"CoreTable.PushExceptionFrame", 1, false},
        {"CoreTable.PopExceptionFrame", 1, false},
        {"CoreTable.RaiseError", 1, false},
        {"CoreTable.GetExceptionCode", 1, false},
        {"SupportTable.MemFree", 1, false},
        {"SupportTable.ReleasePath", 1, false},
        {"SupportExtraTable.TextDestroy", 1, false},
        {"SupportExtraTable.DestroyCabinet", 1, false},
        {"DialogHostTable.ReleaseSuite", 1, false},
        {"KIV Dialog Suite.Destroy", 1, false},
        {"KIV Drawer Suite.ReleasePort", 1, false},
        {"UIT Event Suite.RemoveHandler", 1, false},
        {"SupportExtraTable.NewCabinet", 0, false},
        {"SupportTable.NoSuchOperation", 1, false},
        {"KIV Item Suite", 1, false},
    };
    fh::Host host;  // with no plug-in, so no call meets the raises it accepts
    for (const Case& c : cases)
        EXPECT_EQ(host.raiseOnCall(c.operation, c.nth), c.accepted) << c.operation << ":" << c.nth;
}

// ---------------------------------------------------------------------------
// Host allocations.

extern "C" void noNotification(void*) {}
// The callbacks do nothing because only their registration is counted below; they need just the
// right signature and C linkage.
extern "C" void noProcedure() {}
extern "C" int32_t noEvent(UITEvent) { return 0; }

// Makes a dialog and finds an item in it before each test, so the item and event handler cases
// have something to attach to and these allocations fall outside the ones measured.
class Allocations : public BoundPlugin {
protected:
    void SetUp() override {
        BoundPlugin::SetUp();
        AcquireKIVSuitesHelper2();
        // A raise must not leave SetUp. Caught here, it leaves dialog null and the assertion below
        // reports it.
        HSTry([&] {
            dialog = KIVUITConversionSuite::CreateDialogFromLayout(
                Viewer::GetPluginRef(gExtensionID), kComposeEmailLayout, kComposeEmailDialogID, 0,
                nullptr, nullptr, 0, 0);
        });
        ASSERT_NE(dialog, nullptr);
        item = KIVDialogSuite::GetItemByID(dialog, -1);
        ASSERT_NE(item, nullptr);
    }
    void TearDown() override {
        // TearDown also runs after a fatal failure in SetUp, when dialog may still be null. The
        // dialog goes before the base class takes the plug-in down.
        if (dialog) KIVDialogSuite::Destroy(dialog);
        BoundPlugin::TearDown();
    }

    KIVDialog dialog = nullptr;
    KIVItem item = nullptr;
};

// How an operation fails when its allocation is the one made to fail.
enum class Fails { Raises, AnswersNull, AnswersCode };

// One kind of object and how to make, count and release it. The loop calls make twice, once to
// succeed and once to fail. Where release is empty the first object stays, so live must be read
// again before the second call.
struct AllocationCase {
    const char* what;  // as the message names it
    Fails fails;
    // Has to be non-null on success, as null is how the loop recognises that nothing was made.
    std::function<void*()> make;  // the object made, or what stands for it
    std::function<size_t()> live;
    std::function<void(void*)> release;
};

TEST_F(Allocations, EachObjectMadeForThePlugInIsOneAllocationThatCanFail) {
    static const unsigned char bytes[] = "stream";
    // Made before the frame: a raise must not jump over a string.
    static const char* const kAtoms[] = {"fault test atom 1", "fault test atom 2"};
    // Moves to another string on each call: the first atom is made from entry 0, the failing one
    // from entry 1. Using one string twice would find the existing atom and allocate nothing.
    int atoms = 0;
    // Raised before use, giving 9001 and then 9002, for the same reason as the atoms: a cursor
    // already known is not allocated again.
    int32_t cursorID = 9000;
    HFT suite = nullptr;
    const HSRect bounds{0, 0, 10, 10};
    fh::Host::State& s = host.state();
    const AllocationCase cases[] = {
        {"a memory block", Fails::AnswersNull, [] { return Support::MemAlloc(16); },
         [&] { return host.outstandingBlocks(); }, [](void* p) { Support::MemFree(p); }},
        {"a memory block", Fails::AnswersNull, [] { return Support::MemRealloc(nullptr, 16); },
         [&] { return host.outstandingBlocks(); }, [](void* p) { Support::MemFree(p); }},
        {"an atom", Fails::Raises,
         [&] { return reinterpret_cast<void*>(uintptr_t{Core::AtomFromString(kAtoms[atoms++])}); },
         [&] { return s.atoms.size(); }, [](void*) {}},
        {"a callback", Fails::Raises,
         [] { return reinterpret_cast<void*>(Core::CreateCallback(gExtensionID, noProcedure)); },
         [&] { return host.callbacks().size(); }, [](void*) {}},
        {"a notification", Fails::Raises,
         [] {
             Viewer::RegisterNotification(kHVNotifyAppWillTerminate, gExtensionID, noNotification,
                                          nullptr);
             // Reached only when the registration did not raise, so any non-null value will do as
             // proof of success.
             return reinterpret_cast<void*>(1);
         },
         [&] { return s.notifications.size(); }, [](void*) {}},
        {"a suite", Fails::AnswersCode,
         [&] {
             // Success is judged by the code and not by suite, which still holds the pointer from
             // the first call when the second one fails.
             int32_t r = DialogHost::AcquireSuite(DialogHost::GetSuiteBroker(), "KIV Tracker Suite",
                                                  1, &suite);
             return r == 0 ? reinterpret_cast<void*>(const_cast<HSProc*>(suite)) : nullptr;
         },
         [&] { return static_cast<size_t>(host.suitesHeld()); },
         [](void*) {
             // Releasing goes by name and version, so the object pointer is not used.
             DialogHost::ReleaseSuite(DialogHost::GetSuiteBroker(), "KIV Tracker Suite", 1);
         }},
        {"a stream", Fails::Raises,
         [] { return reinterpret_cast<void*>(Support::OpenMemReadStream(bytes, sizeof bytes)); },
         [] { return fh::openStreams(); },
         [](void* p) { Support::StreamClose(static_cast<HSStream>(p)); }},
        {"a cursor", Fails::Raises,
         [&] { return reinterpret_cast<void*>(Viewer::GetCursorByID(++cursorID)); },
         [&] { return fh::tk::T(host).cursors.size(); }, [](void*) {}},
        {"a viewer window", Fails::Raises,
         [] {
             return reinterpret_cast<void*>(
                 Viewer::WrapPlatformWindow(0, 0, 0, gExtensionID, Viewer::GetMainWidget()));
         },
         [&] { return fh::toolkit::counts(host).viewerWindows; },
         [](void* w) { Viewer::DestroyViewerWindow(static_cast<HVWindow>(w)); }},
        {"a dialog", Fails::Raises,
         [] {
             return reinterpret_cast<void*>(KIVUITConversionSuite::CreateDialogFromLayout(
                 Viewer::GetPluginRef(gExtensionID), kComposeEmailLayout, kComposeEmailDialogID, 0,
                 nullptr, nullptr, 0, 0));
         },
         [&] { return fh::toolkit::counts(host).dialogs; },
         [](void* d) { KIVDialogSuite::Destroy(static_cast<KIVDialog>(d)); }},
        {"an item", Fails::Raises,
         [&] {
             return reinterpret_cast<void*>(KIVItemSuite::Create(
                 dialog, &bounds, fh::toolkit::kTypeStaticText, 0, nullptr, nullptr));
         },
         [&] { return fh::toolkit::counts(host).items; },
         [](void* i) { KIVItemSuite::Destroy(static_cast<KIVItem>(i)); }},
        {"an event handler", Fails::Raises,
         [&] {
             // The handler is known by a number, carried through the pointer and turned back by
             // the release below.
             return reinterpret_cast<void*>(
                 intptr_t{UITEventSuite::AddHandler(KIVUITConversionSuite::UITItemFromKIVItem(item),
                                                    kUITEventDelete, noEvent, nullptr)});
         },
         [&] { return fh::toolkit::counts(host).handlers; },
         [&](void* id) {
             UITEventSuite::RemoveHandler(KIVUITConversionSuite::UITItemFromKIVItem(item),
                                          static_cast<int32_t>(reinterpret_cast<intptr_t>(id)));
         }},
    };
    for (const AllocationCase& c : cases) {
        // Made: one allocation, one more object.
        uint64_t allocations = host.allocationCount();
        size_t live = c.live();
        void* made = nullptr;
        HSFrameResult r = HSTry([&] { made = c.make(); });
        ASSERT_FALSE(r.raised) << c.what << ": " << errorString(r.code);
        EXPECT_NE(made, nullptr) << c.what;
        EXPECT_EQ(host.allocationCount(), allocations + 1) << c.what;
        EXPECT_NE(c.live(), live) << c.what << " made nothing";
        // Released before the failing call, so that the counts taken next do not include it.
        c.release(made);

        // Made to fail: counted all the same, nothing made, and said so.
        allocations = host.allocationCount();
        // Catches an operation that takes a memory block and then fails without giving it back.
        size_t blocks = host.outstandingBlocks();
        // Counted from now, so 1 means the very next host allocation.
        host.failAllocation(1);
        live = c.live();
        // Cleared because a raise skips the assignment in the lambda; the pointer from the first
        // call would otherwise remain.
        made = nullptr;
        r = HSTry([&] { made = c.make(); });
        EXPECT_EQ(host.allocationCount(), allocations + 1) << c.what;
        EXPECT_EQ(r.raised, c.fails == Fails::Raises) << c.what;
        // Only a raise carries a code here. Operations that answer null or a code return normally
        // and are judged by made staying null.
        if (r.raised) {
            EXPECT_EQ(r.code, kHSErrNoMemory) << c.what;
        }
        EXPECT_EQ(made, nullptr) << c.what;
        EXPECT_EQ(c.live(), live) << c.what;
        EXPECT_EQ(host.outstandingBlocks(), blocks) << c.what;
        // The message gives the number since the host began: with 40 allocations counted before,
        // it says 41. It is expected from operations that did not raise too.
        EXPECT_EQ(errorString(kHSErrNoMemory), "Out of memory: host allocation " +
                                                   std::to_string(allocations + 1) + " (" + c.what +
                                                   ") was made to fail.");
    }
}

// Atoms, cursors and tables that already exist are looked up while a failure is pending, so a
// hidden allocation would raise as well as change the count.
TEST_F(Allocations, WhatIsFoundAgainIsNoAllocation) {
    int32_t existing = 0;
    HSTry([&] {
        Core::AtomFromString("Postwick");
        // Makes the cursor outside the measured part, so that the second request finds it.
        existing = Viewer::GetCursorByID(4242) ? 4242 : 0;
    });
    uint64_t allocations = host.allocationCount();
    host.failAllocation(1);
    HSFrameResult r = HSTry([&] {
        Core::AtomFromString("Postwick");
        Viewer::GetCursorByID(existing);
        Core::GetTableByName(Core::AtomFromString("CoreTable"), 0x50000);
    });
    EXPECT_FALSE(r.raised) << errorString(r.code);
    EXPECT_EQ(host.allocationCount(), allocations);
    // Shows that the failure was still waiting, and uses it up so that it does not hit the
    // teardown.
    EXPECT_EQ(Support::MemAlloc(4), nullptr) << "the pending failure hits the next allocation";
}

}  // namespace
