// SPDX-License-Identifier: MIT
// What the stand-in keeps, shared by the files that serve the tables.
#ifndef POSTWICK_HOST_STATE_H
#define POSTWICK_HOST_STATE_H

#include <map>
#include <memory>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "host/folvhost.h"

namespace fh {

struct ServedTable {
    std::string name;
    std::vector<HSProc> slots;  // slot 0 unused; what the plug-in calls
    TablePolicy policy;
    HFTVersion lastAnswered = 0;
    // A declared operation's slot holds a trampoline that counts the call
    // and raises when a test asked it to; the operation itself is here.
    std::vector<HSProc> real;
    std::vector<uint64_t> calls;  // by selector
    // By selector: the operation as failures name it (see runningOperation).
    std::vector<const char*> shownNames;
};

struct Frame {
    void* frame;
    HSRestoreProc restore;
    // How many operations were running when it was pushed: a raise to it
    // leaves the ones begun since, which it unwinds.
    size_t operationsRunning;
};

struct Notification {
    int32_t type;
    uint32_t extensionID;
    HVNotificationProc proc;
    void* clientData;
};

// One plug-in module, from its entry point to term.
struct PluginSlot {
    LoadReport report;
    void* module = nullptr;
    bool ownsModule = false;
    PIMainProc main = nullptr;
    bool starting = false;  // between main and the end of init
    bool loaded = false;    // started, term not yet called
    // Closed with the others at the end rather than when it refused: the
    // services that do not tell plug-ins apart may still hold its code.
    bool closeAtEnd = false;
    PIHandshakeRecord handshake{};
    PILifeCycleProc term = nullptr;
};

struct Host::State {
    State() = default;
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    ~State();

    // The state of one of the host's larger services (file systems,
    // preferences, texts, the toolkit), one per type, made on first use and
    // destroyed with the host, the last made first: a later service may
    // hold on to an earlier one, never the other way round.
    template <class T>
    T& part() {
        auto it = partsByType_.find(std::type_index(typeid(T)));
        if (it != partsByType_.end()) return *static_cast<T*>(it->second);
        auto made = std::make_unique<Part<T>>();
        T* object = &made->object;
        partsByType_.emplace(std::type_index(typeid(T)), object);
        parts_.emplace_back(std::type_index(typeid(T)), std::move(made));
        return *object;
    }

    // Tables, by registered name, and by the pointer handed out.
    std::map<std::string, ServedTable> tables;
    std::unordered_map<HFT, ServedTable*> byPointer;

    // Atoms.
    std::vector<std::string> atoms{""};  // atom 0 is no atom
    std::unordered_map<std::string, HSAtom> atomIds;

    // Exceptions.
    std::vector<Frame> frames;
    HSErrorCode lastCode = 0;
    std::map<HSErrorCode, std::string> messages;  // latest message per code

    // Memory, and every host allocation: blocks, and objects made for the
    // plug-in (see chargeAllocation).
    std::unordered_set<void*> blocks;
    uint64_t allocations = 0;
    uint64_t failAt = 0;  // allocation number that fails, 0 for none

    // Calls of the declared operations, and the calls made to raise:
    // (unit, selector) -> call number -> code. Units are the tables and
    // suites in the order of the operation catalogue.
    uint64_t operationCalls = 0;
    std::vector<ServedTable*> units;
    std::map<std::pair<int, int>, std::map<uint64_t, HSErrorCode>> raises;
    // The operations the plug-in's calls are in, the innermost last: an
    // operation may call the plug-in, which calls another.
    std::vector<const char*> operationsRunning;

    // Callbacks and notifications.
    std::vector<CallbackRecord> callbacks;
    std::vector<Notification> notifications;
    int suiteAcquisitionDepth = 0;

    // Dialog toolkit and string access suites, by name, and the
    // acquisitions outstanding per name.
    std::map<std::string, ServedTable> suites;
    std::map<std::string, int> suitesHeld;
    std::unordered_set<std::string> suitesWithheld;

    // Documents: the view in front, null while none is open.
    HVDoc activeDoc = nullptr;

    // The user interface.
    std::shared_ptr<UIDriver> driver;
    Transcript transcript;
    std::string pictureFolder;
    std::string failure;

    // The plug-ins, in the order they were loaded; the first always
    // exists, so that the services of one module and the single plug-in
    // API read it as `report`.
    std::vector<std::unique_ptr<PluginSlot>> plugins = firstSlot();
    LoadReport& report = plugins.front()->report;
    PluginSlot* running = nullptr;  // whose life-cycle step runs now
    std::string step;               // life-cycle step in progress
    // The latest raise of the host during a life-cycle step: the step and
    // what was raised, for the report of a plug-in that refuses after it.
    std::string raiseStep, raiseText;

private:
    static std::vector<std::unique_ptr<PluginSlot>> firstSlot() {
        std::vector<std::unique_ptr<PluginSlot>> v;
        v.push_back(std::make_unique<PluginSlot>());
        return v;
    }
    struct AnyPart {
        virtual ~AnyPart() = default;
    };
    template <class T>
    struct Part : AnyPart {
        T object;
    };
    std::vector<std::pair<std::type_index, std::unique_ptr<AnyPart>>>
        parts_;  // in order of creation
    std::unordered_map<std::type_index, void*> partsByType_;
};

// The state of one service, by the file that serves it.
inline Host::State& S() { return Host::current().state(); }
template <class T>
T& part() {
    return S().part<T>();
}

// Registers one table's operations; defined next to each table's code.
void registerCoreTable(Host::State& s);
void registerSupportTable(Host::State& s);
void registerViewerTable(Host::State& s);
void registerAlerts(Host::State& s);
void registerDialogHostTable(Host::State& s);
void registerToolTable(Host::State& s);
void registerFileSystemOps(Host::State& s);
void registerTextOps(Host::State& s);
void registerCabinetOps(Host::State& s);
void registerPreferenceOps(Host::State& s);
void registerResourceOps(Host::State& s);
void registerToolkit(Host::State& s);
void registerDocuments(Host::State& s);
void registerDocumentObjects(Host::State& s);
void registerCommands(Host::State& s);
void registerTableServers(Host::State& s);
void registerScriptTable(Host::State& s);
// A table that a plug-in serves under name: true when a server of that
// name exists, *answer then its provider's answer (null: not at that
// version).
bool lookUpServedTable(const char* name, HFTVersion version, HFT* answer);
// Forgets every table server, before the modules that serve them go; the
// second, those a plug-in made, when it alone goes.
void forgetTableServers();
void forgetTableServersOf(uint32_t extensionID);
// Forgets the registered preferences panels, before their module goes.
void forgetPreferencePanels();
// Fills every slot that no file registered with an operation that raises
// a "not implemented" error naming it.
void registerUnwrittenOperations(Host::State& s);
// Puts a counting trampoline in front of every declared operation, once
// every operation is registered.
void installTrampolines(Host::State& s);

// Puts an operation into a table, checked against its declared type.
template <class Sig>
void setOp(Host::State& s, const char* table, int selector, Sig* fn) {
    auto& slots = s.tables.at(table).slots;
    if (slots.size() <= static_cast<size_t>(selector)) slots.resize(selector + 1, nullptr);
    slots[selector] = reinterpret_cast<HSProc>(fn);
}

// The name each table is registered under, by the contract's short name.
namespace tableName {
#define FH_TABLE_NAME_(shortName, registeredName, ...) \
    inline constexpr const char* shortName = registeredName;
HFT_ALL_TABLES(FH_TABLE_NAME_)
#undef FH_TABLE_NAME_
}  // namespace tableName

// Serves the host function `name` as the operation of that name of the
// table `shortName` (Viewer, SupportExtra, ...).
#define FH_SERVE(state, shortName, name)                                    \
    ::fh::setOp<HFTSig::shortName::name>(state, ::fh::tableName::shortName, \
                                         HFTSel::shortName::name, name)

// The operation the plug-in's call is in, as a failure names it: its row's
// name for a table ("TextReplace"), the suite's name before " Suite" and
// the row's name for a suite ("KIV Dialog SetTrackProc"); "a host
// operation" outside every call of the plug-in.
const char* runningOperation();

// A broken contract between the plug-in and the host (a handle that is not
// live, frames out of balance): says what went wrong, naming the host, and
// aborts, since going on would only hide the fault.
[[noreturn]] void contractBroken(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Raising from the host: records the message for GetErrorString, then
// unwinds to the innermost frame. Callers must hold no object with a
// destructor in the frames between here and the plug-in's frame.
// Records message as what GetErrorString gives for code, and answers code:
// for operations that report a failure by their result.
HSErrorCode failWith(HSErrorCode code, const std::string& message);
// The string of an atom; null for atom 0 and for one never made.
const char* atomText(HSAtom atom);
// "what: the system's message for err".
std::string systemError(const std::string& what, int err);

[[noreturn]] void raise(HSErrorCode code);
[[noreturn]] void raiseWithMessage(HSErrorCode code, const char* message);
// The same with the message "OPERATION: reason", the operation the running
// one.
[[noreturn]] void raiseWithReason(HSErrorCode code, const char* reason);
HSErrorCode failWithReason(HSErrorCode code, const std::string& reason);
[[noreturn]] void notImplemented(const char* table, const char* operation);

// The host allocator, as the other services hand memory to the plug-in:
// counted as a host allocation, null when it fails.
void* hostAlloc(uint32_t size);
void hostFree(void* block);

// Counts one host allocation: an object that a host operation makes for
// the plug-in (a new atom, a callback, a stream, a text, a path, a dialog,
// an item, a handler, a window...). The allocation a test made fail
// raises kHSErrNoMemory, with a message that names `what`; call it before
// anything with a destructor is alive in the operation.
void chargeAllocation(const char* what);
// The same for an operation that answers a failure rather than raising
// (the allocator answers null, the suite broker a code, an operation that
// builds its answer in a helper returns the code): true when this
// allocation is the one that fails, the message recorded for
// kHSErrNoMemory.
bool allocationRefused(const char* what);

// An atom, as the core table's AtomFromString makes it for the other
// services: a new one is a host allocation, and no operation call.
HSAtom internAtom(const char* str);

// A table lookup, as the core table and the tool table answer it.
HFT lookUpTable(HSAtom name, HFTVersion version, const char* through);

}  // namespace fh

#endif
