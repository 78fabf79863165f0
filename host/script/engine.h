// SPDX-License-Identifier: MIT
// The inside of the ScriptTable, shared by the files of host/script/:
// contexts, values, objects and scripts over duktape. Every
// handle the plug-in holds keeps its JavaScript value alive in the
// context's heap stash under the handle's number; the handle itself is a
// counted host allocation. Scripts see no files, network or processes:
// duktape has none of its own and the host gives it none.
#ifndef POSTWICK_HOST_SCRIPT_ENGINE_H
#define POSTWICK_HOST_SCRIPT_ENGINE_H

#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <duktape.h>

#include "host/script/script.h"
#include "host/state.h"

// The engine is built with this host's configuration (host/CMakeLists.txt),
// which lets it stop a script from inside.
#if !defined(DUK_USE_INTERRUPT_COUNTER) || !defined(DUK_USE_EXEC_TIMEOUT_CHECK)
#error "duktape.h is not the one configured for folvhost"
#endif

namespace fh {
struct ScriptEngine;
}

struct _s_ESContextRec {
    duk_context* duk = nullptr;
    PDDoc doc = nullptr;
    std::vector<std::pair<ESErrorReporterProc, void*>> reporters;
    std::unordered_map<void*, _s_ESObjectRec*> objects;  // by heap pointer
    std::vector<_s_ESObjectRec*> events;                 // pushed, innermost last
    std::vector<_s_ESObjectRec*> unpushed;               // created, not yet pushed
    int eventDepth = 0;
    std::string message;  // of the latest error reported
    // The run of script code in progress, outermost first: when it must
    // end, and whether the engine has been told to stop it.
    int runDepth = 0;
    std::chrono::steady_clock::time_point deadline;
    bool overdue = false;
    // The heap's bytes, and whether the run in progress was refused memory
    // beyond the budget.
    size_t heapBytes = 0;
    bool overBudget = false;
    bool ended = false;    // its document has closed: its objects are dead
    bool closing = false;  // the heap goes: the plug-in may be gone too
    ~_s_ESContextRec() {
        closing = true;
        if (duk) duk_destroy_heap(duk);
    }
};
struct _s_ESValRec {
    _s_ESContextRec* ctx;
    uint64_t id;
};
struct _s_ESObjectRec {
    _s_ESContextRec* ctx;
    uint64_t id;
    void* heap;
    int refs;
    std::map<std::string, void*> privateData;
};
struct _s_ESScriptRec {
    _s_ESContextRec* ctx;
    uint64_t id;  // the compiled function
};
struct _s_ESExecRec {
    _s_ESContextRec* ctx;
};

namespace fh {

struct ScriptEngine {
    std::unique_ptr<_s_ESContextRec> primary;
    std::map<PDDoc, std::unique_ptr<_s_ESContextRec>> documents;
    std::unordered_set<_s_ESValRec*> values;
    std::unordered_set<_s_ESObjectRec*> objects;
    std::unordered_map<void*, _s_ESContextRec*> blocks;
    std::unordered_set<_s_ESScriptRec*> scripts;
    std::unordered_set<_s_ESExecRec*> execs;
    std::set<std::string> classNames;  // answers of ESObjectGetClassName
    uint64_t nextId = 1;
    int budgetMs = 2000;
    size_t memoryBudget = size_t(64) << 20;  // bytes a context's heap may hold while script runs

    ScriptEngine() = default;
    ScriptEngine(const ScriptEngine&) = delete;
    ScriptEngine& operator=(const ScriptEngine&) = delete;
    ~ScriptEngine() {
        for (auto* v : values) delete v;
        for (auto* o : objects) delete o;
        for (auto& [b, c] : blocks) std::free(b);
        for (auto* sc : scripts) delete sc;
        for (auto* e : execs) delete e;
    }
};

namespace script {

inline ScriptEngine& E() { return part<ScriptEngine>(); }

// Hidden keys (scripts cannot reach them) on the objects of the context.
// On a proxy they reach its target.
inline constexpr const char* kClassKey = "\xFFhs.class";
inline constexpr const char* kProxyKey = "\xFFhs.proxy";    // on the target: its proxy
inline constexpr const char* kTargetKey = "\xFFhs.target";  // on the target: itself
inline constexpr const char* kPreciseCallKey = "\xFFhs.preciseCall";
inline constexpr const char* kPreciseGetKey = "\xFFhs.preciseGet";
inline constexpr const char* kPreciseSetKey = "\xFFhs.preciseSet";
inline constexpr const char* kGetKey = "\xFFhs.get";
inline constexpr const char* kSetKey = "\xFFhs.set";
inline constexpr const char* kDestructKey = "\xFFhs.destruct";
inline constexpr const char* kNameKey = "\xFFhs.name";    // on a method made for the call procedure
inline constexpr const char* kOwnerKey = "\xFFhs.owner";  // its object
// The stash slot of a handle: pushed, stored from the top of the stack
// (which it pops), dropped.
void pushSlot(duk_context* d, uint64_t id);
void storeSlot(duk_context* d, uint64_t id);
void dropSlot(duk_context* d, uint64_t id);

std::unique_ptr<_s_ESContextRec> newContext(PDDoc doc);

// The live handle, or a broken contract naming op.
_s_ESContextRec& contextOf(_s_ESContextRec* c, const char* op = runningOperation());
_s_ESValRec& valueOf(_s_ESValRec* v, const char* op = runningOperation());
_s_ESObjectRec& objectOf(_s_ESObjectRec* o, const char* op = runningOperation());

// A new value handle, or one more reference to an object, for the value
// on top of the stack, which it pops.
_s_ESValRec* keepValue(_s_ESContextRec& c);
_s_ESObjectRec* keepObject(_s_ESContextRec& c);
void releaseObject(_s_ESObjectRec& o);
void releaseValue(_s_ESValRec& v);
// Replaces the value's JavaScript value with the one on top of the stack.
void assign(_s_ESValRec& v);

// Sets the error on top of the stack as the context's pending exception,
// pops it, and calls the reporters.
void reportError(_s_ESContextRec& c);

// What an operation runs inside duktape's protection: the stack holds
// nargs inputs and leaves one result.
using Protected = duk_ret_t (*)(duk_context*, void*);
// Runs fn protected. True: its result is on top. False: the error became
// the pending exception and the reporters were told; undefined is on top.
bool runProtected(_s_ESContextRec& c, duk_idx_t nargs, Protected fn, void* udata);

// Records "op: what" for GetErrorString and raises kHSErrBadParameter.
[[noreturn]] void refuse(const char* what, const char* op = runningOperation());
// UTF-16 units as the engine keeps them.
std::string cesu8(const char16_t* u, size_t n);

// The object itself, or the target of the host's proxy over it.
void pushTarget(duk_context* d, uint64_t id);
void* ESObjectGetPrivateData(_s_ESObjectRec* obj, const char* key);
void ESObjectSetPrivateData(_s_ESObjectRec* obj, const char* key, void* data);

// Each file's operations, served in the ScriptTable.
void registerScriptContexts(Host::State& s);
void registerScriptValues(Host::State& s);
void registerScriptObjects(Host::State& s);
void registerScriptProcedures(Host::State& s);
void registerScriptsAndEvents(Host::State& s);

}  // namespace script
}  // namespace fh

#endif
