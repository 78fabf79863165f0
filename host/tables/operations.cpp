// SPDX-License-Identifier: MIT
// The catalogue of the operations the host serves, and the trampoline in
// front of each: the plug-in's call lands in a function generated from the
// operation's declared signature, which counts the call, raises when a
// test asked this call to raise, and then calls the operation itself.
#include <string_view>
#include <type_traits>

#include "host/state.h"

namespace fh {
namespace {

// Tables, then suites, as the contract lists them.
enum class Unit : int {
#define FH_UNIT_(shortName, unitName, ops, ...) shortName,
    HFT_ALL_TABLES(FH_UNIT_) HFT_ALL_SUITES(FH_UNIT_)
#undef FH_UNIT_
};

constexpr int kTableUnits = 0
#define FH_COUNT_(shortName, regName, ops, ...) +1
    HFT_ALL_TABLES(FH_COUNT_)
#undef FH_COUNT_
    ;

struct Operation {
    Unit unit;
    int selector;
    const char* unitName;  // registered table name or suite name
    const char* name;      // null closes a unit's list
    HSProc trampoline;
};

// Counts a call and answers the code it must raise, 0 for none; what
// GetErrorString says about it is recorded here, so that no string is
// alive when the trampoline raises.
HSErrorCode countCall(Host::State& s, int unit, int selector);

template <Unit U, int Selector, class Sig>
struct Trampoline;

// Records the operation as running for the time of its call, so that its
// failures can name it; a raise out of it leaves it running, and the frame
// the raise goes to takes it back.
template <Unit U, int Selector, class R, class... Args>
struct Trampoline<U, Selector, R(Args...)> {
    static R call(Args... args) {
        Host::State& s = S();
        ServedTable& t = *s.units[static_cast<int>(U)];
        if (HSErrorCode code = countCall(s, static_cast<int>(U), Selector)) fh::raise(code);
        const size_t outer = s.operationsRunning.size();
        s.operationsRunning.push_back(t.shownNames[Selector]);
        auto real = reinterpret_cast<R (*)(Args...)>(t.real[Selector]);
        if constexpr (std::is_void_v<R>) {
            real(args...);
            s.operationsRunning.resize(outer);
        } else {
            R answer = real(args...);
            s.operationsRunning.resize(outer);
            return answer;
        }
    }
};

#define FH_OPERATION_(sel, ret, name, params) \
    {kUnit, sel, kUnitName, #name,            \
     reinterpret_cast<HSProc>(&Trampoline<kUnit, sel, sig::name>::call)},
#define FH_UNIT_OPERATIONS_(shortName, unitName, ops, ...)                                       \
    namespace shortName {                                                                        \
    constexpr Unit kUnit = Unit::shortName;                                                      \
    constexpr const char* kUnitName = unitName;                                                  \
    namespace sig = ::HFTSig::shortName;                                                         \
    const Operation kOperations[] = {ops(FH_OPERATION_){kUnit, 0, kUnitName, nullptr, nullptr}}; \
    }
HFT_ALL_TABLES(FH_UNIT_OPERATIONS_)
HFT_ALL_SUITES(FH_UNIT_OPERATIONS_)
#undef FH_UNIT_OPERATIONS_
#undef FH_OPERATION_

// A table's operation is named alone, a suite's after its suite:
// "KIV Dialog Suite" and "SetTrackProc" make "KIV Dialog SetTrackProc".
std::string shownName(const Operation& op) {
    if (static_cast<int>(op.unit) < kTableUnits) return op.name;
    std::string_view unit = op.unitName;
    constexpr std::string_view kSuite = " Suite";
    if (unit.ends_with(kSuite)) unit.remove_suffix(kSuite.size());
    return std::string(unit) + " " + op.name;
}

struct Catalogue {
    std::vector<const Operation*> operations;
    std::vector<std::string> names;       // "TABLE.OPERATION", same order
    std::vector<std::string> shownNames;  // as failures name them, same order
    std::map<std::string, const Operation*> byName;
    std::map<std::pair<int, int>, const Operation*> bySlot;
};

const Catalogue& catalogue() {
    static const Catalogue c = [] {
        Catalogue c;
        auto add = [&c](const Operation* list) {
            for (const Operation* op = list; op->name; ++op) {
                c.operations.push_back(op);
                c.names.push_back(std::string(op->unitName) + "." + op->name);
                c.shownNames.push_back(shownName(*op));
                c.byName[c.names.back()] = op;
                c.bySlot[{static_cast<int>(op->unit), op->selector}] = op;
            }
        };
#define FH_ADD_(shortName, unitName, ops, ...) add(shortName::kOperations);
        HFT_ALL_TABLES(FH_ADD_)
        HFT_ALL_SUITES(FH_ADD_)
#undef FH_ADD_
        return c;
    }();
    return c;
}

const Operation* operationNamed(const std::string& name) {
    auto it = catalogue().byName.find(name);
    return it == catalogue().byName.end() ? nullptr : it->second;
}

bool neverRaises(std::string_view name) {
    static constexpr std::string_view kNames[] = {
        "PushExceptionFrame",
        "PopExceptionFrame",
        "RaiseError",
        "GetExceptionCode",
        // These answer a failure with null instead of raising.
        "MemAlloc",
        "MemRealloc",
        "GetErrorString",
        "MemFree",
        "EndSuiteAcquisition",
        "StreamClose",
        "TextDestroy",
        "UnlinkWindowFromDocument",
        "UnregisterPrefsPanel",
        "RemoveHandler",
        "ESValDestroy",
        "ESObjectDestroy",
        "ESScriptDestroy",
        "ESExecDestroy",
        "ESContextEraseErrorReporter",
        "ESEventPop",
        "ESEventEnd",
    };
    for (std::string_view n : kNames)
        if (n == name) return true;
    return name.starts_with("Release") || name.starts_with("Destroy");
}

HSErrorCode countCall(Host::State& s, int unit, int selector) {
    ServedTable& t = *s.units[unit];
    uint64_t n = ++t.calls[selector];
    ++s.operationCalls;
    if (s.raises.empty()) return 0;
    auto it = s.raises.find({unit, selector});
    if (it == s.raises.end()) return 0;
    auto call = it->second.find(n);
    if (call == it->second.end()) return 0;
    HSErrorCode code = call->second;
    it->second.erase(call);
    if (it->second.empty()) s.raises.erase(it);
    const Operation& op = *catalogue().bySlot.at({unit, selector});
    s.messages[code] = "injected failure of " + std::string(op.unitName) + "." + op.name +
                       " at its call " + std::to_string(n);
    return code;
}

}  // namespace

void installTrampolines(Host::State& s) {
    s.units.clear();
    auto served = [&s](int unit, const char* name) -> ServedTable& {
        return unit < kTableUnits ? s.tables.at(name) : s.suites.at(name);
    };
    const Catalogue& c = catalogue();
    for (size_t i = 0; i < c.operations.size(); ++i) {
        const Operation* op = c.operations[i];
        int unit = static_cast<int>(op->unit);
        if (s.units.size() <= static_cast<size_t>(unit)) s.units.resize(unit + 1, nullptr);
        ServedTable& t = served(unit, op->unitName);
        s.units[unit] = &t;
        auto sel = static_cast<size_t>(op->selector);
        if (t.slots.size() <= sel || !t.slots[sel])
            contractBroken("%s.%s has no operation behind its trampoline", op->unitName, op->name);
        if (t.real.size() < t.slots.size()) t.real.resize(t.slots.size(), nullptr);
        if (t.calls.size() < t.slots.size()) t.calls.resize(t.slots.size(), 0);
        if (t.shownNames.size() < t.slots.size()) t.shownNames.resize(t.slots.size(), nullptr);
        t.shownNames[sel] = c.shownNames[i].c_str();
        t.real[sel] = t.slots[sel];
        t.slots[sel] = op->trampoline;
    }
}

const char* runningOperation() {
    const auto& running = S().operationsRunning;
    return running.empty() ? "a host operation" : running.back();
}

const std::vector<std::string>& Host::operationNames() { return catalogue().names; }

bool Host::neverRaises(const std::string& operation) {
    const Operation* op = operationNamed(operation);
    return op && fh::neverRaises(op->name);
}

bool Host::raiseOnCall(const std::string& operation, uint64_t nth, HSErrorCode code) {
    const Operation* op = operationNamed(operation);
    if (!op || fh::neverRaises(op->name) || nth == 0) return false;
    int unit = static_cast<int>(op->unit);
    state_->raises[{unit, op->selector}][callCount(operation) + nth] = code;
    return true;
}

uint64_t Host::operationCalls() const { return state_->operationCalls; }

uint64_t Host::callCount(const std::string& operation) const {
    const Operation* op = operationNamed(operation);
    if (!op) return 0;
    const ServedTable& t = *state_->units[static_cast<int>(op->unit)];
    return t.calls[static_cast<size_t>(op->selector)];
}

std::vector<std::pair<std::string, uint64_t>> Host::callCounts() const {
    std::vector<std::pair<std::string, uint64_t>> counts;
    const Catalogue& c = catalogue();
    for (size_t i = 0; i < c.operations.size(); ++i)
        if (uint64_t n = callCount(c.names[i])) counts.emplace_back(c.names[i], n);
    return counts;
}

}  // namespace fh
