// ScriptTable: contexts, values, objects and scripts over duktape. Every
// handle the plug-in holds keeps its JavaScript value alive in the
// context's heap stash under the handle's number; the handle itself is a
// counted host allocation. Scripts see no files, network or processes:
// duktape has none of its own and the host gives it none.
#include "host/script/script.h"

#include "host/layout/utf.h"

#include <chrono>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include <duktape.h>

#include "host/state.h"
#include "host/text.h"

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

// Hidden keys (scripts cannot reach them) on the objects of the context.
// On a proxy they reach its target.
constexpr const char* kClassKey = "\xFFhs.class";
constexpr const char* kProxyKey = "\xFFhs.proxy";    // on the target: its proxy
constexpr const char* kTargetKey = "\xFFhs.target";  // on the target: itself
constexpr const char* kPreciseCallKey = "\xFFhs.preciseCall";
constexpr const char* kPreciseGetKey = "\xFFhs.preciseGet";
constexpr const char* kPreciseSetKey = "\xFFhs.preciseSet";
constexpr const char* kGetKey = "\xFFhs.get";
constexpr const char* kSetKey = "\xFFhs.set";
constexpr const char* kDestructKey = "\xFFhs.destruct";
constexpr const char* kNameKey = "\xFFhs.name";    // on a method made for the call procedure
constexpr const char* kOwnerKey = "\xFFhs.owner";  // its object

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
    // Writes through a proxy of the host's go on as Reflect.set does, with
    // the function as it was before any script could replace it.
    duk_context* d = c->duk;
    duk_push_global_stash(d);
    duk_get_global_string(d, "Reflect");
    duk_get_prop_string(d, -1, "set");
    duk_put_prop_string(d, -3, "reflectSet");
    duk_pop_2(d);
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
    if (c.ended) raiseWithMessage(kHSErrBadParameter, "ESDocObjFromPDDoc: the document has closed");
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
    releaseValue(valueOf(val, "ESValDestroy"));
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

// Records "op: what" for GetErrorString and raises kHSErrBadParameter;
// the message is gone before the raise.
[[noreturn]] void refuse(const char* op, const char* what) {
    failWith(kHSErrBadParameter, std::string(op) + ": " + what);
    raise(kHSErrBadParameter);
}

// Pushes the value's string form: a string as it is, any other as its
// String() when convert is set. Raises, with nothing pushed, for another
// value without convert and for a conversion that throws (a toString of
// the script's).
void pushStringForm(_s_ESValRec& v, bool convert, const char* op) {
    duk_context* d = v.ctx->duk;
    pushSlot(d, v.id);
    if (duk_is_string(d, -1)) return;
    if (!convert) {
        duk_pop(d);
        refuse(op, "the value is not a string");
    }
    if (!runProtected(*v.ctx, 1, toStringOnTop, nullptr)) {
        duk_pop(d);
        refuse(op, "the value's conversion threw");
    }
}

// Takes the string on top off the stack, and raises, when the allocation
// of what is made of it is the one a test made fail.
void refuseOnTop(duk_context* d, const char* what) {
    if (allocationRefused(what)) {
        duk_pop(d);
        raise(kHSErrNoMemory);
    }
}

// Duktape keeps strings as CESU-8, each UTF-16 unit (paired or not) in
// one to three bytes, and takes UTF-8 from C as well.
std::string cesu8(const char16_t* u, size_t n) {
    std::string out;
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        uint32_t x = u[i];
        if (x < 0x80) {
            out += static_cast<char>(x);
        } else if (x < 0x800) {
            out += static_cast<char>(0xC0 | x >> 6);
            out += static_cast<char>(0x80 | (x & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | x >> 12);
            out += static_cast<char>(0x80 | (x >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (x & 0x3F));
        }
    }
    return out;
}
// Back to UTF-16: a four-byte sequence (UTF-8 from C) becomes a pair, a
// byte that starts no whole sequence U+FFFD.
std::u16string utf16(const char* bytes, size_t n) {
    const auto* s = reinterpret_cast<const unsigned char*>(bytes);
    std::u16string out;
    out.reserve(n);
    for (size_t i = 0; i < n;) {
        unsigned b = s[i];
        size_t len = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
        uint32_t x = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
        bool whole = len > 0 && i + len <= n;
        for (size_t k = 1; whole && k < len; ++k) {
            whole = (s[i + k] & 0xC0) == 0x80;
            x = x << 6 | (s[i + k] & 0x3F);
        }
        if (!whole) {
            out += u'\uFFFD';
            ++i;
            continue;
        }
        if (x >= 0x10000) {
            x -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (x >> 10));
            out += static_cast<char16_t>(0xDC00 + (x & 0x3FF));
        } else {
            out += static_cast<char16_t>(x);
        }
        i += len;
    }
    return out;
}
std::u16string utf16OnTop(duk_context* d) {
    duk_size_t size = 0;
    const char* s = duk_get_lstring(d, -1, &size);
    return utf16(s, size);
}
void pushText(duk_context* d, HSText text) {
    const std::u16string& units = textUnits(text);
    std::string bytes = cesu8(units.data(), units.size());
    duk_push_lstring(d, bytes.data(), bytes.size());
}

// UTF-8: a pair of units is one character; a lone surrogate, which UTF-8
// cannot hold, is U+FFFD.
std::string utf8(const std::u16string& u) { return layout::utf16ToUtf8(u); }

// The engine's bytes are CESU-8, which is UTF-8 but for characters past
// U+FFFF: those come out as the four bytes of UTF-8.
char* ESValGetString(_s_ESValRec* val, HSBool convert) {
    auto& v = valueOf(val, "ESValGetString");
    duk_context* d = v.ctx->duk;
    pushStringForm(v, HSBoolTrue(convert), "ESValGetString");
    refuseOnTop(d, "a script string");
    std::string bytes = utf8(utf16OnTop(d));
    duk_pop(d);
    return contextBlock(*v.ctx, bytes.data(), bytes.size());
}

// The same as UTF-16 in the machine's byte order, ending in a 0 unit.
uint16_t* ESValGetUCString(_s_ESValRec* val, HSBool convert) {
    auto& v = valueOf(val, "ESValGetUCString");
    duk_context* d = v.ctx->duk;
    pushStringForm(v, HSBoolTrue(convert), "ESValGetUCString");
    refuseOnTop(d, "a script string");
    std::u16string units = utf16OnTop(d);
    duk_pop(d);
    char* block = contextBlock(*v.ctx, reinterpret_cast<const char*>(units.c_str()),
                               (units.size() + 1) * sizeof(char16_t));
    return reinterpret_cast<uint16_t*>(block);
}

// A new host text of the value's string form, which the caller destroys.
HSText ESValGetText(_s_ESValRec* val) {
    auto& v = valueOf(val, "ESValGetText");
    duk_context* d = v.ctx->duk;
    pushStringForm(v, true, "ESValGetText");
    refuseOnTop(d, "a text");
    HSText t = newText(utf16OnTop(d));
    duk_pop(d);
    return t;
}

_s_ESValRec* ESValCreateText(_s_ESContextRec* ctx, HSText text) {
    auto& c = contextOf(ctx, "ESValCreateText");
    if (!text) refuse("ESValCreateText", "no text");
    pushText(c.duk, text);
    return newValue(c);
}

void ESValSetText(_s_ESValRec* val, HSText text) {
    auto& v = valueOf(val, "ESValSetText");
    if (!text) refuse("ESValSetText", "no text");
    pushText(v.ctx->duk, text);
    assign(v);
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
    if (className && std::strcmp(className, "Array") == 0) {
        duk_push_array(c.duk);
    } else {
        duk_push_object(c.duk);
        if (className) {
            duk_push_string(c.duk, className);
            duk_put_prop_string(c.duk, -2, kClassKey);
        }
    }
    return keepObject(c);
}

// A new object whose prototype is proto, or that has none.
_s_ESObjectRec* ESObjectCreateWithProto(_s_ESContextRec* ctx, _s_ESObjectRec* proto) {
    auto& c = contextOf(ctx, "ESObjectCreateWithProto");
    if (proto && objectOf(proto, "ESObjectCreateWithProto").ctx != &c)
        refuse("ESObjectCreateWithProto", "the prototype is of another context");
    chargeAllocation("a script object");
    duk_push_object(c.duk);
    if (proto) pushSlot(c.duk, proto->id);
    else duk_push_undefined(c.duk);  // duktape's word for no prototype
    duk_set_prototype(c.duk, -2);
    return keepObject(c);
}

// An error object of the standard class of that name, or an Error that
// carries the name; the detail, when given, as its property "detail".
_s_ESObjectRec* ESNewException(_s_ESContextRec* ctx, const char* name, const char* message, const char* detail) {
    auto& c = contextOf(ctx, "ESNewException");
    static const struct {
        const char* name;
        duk_errcode_t code;
    } kClasses[] = {{"EvalError", DUK_ERR_EVAL_ERROR},         {"RangeError", DUK_ERR_RANGE_ERROR},
                    {"ReferenceError", DUK_ERR_REFERENCE_ERROR}, {"SyntaxError", DUK_ERR_SYNTAX_ERROR},
                    {"TypeError", DUK_ERR_TYPE_ERROR},           {"URIError", DUK_ERR_URI_ERROR}};
    duk_errcode_t code = DUK_ERR_ERROR;
    for (auto& k : kClasses)
        if (name && std::strcmp(name, k.name) == 0) code = k.code;
    chargeAllocation("a script object");
    duk_context* d = c.duk;
    duk_push_error_object(d, code, "%s", message ? message : "");
    if (code == DUK_ERR_ERROR && name && *name) {
        duk_push_string(d, name);
        duk_put_prop_string(d, -2, "name");
    }
    if (detail) {
        duk_push_string(d, detail);
        duk_put_prop_string(d, -2, "detail");
    }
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

// --- Properties and their attributes. Every operation that names a
// property by a value runs protected: converting the key, or a trap of a
// script's Proxy, is script code.

// The object itself, or the target of the host's proxy over it, whose
// own properties the proxy does not show.
void pushTarget(duk_context* d, uint64_t id) {
    pushSlot(d, id);
    if (duk_get_prop_string(d, -1, kTargetKey)) {
        duk_remove(d, -2);
        return;
    }
    duk_pop(d);
}

struct PropertyCheck {
    _s_ESObjectRec* obj;
    _s_ESValRec* key;
};

duk_ret_t deleteProp(duk_context* d, void*) {
    // [obj key]: a permanent property stays, and is answered false.
    duk_dup(d, 1);
    duk_get_prop_desc(d, 0, 0);
    bool permanent = false;
    if (duk_is_object(d, -1)) {
        duk_get_prop_string(d, -1, "configurable");
        permanent = !duk_to_boolean(d, -1);
    }
    if (permanent) {
        duk_push_false(d);
        return 1;
    }
    duk_set_top(d, 2);
    duk_del_prop(d, 0);
    duk_push_true(d);
    return 1;
}

// Runs fn on [target key]; the handles checked to be of one context.
bool onProperty(_s_ESObjectRec* obj, _s_ESValRec* key, Protected fn, void* udata, const char* op) {
    auto& o = objectOf(obj, op);
    auto& k = valueOf(key, op);
    if (k.ctx != o.ctx) refuse(op, "the key is of another context");
    duk_context* d = o.ctx->duk;
    pushTarget(d, o.id);
    pushSlot(d, k.id);
    return runProtected(*o.ctx, 2, fn, udata);
}

// True when the property is gone (or never was); false when it is
// permanent, or when a conversion of the script's threw.
HSBool ESObjectDeleteProp(_s_ESObjectRec* obj, _s_ESValRec* key) {
    duk_context* d = objectOf(obj, "ESObjectDeleteProp").ctx->duk;
    bool ok = onProperty(obj, key, deleteProp, nullptr, "ESObjectDeleteProp");
    bool gone = ok && duk_get_boolean(d, -1);
    duk_pop(d);
    return gone;
}

// What the attribute operations do, and what they found.
struct Attribute {
    enum Which { ReadOnly, Permanent, Enumerable } which;
    bool on;
    bool set;
    enum Outcome { Done, NoProperty, Refused, Accessor } outcome = Done;
};

duk_ret_t attribute(duk_context* d, void* udata) {
    // [obj key]
    auto& a = *static_cast<Attribute*>(udata);
    duk_dup(d, 1);
    duk_get_prop_desc(d, 0, 0);
    if (!duk_is_object(d, -1)) {
        a.outcome = Attribute::NoProperty;
        duk_push_false(d);
        return 1;
    }
    auto flag = [d](const char* name) {
        duk_get_prop_string(d, 2, name);
        bool b = duk_to_boolean(d, -1);
        duk_pop(d);
        return b;
    };
    bool accessor = !duk_has_prop_string(d, 2, "value") && !duk_has_prop_string(d, 2, "writable");
    bool configurable = flag("configurable");
    if (!a.set) {
        // An accessor without a setter cannot be written either.
        bool readOnly = !flag("writable");
        if (accessor) {
            duk_get_prop_string(d, 2, "set");
            readOnly = duk_is_undefined(d, -1);
        }
        duk_push_boolean(d, readOnly);
        return 1;
    }
    duk_uint_t flags = 0;
    bool changes = false;
    switch (a.which) {
    case Attribute::ReadOnly:
        if (accessor) {
            a.outcome = Attribute::Accessor;
            return 0;
        }
        flags = DUK_DEFPROP_HAVE_WRITABLE | (a.on ? 0 : DUK_DEFPROP_WRITABLE);
        // A permanent property may still become read-only, never writable.
        changes = !configurable && !a.on && !flag("writable");
        break;
    case Attribute::Permanent:
        flags = DUK_DEFPROP_HAVE_CONFIGURABLE | (a.on ? 0 : DUK_DEFPROP_CONFIGURABLE);
        changes = !configurable && !a.on;
        break;
    case Attribute::Enumerable:
        flags = DUK_DEFPROP_HAVE_ENUMERABLE | (a.on ? DUK_DEFPROP_ENUMERABLE : 0);
        changes = !configurable && flag("enumerable") != a.on;
        break;
    }
    if (changes) {
        a.outcome = Attribute::Refused;
        return 0;
    }
    duk_set_top(d, 2);
    duk_def_prop(d, 0, flags);
    return 0;
}

bool attributeOp(_s_ESObjectRec* obj, _s_ESValRec* key, Attribute& a, const char* op) {
    duk_context* d = objectOf(obj, op).ctx->duk;
    bool ok = onProperty(obj, key, attribute, &a, op);
    bool answer = ok && duk_to_boolean(d, -1);
    duk_pop(d);
    if (!ok) refuse(op, "the key's conversion threw");
    if (!a.set) return answer;
    switch (a.outcome) {
    case Attribute::Done: break;
    case Attribute::NoProperty: refuse(op, "the object has no own property of that name");
    case Attribute::Refused: refuse(op, "the property is permanent and keeps its attributes");
    case Attribute::Accessor: refuse(op, "the property is an accessor, which is read-only without a setter");
    }
    return answer;
}

// True for an own data property that is not writable, or an accessor
// without a setter; false for one the object does not have.
HSBool ESObjectGetPropertyReadOnly(_s_ESObjectRec* obj, _s_ESValRec* key) {
    Attribute a{Attribute::ReadOnly, false, false};
    return attributeOp(obj, key, a, "ESObjectGetPropertyReadOnly");
}
void ESObjectSetPropertyReadOnly(_s_ESObjectRec* obj, _s_ESValRec* key, HSBool on) {
    Attribute a{Attribute::ReadOnly, HSBoolTrue(on), true};
    attributeOp(obj, key, a, "ESObjectSetPropertyReadOnly");
}
void ESObjectSetPropertyPermanent(_s_ESObjectRec* obj, _s_ESValRec* key, HSBool on) {
    Attribute a{Attribute::Permanent, HSBoolTrue(on), true};
    attributeOp(obj, key, a, "ESObjectSetPropertyPermanent");
}
void ESObjectSetPropertyEnumerable(_s_ESObjectRec* obj, _s_ESValRec* key, HSBool on) {
    Attribute a{Attribute::Enumerable, HSBoolTrue(on), true};
    attributeOp(obj, key, a, "ESObjectSetPropertyEnumerable");
}

// An object is dead once its document has closed.
HSBool ESObjectIsDead(_s_ESObjectRec* obj) { return objectOf(obj, "ESObjectIsDead").ctx->ended; }

duk_ret_t classOf(duk_context* d, void*) {
    // [obj]: "[object Name]" of Object.prototype.toString
    duk_get_global_string(d, "Object");
    duk_get_prop_string(d, -1, "prototype");
    duk_get_prop_string(d, -1, "toString");
    duk_dup(d, 0);
    duk_call_method(d, 0);
    return 1;
}

// The class name given to ESObjectCreate, else the engine's class of the
// object ("Object", "Array", "Function", "Error"...). The string lives as
// long as the host.
const char* ESObjectGetClassName(_s_ESObjectRec* obj) {
    auto& o = objectOf(obj, "ESObjectGetClassName");
    duk_context* d = o.ctx->duk;
    pushSlot(d, o.id);
    bool given = duk_get_prop_string(d, -1, kClassKey);
    if (!given) {
        duk_pop(d);
        // Reporters may raise: no string of ours is alive in the run.
        if (!runProtected(*o.ctx, 1, classOf, nullptr)) {
            duk_pop(d);
            duk_push_string(d, "[object Object]");
        }
    }
    std::string name = duk_safe_to_string(d, -1);
    duk_pop_n(d, given ? 2 : 1);
    if (!given) name = name.size() > 9 && name.starts_with("[object ") ? name.substr(8, name.size() - 9) : "Object";
    return E().classNames.insert(name).first->c_str();
}

// --- Procedures of the plug-in on objects. Those that serve reads,
// writes and calls live on a proxy of the host's over the object, which
// the object's handles give to script from then on; the destructor is
// the object's finalizer. All are kept with the JavaScript object, so
// they outlive the handle that set them. A raise inside one must not
// cross the engine's frames: each call runs in a frame of the host's
// own, and a raise that ends there goes on in script as an Error whose
// datum "HSRaiseERRORCODE" is the code.

struct HostFrame {
    std::jmp_buf jb;
};
[[noreturn]] void restoreHostFrame(void* f) { std::longjmp(static_cast<HostFrame*>(f)->jb, 1); }

// Runs call(data) in a frame of the host's: 0 when it returned, else the
// code that was raised.
__attribute__((noinline)) HSErrorCode contained(void (*call)(void*), void* data) {
    HostFrame f;
    std::vector<Frame>& frames = S().frames;
    frames.push_back({&f, restoreHostFrame});
    const size_t mine = frames.size();
    if (setjmp(f.jb) == 0) {
        call(data);
        if (frames.size() != mine) contractBroken("a script procedure of the plug-in left its exception frames out of balance");
        frames.pop_back();
        return 0;
    }
    frames.pop_back();
    return S().lastCode ? S().lastCode : 1;
}

[[noreturn]] void throwHostError(duk_context* d, HSErrorCode code) {
    auto& m = S().messages;
    auto it = m.find(code);
    const char* text = it == m.end() ? "" : it->second.c_str();
    duk_push_error_object(d, DUK_ERR_ERROR, "the plug-in's procedure failed with host error 0x%08X%s%s",
                          static_cast<unsigned>(code), *text ? ": " : "", text);
    duk_push_pointer(d, reinterpret_cast<void*>(static_cast<uintptr_t>(code)));
    duk_put_prop_string(d, -2, "\xFF" "hs:HSRaiseERRORCODE");
    duk_throw_raw(d);
    contractBroken("the script engine returned from a throw");
}

_s_ESContextRec& heapContext(duk_context* d) {
    duk_memory_functions mf;
    duk_get_memory_functions(d, &mf);
    return *static_cast<_s_ESContextRec*>(mf.udata);
}

HSProc procAt(duk_context* d, duk_idx_t obj, const char* key) {
    duk_get_prop_string(d, obj, key);
    void* p = duk_get_pointer(d, -1);
    duk_pop(d);
    return reinterpret_cast<HSProc>(p);
}

// Handles lent to a procedure for one call; what the plug-in keeps of
// them it acquires or copies.
_s_ESObjectRec* lendObject(_s_ESContextRec& c, duk_idx_t at) {
    duk_dup(c.duk, at);
    return keepObject(c);
}
_s_ESValRec* lendValue(_s_ESContextRec& c, duk_idx_t at) {
    duk_dup(c.duk, at);
    return keepValue(c);
}
void giveBack(_s_ESObjectRec* o) { releaseObject(objectOf(o, "the end of a call of the plug-in's procedure")); }
void giveBack(_s_ESValRec* v) {
    if (v) releaseValue(valueOf(v, "the end of a call of the plug-in's procedure"));
}

// One call of a procedure: which one, and its arguments.
struct ProcCall {
    enum Kind { PreciseGet, PreciseSet, PreciseCall, Get, Set, Destruct } kind;
    HSProc proc;
    _s_ESObjectRec* obj;
    const char* name;
    _s_ESValRec* key;
    _s_ESValRec* value;  // into, for reads and calls
    _s_ESObjectRec* args;
    HSBool answer = 0;
};
void callProc(void* data) {
    auto& p = *static_cast<ProcCall*>(data);
    switch (p.kind) {
    case ProcCall::PreciseGet:
        p.answer = reinterpret_cast<ESObjectPreciseGetProc>(p.proc)(p.obj, p.name, p.value);
        break;
    case ProcCall::PreciseSet:
        p.answer = reinterpret_cast<ESObjectPreciseSetProc>(p.proc)(p.obj, p.name, p.value);
        break;
    case ProcCall::PreciseCall:
        p.answer = reinterpret_cast<ESObjectPreciseCallProc>(p.proc)(p.obj, p.name, p.args, p.value);
        break;
    case ProcCall::Get: p.answer = reinterpret_cast<ESObjectGetProc>(p.proc)(p.obj, p.key, p.value); break;
    case ProcCall::Set: p.answer = reinterpret_cast<ESObjectSetProc>(p.proc)(p.obj, p.key, p.value); break;
    case ProcCall::Destruct: reinterpret_cast<ESObjectDestructProc>(p.proc)(p.obj); break;
    }
}

struct EnumCall {
    ESObjectEnumProc proc;
    _s_ESObjectRec* obj;
    _s_ESValRec* name;
    void* clientData;
    HSBool answer = 0;
};
void callEnum(void* data) {
    auto& e = *static_cast<EnumCall*>(data);
    e.answer = e.proc(e.obj, e.name, e.clientData);
}

// The names are taken first, so that the procedure may change the object.
void ESObjectEnum(_s_ESObjectRec* obj, ESObjectEnumProc proc, void* clientData) {
    auto& o = objectOf(obj, "ESObjectEnum");
    if (!proc) raiseWithMessage(kHSErrBadParameter, "ESObjectEnum: no procedure");
    _s_ESContextRec& c = *o.ctx;
    duk_context* d = c.duk;
    pushSlot(d, o.id);
    duk_idx_t names = duk_push_array(d);
    duk_enum(d, -2, DUK_ENUM_OWN_PROPERTIES_ONLY);
    for (duk_uarridx_t i = 0; duk_next(d, -1, 0); ++i) duk_put_prop_index(d, names, i);
    duk_pop(d);  // the enumerator
    HSErrorCode raised = 0;
    for (duk_uarridx_t i = 0, n = static_cast<duk_uarridx_t>(duk_get_length(d, names)); i < n && !raised; ++i) {
        duk_get_prop_index(d, names, i);
        EnumCall call{proc, lendObject(c, -3), lendValue(c, -1), clientData};
        duk_pop(d);
        raised = contained(callEnum, &call);
        giveBack(call.name);
        giveBack(call.obj);
        if (!raised && !call.answer) break;
    }
    duk_pop_2(d);  // the names and the object
    if (raised) raise(raised);
}

// Asks a read or write procedure about [target key value-or-nothing
// receiver]: true when it answered for the property; a read's value is
// then pushed.
bool ask(duk_context* d, ProcCall::Kind kind, HSProc proc, duk_idx_t receiver, duk_idx_t value) {
    auto& c = heapContext(d);
    bool read = kind == ProcCall::PreciseGet || kind == ProcCall::Get;
    _s_ESValRec* v = nullptr;
    if (read) {
        duk_push_undefined(d);
        v = keepValue(c);
    } else {
        v = lendValue(c, value);
    }
    _s_ESValRec* key = kind == ProcCall::Get || kind == ProcCall::Set ? lendValue(c, 1) : nullptr;
    ProcCall call{kind, proc, lendObject(c, receiver), duk_get_string(d, 1), key, v, nullptr};
    HSErrorCode code = contained(callProc, &call);
    bool answered = !code && HSBoolTrue(call.answer);
    if (answered && read) pushSlot(d, v->id);
    giveBack(call.obj);
    giveBack(key);
    giveBack(v);
    if (code) throwHostError(d, code);
    return answered;
}

duk_ret_t methodOfCallProc(duk_context* d) {
    auto& c = heapContext(d);
    duk_idx_t n = duk_get_top(d);
    duk_push_current_function(d);
    duk_get_prop_string(d, -1, kOwnerKey);  // [args... fn owner]
    duk_get_prop_string(d, -1, kPreciseCallKey);
    HSProc proc = reinterpret_cast<HSProc>(duk_get_pointer(d, -1));
    duk_pop(d);
    duk_get_prop_string(d, n, kNameKey);  // [args... fn owner name]
    if (!proc) return duk_error(d, DUK_ERR_TYPE_ERROR, "%s is no longer served", duk_safe_to_string(d, -1));
    duk_push_array(d);
    for (duk_idx_t i = 0; i < n; ++i) {
        duk_dup(d, i);
        duk_put_prop_index(d, -2, static_cast<duk_uarridx_t>(i));
    }
    _s_ESObjectRec* args = keepObject(c);
    duk_push_undefined(d);
    _s_ESValRec* into = keepValue(c);
    ProcCall call{ProcCall::PreciseCall, proc, lendObject(c, n + 1), duk_get_string(d, n + 2), nullptr, into, args};
    HSErrorCode code = contained(callProc, &call);
    bool done = !code && HSBoolTrue(call.answer);
    if (done) pushSlot(d, into->id);
    giveBack(call.obj);
    giveBack(args);
    giveBack(into);
    if (code) throwHostError(d, code);
    if (!done) return duk_error(d, DUK_ERR_TYPE_ERROR, "the call of %s was refused", duk_get_string(d, n + 2));
    return 1;
}

duk_ret_t trapGet(duk_context* d) {
    // [target key receiver]
    bool named = !duk_is_symbol(d, 1);
    if (named) duk_to_string(d, 1);
    HSProc p = nullptr;
    if (named && (p = procAt(d, 0, kGetKey)) && ask(d, ProcCall::Get, p, 2, 0)) return 1;
    duk_dup(d, 1);
    if (duk_has_prop(d, 0) || !named) {
        duk_dup(d, 1);
        duk_get_prop(d, 0);
        return 1;
    }
    if ((p = procAt(d, 0, kPreciseGetKey)) && ask(d, ProcCall::PreciseGet, p, 2, 0)) return 1;
    if (procAt(d, 0, kPreciseCallKey)) {
        duk_push_c_function(d, methodOfCallProc, DUK_VARARGS);
        duk_dup(d, 1);
        duk_put_prop_string(d, -2, kNameKey);
        duk_dup(d, 2);
        duk_put_prop_string(d, -2, kOwnerKey);
        return 1;
    }
    return 0;
}

duk_ret_t trapSet(duk_context* d) {
    // [target key value receiver]
    bool named = !duk_is_symbol(d, 1);
    if (named) duk_to_string(d, 1);
    HSProc p = nullptr;
    if (named && (p = procAt(d, 0, kSetKey)) && ask(d, ProcCall::Set, p, 3, 2)) {
        duk_push_true(d);
        return 1;
    }
    duk_dup(d, 1);
    bool has = duk_has_prop(d, 0);
    if (named && !has && (p = procAt(d, 0, kPreciseSetKey)) && ask(d, ProcCall::PreciseSet, p, 3, 2)) {
        duk_push_true(d);
        return 1;
    }
    duk_push_global_stash(d);
    duk_get_prop_string(d, -1, "reflectSet");
    duk_dup(d, 0);
    duk_dup(d, 1);
    duk_dup(d, 2);
    duk_call(d, 3);
    return 1;
}

duk_ret_t finalizer(duk_context* d) {
    // [obj heapDestruct]
    auto& c = heapContext(d);
    HSProc p = procAt(d, 0, kDestructKey);
    if (!p || c.closing) return 0;
    ProcCall call{ProcCall::Destruct, p, lendObject(c, 0), nullptr, nullptr, nullptr, nullptr};
    contained(callProc, &call);  // nothing to tell of a raise: the object goes
    giveBack(call.obj);
    return 0;
}

// Gives the object's handle the host's proxy over it, made on first use.
void proxied(_s_ESObjectRec& o) {
    duk_context* d = o.ctx->duk;
    pushSlot(d, o.id);
    if (!duk_get_prop_string(d, -1, kProxyKey)) {
        duk_pop(d);
        // [obj] -> [obj proxy]: the target holds its proxy and itself, so
        // that every handle of it finds them.
        duk_dup(d, -1);
        duk_push_object(d);
        duk_push_c_function(d, trapGet, 3);
        duk_put_prop_string(d, -2, "get");
        duk_push_c_function(d, trapSet, 4);
        duk_put_prop_string(d, -2, "set");
        duk_push_proxy(d, 0);
        duk_dup(d, -1);
        duk_put_prop_string(d, -3, kProxyKey);
        duk_dup(d, -2);
        duk_put_prop_string(d, -3, kTargetKey);
    }
    void* heap = duk_get_heapptr(d, -1);
    if (heap != o.heap) {
        auto it = o.ctx->objects.find(o.heap);
        if (it != o.ctx->objects.end() && it->second == &o) o.ctx->objects.erase(it);
        o.heap = heap;
        o.ctx->objects.emplace(heap, &o);
        duk_dup(d, -1);
        storeSlot(d, o.id);
    }
    duk_pop_2(d);
}

void setProc(_s_ESObjectRec* obj, const char* key, HSProc proc, const char* op) {
    auto& o = objectOf(obj, op);
    if (key != kDestructKey) proxied(o);
    duk_context* d = o.ctx->duk;
    pushTarget(d, o.id);
    duk_push_pointer(d, reinterpret_cast<void*>(proc));
    duk_put_prop_string(d, -2, key);
    if (key == kDestructKey) {
        if (proc) duk_push_c_function(d, finalizer, 2);
        else duk_push_undefined(d);
        duk_set_finalizer(d, -2);
    }
    duk_pop(d);
}
HSProc getProc(_s_ESObjectRec* obj, const char* key, const char* op) {
    auto& o = objectOf(obj, op);
    pushSlot(o.ctx->duk, o.id);
    HSProc p = procAt(o.ctx->duk, -1, key);
    duk_pop(o.ctx->duk);
    return p;
}

void ESObjectSetPreciseCallProc(_s_ESObjectRec* obj, HSProc proc) {
    setProc(obj, kPreciseCallKey, proc, "ESObjectSetPreciseCallProc");
}
void ESObjectSetPreciseGetProc(_s_ESObjectRec* obj, HSProc proc) {
    setProc(obj, kPreciseGetKey, proc, "ESObjectSetPreciseGetProc");
}
void ESObjectSetPreciseSetProc(_s_ESObjectRec* obj, HSProc proc) {
    setProc(obj, kPreciseSetKey, proc, "ESObjectSetPreciseSetProc");
}
void ESObjectSetGetProc(_s_ESObjectRec* obj, HSProc proc) { setProc(obj, kGetKey, proc, "ESObjectSetGetProc"); }
void ESObjectSetSetProc(_s_ESObjectRec* obj, HSProc proc) { setProc(obj, kSetKey, proc, "ESObjectSetSetProc"); }
HSProc ESObjectGetSetProc(_s_ESObjectRec* obj) { return getProc(obj, kSetKey, "ESObjectGetSetProc"); }
void ESObjectSetDestructProc(_s_ESObjectRec* obj, HSProc proc) {
    setProc(obj, kDestructKey, proc, "ESObjectSetDestructProc");
}
HSProc ESObjectGetDestructProc(_s_ESObjectRec* obj) { return getProc(obj, kDestructKey, "ESObjectGetDestructProc"); }

// Compiles the source on top of the stack, which it takes off.
_s_ESScriptRec* compileOnTop(_s_ESContextRec& c, const char* name) {
    duk_context* d = c.duk;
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

_s_ESScriptRec* ESScriptCreate(_s_ESContextRec* ctx, const char* source, const char* name) {
    auto& c = contextOf(ctx, "ESScriptCreate");
    if (!source) raiseWithMessage(kHSErrBadParameter, "ESScriptCreate: no source");
    duk_push_string(c.duk, source);
    return compileOnTop(c, name);
}

// The source as UTF-16 in the machine's byte order, ending in a 0 unit.
_s_ESScriptRec* ESScriptCreateFromPlatformUCSString(_s_ESContextRec* ctx, const uint16_t* source, const char* name) {
    auto& c = contextOf(ctx, "ESScriptCreateFromPlatformUCSString");
    if (!source) raiseWithMessage(kHSErrBadParameter, "ESScriptCreateFromPlatformUCSString: no source");
    {
        std::u16string units(reinterpret_cast<const char16_t*>(source));
        std::string bytes = cesu8(units.data(), units.size());
        duk_push_lstring(c.duk, bytes.data(), bytes.size());
    }
    return compileOnTop(c, name);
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

void endDocumentScripts(Host& host, PDDoc doc) {
    auto& e = host.state().part<ScriptEngine>();
    auto it = e.documents.find(doc);
    if (it != e.documents.end()) it->second->ended = true;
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
#define FH_SCRIPT_OP_(name) FH_SERVE(s, Script, name)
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
    FH_SCRIPT_OP_(ESObjectEnum);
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
    FH_SCRIPT_OP_(ESNewException);
    FH_SCRIPT_OP_(ESValCreateText);
    FH_SCRIPT_OP_(ESValGetUCString);
    FH_SCRIPT_OP_(ESValGetText);
    FH_SCRIPT_OP_(ESValSetText);
    FH_SCRIPT_OP_(ESObjectCreateWithProto);
    FH_SCRIPT_OP_(ESObjectIsDead);
    FH_SCRIPT_OP_(ESObjectGetClassName);
    FH_SCRIPT_OP_(ESObjectDeleteProp);
    FH_SCRIPT_OP_(ESObjectGetPropertyReadOnly);
    FH_SCRIPT_OP_(ESObjectSetPropertyReadOnly);
    FH_SCRIPT_OP_(ESObjectSetPropertyPermanent);
    FH_SCRIPT_OP_(ESObjectSetPropertyEnumerable);
    FH_SCRIPT_OP_(ESObjectSetPreciseCallProc);
    FH_SCRIPT_OP_(ESObjectSetPreciseGetProc);
    FH_SCRIPT_OP_(ESObjectSetPreciseSetProc);
    FH_SCRIPT_OP_(ESObjectSetGetProc);
    FH_SCRIPT_OP_(ESObjectSetSetProc);
    FH_SCRIPT_OP_(ESObjectGetSetProc);
    FH_SCRIPT_OP_(ESObjectSetDestructProc);
    FH_SCRIPT_OP_(ESObjectGetDestructProc);
    FH_SCRIPT_OP_(ESScriptCreateFromPlatformUCSString);
#undef FH_SCRIPT_OP_
}

}  // namespace fh
