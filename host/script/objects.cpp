// SPDX-License-Identifier: MIT
// Script objects: their handles, reads and writes, private data, and the
// attributes of their properties.
#include "host/script/engine.h"

#include <cstring>
#include <string>

namespace fh {
namespace script {

namespace {

duk_ret_t getProp(duk_context* d, void*) {
    duk_get_prop(d, -2);  // [obj key] -> [obj value]
    return 1;
}
duk_ret_t putProp(duk_context* d, void*) {
    duk_put_prop(d, -3);  // [obj key value]
    return 0;
}

_s_ESObjectRec* ESObjectCreate(_s_ESContextRec* ctx, const char* className) {
    auto& c = contextOf(ctx);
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
    auto& c = contextOf(ctx);
    if (proto && objectOf(proto).ctx != &c) refuse("the prototype is of another context");
    chargeAllocation("a script object");
    duk_push_object(c.duk);
    if (proto) pushSlot(c.duk, proto->id);
    else duk_push_undefined(c.duk);  // duktape's word for no prototype
    duk_set_prototype(c.duk, -2);
    return keepObject(c);
}

// An error object of the standard class of that name, or an Error that
// carries the name; the detail, when given, as its property "detail".
_s_ESObjectRec* ESNewException(_s_ESContextRec* ctx, const char* name, const char* message,
                               const char* detail) {
    auto& c = contextOf(ctx);
    static const struct {
        const char* name;
        duk_errcode_t code;
    } kClasses[] = {
        {"EvalError", DUK_ERR_EVAL_ERROR},           {"RangeError", DUK_ERR_RANGE_ERROR},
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

_s_ESObjectRec* ESObjectCreateArrayFromESVals(_s_ESContextRec* ctx, _s_ESValRec** vals,
                                              uint32_t count) {
    auto& c = contextOf(ctx);
    if (count && !vals) raiseWithReason(kHSErrBadParameter, "no values");
    for (uint32_t i = 0; i < count; ++i) {
        auto& v = valueOf(vals[i]);
        if (v.ctx != &c) raiseWithReason(kHSErrBadParameter, "a value of another context");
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
    auto& o = objectOf(obj);
    ++o.refs;
    return &o;
}

void ESObjectDestroy(_s_ESObjectRec* obj) {
    if (!obj) return;
    releaseObject(objectOf(obj));
}

// Reads and writes run getters and setters of the script, which may throw
// or never end: that is reported and answered as false, the value left
// undefined.
HSBool ESObjectGet(_s_ESObjectRec* obj, _s_ESValRec* key, _s_ESValRec* into) {
    auto& o = objectOf(obj);
    auto& k = valueOf(key);
    auto& v = valueOf(into);
    if (k.ctx != o.ctx || v.ctx != o.ctx)
        raiseWithReason(kHSErrBadParameter, "values of another context");
    duk_context* d = o.ctx->duk;
    pushSlot(d, o.id);
    pushSlot(d, k.id);
    bool ok = runProtected(*o.ctx, 2, getProp, nullptr);
    assign(v);
    return ok;
}

HSBool ESObjectSet(_s_ESObjectRec* obj, _s_ESValRec* key, _s_ESValRec* value) {
    auto& o = objectOf(obj);
    auto& k = valueOf(key);
    auto& v = valueOf(value);
    if (k.ctx != o.ctx || v.ctx != o.ctx)
        raiseWithReason(kHSErrBadParameter, "values of another context");
    duk_context* d = o.ctx->duk;
    pushSlot(d, o.id);
    pushSlot(d, k.id);
    pushSlot(d, v.id);
    bool ok = runProtected(*o.ctx, 3, putProp, nullptr);
    duk_pop(d);
    return ok;
}

_s_ESContextRec* ESObjectGetContext(_s_ESObjectRec* obj) { return objectOf(obj).ctx; }

HSBool ESObjectIsArrayObject(_s_ESObjectRec* obj) {
    auto& o = objectOf(obj);
    pushSlot(o.ctx->duk, o.id);
    bool a = duk_is_array(o.ctx->duk, -1);
    duk_pop(o.ctx->duk);
    return a;
}

uint32_t ESObjectGetLen(_s_ESObjectRec* obj) {
    auto& o = objectOf(obj);
    pushSlot(o.ctx->duk, o.id);
    auto n = static_cast<uint32_t>(duk_get_length(o.ctx->duk, -1));
    duk_pop(o.ctx->duk);
    return n;
}

// Private data lives with the JavaScript object, under a hidden key that
// scripts cannot reach, so that it outlives the handle that set it.
std::string hiddenKey(const char* key) { return std::string("\xFF") + "hs:" + key; }

}  // namespace

void* ESObjectGetPrivateData(_s_ESObjectRec* obj, const char* key) {
    auto& o =
        objectOf(obj, "ESObjectGetPrivateData");  // named: the script events read through it too
    if (!key) raiseWithMessage(kHSErrBadParameter, "ESObjectGetPrivateData: no key");
    duk_context* d = o.ctx->duk;
    pushSlot(d, o.id);
    duk_get_prop_string(d, -1, hiddenKey(key).c_str());
    void* p = duk_get_pointer(d, -1);
    duk_pop_2(d);
    return p;
}

void ESObjectSetPrivateData(_s_ESObjectRec* obj, const char* key, void* data) {
    auto& o =
        objectOf(obj, "ESObjectSetPrivateData");  // named: the script events write through it too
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

namespace {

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
bool onProperty(_s_ESObjectRec* obj, _s_ESValRec* key, Protected fn, void* udata,
                const char* op = runningOperation()) {
    auto& o = objectOf(obj, op);
    auto& k = valueOf(key, op);
    if (k.ctx != o.ctx) refuse("the key is of another context", op);
    duk_context* d = o.ctx->duk;
    pushTarget(d, o.id);
    pushSlot(d, k.id);
    return runProtected(*o.ctx, 2, fn, udata);
}

// True when the property is gone (or never was); false when it is
// permanent, or when a conversion of the script's threw.
HSBool ESObjectDeleteProp(_s_ESObjectRec* obj, _s_ESValRec* key) {
    duk_context* d = objectOf(obj).ctx->duk;
    bool ok = onProperty(obj, key, deleteProp, nullptr);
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

bool attributeOp(_s_ESObjectRec* obj, _s_ESValRec* key, Attribute& a,
                 const char* op = runningOperation()) {
    duk_context* d = objectOf(obj, op).ctx->duk;
    bool ok = onProperty(obj, key, attribute, &a, op);
    bool answer = ok && duk_to_boolean(d, -1);
    duk_pop(d);
    if (!ok) refuse("the key's conversion threw", op);
    if (!a.set) return answer;
    switch (a.outcome) {
    case Attribute::Done: break;
    case Attribute::NoProperty: refuse("the object has no own property of that name", op);
    case Attribute::Refused: refuse("the property is permanent and keeps its attributes", op);
    case Attribute::Accessor:
        refuse("the property is an accessor, which is read-only without a setter", op);
    }
    return answer;
}

// True for an own data property that is not writable, or an accessor
// without a setter; false for one the object does not have.
HSBool ESObjectGetPropertyReadOnly(_s_ESObjectRec* obj, _s_ESValRec* key) {
    Attribute a{Attribute::ReadOnly, false, false};
    return attributeOp(obj, key, a);
}
void ESObjectSetPropertyReadOnly(_s_ESObjectRec* obj, _s_ESValRec* key, HSBool on) {
    Attribute a{Attribute::ReadOnly, HSBoolTrue(on), true};
    attributeOp(obj, key, a);
}
void ESObjectSetPropertyPermanent(_s_ESObjectRec* obj, _s_ESValRec* key, HSBool on) {
    Attribute a{Attribute::Permanent, HSBoolTrue(on), true};
    attributeOp(obj, key, a);
}
void ESObjectSetPropertyEnumerable(_s_ESObjectRec* obj, _s_ESValRec* key, HSBool on) {
    Attribute a{Attribute::Enumerable, HSBoolTrue(on), true};
    attributeOp(obj, key, a);
}

// An object is dead once its document has closed.
HSBool ESObjectIsDead(_s_ESObjectRec* obj) { return objectOf(obj).ctx->ended; }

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
    auto& o = objectOf(obj);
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
    if (!given)
        name = name.size() > 9 && name.starts_with("[object ") ? name.substr(8, name.size() - 9)
                                                               : "Object";
    return E().classNames.insert(name).first->c_str();
}

}  // namespace

void registerScriptObjects(Host::State& s) {
    FH_SERVE(s, Script, ESObjectGetPrivateData);
    FH_SERVE(s, Script, ESObjectSetPrivateData);
    FH_SERVE(s, Script, ESObjectCreate);
    FH_SERVE(s, Script, ESObjectCreateWithProto);
    FH_SERVE(s, Script, ESNewException);
    FH_SERVE(s, Script, ESObjectCreateArrayFromESVals);
    FH_SERVE(s, Script, ESObjectAcquire);
    FH_SERVE(s, Script, ESObjectDestroy);
    FH_SERVE(s, Script, ESObjectGet);
    FH_SERVE(s, Script, ESObjectSet);
    FH_SERVE(s, Script, ESObjectGetContext);
    FH_SERVE(s, Script, ESObjectIsArrayObject);
    FH_SERVE(s, Script, ESObjectGetLen);
    FH_SERVE(s, Script, ESObjectDeleteProp);
    FH_SERVE(s, Script, ESObjectGetPropertyReadOnly);
    FH_SERVE(s, Script, ESObjectSetPropertyReadOnly);
    FH_SERVE(s, Script, ESObjectSetPropertyPermanent);
    FH_SERVE(s, Script, ESObjectSetPropertyEnumerable);
    FH_SERVE(s, Script, ESObjectIsDead);
    FH_SERVE(s, Script, ESObjectGetClassName);
}

}  // namespace script
}  // namespace fh
