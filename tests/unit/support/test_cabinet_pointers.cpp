// SPDX-License-Identifier: MIT
// The cabinet and text smart pointers over the stand-in: shared counts,
// the one destruction by the last pointer, the maps that come and go, the
// typed entry accessor for every kind, entry-to-entry copies, and both
// failure policies under injected host failures.
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/cabinets/cabinets.h"
#include "host/text/text.h"
#include "support/chs.h"
#include "tests/unit/bound_plugin.h"

namespace {

using CHS::Cab;
using CHS::CabPtr;
using CHS::ScriptTextPtr;
using CHS::TextPtr;
namespace SX = SupportExtra;

// Checks the counted handle wrappers and the entry proxy by watching the host's own totals of
// cabinets, texts and blocks. The fixture records those totals before each test and compares them
// afterwards, so a leak or a second destruction fails a test even when its body passes. Wrappers
// on one handle share a count in a static map per wrapper type, which exists while a pointer of
// that type holds a handle. A table of entry kinds feeds the put, replace and copy tests, and
// injected host raises test what each failure policy throws and leaves behind.
std::vector<void*> gDestroyed;
// Given to setPointer as the destroy procedure, so a test can count how often the host ran it.
void recordDestroy(void* p) { gDestroyed.push_back(p); }

class CabinetPointers : public BoundPlugin {
protected:
    void SetUp() override {
        BoundPlugin::SetUp();
        gDestroyed.clear();
        // Taken after the base SetUp, so whatever starting the plug-in created is part of the
        // baseline.
        cabinetsAtStart = fh::liveCabinets();
        textsAtStart = fh::liveTexts();
        expectNoMaps();
    }
    void TearDown() override {
        // These checks come before the base TearDown, while the plug-in is still bound, so its
        // shutdown cannot hide a leak.
        expectNoMaps();
        EXPECT_EQ(fh::liveCabinets(), cabinetsAtStart) << "cabinets leaked or destroyed twice";
        EXPECT_EQ(fh::liveTexts(), textsAtStart) << "texts leaked or destroyed twice";
        EXPECT_EQ(host.outstandingBlocks(), blocksAtStart) << "host blocks leaked";
        BoundPlugin::TearDown();
    }
    // The maps are static and would carry a forgotten reference from one test into the next, hence
    // the check at both ends.
    static void expectNoMaps() {
        EXPECT_EQ(CabPtr::m_ptrMap, nullptr);
        EXPECT_EQ(TextPtr::m_ptrMap, nullptr);
        EXPECT_EQ(ScriptTextPtr::m_ptrMap, nullptr);
    }
    static uint32_t count(HSCabinet h) {
        // Zero covers both a missing map and a handle without an entry; testing first keeps at()
        // from throwing.
        if (!CabPtr::m_ptrMap || !CabPtr::m_ptrMap->count(h)) return 0;
        return CabPtr::m_ptrMap->at(h);
    }
    size_t cabinetsAtStart = 0, textsAtStart = 0;
};

// The caller owns the new text: it either hands it to a pointer that adopts and destroys it, or
// destroys it itself.
HSText text(const char* utf8) { return SX::TextCreateFromEncoded(utf8, kHSEncodingUTF8); }

// The message of a thrown internal exception, "" when it holds none.
std::string messageOf(const Cab& e) { return static_cast<std::string>(e["text"]); }

TEST_F(CabinetPointers, PointersOnOneHandleShareOneCountAndTheLastDestroysIfItMay) {
    struct Case {
        bool firstDestroys, secondDestroys, firstGoesLast;
    } cases[] = {
        {true, true, true},  {true, true, false},  {true, false, true},  {true, false, false},
        {false, true, true}, {false, true, false}, {false, false, true}, {false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "destroy flags " << c.firstDestroys << "/" << c.secondDestroys
                     << ", first goes last " << c.firstGoesLast);
        HSCabinet h = SX::NewCabinet();
        size_t cabinets = fh::liveCabinets();
        // The flags after the handle are adopt and destroy. Building in place avoids a temporary
        // pointer, and the optional lets the test choose which of the two ends first.
        std::optional<CabPtr> first(std::in_place, h, true, c.firstDestroys);
        // Not adopted, yet shared rather than duplicated: the handle is held.
        std::optional<CabPtr> second(std::in_place, h, false, c.secondDestroys);
        EXPECT_EQ(second->get(), h);
        EXPECT_EQ(fh::liveCabinets(), cabinets);
        EXPECT_EQ(count(h), 2u);
        std::optional<CabPtr>& last = c.firstGoesLast ? first : second;
        (c.firstGoesLast ? second : first).reset();
        EXPECT_EQ(count(h), 1u);
        EXPECT_EQ(fh::liveCabinets(), cabinets);
        last.reset();
        // The flag of the pointer that goes last decides, whatever the other said. With {true,
        // false, false} the second goes last and may not destroy, so the cabinet survives although
        // the first was allowed to.
        bool lastDestroys = c.firstGoesLast ? c.firstDestroys : c.secondDestroys;
        EXPECT_EQ(fh::liveCabinets(), lastDestroys ? cabinets - 1 : cabinets);
        // A cabinet that no pointer destroyed is still the test's own, and TearDown would report
        // it.
        if (!lastDestroys) SX::DestroyCabinet(h);
    }
}

TEST_F(CabinetPointers, APointerOnAHandleNotYetHeldTakesItOrADuplicate) {
    HSCabinet h = SX::NewCabinet();
    SX::CabinetPutInt(h, "k", 3);
    size_t cabinets = fh::liveCabinets();
    {
        // Not adopted and held by no other pointer, so the wrapper makes a duplicate and counts
        // that one; h itself gets no count.
        CabPtr copy(h, false, true);
        EXPECT_NE(copy.get(), h);
        EXPECT_EQ(fh::liveCabinets(), cabinets + 1);
        EXPECT_EQ(SX::CabinetGetInt(copy.get(), "k", 0), 3);
        EXPECT_EQ(count(h), 0u);
    }
    // The copy destroyed its own duplicate and left h alone.
    EXPECT_EQ(fh::liveCabinets(), cabinets);
    {
        // Adopting passes ownership of h to the pointer, so the test must not destroy it
        // afterwards.
        CabPtr taken(h, true, true);
        EXPECT_EQ(taken.get(), h);
        EXPECT_EQ(fh::liveCabinets(), cabinets);
    }
    EXPECT_EQ(fh::liveCabinets(), cabinets - 1);
    // A null handle is held by nobody.
    CabPtr none(nullptr, false, true);
    EXPECT_EQ(none.get(), nullptr);
    EXPECT_EQ(CabPtr::m_ptrMap, nullptr);
}

TEST_F(CabinetPointers, TheMapGoesWithTheLastPointerAndComesBackFresh) {
    // The second round shows that the map is built anew after the first round's last pointer
    // removed it.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        {
            Cab a;
            ASSERT_NE(CabPtr::m_ptrMap, nullptr);
            EXPECT_EQ(CabPtr::m_ptrMap->size(), 1u);
            EXPECT_EQ(TextPtr::m_ptrMap, nullptr) << "each instantiation has its own map";
            // Shares a's handle, so the map keeps one entry with a higher count instead of gaining
            // a second.
            Cab b = a;
            TextPtr t(SX::TextCreateEmpty(), true, true);
            EXPECT_EQ(CabPtr::m_ptrMap->size(), 1u);
            EXPECT_EQ(TextPtr::m_ptrMap->size(), 1u);
            EXPECT_EQ(ScriptTextPtr::m_ptrMap, nullptr);
        }
        expectNoMaps();
    }
}

TEST_F(CabinetPointers, AssigningCountsOnlyAChangeOfHandle) {
    Cab a, b;
    HSCabinet ha = a.get(), hb = b.get();
    Cab a2 = a;
    EXPECT_EQ(count(ha), 2u);
    a2 = a;  // the same handle
    EXPECT_EQ(count(ha), 2u);
    // Releasing before acquiring would risk destroying a cabinet here if this were its last
    // pointer.
    a2 = a2;
    EXPECT_EQ(count(ha), 2u);
    // Moves one reference: ha goes from 2 to 1 and hb from 1 to 2.
    a2 = b;
    EXPECT_EQ(count(ha), 1u);
    EXPECT_EQ(count(hb), 2u);
    size_t cabinets = fh::liveCabinets();
    // ha goes from 1 to 0 and its cabinet is destroyed, while hb rises to 3 with a, b and a2 on
    // it.
    a = b;  // drops the last reference to ha
    EXPECT_EQ(count(ha), 0u);
    EXPECT_EQ(count(hb), 3u);
    EXPECT_EQ(fh::liveCabinets(), cabinets - 1);
}

// One kind of entry value, put and read back through the proxy.
struct Kind {
    const char* name;
    // The type the host must report for the entry after put.
    short type;
    std::function<void(CHS::CabProxy)> put;
    // Checks the value put by the same row, so the two functions of a row have to change together.
    std::function<void(const CHS::CabProxy&)> expectRead;
};

// Its address alone matters. Static storage keeps the pointer valid for as long as an entry may
// hold it.
int gPointee;

// Built on the first call and then shared. The functions capture nothing, so each row can be used
// on any entry, in any order and repeatedly.
const std::vector<Kind>& kinds() {
    static const std::vector<Kind> k = {
        {"bool", kHSCabBool, [](CHS::CabProxy p) { p = true; },
         [](const CHS::CabProxy& p) { EXPECT_TRUE(static_cast<bool>(p)); }},
        {"long", kHSCabInt, [](CHS::CabProxy p) { p = -42L; },
         [](const CHS::CabProxy& p) { EXPECT_EQ(static_cast<long>(p), -42); }},
        {"atom", kHSCabAtom, [](CHS::CabProxy p) { p = static_cast<unsigned short>(0xBEEF); },
         [](const CHS::CabProxy& p) { EXPECT_EQ(static_cast<unsigned short>(p), 0xBEEF); }},
        {"double", kHSCabDouble, [](CHS::CabProxy p) { p = 0.25; },
         [](const CHS::CabProxy& p) { EXPECT_EQ(static_cast<double>(p), 0.25); }},
        {"C string", kHSCabString, [](CHS::CabProxy p) { p = "héllo"; },
         [](const CHS::CabProxy& p) { EXPECT_EQ(static_cast<std::string>(p), "héllo"); }},
        {"std::string", kHSCabString, [](CHS::CabProxy p) { p = std::string("s"); },
         [](const CHS::CabProxy& p) { EXPECT_EQ(static_cast<std::string>(p), "s"); }},
        {"text", kHSCabText,
         [](CHS::CabProxy p) {
             // This pointer destroys its text when put returns, so the later read succeeds just if
             // the entry has a text of its own.
             TextPtr t(text("t"), true, true);
             p = t.get();  // the entry holds its own duplicate
         },
         [](const CHS::CabProxy& p) {
             TextPtr read = p;
             // An ASSERT inside a lambda leaves that lambda alone; the test that called it carries
             // on.
             ASSERT_NE(read.get(), nullptr);
             EXPECT_EQ(fh::textUnits(read.get()), u"t");
         }},
        {"cabinet", kHSCabCabinet,
         [](CHS::CabProxy p) {
             Cab inner;
             inner["n"] = 5L;
             p = inner.get();
         },
         [](const CHS::CabProxy& p) {
             Cab read = p;
             EXPECT_EQ(static_cast<long>(read["n"]), 5);
             // Reads the inner value straight through the nested proxy, without first holding the
             // inner cabinet.
             EXPECT_EQ(static_cast<long>(p["n"]), 5);
         }},
        {"binary", kHSCabBinary, [](CHS::CabProxy p) { p.setBinary("a\0b", 3); },
         [](const CHS::CabProxy& p) {
             // The size must come back with the bytes, because the NUL in the middle would end a C
             // string after "a".
             long size = 0;
             auto* bytes = static_cast<const char*>(p.getBinary(&size));
             ASSERT_NE(bytes, nullptr);
             EXPECT_EQ(std::string(bytes, static_cast<size_t>(size)), std::string("a\0b", 3));
         }},
        {"pointer", kHSCabPointer,
         [](CHS::CabProxy p) { p.setPointer("int", &gPointee, recordDestroy); },
         [](const CHS::CabProxy& p) {
             EXPECT_EQ(p.getPointer("int"), &gPointee);
             // The type name is part of the entry: asking under another name gives null rather
             // than a pointer of the wrong type.
             EXPECT_EQ(p.getPointer("long"), nullptr);
         }},
        {"null", kHSCabNull, [](CHS::CabProxy p) { p.setNull(); }, [](const CHS::CabProxy&) {}},
    };
    return k;
}

TEST_F(CabinetPointers, EveryKindGoesInAndComesBackThroughTheProxy) {
    Cab cab;
    // Reading an absent entry does not fail: it gives false, zero, an empty string or a null
    // handle, depending on the type asked for.
    EXPECT_EQ(static_cast<short>(cab["k"]), kHSCabMissing);
    EXPECT_FALSE(static_cast<bool>(cab["k"]));
    EXPECT_EQ(static_cast<long>(cab["k"]), 0);
    EXPECT_EQ(static_cast<unsigned short>(cab["k"]), 0);
    EXPECT_EQ(static_cast<double>(cab["k"]), 0.0);
    EXPECT_EQ(static_cast<std::string>(cab["k"]), "");
    EXPECT_EQ(static_cast<TextPtr>(cab["k"]).get(), nullptr);
    EXPECT_EQ(static_cast<Cab>(cab["k"]).get(), nullptr);
    for (const Kind& k : kinds()) {
        SCOPED_TRACE(k.name);
        // Each kind has its own key, so the entries pile up in one cabinet and must not disturb
        // one another.
        k.put(cab[k.name]);
        EXPECT_EQ(static_cast<short>(cab[k.name]), k.type);
        k.expectRead(cab[k.name]);
    }
}

// A value of any kind replaced by one of any other: the host then holds
// what the second alone leaves it holding, and a pointer's procedure ran.
TEST_F(CabinetPointers, SettingAnEntryReplacesItWhateverTheKinds) {
    for (const Kind& to : kinds()) {
        size_t cabinets, texts, blocks;
        {
            Cab alone;
            to.put(alone["k"]);
            // Measured while the cabinet is still alive: this is what one entry of the new kind
            // costs the host by itself. Anything above it after a replacement was left over from
            // the old value.
            cabinets = fh::liveCabinets(), texts = fh::liveTexts(),
            blocks = host.outstandingBlocks();
        }
        for (const Kind& from : kinds()) {
            SCOPED_TRACE(std::string(from.name) + " replaced by " + to.name);
            // Cleared for each pair, so just the destruction caused by this replacement is
            // counted.
            gDestroyed.clear();
            Cab cab;
            from.put(cab["k"]);
            to.put(cab["k"]);
            EXPECT_EQ(static_cast<short>(cab["k"]), to.type);
            to.expectRead(cab["k"]);
            EXPECT_EQ(fh::liveCabinets(), cabinets);
            EXPECT_EQ(fh::liveTexts(), texts);
            EXPECT_EQ(host.outstandingBlocks(), blocks);
            // Exactly one run when the old value was a pointer. If the new value is a pointer too,
            // its procedure must not have run yet, because the entry still holds it.
            EXPECT_EQ(gDestroyed.size(), from.type == kHSCabPointer ? 1u : 0u);
        }
    }
}

TEST_F(CabinetPointers, AnEntryCopiesAnotherUnlessItIsTheSameEntry) {
    for (const Kind& k : kinds()) {
        if (k.type == kHSCabPointer) continue;  // not a kind the proxy copies
        SCOPED_TRACE(k.name);
        Cab a, b;
        k.put(a["src"]);
        // Another key of the same cabinet, and the same key of another.
        a["dst"] = a["src"];
        b["src"] = a["src"];
        // Reading the copies after both assignments also shows that copying did not take the value
        // away from its neighbour.
        for (const CHS::CabProxy& copy : {a["dst"], b["src"]}) {
            EXPECT_EQ(static_cast<short>(copy), k.type);
            k.expectRead(copy);
        }
        // Out of the cabinet under the entry being replaced: copied before
        // that cabinet goes.
        a["nest"] = Cab().get();
        k.put(a["nest"]["src"]);
        // The source lies inside the cabinet that this assignment replaces, so removing the old
        // value first would destroy the source before it was read.
        a["nest"] = a["nest"]["src"];
        EXPECT_EQ(static_cast<short>(a["nest"]), k.type);
        k.expectRead(a["nest"]);
        // The very same entry stays as it is.
        a["src"] = a["src"];
        k.expectRead(a["src"]);
    }
    Cab a;
    a["x"] = 1L;
    a["x"] = a["missing"];
    EXPECT_EQ(static_cast<long>(a["x"]), 1) << "a missing entry is not copied";
    // Has no destroy procedure, so the entry does not own gPointee in any way.
    a["p"].setPointer("int", &gPointee, nullptr);
    a["x"] = a["p"];
    EXPECT_EQ(static_cast<long>(a["x"]), 1) << "a pointer is not copied";
}

TEST_F(CabinetPointers, WritesThroughANestedEntryLandInTheInnerCabinet) {
    Cab cab;
    // The temporary cabinet ends with this statement, so the entry keeps a duplicate. The total is
    // taken afterwards, with that duplicate included.
    cab["in"] = Cab().get();
    size_t cabinets = fh::liveCabinets();
    cab["in"]["x"] = 5L;
    cab["in"]["y"] = "why";
    EXPECT_EQ(fh::liveCabinets(), cabinets) << "the inner cabinet was copied";
    // Asks the host directly, bypassing the proxy, to show that the writes reached the stored
    // cabinet. The handle still belongs to the outer cabinet, so it is not destroyed here.
    HSCabinet inner = SX::CabinetGetCab(cab.get(), "in");
    EXPECT_EQ(SX::CabinetGetInt(inner, "x", 0), 5);
    EXPECT_STREQ(SX::CabinetGetString(inner, "y"), "why");
    // Under an entry that holds no cabinet: reads are empty, a write fails.
    EXPECT_EQ(static_cast<long>(cab["none"]["x"]), 0);
    EXPECT_EQ(static_cast<short>(cab["none"]["x"]), kHSCabMissing);
    // A write has nowhere to go, so it must be reported. The exception is itself a Cab, as
    // elsewhere under this policy.
    EXPECT_THROW(cab["none"]["x"] = 1L, Cab);
}

TEST_F(CabinetPointers, TextsEqualByContentAndCabinetsDifferByContent) {
    TextPtr a(text("Mail"), true, true), b(text("Mail"), true, true), c(text("mail"), true, true);
    TextPtr none(nullptr, true, true);
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a == c) << "the comparison is case-sensitive";
    EXPECT_FALSE(a == none);
    // Two null pointers are equal, while null and a real text are not, so a comparison cannot
    // simply pass both handles on.
    EXPECT_TRUE(none == TextPtr(nullptr, true, true));
    ScriptTextPtr s(text("x"), true, true), t(text("x"), true, true);
    EXPECT_TRUE(s == t);

    Cab x, y;
    // Two separate cabinets with different handles, both empty, so this can hold just if the
    // contents are compared.
    EXPECT_FALSE(x != y);
    x["k"] = "v";
    EXPECT_TRUE(x != y);
    y["k"] = "v";
    EXPECT_FALSE(x != y);
    y["k"] = "w";
    EXPECT_TRUE(x != y);
}

// A host raise inside a guarded call under the cabinet policy is a thrown
// Cab holding "Internal Exception"; nothing the proxy made for the put is
// left behind.
TEST_F(CabinetPointers, AHostRaiseIsAThrownInternalExceptionAndLeavesNothing) {
    struct Case {
        const char* what;
        const char* failing;
        // Takes the proxy of an entry that already holds "old". Without an old value to remove,
        // the cases that fail in CabinetRemoveKey would not reach that call.
        std::function<void(CHS::CabProxy)> use;
    } cases[] = {
        {"reading", "CabinetGetInt", [](CHS::CabProxy p) { (void)static_cast<long>(p); }},
        {"typing", "CabinetGetType", [](CHS::CabProxy p) { (void)static_cast<short>(p); }},
        {"putting", "CabinetPutInt", [](CHS::CabProxy p) { p = 1L; }},
        {"a string before it is handed over", "CabinetHasKey", [](CHS::CabProxy p) { p = "s"; }},
        {"a string while the old entry goes", "CabinetRemoveKey", [](CHS::CabProxy p) { p = "s"; }},
        {"bytes before they are handed over", "CabinetHasKey",
         [](CHS::CabProxy p) { p.setBinary("b", 1); }},
        {"a text's duplicate", "CabinetRemoveKey",
         [](CHS::CabProxy p) {
             // Destroyed while the exception passes through, so a text still alive afterwards
             // would be the duplicate made for the put.
             TextPtr t(text("t"), true, true);
             p = t.get();
         }},
        {"a cabinet's duplicate", "CabinetHasKey", [](CHS::CabProxy p) { p = Cab().get(); }},
        {"duplicating a text", "TextDuplicate",
         [](CHS::CabProxy p) {
             TextPtr t(text("t"), true, true);
             p = t.get();
         }},
        {"a new cabinet", "NewCabinet", [](CHS::CabProxy) { Cab c; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Taken before the cabinet exists and compared once both it and the exception are gone, so
        // that neither adds to the totals.
        size_t blocks = host.outstandingBlocks(), texts = fh::liveTexts(),
               cabinets = fh::liveCabinets();
        {
            Cab cab;
            cab["k"] = "old";
            // Armed after "old" is stored, because the 1 picks the next call of that function and
            // the preparation must not use it up.
            ASSERT_TRUE(host.raiseOnCall(std::string("SupportExtraTable.") + c.failing, 1));
            // Stays empty if nothing is thrown, which is distinct from the "" of an exception
            // without a message.
            std::optional<std::string> message;
            try {
                c.use(cab["k"]);
            } catch (const Cab& e) {
                message = messageOf(e);
            }
            EXPECT_EQ(message, "Internal Exception");
        }
        EXPECT_EQ(host.outstandingBlocks(), blocks);
        EXPECT_EQ(fh::liveTexts(), texts);
        EXPECT_EQ(fh::liveCabinets(), cabinets);
    }
}

TEST_F(CabinetPointers, AnInternalExceptionThatCannotBeBuiltIsThrownEmpty) {
    Cab cab;
    // The read fails, and so does the cabinet of the exception.
    ASSERT_TRUE(host.raiseOnCall("SupportExtraTable.CabinetGetInt", 1));
    // Armed after cab is built, since making a Cab calls NewCabinet and would meet the raise too
    // early.
    ASSERT_TRUE(host.raiseOnCall("SupportExtraTable.NewCabinet", 1));
    bool thrown = false;
    try {
        (void)static_cast<long>(cab["k"]);
    } catch (const Cab& e) {
        thrown = true;
        // The type thrown is still Cab, so existing handlers match, but its handle is null.
        // Reading the message from it gives "" and does not fail again, so a handler need not test
        // for null first.
        EXPECT_EQ(e.get(), nullptr);
        EXPECT_EQ(messageOf(e), "");
        EXPECT_EQ(static_cast<short>(e["text"]), kHSCabMissing);
    }
    EXPECT_TRUE(thrown);
}

TEST_F(CabinetPointers, ThrowExceptionThrowsACopyOfTheCabinet) {
    Cab cab;
    cab["text"] = "mine";
    try {
        CHS::throwException(cab);
    } catch (const Cab& e) {
        EXPECT_EQ(e.get(), cab.get());
        // One reference is cab's and the other the exception's. Catching by reference adds none.
        EXPECT_EQ(count(cab.get()), 2u);
        EXPECT_EQ(messageOf(e), "mine");
    }
    // The exception object ends with its handler and gives its reference back without destroying
    // the cabinet.
    EXPECT_EQ(count(cab.get()), 1u);
}

// Under the script policy a host raise is host error 1, whatever the host
// raised, carried as CES::HostRaise until the wrappers are gone.
TEST_F(CabinetPointers, TheScriptPolicyFailsWithHostErrorOne) {
    // Held as a bare handle, so a ScriptTextPtr that does not adopt it has to duplicate it and
    // meets the injected raise in TextDuplicate.
    HSText h = text("t");
    struct Case {
        const char* failing;
        std::function<void()> use;
    } cases[] = {
        {"TextDuplicate", [&] { ScriptTextPtr copy(h, false, true); }},
        {"TextAppend", [&] { CHS::tHSTextCat<CHS::ScriptPolicy>(h, h); }},
        {"TextGetUnicode", [&] { CHS::tHSTextGetUnicode<CHS::ScriptPolicy>(h, kHSUnicodeUTF8); }},
        {"NewCabinet", [&] { CHS::tHSCabNew<CHS::ScriptPolicy>(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failing);
        // The host raises with 0x1234, which must not come through: the policy replaces it with 1.
        ASSERT_TRUE(host.raiseOnCall(std::string("SupportExtraTable.") + c.failing, 1, 0x1234));
        std::optional<HSErrorCode> code;
        try {
            c.use();
        } catch (const CES::HostRaise& r) {
            code = r.code;
        }
        EXPECT_EQ(code, 1u);
        // A constructor that failed halfway must not leave behind a map that no pointer would ever
        // remove.
        EXPECT_EQ(ScriptTextPtr::m_ptrMap, nullptr);
    }
    // And as a raise once outside the wrappers.
    ASSERT_TRUE(host.raiseOnCall("SupportExtraTable.TextDuplicate", 1));
    // raiseOutside turns the C++ exception into a host raise after the wrappers have unwound, and
    // HSTry records that raise in r.
    HSFrameResult r =
        HSTry([&] { CES::raiseOutside([&] { ScriptTextPtr copy(h, false, true); }); });
    EXPECT_TRUE(r.raised);
    EXPECT_EQ(r.code, 1u);
    SX::TextDestroy(h);
}

// A destructor throws nothing: with the host's table gone, the pointer's
// destroy fails, and so does the exception cabinet made for that failure.
TEST_F(CabinetPointers, ADestructorAbsorbsAFailureToDestroy) {
    HSCabinet h = SX::NewCabinet();
    // Kept so that it can be put back; the wrapper's calls to the host need this table.
    HFT table = gSupportExtraHFT;
    {
        CabPtr p(h, true, true);
        // Cleared inside the scope, after the constructor, so that the destructor is what meets
        // the missing table.
        gSupportExtraHFT = nullptr;
    }
    // Restored before DestroyCabinet below, which needs the table again.
    gSupportExtraHFT = table;
    // The count and the map are cleaned up even though the destroy failed, so a later pointer on
    // this handle starts afresh.
    expectNoMaps();
    EXPECT_EQ(fh::liveCabinets(), cabinetsAtStart + 1) << "the cabinet stays with the host";
    // The pointer could not destroy the cabinet, so the test does, or TearDown would count it as
    // leaked.
    SX::DestroyCabinet(h);
}

}  // namespace
