// SPDX-License-Identifier: MIT
// Loading, handshake and table binding with version negotiation.
#include <dlfcn.h>

#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "host/state.h"
#include "plugin/bindings.h"
#include "tests/unit/bound_plugin.h"

namespace {

using ::testing::HasSubstr;

using fh::Serve;

// The plug-in's recorded binding of a table, by registered name.
struct Binding {
    // These are addresses of the plug-in's globals, not copies of their values, so a Binding taken
    // at any time shows what the globals hold when it is read.
    HFT* table;
    HFTVersion* version;
};

// HFT_ALL_TABLES applies the macro to its table entries, and each use becomes one name comparison
// that returns on a match. A name outside that list yields two null pointers, and the caller
// dereferences them without a check, so a case must use a registered name.
Binding bindingOf(const std::string& name) {
#define PW_BINDING_(shortName, regName, ops, ...) \
    if (name == regName) return {&g##shortName##HFT, &g##shortName##Version};
    HFT_ALL_TABLES(PW_BINDING_)
#undef PW_BINDING_
    return {nullptr, nullptr};
}

// One table and the way the host serves it, with the expected outcome. For a case that fails to
// load, recorded is not looked at.
struct NegotiationCase {
    const char* label;
    const char* table;
    fh::TablePolicy policy;
    const char* failedStep;  // empty: loads
    HFTVersion recorded;     // the version the plug-in keeps for table
};

// GoogleTest finds this overload by argument type and prints the label in failure messages instead
// of the raw bytes of the struct.
void PrintTo(const NegotiationCase& c, std::ostream* os) { *os << c.label; }

class Negotiation : public ::testing::TestWithParam<NegotiationCase> {};

// The bindings are globals that outlive a test, so they are cleared first, and the policy has to
// be set before start because the tables are requested during it. A refused load must stop at the
// expected step and also name the table, which shows that the changed policy caused the refusal.
TEST_P(Negotiation, BindsOrRefusesAsTheRulesSay) {
    const NegotiationCase& c = GetParam();
    resetPluginBindings();
    fh::Host host;
    host.setPolicy(c.table, c.policy);
    bool loaded = host.start(&testEntry, nullptr);
    const fh::LoadReport& r = host.report();
    EXPECT_EQ(r.failedStep, c.failedStep) << fh::formatReport(r);
    EXPECT_EQ(loaded, std::string(c.failedStep).empty());
    if (loaded) {
        Binding b = bindingOf(c.table);
        EXPECT_EQ(*b.version, c.recorded) << c.table;
        // Table and version go together: the table is null exactly when the recorded version is 0.
        // The script_withheld_tolerated case is the one that loads with both empty.
        EXPECT_EQ(*b.table == nullptr, c.recorded == 0);
        host.unload();
    } else {
        EXPECT_THAT(r.reason, HasSubstr(c.table));
    }
}

constexpr fh::TablePolicy at(HFTVersion v) { return {Serve::AtVersion, v}; }
constexpr fh::TablePolicy kUnversioned{Serve::WithoutVersion, 0};
constexpr fh::TablePolicy kWithheld{Serve::Withheld, 0};
// The default policy, used where a case leaves the host's handling of the table unchanged.
constexpr fh::TablePolicy kAsAsked{};

// The failing step shows when a table is needed: withholding DialogHostTable stops the load in
// PISetupSDK, while withholding ToolTable or ViewerUITable stops it later, in import-and-register.
// ScriptTable may be missing altogether. A table served without a version is recorded as 0x50001,
// the first fallback, and not as the version asked for.
INSTANTIATE_TEST_SUITE_P(
    Tables, Negotiation,
    ::testing::Values(
        NegotiationCase{"default_support", "SupportTable", kAsAsked, "", 0x60000},
        NegotiationCase{"default_unix", "UnixTable", kAsAsked, "", 0x80040001},
        NegotiationCase{"default_core_rebound", "CoreTable", kAsAsked, "", 0x50000},
        NegotiationCase{"newer_support", "SupportTable", at(0x70000), "", 0x70000},
        NegotiationCase{"old_support_fails_at_once", "SupportTable", at(0x50000), "PISetupSDK", 0},
        NegotiationCase{"unversioned_object", "ObjectTable", kUnversioned, "", 0x50001},
        NegotiationCase{"unversioned_dialog_host", "DialogHostTable", kUnversioned, "", 0x50001},
        NegotiationCase{"sysfont_at_40005", "SysFontTable", at(0x40005), "", 0x40005},
        NegotiationCase{"sysfont_unversioned", "SysFontTable", kUnversioned, "", 0x50001},
        NegotiationCase{"sysfont_too_old", "SysFontTable", at(0x30000), "PISetupSDK", 0},
        NegotiationCase{"dialog_host_withheld", "DialogHostTable", kWithheld, "PISetupSDK", 0},
        NegotiationCase{"object_at_50001_refused", "ObjectTable", at(0x50001), "PISetupSDK", 0},
        NegotiationCase{"script_withheld_tolerated", "ScriptTable", kWithheld, "", 0},
        NegotiationCase{"script_default", "ScriptTable", kAsAsked, "", 256},
        NegotiationCase{"tool_withheld", "ToolTable", kWithheld, "import-and-register", 0},
        NegotiationCase{"viewer_ui_withheld", "ViewerUITable", kWithheld, "import-and-register", 0},
        NegotiationCase{"viewer_ui_too_old", "ViewerUITable", at(0x50000), "import-and-register",
                        0}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(Negotiation, OldSupportTableMakesExactlyOneRequest) {
    // 0x50001, the first fallback, is already below 0x60000: no walk.
    resetPluginBindings();
    fh::Host host;
    // One step below the 0x60000 that is asked for, so the direct request cannot be met.
    host.setPolicy("SupportTable", at(0x50000));
    ASSERT_FALSE(host.start(&testEntry, nullptr));
    const auto& reqs = host.report().requests;
    // Setup's direct ask goes unanswered; with no support table bound the
    // binding asks for no version, and the walk ends before its first try.
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].table, "SupportTable");
    EXPECT_EQ(reqs[0].asked, 0x60000u);
    EXPECT_FALSE(reqs[0].answered);
}

// The request list covers all tables, so it is filtered by name first. A second entry would mean
// that fallbacks were tried although the first answer already carried a version.
TEST(Negotiation, FallbackWalkGoesHighestFirstAndStopsBelowTheRequest) {
    resetPluginBindings();
    fh::Host host;
    host.setPolicy("SysFontTable", at(0x40000));
    ASSERT_TRUE(host.start(&testEntry, nullptr));
    std::vector<HFTVersion> asked;
    for (const auto& q : host.report().requests)
        if (q.table == "SysFontTable") asked.push_back(q.asked);
    // Step 2 answers at 0x40000 and reports it: no walk needed.
    EXPECT_EQ(asked, std::vector<HFTVersion>{0x40000});
    EXPECT_EQ(gSysFontVersion, 0x40000u);
    host.unload();
}

// A host that serves one table only up to a version, and reports for it
// what the case says. The plug-in binds through copies of the stand-in's
// core and support tables whose table lookup and version operations answer
// so for that table and pass everything else on.
struct OlderTable {
    const char* name;
    // Inclusive: with 0x40005 here, a request for 0x40005 is answered and one for 0x50000 is not.
    HFTVersion servedUpTo;  // requests above it go unanswered
    // kHFTNoVersion and 0 are different answers: the first sends the binding to the older
    // versions, the second refuses the table.
    HFTVersion reported;    // kHFTNoVersion: none
};

// State of the two replacement functions below. It is filled by position in the Fallback test, so
// the order of the members matters.
struct OlderHost {
    OlderTable table;
    HSAtom atom = 0;
    HFT served = nullptr;
    HFT realCore = nullptr, realSupport = nullptr;
    std::vector<HFTVersion> asked;
};

// The replacements are called through plain function pointers and get no context argument, so they
// find their state here. It must be set before the altered tables are installed and stay valid
// until they are taken out.
OlderHost* gOlder = nullptr;

// The real function is taken from the saved core table. Going through gCoreHFT would come back
// here without end, since that now points at the altered copy. Requests for the table under test
// are recorded whether or not they are answered, which gives the test the exact order of the walk.
HFT olderGetTableByName(HSAtom name, HFTVersion version) {
    auto real = reinterpret_cast<HFTSig::Core::GetTableByName*>(
        gOlder->realCore[HFTSel::Core::GetTableByName]);
    if (name != gOlder->atom) return real(name, version);
    gOlder->asked.push_back(version);
    return version <= gOlder->table.servedUpTo ? gOlder->served : nullptr;
}

// The table is recognised by its pointer. The same pointer is served for whichever version was
// asked, so the reported version does not depend on the request.
HFTVersion olderGetTableVersion(HFT table) {
    auto real = reinterpret_cast<HFTSig::Support::GetTableVersion*>(
        gOlder->realSupport[HFTSel::Support::GetTableVersion]);
    return table == gOlder->served ? gOlder->table.reported : real(table);
}

struct FallbackCase {
    const char* label;
    OlderTable table;
    HFTVersion required;
    std::vector<HFTVersion> asked;  // in order
    bool bound;
    HFTVersion recorded;
    // Separate from bound because the two can differ: in reported_zero the binding is refused, yet
    // the table pointer stays recorded.
    bool tableKept;  // the table is recorded, whatever the result
};

void PrintTo(const FallbackCase& c, std::ostream* os) { *os << c.label; }

class Fallback : public ::testing::TestWithParam<FallbackCase> {};

// A normal start comes first, so that real core and support tables are bound and can be copied.
// Then one table is requested again through the altered copies, with GetRequestedHFT called
// directly.
TEST_P(Fallback, WalksTheOlderVersionsHighestFirst) {
    const FallbackCase& c = GetParam();
    resetPluginBindings();
    fh::Host host;
    ASSERT_TRUE(host.start(&testEntry, nullptr)) << fh::formatReport(host.report());
    auto& tables = host.state().tables;
    // Copies, not references: changing a slot below must leave the host's own tables as they are,
    // because they are put back before unload.
    std::vector<HSProc> core = tables.at("CoreTable").slots,
                        support = tables.at("SupportTable").slots;
    core.at(HFTSel::Core::GetTableByName) = reinterpret_cast<HSProc>(olderGetTableByName);
    support.at(HFTSel::Support::GetTableVersion) = reinterpret_cast<HSProc>(olderGetTableVersion);
    OlderHost older{c.table,
                    Core::AtomFromString(c.table.name),
                    host.table(c.table.name),
                    gCoreHFT,
                    gSupportHFT,
                    {}};
    // This must stay ahead of the swap. A failed ASSERT returns from the test at once, and after
    // the swap that would leave the globals pointing into local vectors that no longer exist.
    ASSERT_NE(older.served, nullptr);
    gOlder = &older;
    gCoreHFT = core.data();
    gSupportHFT = support.data();

    // Both outputs start with values no case expects, so a refused case that ends with 0 and null
    // proves that the call cleared them and did not merely leave them alone.
    HFTVersion version = 0x12345;
    HFT table = reinterpret_cast<HFT>(&version);
    HSBool bound = GetRequestedHFT(c.table.name, c.required, &version, &table);

    // The real tables go back before the checks and before unload, so nothing later runs through
    // the local copies or reads gOlder.
    gCoreHFT = older.realCore;
    gSupportHFT = older.realSupport;
    gOlder = nullptr;
    EXPECT_EQ(older.asked, c.asked);
    EXPECT_EQ(HSBoolTrue(bound), c.bound);
    EXPECT_EQ(version, c.recorded);
    EXPECT_EQ(table, c.tableKept ? older.served : nullptr);
    host.unload();
}

constexpr HFTVersion kNone = kHFTNoVersion;

// In up_to_40005 the request for 0x40000 is answered without a version, so the walk tries 0x50001
// and 0x50000 in vain and records 0x40005. The walk includes the requested version itself, which
// is why 0x50000 appears twice in exactly_the_request. In kept_when_the_walk_stops_at_once the
// first entry, 0x50001, is already below 0x60000: nothing more is asked, and that entry is
// recorded.
INSTANTIATE_TEST_SUITE_P(
    Versions, Fallback,
    ::testing::Values(
        // Answered at the request but without a version: the first older
        // version that is answered is recorded.
        FallbackCase{"up_to_40005",
                     {"SysFontTable", 0x40005, kNone},
                     0x40000,
                     {0x40000, 0x50001, 0x50000, 0x40005},
                     true,
                     0x40005,
                     true},
        FallbackCase{"up_to_40000",
                     {"SysFontTable", 0x40000, kNone},
                     0x40000,
                     {0x40000, 0x50001, 0x50000, 0x40005, 0x40000},
                     true,
                     0x40000,
                     true},
        FallbackCase{"the_last_fallback",
                     {"ObjectTable", 0x20001, kNone},
                     0x20001,
                     {0x20001, 0x50001, 0x50000, 0x40005, 0x40000, 0x20003, 0x20002, 0x20001},
                     true,
                     0x20001,
                     true},
        FallbackCase{"newer_first",
                     {"DialogHostTable", 0x50001, kNone},
                     0x50000,
                     {0x50000, 0x50001},
                     true,
                     0x50001,
                     true},
        FallbackCase{"exactly_the_request",
                     {"DialogHostTable", 0x50000, kNone},
                     0x50000,
                     {0x50000, 0x50001, 0x50000},
                     true,
                     0x50000,
                     true},
        // The walk stops below the request, whatever older versions exist.
        FallbackCase{"older_than_the_request",
                     {"DialogHostTable", 0x40005, kNone},
                     0x50000,
                     {0x50000, 0x50001, 0x50000},
                     false,
                     0,
                     false},
        // Each unanswered older request drops the table of the first
        // answer: it is kept only when the walk stops at its first entry.
        FallbackCase{"dropped_after_the_walk",
                     {"ObjectTable", 0x20000, kNone},
                     0x20000,
                     {0x20000, 0x50001, 0x50000, 0x40005, 0x40000, 0x20003, 0x20002, 0x20001},
                     false,
                     0,
                     false},
        FallbackCase{"kept_when_the_walk_stops_at_once",
                     {"ObjectTable", 0x60000, kNone},
                     0x60000,
                     {0x60000},
                     true,
                     0x50001,
                     true},
        // A reported version is taken as it is; 0 refuses the table.
        FallbackCase{
            "reported_zero", {"SysFontTable", 0x60000, 0}, 0x40000, {0x40000}, false, 0, true},
        FallbackCase{"reported_older",
                     {"ObjectTable", 0x60000, 0x20001},
                     0x60000,
                     {0x60000},
                     true,
                     0x20001,
                     true},
        FallbackCase{"not_served",
                     {"SysFontTable", 0, kNone},
                     0x40000,
                     {0x40000, 0x50001, 0x50000, 0x40005, 0x40000},
                     false,
                     0,
                     false}),
    [](const auto& info) { return std::string(info.param.label); });

struct SetupRecordCase {
    const char* label;
    uint32_t handshake;  // the argument
    uint32_t word0;      // the record's first word
    bool accepted;
};

// The handshake version arrives twice, as the argument and in the record, and both must equal
// kPIHandshakeVersion. In both_older the two agree with each other and are still refused.
// PISetupSDK is called directly, without start, so the test fills in the record itself.
TEST(SetupRecord, FirstWordMustBeTheHandshakeVersion) {
    const SetupRecordCase cases[] = {
        {"both_right", kPIHandshakeVersion, kPIHandshakeVersion, true},
        {"first_word_older", kPIHandshakeVersion, 0x10000, false},
        {"first_word_newer", kPIHandshakeVersion, 0x30000, false},
        {"first_word_zero", kPIHandshakeVersion, 0, false},
        {"both_older", 0x10000, 0x10000, false},
    };
    for (const SetupRecordCase& c : cases) {
        SCOPED_TRACE(c.label);
        resetPluginBindings();
        fh::Host host;
        // Zeroed, so a null handshakeCallback after a refusal shows that the record was not
        // written to.
        PISetupRecord record{};
        record.handshakeVersion = c.word0;
        record.extensionID = 0x4242;
        record.coreHFT = host.table("CoreTable");
        EXPECT_EQ(HSBoolTrue(PISetupSDK(c.handshake, &record)), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(gExtensionID, 0x4242u);
            EXPECT_NE(record.handshakeCallback, nullptr);
            continue;
        }
        // Refused before anything is bound or asked for.
        EXPECT_TRUE(host.report().requests.empty());
        EXPECT_EQ(gCoreHFT, nullptr);
        EXPECT_EQ(gExtensionID, 0u);
        EXPECT_EQ(record.handshakeCallback, nullptr);
    }
    // Host and record live for one round only, so no binding to them may remain for the tests that
    // follow.
    resetPluginBindings();
}

// The check for no callbacks with another ID would also pass if none had been made, so the minimum
// count is asserted before it.
TEST(Handshake, RegistersNameAndLifeCycleCallbacksWithItsExtensionID) {
    resetPluginBindings();
    fh::Host host;
    ASSERT_TRUE(host.start(&testEntry, nullptr));
    const fh::LoadReport& r = host.report();
    EXPECT_EQ(r.registeredName, "Postwick");
    EXPECT_EQ(gExtensionID, r.extensionID);
    ASSERT_GE(r.callbacksMade, 5);  // handshake and the four life-cycle ones
    EXPECT_EQ(r.callbacksWithOtherID, 0);
    host.unload();
}

// The real module, loaded as the viewer loads it.
struct HandshakeCase {
    uint32_t offered;
    // The version the plug-in answers with, which it gives even when the load is then refused.
    uint32_t accepted;
    bool loads;
};

void PrintTo(const HandshakeCase& c, std::ostream* os) {
    *os << "offered " << fh::hexVersion(c.offered);
}

class ModuleHandshake : public ::testing::TestWithParam<HandshakeCase> {};

// The outstanding blocks are counted before the load and again after unload, so memory left behind
// shows up for refused loads as well as for successful ones.
TEST_P(ModuleHandshake, MainAnswersTheSmallerVersion) {
    const HandshakeCase& c = GetParam();
    fh::Host host;
    size_t blocks = host.outstandingBlocks();
    EXPECT_EQ(host.load(PW_PLUGIN_PATH, c.offered), c.loads) << fh::formatReport(host.report());
    EXPECT_EQ(host.report().acceptedHandshake, c.accepted);
    if (!c.loads) {
        EXPECT_EQ(host.report().failedStep, "PISetupSDK");
        EXPECT_TRUE(host.report().requests.empty());
    }
    host.unload();
    EXPECT_EQ(host.outstandingBlocks(), blocks);
}

// The answer is the smaller of the offered version and 0x20000. An offer of 0x10000 is therefore
// answered with 0x10000, and setup then refuses it. 0x80000000 would be negative as a signed
// 32-bit number, so that case fails if the comparison is not unsigned.
INSTANTIATE_TEST_SUITE_P(Versions, ModuleHandshake,
                         ::testing::Values(HandshakeCase{0x20000, 0x20000, true},
                                           HandshakeCase{0x30000, 0x20000, true},
                                           HandshakeCase{0x10000, 0x10000, false},
                                           HandshakeCase{0x80000000, 0x20000, true}),
                         [](const auto& info) {
                             // GoogleTest needs distinct names made of letters, digits and
                             // underscores, so the offered version serves as the suffix.
                             return "offered_" + fh::hexVersion(info.param.offered);
                         });

// The second round shows that a load works after a complete unload. With RTLD_NOLOAD, dlopen loads
// nothing and returns a handle only if the module is still in memory, so null means it is gone.
TEST(Module, UnloadsForRealAndLoadsAgainFromScratch) {
    for (int round = 0; round < 2; ++round) {
        fh::Host host;
        ASSERT_TRUE(host.load(PW_PLUGIN_PATH)) << fh::formatReport(host.report());
        host.unload();
        EXPECT_EQ(host.suitesHeld(), 0);
        // Nothing in the module may pin it in memory after term.
        EXPECT_EQ(dlopen(PW_PLUGIN_PATH, RTLD_NOW | RTLD_NOLOAD), nullptr) << "round " << round;
    }
}

// ViewerUITable is missed only in import-and-register, after PISetupSDK has succeeded, so this
// covers a late refusal. The test does not call unload before looking for the module: the failed
// load itself must have closed it.
TEST(Module, RefusedModuleIsUnloaded) {
    fh::Host host;
    host.setPolicy("ViewerUITable", kWithheld);
    ASSERT_FALSE(host.load(PW_PLUGIN_PATH));
    EXPECT_EQ(host.report().failedStep, "import-and-register");
    EXPECT_EQ(dlopen(PW_PLUGIN_PATH, RTLD_NOW | RTLD_NOLOAD), nullptr);
}

TEST(Module, MissingFileIsReported) {
    fh::Host host;
    EXPECT_FALSE(host.load("/nonexistent/Postwick.so"));
    EXPECT_EQ(host.report().failedStep, "dlopen");
    // Only checked for being present, since the wording comes from the system's loader and can
    // differ.
    EXPECT_FALSE(host.report().reason.empty());
}

}  // namespace
