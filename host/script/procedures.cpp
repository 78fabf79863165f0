// SPDX-License-Identifier: MIT
// The plug-in's procedures on script objects: reads, writes and calls
// served through a proxy of the host's, enumeration, and destructors.
#include "host/script/engine.h"

#include <csetjmp>
#include <cstdint>

namespace fh {
namespace script {

namespace {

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
    frames.push_back({&f, restoreHostFrame, S().operationsRunning.size()});
    const size_t mine = frames.size();
    if (setjmp(f.jb) == 0) {
        call(data);
        if (frames.size() != mine)
            contractBroken(
                "a script procedure of the plug-in left its exception frames out of balance");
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
    duk_push_error_object(d, DUK_ERR_ERROR,
                          "the plug-in's procedure failed with host error 0x%08X%s%s",
                          static_cast<unsigned>(code), *text ? ": " : "", text);
    duk_push_pointer(d, reinterpret_cast<void*>(static_cast<uintptr_t>(code)));
    duk_put_prop_string(d, -2,
                        "\xFF"
                        "hs:HSRaiseERRORCODE");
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
void giveBack(_s_ESObjectRec* o) {
    releaseObject(objectOf(o, "the end of a call of the plug-in's procedure"));
}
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
        p.answer =
            reinterpret_cast<ESObjectPreciseCallProc>(p.proc)(p.obj, p.name, p.args, p.value);
        break;
    case ProcCall::Get:
        p.answer = reinterpret_cast<ESObjectGetProc>(p.proc)(p.obj, p.key, p.value);
        break;
    case ProcCall::Set:
        p.answer = reinterpret_cast<ESObjectSetProc>(p.proc)(p.obj, p.key, p.value);
        break;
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
    auto& o = objectOf(obj);
    if (!proc) raiseWithReason(kHSErrBadParameter, "no procedure");
    _s_ESContextRec& c = *o.ctx;
    duk_context* d = c.duk;
    pushSlot(d, o.id);
    duk_idx_t names = duk_push_array(d);
    duk_enum(d, -2, DUK_ENUM_OWN_PROPERTIES_ONLY);
    for (duk_uarridx_t i = 0; duk_next(d, -1, 0); ++i) duk_put_prop_index(d, names, i);
    duk_pop(d);  // the enumerator
    HSErrorCode raised = 0;
    for (duk_uarridx_t i = 0, n = static_cast<duk_uarridx_t>(duk_get_length(d, names));
         i < n && !raised; ++i) {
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
    if (!proc)
        return duk_error(d, DUK_ERR_TYPE_ERROR, "%s is no longer served",
                         duk_safe_to_string(d, -1));
    duk_push_array(d);
    for (duk_idx_t i = 0; i < n; ++i) {
        duk_dup(d, i);
        duk_put_prop_index(d, -2, static_cast<duk_uarridx_t>(i));
    }
    _s_ESObjectRec* args = keepObject(c);
    duk_push_undefined(d);
    _s_ESValRec* into = keepValue(c);
    ProcCall call{ProcCall::PreciseCall,
                  proc,
                  lendObject(c, n + 1),
                  duk_get_string(d, n + 2),
                  nullptr,
                  into,
                  args};
    HSErrorCode code = contained(callProc, &call);
    bool done = !code && HSBoolTrue(call.answer);
    if (done) pushSlot(d, into->id);
    giveBack(call.obj);
    giveBack(args);
    giveBack(into);
    if (code) throwHostError(d, code);
    if (!done)
        return duk_error(d, DUK_ERR_TYPE_ERROR, "the call of %s was refused",
                         duk_get_string(d, n + 2));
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
    if (named && !has && (p = procAt(d, 0, kPreciseSetKey)) &&
        ask(d, ProcCall::PreciseSet, p, 3, 2)) {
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

void setProc(_s_ESObjectRec* obj, const char* key, HSProc proc,
             const char* op = runningOperation()) {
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
HSProc getProc(_s_ESObjectRec* obj, const char* key, const char* op = runningOperation()) {
    auto& o = objectOf(obj, op);
    pushSlot(o.ctx->duk, o.id);
    HSProc p = procAt(o.ctx->duk, -1, key);
    duk_pop(o.ctx->duk);
    return p;
}

void ESObjectSetPreciseCallProc(_s_ESObjectRec* obj, HSProc proc) {
    setProc(obj, kPreciseCallKey, proc);
}
void ESObjectSetPreciseGetProc(_s_ESObjectRec* obj, HSProc proc) {
    setProc(obj, kPreciseGetKey, proc);
}
void ESObjectSetPreciseSetProc(_s_ESObjectRec* obj, HSProc proc) {
    setProc(obj, kPreciseSetKey, proc);
}
void ESObjectSetGetProc(_s_ESObjectRec* obj, HSProc proc) { setProc(obj, kGetKey, proc); }
void ESObjectSetSetProc(_s_ESObjectRec* obj, HSProc proc) { setProc(obj, kSetKey, proc); }
HSProc ESObjectGetSetProc(_s_ESObjectRec* obj) { return getProc(obj, kSetKey); }
void ESObjectSetDestructProc(_s_ESObjectRec* obj, HSProc proc) { setProc(obj, kDestructKey, proc); }
HSProc ESObjectGetDestructProc(_s_ESObjectRec* obj) { return getProc(obj, kDestructKey); }

}  // namespace

void registerScriptProcedures(Host::State& s) {
    FH_SERVE(s, Script, ESObjectEnum);
    FH_SERVE(s, Script, ESObjectSetPreciseCallProc);
    FH_SERVE(s, Script, ESObjectSetPreciseGetProc);
    FH_SERVE(s, Script, ESObjectSetPreciseSetProc);
    FH_SERVE(s, Script, ESObjectSetGetProc);
    FH_SERVE(s, Script, ESObjectSetSetProc);
    FH_SERVE(s, Script, ESObjectGetSetProc);
    FH_SERVE(s, Script, ESObjectSetDestructProc);
    FH_SERVE(s, Script, ESObjectGetDestructProc);
}

}  // namespace script
}  // namespace fh
