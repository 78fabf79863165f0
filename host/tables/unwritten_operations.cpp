// SPDX-License-Identifier: MIT
// Operations the stand-in does not serve yet raise a host error that names
// them, so that a plug-in never runs on a made-up answer.
#include <string>

#include "host/state.h"

namespace fh {

namespace {
// Kept out of notImplemented so that the string is gone before the raise.
void recordNotImplemented(const char* table, const char* operation) {
    S().messages[kHSErrNotImplemented] =
        std::string("not implemented in the stand-in viewer: ") + table + "." + operation;
}
}  // namespace

[[noreturn]] void notImplemented(const char* table, const char* operation) {
    recordNotImplemented(table, operation);
    raise(kHSErrNotImplemented);
}

namespace {

template <class Sig>
void fill(std::vector<HSProc>& slots, int selector, Sig* fn) {
    if (slots.size() <= static_cast<size_t>(selector)) slots.resize(selector + 1, nullptr);
    if (!slots[selector]) slots[selector] = reinterpret_cast<HSProc>(fn);
}

// One placeholder per declared operation, in a namespace per table or
// suite; each has the operation's own signature, so filling a slot with
// it takes that signature from the placeholder.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
#define FH_STUB_(sel, ret, name, params) \
    ret name params { notImplemented(kUnit, #name); }
#define FH_FILL_(sel, ret, name, params) fill(slots, sel, &name);
#define FH_STUBS_(shortName, unitName, ops, ...)                               \
    namespace shortName {                                                      \
    constexpr const char* kUnit = unitName;                                    \
    ops(FH_STUB_) void fillEmpty(std::vector<HSProc>& slots) { ops(FH_FILL_) } \
    }
HFT_ALL_TABLES(FH_STUBS_)
HFT_ALL_SUITES(FH_STUBS_)
#undef FH_STUBS_
#undef FH_FILL_
#undef FH_STUB_
#pragma GCC diagnostic pop

// Suite operations are declared as the dialogs arrive; until then every
// other slot of a suite raises, naming its selector.
constexpr int kSuiteSlots = 64;

template <int Selector>
void suiteStub() {
    static const std::string name = "operation " + std::to_string(Selector);
    notImplemented("a dialog toolkit suite", name.c_str());
}

template <int... I>
void fillSuite(std::vector<HSProc>& slots, std::integer_sequence<int, I...>) {
    ((slots[I] = I == 0 || slots[I] ? slots[I] : reinterpret_cast<HSProc>(&suiteStub<I>)), ...);
}

}  // namespace

void registerUnwrittenOperations(Host::State& s) {
#define FH_FILL_TABLE_(shortName, regName, ops, ...) \
    shortName::fillEmpty(s.tables.at(regName).slots);
    HFT_ALL_TABLES(FH_FILL_TABLE_)
#undef FH_FILL_TABLE_
    for (auto& [name, t] : s.suites)
        if (t.slots.size() < kSuiteSlots) t.slots.resize(kSuiteSlots, nullptr);
#define FH_FILL_SUITE_(shortName, suiteName, ops, ...) \
    shortName::fillEmpty(s.suites.at(suiteName).slots);
    HFT_ALL_SUITES(FH_FILL_SUITE_)
#undef FH_FILL_SUITE_
    for (auto& [name, t] : s.suites)
        fillSuite(t.slots, std::make_integer_sequence<int, kSuiteSlots>());
}

}  // namespace fh
