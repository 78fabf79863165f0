// SPDX-License-Identifier: MIT
// The script contexts: a duktape heap each, the primary one and one per
// document; the handles the plug-in holds into them; and each run of
// script code, protected and bounded by the time budget.
#include "host/script/engine.h"

#include <malloc.h>

#include <chrono>
#include <cstdlib>
#include <memory>

// The engine asks this every 16 instructions while script runs
// (DUK_USE_EXEC_TIMEOUT_CHECK, host/CMakeLists.txt), so that a loop over
// long built-in calls is stopped within a few calls; once it answers true
// it goes on answering so until the run has unwound, and the engine
// throws at every catch.
extern "C" duk_bool_t fh_duktape_overdue(void* heapUdata) {
    auto* c = static_cast<_s_ESContextRec*>(heapUdata);
    if (!c || c->runDepth == 0) return 0;
    if (!c->overdue && std::chrono::steady_clock::now() >= c->deadline) c->overdue = true;
    return c->overdue;
}

namespace fh {
namespace script {

// The stash slot of a handle.
void pushSlot(duk_context* d, uint64_t id) {
    duk_push_heap_stash(d);
    duk_get_prop_index(d, -1, static_cast<duk_uarridx_t>(id));
    duk_remove(d, -2);
}

// Stores the value on top of the stack under id, and pops it.
void storeSlot(duk_context* d, uint64_t id) {
    duk_push_heap_stash(d);
    duk_insert(d, -2);
    duk_put_prop_index(d, -2, static_cast<duk_uarridx_t>(id));
    duk_pop(d);
}

void dropSlot(duk_context* d, uint64_t id) {
    duk_push_heap_stash(d);
    duk_del_prop_index(d, -1, static_cast<duk_uarridx_t>(id));
    duk_pop(d);
}

namespace {

void fatal(void*, const char* msg) {
    contractBroken("the script engine failed: %s", msg ? msg : "?");
}

// The heap's allocator. The engine checks the time only between
// instructions, and one built-in call (a join, a repeat) may run for
// minutes; but every such call allocates as it goes, so while script
// runs, an allocation past the deadline or past the memory budget is
// refused, and the call fails inside the engine with an error that the
// run reports. Small blocks are still given once the run is overdue: the
// engine needs them to make and throw its error.
bool refused(_s_ESContextRec& c, size_t more) {
    if (c.runDepth == 0) return false;
    if (c.heapBytes + more > E().memoryBudget) return c.overBudget = true;
    constexpr size_t kSmall = 4096;
    if (more <= kSmall) return false;
    if (!c.overdue && std::chrono::steady_clock::now() >= c.deadline) c.overdue = true;
    return c.overdue;
}

void* heapRealloc(void* udata, void* block, duk_size_t size) {
    auto& c = *static_cast<_s_ESContextRec*>(udata);
    size_t had = block ? malloc_usable_size(block) : 0;
    if (size == 0) {
        c.heapBytes -= had;
        std::free(block);
        return nullptr;
    }
    if (size > had && refused(c, size - had)) return nullptr;
    void* p = std::realloc(block, size);
    if (!p) return nullptr;
    c.heapBytes += malloc_usable_size(p);
    c.heapBytes -= had;
    return p;
}

void* heapAlloc(void* udata, duk_size_t size) { return heapRealloc(udata, nullptr, size); }

void heapFree(void* udata, void* block) {
    if (block) heapRealloc(udata, block, 0);
}

}  // namespace

std::unique_ptr<_s_ESContextRec> newContext(PDDoc doc) {
    auto c = std::make_unique<_s_ESContextRec>();
    c->duk = duk_create_heap(heapAlloc, heapRealloc, heapFree, c.get(), fatal);
    if (!c->duk) contractBroken("the script engine could not make a heap");
    c->doc = doc;
    // Writes through a proxy of the host's go on as Reflect.set does, with
    // the function as it was before any script could replace it.
    duk_context* d = c->duk;
    duk_push_global_stash(d);
    duk_get_global_string(d, "Reflect");
    duk_get_prop_string(d, -1, "set");
    duk_put_prop_string(d, -3, "reflectSet");
    duk_pop(d);
    duk_get_global_string(d, "RangeError");
    duk_get_prop_string(d, -1, "prototype");
    duk_put_prop_string(d, -3, "rangeErrorPrototype");
    duk_pop_2(d);
    return c;
}

_s_ESContextRec& contextOf(_s_ESContextRec* c, const char* op) {
    auto& e = E();
    if (c && (c == e.primary.get())) return *c;
    for (auto& [doc, dc] : e.documents)
        if (dc.get() == c) return *c;
    contractBroken("%s of %p, which is not a script context of this viewer", op,
                   static_cast<void*>(c));
}

_s_ESValRec& valueOf(_s_ESValRec* v, const char* op) {
    if (!E().values.count(v))
        contractBroken("%s of %p, which is not a live script value", op, static_cast<void*>(v));
    return *v;
}

_s_ESObjectRec& objectOf(_s_ESObjectRec* o, const char* op) {
    if (!E().objects.count(o))
        contractBroken("%s of %p, which is not a live script object", op, static_cast<void*>(o));
    return *o;
}

// A new value handle for the value on top of the stack, which it pops.
_s_ESValRec* keepValue(_s_ESContextRec& c) {
    auto& e = E();
    auto* v = new _s_ESValRec{&c, e.nextId++};
    storeSlot(c.duk, v->id);
    e.values.insert(v);
    return v;
}

// One more reference to the object on top of the stack, which it pops.
_s_ESObjectRec* keepObject(_s_ESContextRec& c) {
    void* heap = duk_get_heapptr(c.duk, -1);
    auto it = c.objects.find(heap);
    if (it != c.objects.end()) {
        duk_pop(c.duk);
        ++it->second->refs;
        return it->second;
    }
    auto& e = E();
    auto* o = new _s_ESObjectRec{&c, e.nextId++, heap, 1, {}};
    storeSlot(c.duk, o->id);
    c.objects.emplace(heap, o);
    e.objects.insert(o);
    return o;
}

// The handle goes before its slot does: letting go of the slot may run
// a destructor procedure of the plug-in's, which may call the table.
void releaseObject(_s_ESObjectRec& o) {
    if (--o.refs > 0) return;
    auto& e = E();
    auto it = o.ctx->objects.find(o.heap);
    if (it != o.ctx->objects.end() && it->second == &o) o.ctx->objects.erase(it);
    e.objects.erase(&o);
    _s_ESContextRec* c = o.ctx;
    uint64_t id = o.id;
    delete &o;
    dropSlot(c->duk, id);
}

void releaseValue(_s_ESValRec& v) {
    E().values.erase(&v);
    _s_ESContextRec* c = v.ctx;
    uint64_t id = v.id;
    delete &v;
    dropSlot(c->duk, id);
}

// Replaces the value's JavaScript value with the one on top of the stack.
void assign(_s_ESValRec& v) { storeSlot(v.ctx->duk, v.id); }

// Sets the error on top of the stack as the context's pending exception,
// pops it, and calls the reporters.
void reportError(_s_ESContextRec& c) {
    duk_context* d = c.duk;
    long line = 0;
    if (duk_is_object(d, -1)) {
        duk_get_prop_string(d, -1, "lineNumber");
        line = static_cast<long>(duk_get_int_default(d, -1, 0));
        duk_pop(d);
    }
    duk_dup_top(d);
    c.message = duk_safe_to_string(d, -1);
    duk_pop_2(d);
    // Reporters are the plug-in's and may raise: nothing with a destructor
    // is alive here. One may erase itself, so the list is read by index.
    for (size_t i = 0; i < c.reporters.size(); ++i) {
        auto [proc, data] = c.reporters[i];
        proc(&c, line, 0, c.message.data(), data);
        if (i < c.reporters.size() && c.reporters[i].first != proc) --i;
    }
}

// Runs fn protected. True: its result is on top. False: the error became
// the pending exception and the reporters were told; undefined is on top.
// A run that nests in another (script calling the plug-in calling script)
// shares the outermost run's budget.
bool runProtected(_s_ESContextRec& c, duk_idx_t nargs, Protected fn, void* udata) {
    duk_context* d = c.duk;
    duk_push_global_stash(d);
    duk_del_prop_string(d, -1, "pending");
    duk_pop(d);
    if (c.runDepth == 0) {
        c.deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(E().budgetMs);
        c.overdue = false;
        c.overBudget = false;
    }
    ++c.runDepth;
    duk_int_t rc = duk_safe_call(d, fn, udata, nargs, 1);
    --c.runDepth;
    if (rc == DUK_EXEC_SUCCESS) return true;
    if ((c.overdue || c.overBudget) && duk_is_error(d, -1)) {
        // The engine's error keeps the line where the script was stopped;
        // its "execution timeout" or "alloc failed" says less than this.
        // A refused allocation is an Error: made a RangeError, as the
        // timeout is, one stop looks like another.
        if (c.overdue)
            duk_push_sprintf(d, "the script was stopped: it ran longer than %d ms", E().budgetMs);
        else
            duk_push_sprintf(d, "the script was stopped: it needed more than %lu MiB",
                             static_cast<unsigned long>(E().memoryBudget >> 20));
        duk_put_prop_string(d, -2, "message");
        duk_push_global_stash(d);
        duk_get_prop_string(d, -1, "rangeErrorPrototype");
        duk_remove(d, -2);
        duk_set_prototype(d, -2);
    }
    duk_dup_top(d);
    duk_push_global_stash(d);
    duk_swap_top(d, -2);
    duk_put_prop_string(d, -2, "pending");
    duk_pop(d);
    reportError(c);
    duk_push_undefined(d);
    return false;
}

namespace {

_s_ESContextRec& primary() {
    auto& e = E();
    if (!e.primary) e.primary = newContext(nullptr);
    return *e.primary;
}

_s_ESContextRec* ESContextGetPrimary() { return &primary(); }

_s_ESObjectRec* ESContextGetGlobalObject(_s_ESContextRec* ctx) {
    auto& c = contextOf(ctx);
    chargeAllocation("a script object");
    duk_push_global_object(c.duk);
    return keepObject(c);
}

void ESContextInsertErrorReporter(_s_ESContextRec* ctx, ESErrorReporterProc proc, void* data) {
    auto& c = contextOf(ctx);
    if (!proc) raiseWithReason(kHSErrBadParameter, "no procedure");
    c.reporters.emplace_back(proc, data);
}

void ESContextEraseErrorReporter(_s_ESContextRec* ctx, ESErrorReporterProc proc, void* data) {
    auto& c = contextOf(ctx);
    for (auto it = c.reporters.begin(); it != c.reporters.end(); ++it)
        if (it->first == proc && it->second == data) {
            c.reporters.erase(it);
            return;
        }
}

void* ESContextAlloc(_s_ESContextRec* ctx, void* block, uint32_t size) {
    auto& c = contextOf(ctx);
    auto& e = E();
    if (block) {
        auto it = e.blocks.find(block);
        if (it == e.blocks.end() || it->second != &c)
            contractBroken("%s of %p, which is not a block of this context", runningOperation(),
                           block);
    }
    if (size == 0) {
        if (block) {
            e.blocks.erase(block);
            std::free(block);
        }
        return nullptr;
    }
    if (allocationRefused("a script context block")) return nullptr;
    void* p = std::realloc(block, size);
    if (!p) return nullptr;
    if (block) e.blocks.erase(block);
    e.blocks.emplace(p, &c);
    return p;
}

HSBool ESGetPendingException(_s_ESContextRec* ctx, _s_ESValRec* into) {
    auto& c = contextOf(ctx);
    auto& v = valueOf(into);
    duk_push_global_stash(c.duk);
    bool has = duk_get_prop_string(c.duk, -1, "pending");
    duk_remove(c.duk, -2);
    if (!has) {
        duk_pop(c.duk);
        return 0;
    }
    assign(v);
    return 1;
}

_s_ESObjectRec* ESDocObjFromPDDoc(PDDoc doc) {
    auto& e = E();
    auto it = e.documents.find(doc);
    if (!doc || it == e.documents.end())
        raiseWithReason(kHSErrBadParameter, "the document has no script context");
    auto& c = *it->second;
    if (c.ended) raiseWithReason(kHSErrBadParameter, "the document has closed");
    chargeAllocation("a script object");
    duk_push_global_stash(c.duk);
    duk_get_prop_string(c.duk, -1, "doc");
    duk_remove(c.duk, -2);
    return keepObject(c);
}

}  // namespace

void registerScriptContexts(Host::State& s) {
    FH_SERVE(s, Script, ESContextGetPrimary);
    FH_SERVE(s, Script, ESContextGetGlobalObject);
    FH_SERVE(s, Script, ESContextInsertErrorReporter);
    FH_SERVE(s, Script, ESContextEraseErrorReporter);
    FH_SERVE(s, Script, ESContextAlloc);
    FH_SERVE(s, Script, ESGetPendingException);
    FH_SERVE(s, Script, ESDocObjFromPDDoc);
}

}  // namespace script

ScriptCounts scriptCounts(Host& host) {
    auto& e = host.state().part<ScriptEngine>();
    size_t stacked = e.primary ? static_cast<size_t>(duk_get_top(e.primary->duk)) : 0;
    for (auto& [doc, c] : e.documents) stacked += static_cast<size_t>(duk_get_top(c->duk));
    return {e.values.size(),  e.objects.size(), e.blocks.size(),
            e.scripts.size(), e.execs.size(),   stacked};
}

void endDocumentScripts(Host& host, PDDoc doc) {
    auto& e = host.state().part<ScriptEngine>();
    auto it = e.documents.find(doc);
    if (it != e.documents.end()) it->second->ended = true;
}

void setScriptTimeBudget(Host& host, int milliseconds) {
    host.state().part<ScriptEngine>().budgetMs = milliseconds;
}

void setScriptMemoryBudget(Host& host, size_t bytes) {
    host.state().part<ScriptEngine>().memoryBudget = bytes;
}
}  // namespace fh
