// SPDX-License-Identifier: MIT
// The stand-in's cabinets: every kind of value put, typed and read back,
// replaced by every other kind, duplicated and compared; what a put hands
// over is the cabinet's once the put returned; a pointer's destroy
// procedure runs once, when its last entry goes.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "host/cabinets/cabinets.h"
#include "host/files/file_system.h"
#include "host/text/text.h"
#include "plugin/except.h"
#include "tests/unit/bound_plugin.h"

namespace {

using ::testing::IsEmpty;

namespace SX = SupportExtra;

// A destroy procedure is handed the pointer and nothing else, so its runs are recorded in a
// global. The size tells how many runs there were, the elements for which pointers.
std::vector<void*> gDestroyed;
void recordDestroy(void* p) { gDestroyed.push_back(p); }

// Only the addresses are used. The first element is what the table of kinds puts; the second
// stands for a different pointer.
int gPointee[2];

// What the host holds for the plug-in, so that a test can tell that every
// value a cabinet dropped was released, and released once.
struct Held {
    size_t cabinets, texts, blocks, paths;
    bool operator==(const Held&) const = default;
};

// Lets a failing EXPECT_EQ print the four counts by name. It is found through the namespace it
// shares with Held, so the two have to stay together.
std::ostream& operator<<(std::ostream& o, const Held& h) {
    return o << "{cabinets " << h.cabinets << ", texts " << h.texts << ", blocks " << h.blocks
             << ", paths " << h.paths << "}";
}

class HostCabinets : public BoundPlugin {
protected:
    void SetUp() override {
        BoundPlugin::SetUp();
        // The record outlives a single test, so runs left over from the one before are dropped
        // here.
        gDestroyed.clear();
        // Taken after the base class has set up, so that whatever it leaves held is part of the
        // baseline.
        atStart = held();
    }
    void TearDown() override {
        EXPECT_EQ(held(), atStart) << "the host kept or lost what a cabinet held";
        BoundPlugin::TearDown();
    }
    Held held() {
        // The order must be that of the fields in Held. All four are size_t, so a swap would
        // compile and only show as misleading counts.
        return {fh::liveCabinets(), fh::liveTexts(), host.outstandingBlocks(), fh::livePaths(host)};
    }
    Held atStart{};
};

// A cabinet takes over the block it is given and releases it later, so the string has to lie in
// host memory; a literal or a local array would not do. The extra byte is for the closing zero.
char* hostString(const char* s) {
    auto* block = static_cast<char*>(Support::MemAlloc(static_cast<uint32_t>(std::strlen(s) + 1)));
    std::strcpy(block, s);
    return block;
}

// No closing zero is added, and zeros inside are kept; the caller passes the size along with the
// block.
void* hostBytes(const std::string& bytes) {
    void* block = Support::MemAlloc(static_cast<uint32_t>(bytes.size()));
    std::memcpy(block, bytes.data(), bytes.size());
    return block;
}

HSText text(const char* utf8) { return SX::TextCreateFromEncoded(utf8, kHSEncodingUTF8); }

HSPathName path(const char* where) {
    return Support::CreatePathName(Support::GetDefaultFileSys(), Core::AtomFromString("POSIXPath"),
                                   where, nullptr);
}

// A null text becomes a visible value, so a missing entry fails the comparison and is not read
// through.
std::u16string unitsOf(HSText t) { return t ? fh::textUnits(t) : u"(none)"; }

// One kind of value: how to put it, and what reading it back must give.
struct Kind {
    const char* name;
    int32_t type;
    // Makes a new object at each call where the kind needs one, so the same row can fill any
    // number of cabinets.
    std::function<void(HSCabinet, const char*)> put;
    // Must leave the host's counts as it found them, since tests compare them afterwards.
    std::function<void(HSCabinet, const char*)> expectRead;
};

// Built once, at the first call, and shared by the tests. The names double as keys in a full
// cabinet, so they must differ from each other.
const std::vector<Kind>& kinds() {
    // The values differ from the defaults that the readers pass, so a lost entry cannot pass for a
    // good one: the int is -7 against a default of 0. The bool is put as 2 and read as 1, which
    // shows that it is stored as plain true or false.
    static const std::vector<Kind> k = {
        {"bool", kHSCabBool, [](HSCabinet c, const char* key) { SX::CabinetPutBool(c, key, 2); },
         [](HSCabinet c, const char* key) { EXPECT_EQ(SX::CabinetGetBool(c, key, 0), 1); }},
        {"int", kHSCabInt, [](HSCabinet c, const char* key) { SX::CabinetPutInt(c, key, -7); },
         [](HSCabinet c, const char* key) { EXPECT_EQ(SX::CabinetGetInt(c, key, 0), -7); }},
        {"atom", kHSCabAtom,
         [](HSCabinet c, const char* key) { SX::CabinetPutAtom(c, key, 0x1234); },
         [](HSCabinet c, const char* key) { EXPECT_EQ(SX::CabinetGetAtom(c, key, 0), 0x1234); }},
        {"double", kHSCabDouble,
         [](HSCabinet c, const char* key) { SX::CabinetPutDouble(c, key, -2.5); },
         [](HSCabinet c, const char* key) { EXPECT_EQ(SX::CabinetGetDouble(c, key, 0), -2.5); }},
        {"string", kHSCabString,
         [](HSCabinet c, const char* key) { SX::CabinetPutString(c, key, hostString("Grüße")); },
         [](HSCabinet c, const char* key) { EXPECT_STREQ(SX::CabinetGetString(c, key), "Grüße"); }},
        {"text", kHSCabText,
         [](HSCabinet c, const char* key) { SX::CabinetPutText(c, key, text("t")); },
         [](HSCabinet c, const char* key) {
             EXPECT_EQ(unitsOf(SX::CabinetGetText(c, key)), u"t");
         }},
        {"binary", kHSCabBinary,
         [](HSCabinet c, const char* key) {
             // The length is given by hand because a std::string made from the bare literal would
             // end at the zero and hold one byte, not three.
             SX::CabinetPutBinary(c, key, hostBytes(std::string("a\0b", 3)), 3);
         },
         [](HSCabinet c, const char* key) {
             int32_t size = -1;
             auto* b = static_cast<const char*>(SX::CabinetGetBinary(c, key, &size));
             ASSERT_NE(b, nullptr);
             EXPECT_EQ(std::string(b, static_cast<size_t>(size)), std::string("a\0b", 3));
         }},
        {"path", kHSCabPath,
         [](HSCabinet c, const char* key) {
             SX::CabinetPutPath(c, key, Support::GetDefaultFileSys(), path("/tmp/held.pdf"));
         },
         [](HSCabinet c, const char* key) {
             HSFileSys fs = nullptr;
             // Unlike the string, text and cabinet getters, this one hands out a copy that belongs
             // to the caller. Without the release below, the path count would be one too high.
             HSPathName copy = SX::CabinetGetPath(c, key, &fs);
             ASSERT_NE(copy, nullptr);
             EXPECT_EQ(fh::platformPath(fs, copy), "/tmp/held.pdf");
             Support::ReleasePath(fs, copy);
         }},
        {"cabinet", kHSCabCabinet,
         [](HSCabinet c, const char* key) {
             // This row holds two objects, the nested cabinet and the text in it, and both must go
             // when the entry goes.
             HSCabinet inner = SX::NewCabinet();
             SX::CabinetPutText(inner, "t", text("inner"));
             SX::CabinetPutCab(c, key, inner);
         },
         [](HSCabinet c, const char* key) {
             HSCabinet inner = SX::CabinetGetCab(c, key);
             ASSERT_NE(inner, nullptr);
             EXPECT_EQ(unitsOf(SX::CabinetGetText(inner, "t")), u"inner");
         }},
        {"null", kHSCabNull, [](HSCabinet c, const char* key) { SX::CabinetPutNull(c, key); },
         [](HSCabinet c, const char* key) { EXPECT_TRUE(HSBoolTrue(SX::CabinetHasKey(c, key))); }},
        {"pointer", kHSCabPointer,
         [](HSCabinet c, const char* key) {
             SX::CabinetPutPointerRaw(c, key, "gPointee", &gPointee[0], recordDestroy);
         },
         [](HSCabinet c, const char* key) {
             EXPECT_EQ(SX::CabinetGetPointerRaw(c, key, "gPointee"), &gPointee[0]);
             // The type name given at the put guards the pointer: asking under another name
             // answers null, even though the entry is there.
             EXPECT_EQ(SX::CabinetGetPointerRaw(c, key, "another type"), nullptr);
         }},
    };
    return k;
}

// Every getter but that of type answers its default for key.
void expectDefaultsBut(HSCabinet c, const char* key, int32_t type, const std::string& what) {
    SCOPED_TRACE(what);
    // The default comes back untouched, 7 and not 1, although a bool that was put is reduced to 0
    // or 1.
    if (type != kHSCabBool) {
        EXPECT_EQ(SX::CabinetGetBool(c, key, 7), 7);
    }
    if (type != kHSCabInt) {
        EXPECT_EQ(SX::CabinetGetInt(c, key, 7), 7);
    }
    if (type != kHSCabAtom) {
        EXPECT_EQ(SX::CabinetGetAtom(c, key, 7), 7);
    }
    if (type != kHSCabDouble) {
        EXPECT_EQ(SX::CabinetGetDouble(c, key, 7.5), 7.5);
    }
    if (type != kHSCabString) {
        EXPECT_EQ(SX::CabinetGetString(c, key), nullptr);
    }
    if (type != kHSCabText) {
        EXPECT_EQ(SX::CabinetGetText(c, key), nullptr);
    }
    if (type != kHSCabCabinet) {
        EXPECT_EQ(SX::CabinetGetCab(c, key), nullptr);
    }
    if (type != kHSCabPointer) {
        EXPECT_EQ(SX::CabinetGetPointerRaw(c, key, "gPointee"), nullptr);
    }
    if (type != kHSCabBinary) {
        // Starts at a value that no answer would have, to show that the getter sets the size to 0
        // and does not just leave it alone. The file system below starts out set for the same
        // reason.
        int32_t size = 99;
        EXPECT_EQ(SX::CabinetGetBinary(c, key, &size), nullptr);
        EXPECT_EQ(size, 0);
    }
    if (type != kHSCabPath) {
        HSFileSys fs = Support::GetDefaultFileSys();
        EXPECT_EQ(SX::CabinetGetPath(c, key, &fs), nullptr);
        EXPECT_EQ(fs, nullptr);
    }
}

TEST_F(HostCabinets, EachKindIsTypedReadBackAndReadAsNoOtherKind) {
    HSCabinet c = SX::NewCabinet();
    EXPECT_EQ(SX::CabinetGetType(c, "k"), kHSCabMissing);
    // No getter reads the type "missing", so this call leaves none of them out.
    expectDefaultsBut(c, "k", kHSCabMissing, "missing key");
    for (const Kind& k : kinds()) {
        SCOPED_TRACE(k.name);
        k.put(c, k.name);
        EXPECT_EQ(SX::CabinetGetType(c, k.name), k.type);
        k.expectRead(c, k.name);
        expectDefaultsBut(c, k.name, k.type, k.name);
    }
    // Reading gives the cabinet's own, the same each time.
    EXPECT_EQ(SX::CabinetGetString(c, "string"), SX::CabinetGetString(c, "string"));
    EXPECT_EQ(SX::CabinetGetCab(c, "cabinet"), SX::CabinetGetCab(c, "cabinet"));
    EXPECT_THAT(gDestroyed, IsEmpty());
    SX::DestroyCabinet(c);
    // Compares the whole record, so a second run would fail as well as a wrong pointer.
    EXPECT_EQ(gDestroyed, std::vector<void*>{&gPointee[0]});
}

// After a put of one kind and then of another under the same key, the host
// holds exactly what the second put alone leaves it holding.
TEST_F(HostCabinets, ReplacingReleasesTheOldValueWhateverTheKinds) {
    for (const Kind& to : kinds()) {
        HSCabinet alone = SX::NewCabinet();
        to.put(alone, "k");
        // Measured while the cabinet is alive, so it counts the cabinet itself and what the new
        // value needs. For the nested cabinet that is two cabinets and one text more than before.
        Held expected = held();
        SX::DestroyCabinet(alone);
        // Destroying the cabinet has run the destroy procedure if this kind is the pointer; the
        // pairs below must start from an empty record.
        gDestroyed.clear();
        for (const Kind& from : kinds()) {
            SCOPED_TRACE(std::string(from.name) + " replaced by " + to.name);
            HSCabinet c = SX::NewCabinet();
            from.put(c, "k");
            to.put(c, "k");
            // Text replaced by a cabinet, for example, must leave one text, the nested one. A text
            // that was not released would make it two.
            EXPECT_EQ(held(), expected);
            EXPECT_EQ(SX::CabinetGetType(c, "k"), to.type);
            to.expectRead(c, "k");
            // Checked before the cabinet goes. When a pointer replaces a pointer, both entries
            // carry the same address, yet the old one's procedure runs now and the new one's only
            // with the cabinet.
            EXPECT_EQ(gDestroyed.size(), from.type == kHSCabPointer ? 1u : 0u);
            SX::DestroyCabinet(c);
            gDestroyed.clear();
        }
    }
}

TEST_F(HostCabinets, PuttingTheHeldObjectAgainKeepsIt) {
    HSCabinet c = SX::NewCabinet();
    char* s = hostString("s");
    HSText t = text("t");
    HSCabinet inner = SX::NewCabinet();
    void* bytes = hostBytes("xyz");
    SX::CabinetPutString(c, "s", s);
    SX::CabinetPutText(c, "t", t);
    SX::CabinetPutCab(c, "c", inner);
    SX::CabinetPutBinary(c, "b", bytes, 3);
    Held before = held();
    // The object is the old value and the new one at once. A put that released the old value first
    // would store something already gone.
    SX::CabinetPutString(c, "s", s);
    SX::CabinetPutText(c, "t", t);
    SX::CabinetPutCab(c, "c", inner);
    // The same block with a smaller size: the entry keeps the block and takes over the new size.
    SX::CabinetPutBinary(c, "b", bytes, 2);
    EXPECT_EQ(held(), before);
    EXPECT_STREQ(SX::CabinetGetString(c, "s"), "s");
    EXPECT_EQ(unitsOf(SX::CabinetGetText(c, "t")), u"t");
    EXPECT_EQ(SX::CabinetGetCab(c, "c"), inner);
    int32_t size = 0;
    EXPECT_EQ(SX::CabinetGetBinary(c, "b", &size), bytes);
    EXPECT_EQ(size, 2);
    SX::DestroyCabinet(c);
}

// A put that raises, because it was given something wrong or because a test
// made it raise, leaves what it was handed with the caller, who gives it
// back; a pointer's destroy procedure is not run.
TEST_F(HostCabinets, APutThatRaisesLeavesWhatItWasGivenWithTheCaller) {
    HSCabinet c = SX::NewCabinet();
    gDestroyed.clear();
    struct Case {
        const char* what;
        const char* op;                                       // made to raise when not null
        std::function<bool(const char* key)> putAndGiveBack;  // true when it raised
    };
    // Each put's argument, given back after the put raised.
    auto string = [&](const char* key) {
        char* s = hostString("s");
        bool raised(HSTry([&] { SX::CabinetPutString(c, key, s); }));
        // Freed only after a raise. After a put that went through, the block is the cabinet's, and
        // freeing it here would release it twice.
        if (raised) Support::MemFree(s);
        return raised;
    };
    auto bytes = [&](const char* key, int32_t size) {
        void* b = hostBytes("b");
        bool raised(HSTry([&] { SX::CabinetPutBinary(c, key, b, size); }));
        if (raised) Support::MemFree(b);
        return raised;
    };
    auto cabinet = [&](const char* key) {
        HSCabinet inner = SX::NewCabinet();
        bool raised(HSTry([&] { SX::CabinetPutCab(c, key, inner); }));
        if (raised) SX::DestroyCabinet(inner);
        return raised;
    };
    auto aText = [&](const char* key) {
        HSText t = text("t");
        bool raised(HSTry([&] { SX::CabinetPutText(c, key, t); }));
        if (raised) SX::TextDestroy(t);
        return raised;
    };
    auto aPath = [&](const char* key) {
        HSFileSys fs = Support::GetDefaultFileSys();
        HSPathName p = path("/tmp/p");
        bool raised(HSTry([&] { SX::CabinetPutPath(c, key, fs, p); }));
        if (raised) Support::ReleasePath(fs, p);
        return raised;
    };
    // There is nothing to give back for a pointer; that its procedure did not run is checked after
    // all the cases.
    auto pointer = [&](const char* key, const char* type) {
        return bool(
            HSTry([&] { SX::CabinetPutPointerRaw(c, key, type, &gPointee[1], recordDestroy); }));
    };
    // The first eight rows pass a wrong argument, the other six have a sound call refused. The
    // rows for the size and the type ignore the null key they are handed and use "k", so that one
    // thing alone is wrong in them.
    const Case cases[] = {
        {"string without a key", nullptr, string},
        {"bytes without a key", nullptr, [&](const char* k) { return bytes(k, 1); }},
        {"bytes of a size below zero", nullptr, [&](const char*) { return bytes("k", -1); }},
        {"cabinet without a key", nullptr, cabinet},
        {"text without a key", nullptr, aText},
        {"path without a key", nullptr, aPath},
        {"pointer without a key", nullptr, [&](const char* k) { return pointer(k, "gPointee"); }},
        {"pointer without a type", nullptr, [&](const char*) { return pointer("k", nullptr); }},
        {"string refused", "CabinetPutString", string},
        {"bytes refused", "CabinetPutBinary", [&](const char* k) { return bytes(k, 1); }},
        {"cabinet refused", "CabinetPutCab", cabinet},
        {"text refused", "CabinetPutText", aText},
        {"path refused", "CabinetPutPath", aPath},
        {"pointer refused", "CabinetPutPointerRaw",
         [&](const char* k) { return pointer(k, "gPointee"); }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Held before = held();
        if (k.op) {
            // Arms the next call of that function, so it has to stand right before the put.
            ASSERT_TRUE(host.raiseOnCall(std::string("SupportExtraTable.") + k.op, 1));
        }
        // Giving back what the host took would abort: "not a live ...".
        EXPECT_TRUE(k.putAndGiveBack(k.op ? "k" : nullptr)) << "the put did not raise";
        // The argument has been given back by now, so equal counts mean that neither the cabinet
        // nor the failed put kept anything.
        EXPECT_EQ(held(), before);
        EXPECT_EQ(SX::CabinetGetType(c, "k"), kHSCabMissing);
    }
    EXPECT_THAT(gDestroyed, IsEmpty());
    SX::DestroyCabinet(c);
}

TEST_F(HostCabinets, APointersDestroyProcedureRunsOnceWhenItsEntryGoes) {
    struct Case {
        const char* what;
        std::function<void(HSCabinet)> drop;
    } cases[] = {
        {"removed", [](HSCabinet c) { SX::CabinetRemoveKey(c, "p"); }},
        {"replaced", [](HSCabinet c) { SX::CabinetPutNull(c, "p"); }},
        {"replaced by another pointer",
         [](HSCabinet c) { SX::CabinetPutPointerRaw(c, "p", "gPointee", &gPointee[1], nullptr); }},
        {"its cabinet destroyed", [](HSCabinet c) { SX::CabinetRemoveKey(c, "inner"); }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        gDestroyed.clear();
        HSCabinet c = SX::NewCabinet();
        HSCabinet inner = SX::NewCabinet();
        SX::CabinetPutCab(c, "inner", inner);
        // Chosen by the label, so a change to that label must be made here too. In that case the
        // pointer sits in the inner cabinet, and removing "inner" from the outer one has to reach
        // it.
        HSCabinet holder = std::string(k.what) == "its cabinet destroyed" ? inner : c;
        SX::CabinetPutPointerRaw(holder, "p", "gPointee", &gPointee[0], recordDestroy);
        k.drop(c);
        EXPECT_EQ(gDestroyed, std::vector<void*>{&gPointee[0]});
        SX::DestroyCabinet(c);
        // The entry was gone already, so destroying the cabinet must not add a run. The pointer
        // that replaced it in one case has no procedure and adds none either.
        EXPECT_EQ(gDestroyed.size(), 1u) << "destroyed again with the cabinet";
    }
    // Without a destroy procedure the pointer is only forgotten.
    gDestroyed.clear();
    HSCabinet c = SX::NewCabinet();
    SX::CabinetPutPointerRaw(c, "p", "gPointee", &gPointee[0], nullptr);
    SX::DestroyCabinet(c);
    EXPECT_THAT(gDestroyed, IsEmpty());
}

// A cabinet with every kind, a nested cabinet among them.
HSCabinet fullCabinet() {
    // The key of each entry is the name of its kind. The caller destroys the cabinet, which also
    // runs the destroy procedure of its pointer unless a duplicate still shares it.
    HSCabinet c = SX::NewCabinet();
    for (const Kind& k : kinds()) k.put(c, k.name);
    return c;
}

TEST_F(HostCabinets, ADuplicateIsDeepEqualAndOutlivesItsOriginal) {
    HSCabinet original = fullCabinet();
    Held one = held();
    HSCabinet copy = SX::DuplicateCabinet(original);
    EXPECT_EQ(SX::CabinetCompare(original, copy), 0);
    EXPECT_EQ(SX::CabinetCompare(copy, original), 0);
    // Its own blocks, texts, cabinets and paths: as many again as the original's.
    Held two = held();
    // The numbers are what one full cabinet holds: itself and the nested one, the blocks of the
    // string and the bytes, the text "t" and the nested "inner", and one path.
    EXPECT_EQ(two.cabinets - one.cabinets, 2u);
    EXPECT_EQ(two.blocks - one.blocks, 2u);
    EXPECT_EQ(two.texts - one.texts, 2u);
    EXPECT_EQ(two.paths - one.paths, 1u);
    EXPECT_NE(SX::CabinetGetString(copy, "string"), SX::CabinetGetString(original, "string"));
    EXPECT_NE(SX::CabinetGetCab(copy, "cabinet"), SX::CabinetGetCab(original, "cabinet"));
    // The pointer is shared: destroyed once, when the last entry goes.
    SX::DestroyCabinet(original);
    EXPECT_THAT(gDestroyed, IsEmpty());
    // The original is gone by now, so a value that the copy had merely borrowed from it would fail
    // here.
    for (const Kind& k : kinds()) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(SX::CabinetGetType(copy, k.name), k.type);
        k.expectRead(copy, k.name);
    }
    SX::DestroyCabinet(copy);
    EXPECT_EQ(gDestroyed, std::vector<void*>{&gPointee[0]});
}

TEST_F(HostCabinets, CompareFindsEveryDifference) {
    HSCabinet a = fullCabinet();
    struct Change {
        const char* what;
        std::function<void(HSCabinet)> change;
    } changes[] = {
        {"a key more", [](HSCabinet c) { SX::CabinetPutNull(c, "more"); }},
        {"a key less", [](HSCabinet c) { SX::CabinetRemoveKey(c, "null"); }},
        {"a key renamed",
         [](HSCabinet c) {
             // One key goes and another comes, so the number of keys stays the same. The new name
             // differs in case alone, which must count as a difference.
             SX::CabinetRemoveKey(c, "null");
             SX::CabinetPutNull(c, "nulL");
         }},
        {"a bool", [](HSCabinet c) { SX::CabinetPutBool(c, "bool", 0); }},
        {"an int", [](HSCabinet c) { SX::CabinetPutInt(c, "int", 7); }},
        {"an atom", [](HSCabinet c) { SX::CabinetPutAtom(c, "atom", 1); }},
        {"a double", [](HSCabinet c) { SX::CabinetPutDouble(c, "double", 2.5); }},
        {"a string", [](HSCabinet c) { SX::CabinetPutString(c, "string", hostString("Grüsse")); }},
        {"a text", [](HSCabinet c) { SX::CabinetPutText(c, "text", text("T")); }},
        {"bytes",
         [](HSCabinet c) {
             // The length is the same and the change comes after a zero byte, so a comparison that
             // stopped at the zero would miss it.
             SX::CabinetPutBinary(c, "binary", hostBytes(std::string("a\0c", 3)), 3);
         }},
        {"fewer bytes", [](HSCabinet c) { SX::CabinetPutBinary(c, "binary", hostBytes("a"), 1); }},
        {"a path",
         [](HSCabinet c) {
             SX::CabinetPutPath(c, "path", Support::GetDefaultFileSys(), path("/tmp/other.pdf"));
         }},
        {"inside the nested cabinet",
         [](HSCabinet c) { SX::CabinetPutText(SX::CabinetGetCab(c, "cabinet"), "t", text("x")); }},
        {"a pointer",
         [](HSCabinet c) {
             SX::CabinetPutPointerRaw(c, "pointer", "gPointee", &gPointee[1], nullptr);
         }},
        {"a pointer's type",
         [](HSCabinet c) {
             // Address and all else stay the same; the type name alone makes the two differ.
             SX::CabinetPutPointerRaw(c, "pointer", "other", &gPointee[0], nullptr);
         }},
        {"a kind", [](HSCabinet c) { SX::CabinetPutInt(c, "bool", 1); }},
    };
    for (const Change& ch : changes) {
        SCOPED_TRACE(ch.what);
        // Each change is made to a fresh duplicate, so a stays as it was for the next row, even
        // when the change goes into the nested cabinet.
        HSCabinet b = SX::DuplicateCabinet(a);
        ch.change(b);
        EXPECT_NE(SX::CabinetCompare(a, b), 0);
        // Compared both ways, since a walk over the keys of one side alone would miss a key that
        // only the other side has.
        EXPECT_NE(SX::CabinetCompare(b, a), 0);
        SX::DestroyCabinet(b);
    }
    // Equal values in distinct objects: the same again, made anew.
    HSCabinet again = fullCabinet();
    EXPECT_EQ(SX::CabinetCompare(a, again), 0);
    EXPECT_EQ(SX::CabinetCompare(a, a), 0);
    SX::DestroyCabinet(again);
    SX::DestroyCabinet(a);
}

TEST_F(HostCabinets, ADuplicateThatRunsOutOfMemoryLeavesNothingBehind) {
    HSCabinet original = fullCabinet();
    Held before = held();
    bool done = false;
    // Fails the first allocation of the copy, then the second and so on, until a copy gets
    // through. The limit of 50 ends the loop if none ever does.
    for (uint64_t nth = 1; !done && nth < 50; ++nth) {
        SCOPED_TRACE("allocation " + std::to_string(nth));
        host.failAllocation(nth);
        HSCabinet copy = nullptr;
        HSFrameResult r = HSTry([&] { copy = SX::DuplicateCabinet(original); });
        // Switched off before anything else is checked, so that a failure still pending cannot hit
        // a later allocation.
        host.failAllocation(0);
        if (!r.raised) {
            done = true;
            // A copy that first succeeds at nth has seen nth - 1 allocations fail in turn, so
            // passing takes at least six of them.
            EXPECT_GT(nth, 6u) << "the copy made fewer allocations than it holds objects";
            SX::DestroyCabinet(copy);
            continue;
        }
        EXPECT_EQ(r.code, kHSErrNoMemory);
        // A copy that fails half way has to release all it had made up to then.
        EXPECT_EQ(held(), before);
        EXPECT_THAT(gDestroyed, IsEmpty()) << "a shared pointer was destroyed by a failed copy";
    }
    EXPECT_TRUE(done);
    SX::DestroyCabinet(original);
    // One run shows that the failed copies and the finished one gave up their share in the
    // pointer, and that the original was its last holder.
    EXPECT_EQ(gDestroyed.size(), 1u);
}

// A cabinet or block with two owners would be released twice; a cabinet
// inside itself never.
TEST_F(HostCabinets, ASecondOwnerBreaksTheContract) {
    HSCabinet outer = SX::NewCabinet();
    HSCabinet inner = SX::NewCabinet();
    SX::CabinetPutCab(outer, "in", inner);
    char* s = hostString("s");
    SX::CabinetPutString(outer, "s", s);
    // Each of these aborts happens in a child process, so the cabinets here stay as they were
    // built above.
    EXPECT_DEATH(SX::CabinetPutCab(inner, "loop", outer), "into itself");
    EXPECT_DEATH(SX::CabinetPutCab(inner, "self", inner), "into itself");
    // A second key in the very cabinet that holds it already is a second owner too. Only a put
    // under the same key is taken as keeping the object.
    EXPECT_DEATH(SX::CabinetPutCab(outer, "again", inner), "another cabinet holds");
    EXPECT_DEATH(SX::DestroyCabinet(inner), "another cabinet holds");
    EXPECT_DEATH(SX::CabinetPutString(outer, "again", s), "a cabinet holds already");
    // The rule goes by the block, whatever the kind or the cabinet: held as a string in one, it
    // cannot be put as bytes into another.
    EXPECT_DEATH(SX::CabinetPutBinary(inner, "b", s, 1), "a cabinet holds already");
    char local[] = "x";
    EXPECT_DEATH(SX::CabinetPutString(outer, "local", local), "not a live host block");
    // The nested cabinet and the string still have one owner each, so this releases everything the
    // test has made.
    SX::DestroyCabinet(outer);
}

}  // namespace
