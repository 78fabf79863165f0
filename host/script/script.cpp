// ScriptTable: contexts, values, objects and scripts over duktape. Every
// handle the plug-in holds keeps its JavaScript value alive in the
// context's heap stash under the handle's number; the handle itself is a
// counted host allocation. Scripts see no files, network or processes:
// duktape has none of its own and the host gives it none.
#include "host/script/script.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include <duktape.h>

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
    std::vector<_s_ESObjectRec*> events;   // pushed, innermost last
    std::vector<_s_ESObjectRec*> unpushed; // created, not yet pushed
    int eventDepth = 0;
    std::string message;  // of the latest error reported
    // The run of script code in progress, outermost first: when it must
    // end, and whether the engine has been told to stop it.
    int runDepth = 0;
    std::chrono::steady_clock::time_point deadline;
    bool overdue = false;
    ~_s_ESContextRec() {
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

// The engine asks this every 256 K instructions while script runs
// (DUK_USE_EXEC_TIMEOUT_CHECK); once it answers true it goes on answering
// so until the run has unwound, and the engine throws at every catch.
extern "C" duk_bool_t fh_duktape_overdue(void* heapUdata) {
    auto* c = static_cast<_s_ESContextRec*>(heapUdata);
    if (!c || c->runDepth == 0) return 0;
    if (!c->overdue && std::chrono::steady_clock::now() >= c->deadline) c->overdue = true;
    return c->overdue;
}

namespace fh {

struct ScriptEngine {
    std::unique_ptr<_s_ESContextRec> primary;
    std::map<PDDoc, std::unique_ptr<_s_ESContextRec>> documents;
    std::unordered_set<_s_ESValRec*> values;
    std::unordered_set<_s_ESObjectRec*> objects;
    std::unordered_map<void*, _s_ESContextRec*> blocks;
    std::unordered_set<_s_ESScriptRec*> scripts;
    std::unordered_set<_s_ESExecRec*> execs;
    uint64_t nextId = 1;
    int budgetMs = 2000;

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

namespace {

ScriptEngine& E() { return part<ScriptEngine>(); }

void fatal(void*, const char* msg) { contractBroken("the script engine failed: %s", msg ? msg : "?"); }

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

std::unique_ptr<_s_ESContextRec> newContext(PDDoc doc) {
    auto c = std::make_unique<_s_ESContextRec>();
    c->duk = duk_create_heap(nullptr, nullptr, nullptr, c.get(), fatal);
    if (!c->duk) contractBroken("the script engine could not make a heap");
    c->doc = doc;
    return c;
}

_s_ESContextRec& primary() {
    auto& e = E();
    if (!e.primary) e.primary = newContext(nullptr);
    return *e.primary;
}

_s_ESContextRec& contextOf(_s_ESContextRec* c, const char* op) {
    auto& e = E();
    if (c && (c == e.primary.get())) return *c;
    for (auto& [doc, dc] : e.documents)
        if (dc.get() == c) return *c;
    contractBroken("%s of %p, which is not a script context of this viewer", op, static_cast<void*>(c));
}
_s_ESValRec& valueOf(_s_ESValRec* v, const char* op) {
    if (!E().values.count(v)) contractBroken("%s of %p, which is not a live script value", op, static_cast<void*>(v));
    return *v;
}
_s_ESObjectRec& objectOf(_s_ESObjectRec* o, const char* op) {
    if (!E().objects.count(o)) contractBroken("%s of %p, which is not a live script object", op, static_cast<void*>(o));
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

void releaseObject(_s_ESObjectRec& o) {
    if (--o.refs > 0) return;
    auto& e = E();
    dropSlot(o.ctx->duk, o.id);
    o.ctx->objects.erase(o.heap);
    e.objects.erase(&o);
    delete &o;
}

// Replaces the value's JavaScript value with the one on top of the stack.
void assign(_s_ESValRec& v) { storeSlot(v.ctx->duk, v.id); }

ESValType typeOnTop(duk_context* d) {
    switch (duk_get_type(d, -1)) {
    case DUK_TYPE_NULL: return kESValNull;
    case DUK_TYPE_BOOLEAN: return kESValBoolean;
    case DUK_TYPE_NUMBER: return kESValNumber;
    case DUK_TYPE_STRING: return kESValString;
    case DUK_TYPE_OBJECT: return kESValObject;
    default: return kESValUndefined;
    }
}

char* contextBlock(_s_ESContextRec& c, const char* bytes, size_t size) {
    char* b = static_cast<char*>(std::malloc(size + 1));
    if (!b) contractBroken("out of memory in the script engine");
    std::memcpy(b, bytes, size);
    b[size] = '\0';
    E().blocks.emplace(b, &c);
    return b;
}

// --- Running script code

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

// What an operation runs inside duktape's protection: the stack holds
// nargs inputs and leaves one result.
using Protected = duk_ret_t (*)(duk_context*, void*);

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
    }
    ++c.runDepth;
    duk_int_t rc = duk_safe_call(d, fn, udata, nargs, 1);
    --c.runDepth;
    if (rc == DUK_EXEC_SUCCESS) return true;
    if (c.overdue && duk_is_error(d, -1)) {
        // The engine's RangeError keeps the line where the script was
        // stopped; its "execution timeout" says less than this.
        duk_push_sprintf(d, "the script was stopped: it ran longer than %d ms", E().budgetMs);
        duk_put_prop_string(d, -2, "message");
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

duk_ret_t getProp(duk_context* d, void*) {
    duk_get_prop(d, -2);  // [obj key] -> [obj value]
    return 1;
}
duk_ret_t putProp(duk_context* d, void*) {
    duk_put_prop(d, -3);  // [obj key value]
    return 0;
}
duk_ret_t callMethod(duk_context* d, void*) {
    // [obj name args] -> obj[name].apply(obj, args)
    duk_idx_t n = 0;
    bool hasArgs = !duk_is_undefined(d, -1);
    duk_dup(d, -3);
    duk_dup(d, -3);
    duk_get_prop(d, -2);  // [obj name args obj fn]
    duk_swap_top(d, -2);  // [obj name args fn obj]
    if (hasArgs) {
        n = static_cast<duk_idx_t>(duk_get_length(d, -3));
        for (duk_idx_t i = 0; i < n; ++i) duk_get_prop_index(d, -3 - i, static_cast<duk_uarridx_t>(i));
    }
    duk_call_method(d, n);
    return 1;
}
duk_ret_t execScript(duk_context* d, void*) {
    // [fn this]
    duk_call_method(d, 0);
    return 1;
}

// --- The table's operations

_s_ESContextRec* ESContextGetPrimary() { return &primary(); }

_s_ESObjectRec* ESContextGetGlobalObject(_s_ESContextRec* ctx) {
    auto& c = contextOf(ctx, "ESContextGetGlobalObject");
    chargeAllocation("a script object");
    duk_push_global_object(c.duk);
    return keepObject(c);
}

void ESContextInsertErrorReporter(_s_ESContextRec* ctx, ESErrorReporterProc proc, void* data) {
    auto& c = contextOf(ctx, "ESContextInsertErrorReporter");
    if (!proc) raiseWithMessage(kHSErrBadParameter, "ESContextInsertErrorReporter: no procedure");
    c.reporters.emplace_back(proc, data);
}

void ESContextEraseErrorReporter(_s_ESContextRec* ctx, ESErrorReporterProc proc, void* data) {
    auto& c = contextOf(ctx, "ESContextEraseErrorReporter");
    for (auto it = c.reporters.begin(); it != c.reporters.end(); ++it)
        if (it->first == proc && it->second == data) {
            c.reporters.erase(it);
            return;
        }
}

void* ESContextAlloc(_s_ESContextRec* ctx, void* block, uint32_t size) {
    auto& c = contextOf(ctx, "ESContextAlloc");
    auto& e = E();
    if (block) {
        auto it = e.blocks.find(block);
        if (it == e.blocks.end() || it->second != &c)
            contractBroken("ESContextAlloc of %p, which is not a block of this context", block);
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
    auto& c = contextOf(ctx, "ESGetPendingException");
    auto& v = valueOf(into, "ESGetPendingException");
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
        raiseWithMessage(kHSErrBadParameter, "ESDocObjFromPDDoc: the document has no script context");
    auto& c = *it->second;
    chargeAllocation("a script object");
    duk_push_global_stash(c.duk);
    duk_get_prop_string(c.duk, -1, "doc");
    duk_remove(c.duk, -2);
    return keepObject(c);
}

// A handle for the value on top of the stack; a refused allocation takes
// the value off the stack before it raises.
_s_ESValRec* newValue(_s_ESContextRec& c) {
    if (allocationRefused("a script value")) {
        duk_pop(c.duk);
        raise(kHSErrNoMemory);
    }
    return keepValue(c);
}

_s_ESValRec* ESValCreate(_s_ESContextRec* ctx) {
    auto& c = contextOf(ctx, "ESValCreate");
    duk_push_undefined(c.duk);
    return newValue(c);
}
_s_ESValRec* ESValCreateVal(_s_ESValRec* from) {
    auto& v = valueOf(from, "ESValCreateVal");
    pushSlot(v.ctx->duk, v.id);
    return newValue(*v.ctx);
}
_s_ESValRec* ESValCreateBoolean(_s_ESContextRec* ctx, HSBool b) {
    auto& c = contextOf(ctx, "ESValCreateBoolean");
    duk_push_boolean(c.duk, HSBoolTrue(b));
    return newValue(c);
}
_s_ESValRec* ESValCreateDouble(_s_ESContextRec* ctx, double x) {
    auto& c = contextOf(ctx, "ESValCreateDouble");
    duk_push_number(c.duk, x);
    return newValue(c);
}
_s_ESValRec* ESValCreateString(_s_ESContextRec* ctx, const char* utf8) {
    auto& c = contextOf(ctx, "ESValCreateString");
    if (!utf8) raiseWithMessage(kHSErrBadParameter, "ESValCreateString: no string");
    duk_push_string(c.duk, utf8);
    return newValue(c);
}
_s_ESValRec* ESValCreateObject(_s_ESObjectRec* obj) {
    auto& o = objectOf(obj, "ESValCreateObject");
    pushSlot(o.ctx->duk, o.id);
    return newValue(*o.ctx);
}

void ESValDestroy(_s_ESValRec* val) {
    if (!val) return;
    auto& v = valueOf(val, "ESValDestroy");
    dropSlot(v.ctx->duk, v.id);
    E().values.erase(&v);
    delete &v;
}

ESValType ESValGetType(_s_ESValRec* val) {
    auto& v = valueOf(val, "ESValGetType");
    pushSlot(v.ctx->duk, v.id);
    ESValType t = typeOnTop(v.ctx->duk);
    duk_pop(v.ctx->duk);
    return t;
}
HSBool ESValGetBool(_s_ESValRec* val) {
    auto& v = valueOf(val, "ESValGetBool");
    pushSlot(v.ctx->duk, v.id);
    bool b = duk_to_boolean(v.ctx->duk, -1);
    duk_pop(v.ctx->duk);
    return b;
}
double ESValGetDouble(_s_ESValRec* val) {
    auto& v = valueOf(val, "ESValGetDouble");
    duk_context* d = v.ctx->duk;
    pushSlot(d, v.id);
    double x = duk_is_number(d, -1) ? duk_get_number(d, -1) : 0.0;
    if (duk_is_boolean(d, -1)) x = duk_get_boolean(d, -1) ? 1.0 : 0.0;
    duk_pop(d);
    return x;
}

duk_ret_t toStringOnTop(duk_context* d, void*) {
    duk_to_string(d, -1);
    return 1;
}

// A string value as it is, any other as its String() when convert is set;
// a conversion that throws (a toString of the script's) raises.
char* ESValGetString(_s_ESValRec* val, HSBool convert) {
    auto& v = valueOf(val, "ESValGetString");
    auto& c = *v.ctx;
    duk_context* d = c.duk;
    pushSlot(d, v.id);
    if (!duk_is_string(d, -1)) {
        if (!HSBoolTrue(convert)) {
            duk_pop(d);
            raiseWithMessage(kHSErrBadParameter, "ESValGetString: the value is not a string");
        }
        if (!runProtected(c, 1, toStringOnTop, nullptr)) {
            duk_pop(d);
            raiseWithMessage(kHSErrBadParameter, "ESValGetString: the value's conversion threw");
        }
    }
    if (allocationRefused("a script string")) {
        duk_pop(d);
        raise(kHSErrNoMemory);
    }
    duk_size_t size = 0;
    const char* s = duk_get_lstring(d, -1, &size);
    char* block = contextBlock(c, s, size);
    duk_pop(d);
    return block;
}

_s_ESObjectRec* ESValGetObject(_s_ESValRec* val) {
    auto& v = valueOf(val, "ESValGetObject");
    duk_context* d = v.ctx->duk;
    pushSlot(d, v.id);
    if (!duk_is_object(d, -1)) {
        duk_pop(d);
        return nullptr;
    }
    if (allocationRefused("a script object")) {
        duk_pop(d);
        raise(kHSErrNoMemory);
    }
    return keepObject(*v.ctx);
}

_s_ESContextRec* ESValGetContext(_s_ESValRec* val) { return valueOf(val, "ESValGetContext").ctx; }

void ESValSetUndefined(_s_ESValRec* val) {
    auto& v = valueOf(val, "ESValSetUndefined");
    duk_push_undefined(v.ctx->duk);
    assign(v);
}
void ESValSetNull(_s_ESValRec* val) {
    auto& v = valueOf(val, "ESValSetNull");
    duk_push_null(v.ctx->duk);
    assign(v);
}
void ESValSetBoolean(_s_ESValRec* val, HSBool b) {
    auto& v = valueOf(val, "ESValSetBoolean");
    duk_push_boolean(v.ctx->duk, HSBoolTrue(b));
    assign(v);
}
void ESValSetDouble(_s_ESValRec* val, double x) {
    auto& v = valueOf(val, "ESValSetDouble");
    duk_push_number(v.ctx->duk, x);
    assign(v);
}
void ESValSetString(_s_ESValRec* val, const char* utf8) {
    auto& v = valueOf(val, "ESValSetString");
    if (!utf8) raiseWithMessage(kHSErrBadParameter, "ESValSetString: no string");
    duk_push_string(v.ctx->duk, utf8);
    assign(v);
}
void ESValSetObject(_s_ESValRec* val, _s_ESObjectRec* obj) {
    auto& v = valueOf(val, "ESValSetObject");
    auto& o = objectOf(obj, "ESValSetObject");
    if (o.ctx != v.ctx) raiseWithMessage(kHSErrBadParameter, "ESValSetObject: the object is of another context");
    pushSlot(v.ctx->duk, o.id);
    assign(v);
}

_s_ESObjectRec* ESObjectCreate(_s_ESContextRec* ctx, const char* className) {
    auto& c = contextOf(ctx, "ESObjectCreate");
    chargeAllocation("a script object");
    if (className && std::strcmp(className, "Array") == 0) duk_push_array(c.duk);
    else duk_push_object(c.duk);
    return keepObject(c);
}

_s_ESObjectRec* ESObjectCreateArrayFromESVals(_s_ESContextRec* ctx, _s_ESValRec** vals, uint32_t count) {
    auto& c = contextOf(ctx, "ESObjectCreateArrayFromESVals");
    if (count && !vals) raiseWithMessage(kHSErrBadParameter, "ESObjectCreateArrayFromESVals: no values");
    for (uint32_t i = 0; i < count; ++i) {
        auto& v = valueOf(vals[i], "ESObjectCreateArrayFromESVals");
        if (v.ctx != &c) raiseWithMessage(kHSErrBadParameter, "ESObjectCreateArrayFromESVals: a value of another context");
    }
    chargeAllocation("a script object");
    duk_push_array(c.duk);
    for (uint32_t i = 0; i < count; ++i) {
        pushSlot(c.duk, vals[i]->id);
        duk_put_prop_index(c.duk, -2, i);
    }
    return keepObject(c);
}

_s_ESObjectRec* ESObjectAcquire(_s_ESObjectRec* obj) {
    auto& o = objectOf(obj, "ESObjectAcquire");
    ++o.refs;
    return &o;
}

void ESObjectDestroy(_s_ESObjectRec* obj) {
    if (!obj) return;
    releaseObject(objectOf(obj, "ESObjectDestroy"));
}

// Reads and writes run getters and setters of the script, which may throw
// or never end: that is reported and answered as false, the value left
// undefined.
HSBool ESObjectGet(_s_ESObjectRec* obj, _s_ESValRec* key, _s_ESValRec* into) {
    auto& o = objectOf(obj, "ESObjectGet");
    auto& k = valueOf(key, "ESObjectGet");
    auto& v = valueOf(into, "ESObjectGet");
    if (k.ctx != o.ctx || v.ctx != o.ctx) raiseWithMessage(kHSErrBadParameter, "ESObjectGet: values of another context");
    duk_context* d = o.ctx->duk;
    pushSlot(d, o.id);
    pushSlot(d, k.id);
    bool ok = runProtected(*o.ctx, 2, getProp, nullptr);
    assign(v);
    return ok;
}

HSBool ESObjectSet(_s_ESObjectRec* obj, _s_ESValRec* key, _s_ESValRec* value) {
    auto& o = objectOf(obj, "ESObjectSet");
    auto& k = valueOf(key, "ESObjectSet");
    auto& v = valueOf(value, "ESObjectSet");
    if (k.ctx != o.ctx || v.ctx != o.ctx) raiseWithMessage(kHSErrBadParameter, "ESObjectSet: values of another context");
    duk_context* d = o.ctx->duk;
    pushSlot(d, o.id);
    pushSlot(d, k.id);
    pushSlot(d, v.id);
    bool ok = runProtected(*o.ctx, 3, putProp, nullptr);
    duk_pop(d);
    return ok;
}

_s_ESContextRec* ESObjectGetContext(_s_ESObjectRec* obj) { return objectOf(obj, "ESObjectGetContext").ctx; }

HSBool ESObjectIsArrayObject(_s_ESObjectRec* obj) {
    auto& o = objectOf(obj, "ESObjectIsArrayObject");
    pushSlot(o.ctx->duk, o.id);
    bool a = duk_is_array(o.ctx->duk, -1);
    duk_pop(o.ctx->duk);
    return a;
}

uint32_t ESObjectGetLen(_s_ESObjectRec* obj) {
    auto& o = objectOf(obj, "ESObjectGetLen");
    pushSlot(o.ctx->duk, o.id);
    auto n = static_cast<uint32_t>(duk_get_length(o.ctx->duk, -1));
    duk_pop(o.ctx->duk);
    return n;
}

// Private data lives with the JavaScript object, under a hidden key that
// scripts cannot reach, so that it outlives the handle that set it.
std::string hiddenKey(const char* key) { return std::string("\xFF") + "hs:" + key; }

void* ESObjectGetPrivateData(_s_ESObjectRec* obj, const char* key) {
    auto& o = objectOf(obj, "ESObjectGetPrivateData");
    if (!key) raiseWithMessage(kHSErrBadParameter, "ESObjectGetPrivateData: no key");
    duk_context* d = o.ctx->duk;
    pushSlot(d, o.id);
    duk_get_prop_string(d, -1, hiddenKey(key).c_str());
    void* p = duk_get_pointer(d, -1);
    duk_pop_2(d);
    return p;
}

void ESObjectSetPrivateData(_s_ESObjectRec* obj, const char* key, void* data) {
    auto& o = objectOf(obj, "ESObjectSetPrivateData");
    if (!key) raiseWithMessage(kHSErrBadParameter, "ESObjectSetPrivateData: no key");
    duk_context* d = o.ctx->duk;
    pushSlot(d, o.id);
    duk_push_pointer(d, data);
    duk_put_prop_string(d, -2, hiddenKey(key).c_str());
    duk_pop(d);
}

_s_ESScriptRec* ESScriptCreate(_s_ESContextRec* ctx, const char* source, const char* name) {
    auto& c = contextOf(ctx, "ESScriptCreate");
    if (!source) raiseWithMessage(kHSErrBadParameter, "ESScriptCreate: no source");
    duk_context* d = c.duk;
    duk_push_string(d, source);
    duk_push_string(d, name ? name : "script");
    if (duk_pcompile(d, 0) != 0) {
        // A syntax error is the script's: reported like any other.
        duk_push_global_stash(d);
        duk_dup(d, -2);
        duk_put_prop_string(d, -2, "pending");
        duk_pop(d);
        reportError(c);
        return nullptr;
    }
    if (allocationRefused("a compiled script")) {
        duk_pop(d);
        raise(kHSErrNoMemory);
    }
    auto& e = E();
    auto* sc = new _s_ESScriptRec{&c, e.nextId++};
    storeSlot(d, sc->id);
    e.scripts.insert(sc);
    return sc;
}

void ESScriptDestroy(_s_ESScriptRec* script) {
    if (!script) return;
    auto& e = E();
    if (!e.scripts.erase(script)) contractBroken("ESScriptDestroy of %p, which is not a live script", static_cast<void*>(script));
    dropSlot(script->ctx->duk, script->id);
    delete script;
}

_s_ESExecRec* ESExecCreate(_s_ESContextRec* ctx) {
    auto& c = contextOf(ctx, "ESExecCreate");
    chargeAllocation("a script execution");
    auto* x = new _s_ESExecRec{&c};
    E().execs.insert(x);
    return x;
}

void ESExecDestroy(_s_ESExecRec* exec) {
    if (!exec) return;
    if (!E().execs.erase(exec)) contractBroken("ESExecDestroy of %p, which is not a live execution", static_cast<void*>(exec));
    delete exec;
}

bool runScript(_s_ESContextRec& c, uint64_t script, _s_ESObjectRec* self, _s_ESValRec* into) {
    duk_context* d = c.duk;
    pushSlot(d, script);
    if (self) pushSlot(d, self->id);
    else duk_push_global_object(d);
    bool ok = runProtected(c, 2, execScript, nullptr);
    if (into) assign(*into);
    else duk_pop(d);
    return ok;
}

HSBool ESExecScript(_s_ESExecRec* exec, _s_ESScriptRec* script, _s_ESObjectRec* self, _s_ESValRec* into) {
    if (!E().execs.count(exec)) contractBroken("ESExecScript of %p, which is not a live execution", static_cast<void*>(exec));
    if (!E().scripts.count(script)) contractBroken("ESExecScript of %p, which is not a live script", static_cast<void*>(script));
    auto& c = *exec->ctx;
    if (script->ctx != &c || (self && objectOf(self, "ESExecScript").ctx != &c) ||
        (into && valueOf(into, "ESExecScript").ctx != &c))
        raiseWithMessage(kHSErrBadParameter, "ESExecScript: handles of another context");
    return runScript(c, script->id, self, into);
}

// Calls obj[name] with obj as `this` and the elements of args; a missing
// or non-function property is a TypeError of the script.
HSBool ESObjectCall(_s_ESObjectRec* obj, const char* name, _s_ESObjectRec* args, _s_ESValRec* into) {
    auto& o = objectOf(obj, "ESObjectCall");
    if (!name) raiseWithMessage(kHSErrBadParameter, "ESObjectCall: no name");
    if ((args && objectOf(args, "ESObjectCall").ctx != o.ctx) || (into && valueOf(into, "ESObjectCall").ctx != o.ctx))
        raiseWithMessage(kHSErrBadParameter, "ESObjectCall: handles of another context");
    duk_context* d = o.ctx->duk;
    pushSlot(d, o.id);
    duk_push_string(d, name);
    if (args) pushSlot(d, args->id);
    else duk_push_undefined(d);
    bool ok = runProtected(*o.ctx, 3, callMethod, nullptr);
    if (into) assign(*into);
    else duk_pop(d);
    return ok;
}

HSBool ScriptValIsFunction(_s_ESValRec* val) {
    auto& v = valueOf(val, "ScriptValIsFunction");
    pushSlot(v.ctx->duk, v.id);
    bool f = duk_is_function(v.ctx->duk, -1);
    duk_pop(v.ctx->duk);
    return f;
}

// --- Script events. An event and its "Event" cabinet belong to the
// context: a popped event goes at once; one made and never pushed goes
// when the outermost event that was begun ends.

template <class Sig>
Sig* realOp(const char* table, int selector) {
    return reinterpret_cast<Sig*>(S().tables.at(table).real.at(selector));
}

void destroyEvent(_s_ESObjectRec* ev) {
    void* cab = ESObjectGetPrivateData(ev, "Event");
    realOp<HFTSig::SupportExtra::DestroyCabinet>("SupportExtraTable", HFTSel::SupportExtra::DestroyCabinet)(
        static_cast<HSCabinet>(cab));
    releaseObject(*ev);
}

void ESEventBegin(_s_ESContextRec* ctx) { ++contextOf(ctx, "ESEventBegin").eventDepth; }

_s_ESObjectRec* ESEventCreate(_s_ESContextRec* ctx) {
    auto& c = contextOf(ctx, "ESEventCreate");
    if (c.eventDepth == 0) raiseWithMessage(kHSErrBadParameter, "ESEventCreate: no event was begun");
    HSCabinet cab = realOp<HFTSig::SupportExtra::NewCabinet>("SupportExtraTable", HFTSel::SupportExtra::NewCabinet)();
    if (allocationRefused("a script event")) {
        realOp<HFTSig::SupportExtra::DestroyCabinet>("SupportExtraTable", HFTSel::SupportExtra::DestroyCabinet)(cab);
        raise(kHSErrNoMemory);
    }
    duk_push_object(c.duk);
    _s_ESObjectRec* ev = keepObject(c);
    ESObjectSetPrivateData(ev, "Event", cab);
    c.unpushed.push_back(ev);
    return ev;
}

void ESEventPush(_s_ESContextRec* ctx, _s_ESObjectRec* event) {
    auto& c = contextOf(ctx, "ESEventPush");
    for (auto it = c.unpushed.begin(); it != c.unpushed.end(); ++it)
        if (*it == event) {
            c.unpushed.erase(it);
            c.events.push_back(event);
            return;
        }
    raiseWithMessage(kHSErrBadParameter, "ESEventPush: not an event made in this context and not yet pushed");
}

void ESEventPop(_s_ESContextRec* ctx) {
    auto& c = contextOf(ctx, "ESEventPop");
    if (c.events.empty()) raiseWithMessage(kHSErrBadParameter, "ESEventPop: no event is pushed");
    _s_ESObjectRec* ev = c.events.back();
    c.events.pop_back();
    destroyEvent(ev);
}

void ESEventEnd(_s_ESContextRec* ctx) {
    auto& c = contextOf(ctx, "ESEventEnd");
    if (c.eventDepth == 0) raiseWithMessage(kHSErrBadParameter, "ESEventEnd: no event was begun");
    if (--c.eventDepth > 0) return;
    while (!c.unpushed.empty()) {
        _s_ESObjectRec* ev = c.unpushed.back();
        c.unpushed.pop_back();
        destroyEvent(ev);
    }
}

}  // namespace

ScriptCounts scriptCounts(Host& host) {
    auto& e = host.state().part<ScriptEngine>();
    size_t stacked = e.primary ? static_cast<size_t>(duk_get_top(e.primary->duk)) : 0;
    for (auto& [doc, c] : e.documents) stacked += static_cast<size_t>(duk_get_top(c->duk));
    return {e.values.size(), e.objects.size(), e.blocks.size(), e.scripts.size(), e.execs.size(), stacked};
}

void setScriptTimeBudget(Host& host, int milliseconds) {
    host.state().part<ScriptEngine>().budgetMs = milliseconds;
}

bool runDocumentScripts(Host& host, PDDoc doc, const std::vector<std::pair<std::string, std::string>>& named) {
    auto& e = host.state().part<ScriptEngine>();
    auto& slot = e.documents[doc];
    if (!slot) {
        slot = newContext(doc);
        duk_context* d = slot->duk;
        duk_push_global_stash(d);
        duk_push_object(d);
        duk_put_prop_string(d, -2, "doc");
        duk_pop(d);
    }
    auto& c = *slot;
    duk_context* d = c.duk;
    bool all = true;
    for (auto& [name, source] : named) {
        duk_push_lstring(d, source.data(), source.size());
        duk_push_string(d, name.c_str());
        if (duk_pcompile(d, 0) != 0) {
            std::fprintf(stderr, "folvhost: document script \"%s\": %s\n", name.c_str(), duk_safe_to_string(d, -1));
            duk_pop(d);
            all = false;
            continue;
        }
        duk_push_global_stash(d);
        duk_get_prop_string(d, -1, "doc");
        duk_remove(d, -2);
        bool ok = runProtected(c, 2, execScript, nullptr);
        if (!ok) {
            duk_push_global_stash(d);
            duk_get_prop_string(d, -1, "pending");
            std::fprintf(stderr, "folvhost: document script \"%s\": %s\n", name.c_str(), duk_safe_to_string(d, -1));
            duk_pop_2(d);
            all = false;
        }
        duk_pop(d);
    }
    return all;
}

void registerScriptTable(Host::State& s) {
    const char* t = "ScriptTable";
#define FH_SCRIPT_OP_(name) setOp<HFTSig::Script::name>(s, t, HFTSel::Script::name, name)
    FH_SCRIPT_OP_(ESContextGetPrimary);
    FH_SCRIPT_OP_(ESContextGetGlobalObject);
    FH_SCRIPT_OP_(ESContextInsertErrorReporter);
    FH_SCRIPT_OP_(ESContextEraseErrorReporter);
    FH_SCRIPT_OP_(ESContextAlloc);
    FH_SCRIPT_OP_(ESGetPendingException);
    FH_SCRIPT_OP_(ESDocObjFromPDDoc);
    FH_SCRIPT_OP_(ESValCreate);
    FH_SCRIPT_OP_(ESValCreateVal);
    FH_SCRIPT_OP_(ESValCreateBoolean);
    FH_SCRIPT_OP_(ESValCreateDouble);
    FH_SCRIPT_OP_(ESValCreateString);
    FH_SCRIPT_OP_(ESValCreateObject);
    FH_SCRIPT_OP_(ESValDestroy);
    FH_SCRIPT_OP_(ESValGetType);
    FH_SCRIPT_OP_(ESValGetBool);
    FH_SCRIPT_OP_(ESValGetDouble);
    FH_SCRIPT_OP_(ESValGetString);
    FH_SCRIPT_OP_(ESValGetObject);
    FH_SCRIPT_OP_(ESValGetContext);
    FH_SCRIPT_OP_(ESValSetUndefined);
    FH_SCRIPT_OP_(ESValSetNull);
    FH_SCRIPT_OP_(ESValSetBoolean);
    FH_SCRIPT_OP_(ESValSetDouble);
    FH_SCRIPT_OP_(ESValSetString);
    FH_SCRIPT_OP_(ESValSetObject);
    FH_SCRIPT_OP_(ESObjectCreate);
    FH_SCRIPT_OP_(ESObjectCreateArrayFromESVals);
    FH_SCRIPT_OP_(ESObjectAcquire);
    FH_SCRIPT_OP_(ESObjectDestroy);
    FH_SCRIPT_OP_(ESObjectGet);
    FH_SCRIPT_OP_(ESObjectSet);
    FH_SCRIPT_OP_(ESObjectGetContext);
    FH_SCRIPT_OP_(ESObjectGetLen);
    FH_SCRIPT_OP_(ESObjectIsArrayObject);
    FH_SCRIPT_OP_(ESObjectGetPrivateData);
    FH_SCRIPT_OP_(ESObjectSetPrivateData);
    FH_SCRIPT_OP_(ESScriptCreate);
    FH_SCRIPT_OP_(ESScriptDestroy);
    FH_SCRIPT_OP_(ESExecCreate);
    FH_SCRIPT_OP_(ESExecScript);
    FH_SCRIPT_OP_(ESExecDestroy);
    FH_SCRIPT_OP_(ESObjectCall);
    FH_SCRIPT_OP_(ScriptValIsFunction);
    FH_SCRIPT_OP_(ESEventBegin);
    FH_SCRIPT_OP_(ESEventCreate);
    FH_SCRIPT_OP_(ESEventPush);
    FH_SCRIPT_OP_(ESEventPop);
    FH_SCRIPT_OP_(ESEventEnd);
#undef FH_SCRIPT_OP_
}

}  // namespace fh
