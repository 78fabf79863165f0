// Operations the stand-in does not serve yet raise a host error that names
// them, so that a plug-in never runs on a made-up answer.
#include <string>

#include "host/state.h"

namespace fh {

namespace {
// Kept out of notImplemented so that the string is gone before the raise.
void recordNotImplemented(const char* table, const char* operation) {
    // The text is filed under the error code, as the raise passes on only the code. A later
    // operation that is not served replaces it.
    Host::current().state().messages[kHSErrNotImplemented] =
        std::string("not implemented in the stand-in viewer: ") + table + "." + operation;
}
}  // namespace

// Never returning is what lets the stubs below have any return type and yet no return statement.
[[noreturn]] void notImplemented(const char* table, const char* operation) {
    recordNotImplemented(table, operation);
    raise(kHSErrNotImplemented);
}

namespace {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
// Defines a stub with the operation's own return type and parameters, so it fits the declared
// signature. kTable is found in the namespace that PW_STUBS_ opens around it.
#define PW_STUB_(sel, ret, name, params) \
    ret name params { notImplemented(kTable, #name); }
// Each table gets its own namespace, so operations with the same name in two tables do not clash
// and each stub reports its own table.
#define PW_STUBS_(shortName, regName, ops, ...) \
    namespace shortName {                  \
    constexpr const char* kTable = regName;  \
    ops(PW_STUB_)                          \
    }
HFT_ALL_TABLES(PW_STUBS_)
HFT_ALL_SUITES(PW_STUBS_)
#undef PW_STUBS_
#undef PW_STUB_
#pragma GCC diagnostic pop

template <class Sig>
void fill(Host::State& s, const char* table, int selector, Sig* fn) {
    // The table must already be in s.tables, since at() throws for a missing name.
    auto& slots = s.tables.at(table).slots;
    // The selector is the slot's index. For selector 7 in a table of 5 slots, the table grows to
    // 8, and slots 5 and 6 stay null until their own operations are filled.
    if (slots.size() <= static_cast<size_t>(selector)) slots.resize(selector + 1, nullptr);
    // Only an empty slot is written, so an operation already served keeps its function.
    if (!slots[selector]) slots[selector] = reinterpret_cast<HSProc>(fn);
}

// Suite operations are declared as the dialogs arrive; until then every
// slot of a suite raises, naming its selector.
constexpr int kSuiteSlots = 64;

// A slot is a bare function pointer and cannot say which slot was called, so each selector gets a
// function of its own with the number built in.
template <int Selector>
void suiteStub() {
    // Static, so no local string is waiting to be destroyed when notImplemented raises.
    static const std::string name = "operation " + std::to_string(Selector);
    notImplemented("a dialog toolkit suite", name.c_str());
}

// Visits each index in turn and keeps slots that are already filled. Slot 0 is left as it is, even
// when null. The vector must already have an entry for every index, as nothing here makes it grow.
template <int... I>
void fillSuite(std::vector<HSProc>& slots, std::integer_sequence<int, I...>) {
    ((slots[I] = I == 0 || slots[I] ? slots[I] : reinterpret_cast<HSProc>(&suiteStub<I>)), ...);
}

}  // namespace

// Works in two passes over the suites: first the declared operations, which report their names,
// then the slots still empty, which can report only a number. Operations served elsewhere must be
// in their slots by then to be kept.
void registerUnwrittenOperations(Host::State& s) {
// PW_NS_ and PW_REG_ are read where an operation list is expanded, not here, so redefining them
// before each list points the same macro at another table.
#define PW_FILL_(sel, ret, name, params) fill<HFTSig::PW_NS_::name>(s, PW_REG_, sel, PW_NS_::name);
#define PW_NS_ Core
#define PW_REG_ "CoreTable"
    HFT_CORE_OPS(PW_FILL_)
#undef PW_NS_
#undef PW_REG_
#define PW_NS_ Support
#define PW_REG_ "SupportTable"
    HFT_SUPPORT_OPS(PW_FILL_)
#undef PW_NS_
#undef PW_REG_
#define PW_NS_ SupportExtra
#define PW_REG_ "SupportExtraTable"
    HFT_SUPPORT_EXTRA_OPS(PW_FILL_)
#undef PW_NS_
#undef PW_REG_
#define PW_NS_ Viewer
#define PW_REG_ "ViewerTable"
    HFT_VIEWER_OPS(PW_FILL_)
#undef PW_NS_
#undef PW_REG_
#define PW_NS_ DocModel
#define PW_REG_ "DocModelTable"
    HFT_DOC_MODEL_OPS(PW_FILL_)
#undef PW_NS_
#undef PW_REG_
#define PW_NS_ ViewerUI
#define PW_REG_ "ViewerUITable"
    HFT_VIEWER_UI_OPS(PW_FILL_)
#undef PW_NS_
#undef PW_REG_
#define PW_NS_ Tool
#define PW_REG_ "ToolTable"
    HFT_TOOL_OPS(PW_FILL_)
#undef PW_NS_
#undef PW_REG_
#define PW_NS_ DialogHost
#define PW_REG_ "DialogHostTable"
    HFT_DIALOG_HOST_OPS(PW_FILL_)
#undef PW_NS_
#undef PW_REG_
#undef PW_FILL_

    // Declared suite operations raise naming themselves; the other slots
    // name their selector.
#define PW_FILL_SUITE_OP_(sel, ret, name, params)                             \
    if (!suite[sel]) suite[sel] = reinterpret_cast<HSProc>(                   \
                         static_cast<HFTSig::PW_NS_::name*>(PW_NS_::name));
    {
#define PW_NS_ TamselAccess
        auto& suite = s.suites.at("Tamsel Access Suite").slots;
        // The fill macro indexes without a check, so the slots must exist first. A suite that is
        // already longer keeps its length.
        if (suite.size() < kSuiteSlots) suite.resize(kSuiteSlots, nullptr);
        // The cast to the operation's signature makes the compiler reject a stub whose type
        // differs, before the type is lost in the slot.
        HFT_TAMSEL_ACCESS_OPS(PW_FILL_SUITE_OP_)
#undef PW_NS_
    }
    {
#define PW_NS_ KIVHostSuite
        // Each suite has its own block so that the name suite, which the macro expects, can be
        // bound afresh.
        auto& suite = s.suites.at("KIV Host Suite").slots;
        if (suite.size() < kSuiteSlots) suite.resize(kSuiteSlots, nullptr);
        HFT_KIV_HOST_OPS(PW_FILL_SUITE_OP_)
#undef PW_NS_
    }
    {
#define PW_NS_ KIVDialogSuite
        auto& suite = s.suites.at("KIV Dialog Suite").slots;
        if (suite.size() < kSuiteSlots) suite.resize(kSuiteSlots, nullptr);
        HFT_KIV_DIALOG_OPS(PW_FILL_SUITE_OP_)
#undef PW_NS_
    }
    {
#define PW_NS_ KIVItemSuite
        auto& suite = s.suites.at("KIV Item Suite").slots;
        if (suite.size() < kSuiteSlots) suite.resize(kSuiteSlots, nullptr);
        HFT_KIV_ITEM_OPS(PW_FILL_SUITE_OP_)
#undef PW_NS_
    }
    {
#define PW_NS_ KIVDrawerSuite
        auto& suite = s.suites.at("KIV Drawer Suite").slots;
        if (suite.size() < kSuiteSlots) suite.resize(kSuiteSlots, nullptr);
        HFT_KIV_DRAWER_OPS(PW_FILL_SUITE_OP_)
#undef PW_NS_
    }
    {
#define PW_NS_ KIVNotifierSuite
        auto& suite = s.suites.at("KIV Notifier Suite").slots;
        if (suite.size() < kSuiteSlots) suite.resize(kSuiteSlots, nullptr);
        HFT_KIV_NOTIFIER_OPS(PW_FILL_SUITE_OP_)
#undef PW_NS_
    }
    {
#define PW_NS_ KIVTrackerSuite
        auto& suite = s.suites.at("KIV Tracker Suite").slots;
        if (suite.size() < kSuiteSlots) suite.resize(kSuiteSlots, nullptr);
        HFT_KIV_TRACKER_OPS(PW_FILL_SUITE_OP_)
#undef PW_NS_
    }
    {
#define PW_NS_ KIVUITConversionSuite
        // Operations that registerUITSuites has already put here are passed over; only the null
        // slots get stubs.
        auto& suite = s.suites.at("KIV UIT Conversion Suite").slots;
        if (suite.size() < kSuiteSlots) suite.resize(kSuiteSlots, nullptr);
        HFT_KIV_UIT_CONVERSION_OPS(PW_FILL_SUITE_OP_)
#undef PW_NS_
    }
    {
#define PW_NS_ UITItemSuite
        auto& suite = s.suites.at("UIT Item Suite").slots;
        if (suite.size() < kSuiteSlots) suite.resize(kSuiteSlots, nullptr);
        HFT_UIT_ITEM_OPS(PW_FILL_SUITE_OP_)
#undef PW_NS_
    }
    {
#define PW_NS_ UITVisualObjectSuite
        // This suite and the UIT Item Suite both have a GetConstants; the namespace in PW_NS_
        // picks the right stub.
        auto& suite = s.suites.at("UIT VisualObject Suite").slots;
        if (suite.size() < kSuiteSlots) suite.resize(kSuiteSlots, nullptr);
        HFT_UIT_VISUAL_OBJECT_OPS(PW_FILL_SUITE_OP_)
#undef PW_NS_
    }
    {
#define PW_NS_ UITPictureStaticSuite
        auto& suite = s.suites.at("UIT PictureStatic Suite").slots;
        if (suite.size() < kSuiteSlots) suite.resize(kSuiteSlots, nullptr);
        HFT_UIT_PICTURE_STATIC_OPS(PW_FILL_SUITE_OP_)
#undef PW_NS_
    }
    {
#define PW_NS_ UITEventSuite
        auto& suite = s.suites.at("UIT Event Suite").slots;
        if (suite.size() < kSuiteSlots) suite.resize(kSuiteSlots, nullptr);
        HFT_UIT_EVENT_OPS(PW_FILL_SUITE_OP_)
#undef PW_NS_
    }
#undef PW_FILL_SUITE_OP_
    // Must come after the blocks above: a numbered stub would fill the slot, and the operation's
    // name would never be reported. It covers every suite in s.suites, whether or not it has a
    // block.
    for (auto& [name, t] : s.suites) {
        if (t.slots.size() < kSuiteSlots) t.slots.resize(kSuiteSlots, nullptr);
        // If a suite has only slots 1 to 5 filled, 6 to 63 get stubs, and calling slot 9 reports
        // "operation 9". Slots from 64 up are not touched.
        fillSuite(t.slots, std::make_integer_sequence<int, kSuiteSlots>());
    }
}

}  // namespace fh
