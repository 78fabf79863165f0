// SPDX-License-Identifier: MIT
// Scripts compiled and run, calls of script functions, and the script
// events of a context.
#include "host/script/engine.h"

#include <cstdio>
#include <string>

namespace fh {
namespace script {

namespace {

// Runs under runProtected for ESObjectCall, which pushes the three values in this order. A throw,
// by the lookup or by the called function, ends there and makes the call answer false.
duk_ret_t callMethod(duk_context* d, void*) {
    // [obj name args] -> obj[name].apply(obj, args)
    duk_idx_t n = 0;
    // ESObjectCall pushes undefined when it was given no args handle; an empty array leads to the
    // same call, with n still 0.
    bool hasArgs = !duk_is_undefined(d, -1);
    duk_dup(d, -3);
    duk_dup(d, -3);
    // If the handle holds the proxy that proxied() makes, this lookup runs trapGet, so a name the
    // object lacks may still yield a function that calls the plug-in's procedure.
    duk_get_prop(d, -2);  // [obj name args obj fn]
    duk_swap_top(d, -2);  // [obj name args fn obj]
    if (hasArgs) {
        n = static_cast<duk_idx_t>(duk_get_length(d, -3));
        // Each push moves args one place further from the top, so the index moves with i. For [7,
        // 8]: args is read at -3 and 7 pushed, then read at -4 and 8 pushed, leaving fn obj 7 8
        // and n = 2.
        for (duk_idx_t i = 0; i < n; ++i)
            duk_get_prop_index(d, -3 - i, static_cast<duk_uarridx_t>(i));
    }
    duk_call_method(d, n);
    return 1;
}
// Shared by runScript and runDocumentScripts, which both push the compiled function and then its
// `this`. The value returned is that of the script's last non-empty statement.
duk_ret_t execScript(duk_context* d, void*) {
    // [fn this]
    duk_call_method(d, 0);
    return 1;
}

// Compiles the source on top of the stack, which it takes off.
_s_ESScriptRec* compileOnTop(_s_ESContextRec& c, const char* name) {
    duk_context* d = c.duk;
    duk_push_string(d, name ? name : "script");
    // Takes off the source and the name and leaves one value, the function or the error.
    if (duk_pcompile(d, 0) != 0) {
        // A syntax error is the script's: reported like any other.
        duk_push_global_stash(d);
        duk_dup(d, -2);
        // The error goes into the stash under "pending", the key runDocumentScripts also reads
        // after a failed run.
        duk_put_prop_string(d, -2, "pending");
        duk_pop(d);
        reportError(c);
        return nullptr;
    }
    // Asked before the record exists, so the function on the stack is all there is to undo; the
    // pop has to come first because raise does not return here.
    if (allocationRefused("a compiled script")) {
        duk_pop(d);
        raise(kHSErrNoMemory);
    }
    auto& e = E();
    auto* sc = new _s_ESScriptRec{&c, e.nextId++};
    // Takes the function off the stack and keeps it under the record's id, by which runScript
    // finds it again. From the insert below on, the record counts as a live script.
    storeSlot(d, sc->id);
    e.scripts.insert(sc);
    return sc;
}

// Returns null for a syntax error, which is reported as the script's own; a null source is the
// caller's mistake and raises. A null name becomes "script".
_s_ESScriptRec* ESScriptCreate(_s_ESContextRec* ctx, const char* source, const char* name) {
    auto& c = contextOf(ctx);
    if (!source) raiseWithReason(kHSErrBadParameter, "no source");
    duk_push_string(c.duk, source);
    return compileOnTop(c, name);
}

// The source as UTF-16 in the machine's byte order, ending in a 0 unit.
_s_ESScriptRec* ESScriptCreateFromPlatformUCSString(_s_ESContextRec* ctx, const uint16_t* source,
                                                    const char* name) {
    auto& c = contextOf(ctx);
    if (!source) raiseWithReason(kHSErrBadParameter, "no source");
    {
        // The inner block ends before compileOnTop, which may raise: a raise can leave by longjmp,
        // which would skip the destructors of these two strings. The engine has its own copy of
        // the bytes by then.
        std::u16string units(reinterpret_cast<const char16_t*>(source));
        std::string bytes = cesu8(units.data(), units.size());
        duk_push_lstring(c.duk, bytes.data(), bytes.size());
    }
    return compileOnTop(c, name);
}

void ESScriptDestroy(_s_ESScriptRec* script) {
    if (!script) return;
    auto& e = E();
    // The pointer is looked up by address before it is read, so a second destroy of one script
    // ends in contractBroken and not in a read of freed memory. Null is ignored.
    if (!e.scripts.erase(script))
        contractBroken("%s of %p, which is not a live script", runningOperation(),
                       static_cast<void*>(script));
    // Has to precede the delete, since the record holds the context and the id that lead to the
    // slot.
    dropSlot(script->ctx->duk, script->id);
    delete script;
}

_s_ESExecRec* ESExecCreate(_s_ESContextRec* ctx) {
    auto& c = contextOf(ctx);
    // Charged before the record is made, so that a refusal leaves nothing to free.
    chargeAllocation("a script execution");
    auto* x = new _s_ESExecRec{&c};
    E().execs.insert(x);
    return x;
}

void ESExecDestroy(_s_ESExecRec* exec) {
    if (!exec) return;
    if (!E().execs.erase(exec))
        contractBroken("%s of %p, which is not a live execution", runningOperation(),
                       static_cast<void*>(exec));
    delete exec;
}

// A null self makes the global object `this`. One value is left on the stack whether the script
// completed or not, so into is assigned in both cases and the result tells them apart.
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

HSBool ESExecScript(_s_ESExecRec* exec, _s_ESScriptRec* script, _s_ESObjectRec* self,
                    _s_ESValRec* into) {
    // Unlike the destroy operations, this takes no null: a null execution or script is not in the
    // set and breaks the contract.
    if (!E().execs.count(exec))
        contractBroken("%s of %p, which is not a live execution", runningOperation(),
                       static_cast<void*>(exec));
    if (!E().scripts.count(script))
        contractBroken("%s of %p, which is not a live script", runningOperation(),
                       static_cast<void*>(script));
    auto& c = *exec->ctx;
    // Each context is a heap of its own and a slot id means something only in its own heap, so a
    // foreign handle would find the wrong value or none. self and into may be null.
    if (script->ctx != &c || (self && objectOf(self).ctx != &c) ||
        (into && valueOf(into).ctx != &c))
        raiseWithReason(kHSErrBadParameter, "handles of another context");
    return runScript(c, script->id, self, into);
}

// Calls obj[name] with obj as `this` and the elements of args; a missing
// or non-function property is a TypeError of the script.
HSBool ESObjectCall(_s_ESObjectRec* obj, const char* name, _s_ESObjectRec* args,
                    _s_ESValRec* into) {
    auto& o = objectOf(obj);
    if (!name) raiseWithReason(kHSErrBadParameter, "no name");
    if ((args && objectOf(args).ctx != o.ctx) || (into && valueOf(into).ctx != o.ctx))
        raiseWithReason(kHSErrBadParameter, "handles of another context");
    duk_context* d = o.ctx->duk;
    pushSlot(d, o.id);
    duk_push_string(d, name);
    if (args) pushSlot(d, args->id);
    else duk_push_undefined(d);
    // Takes the three values off and leaves one, which the next lines assign or drop whatever the
    // outcome.
    bool ok = runProtected(*o.ctx, 3, callMethod, nullptr);
    if (into) assign(*into);
    else duk_pop(d);
    return ok;
}

HSBool ScriptValIsFunction(_s_ESValRec* val) {
    auto& v = valueOf(val);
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
    // The cast checks nothing: Sig must be the signature that belongs to this selector in this
    // table.
    return reinterpret_cast<Sig*>(S().tables.at(table).real.at(selector));
}

// The cabinet is found through the event's private data, so it is fetched and destroyed before the
// handle is released.
void destroyEvent(_s_ESObjectRec* ev) {
    void* cab = ESObjectGetPrivateData(ev, "Event");
    realOp<HFTSig::SupportExtra::DestroyCabinet>(
        "SupportExtraTable", HFTSel::SupportExtra::DestroyCabinet)(static_cast<HSCabinet>(cab));
    releaseObject(*ev);
}

// Begins nest. After two begins, the first end lowers the depth to 1 and destroys nothing; the
// second reaches 0 and clears the events not pushed.
void ESEventBegin(_s_ESContextRec* ctx) { ++contextOf(ctx).eventDepth; }

_s_ESObjectRec* ESEventCreate(_s_ESContextRec* ctx) {
    auto& c = contextOf(ctx);
    if (c.eventDepth == 0) raiseWithReason(kHSErrBadParameter, "no event was begun");
    HSCabinet cab = realOp<HFTSig::SupportExtra::NewCabinet>("SupportExtraTable",
                                                             HFTSel::SupportExtra::NewCabinet)();
    // The cabinet already exists here and no event owns it yet, so a refusal must destroy it
    // before raising.
    if (allocationRefused("a script event")) {
        realOp<HFTSig::SupportExtra::DestroyCabinet>("SupportExtraTable",
                                                     HFTSel::SupportExtra::DestroyCabinet)(cab);
        raise(kHSErrNoMemory);
    }
    duk_push_object(c.duk);
    _s_ESObjectRec* ev = keepObject(c);
    ESObjectSetPrivateData(ev, "Event", cab);
    // Until it is pushed, this list is how ESEventEnd finds the event to destroy it.
    c.unpushed.push_back(ev);
    return ev;
}

void ESEventPush(_s_ESContextRec* ctx, _s_ESObjectRec* event) {
    auto& c = contextOf(ctx);
    // Compares addresses without reading the event, so null, a foreign event or one already pushed
    // matches nothing and raises. The move to events takes it out of reach of ESEventEnd's
    // clearing.
    for (auto it = c.unpushed.begin(); it != c.unpushed.end(); ++it)
        if (*it == event) {
            c.unpushed.erase(it);
            c.events.push_back(event);
            return;
        }
    raiseWithReason(kHSErrBadParameter, "not an event made in this context and not yet pushed");
}

// Takes the event pushed last. The depth is not consulted, so an event still pushed when the
// outermost begin has ended can be popped afterwards.
void ESEventPop(_s_ESContextRec* ctx) {
    auto& c = contextOf(ctx);
    if (c.events.empty()) raiseWithReason(kHSErrBadParameter, "no event is pushed");
    _s_ESObjectRec* ev = c.events.back();
    c.events.pop_back();
    destroyEvent(ev);
}

void ESEventEnd(_s_ESContextRec* ctx) {
    auto& c = contextOf(ctx);
    if (c.eventDepth == 0) raiseWithReason(kHSErrBadParameter, "no event was begun");
    if (--c.eventDepth > 0) return;
    while (!c.unpushed.empty()) {
        _s_ESObjectRec* ev = c.unpushed.back();
        // Off the list before it is destroyed, so that the list holds no event that is already
        // gone.
        c.unpushed.pop_back();
        destroyEvent(ev);
    }
}

}  // namespace

// The operations above are local to this file, so a new one is served only once it is listed here.
void registerScriptsAndEvents(Host::State& s) {
    FH_SERVE(s, Script, ESScriptCreate);
    FH_SERVE(s, Script, ESScriptCreateFromPlatformUCSString);
    FH_SERVE(s, Script, ESScriptDestroy);
    FH_SERVE(s, Script, ESExecCreate);
    FH_SERVE(s, Script, ESExecDestroy);
    FH_SERVE(s, Script, ESExecScript);
    FH_SERVE(s, Script, ESObjectCall);
    FH_SERVE(s, Script, ScriptValIsFunction);
    FH_SERVE(s, Script, ESEventBegin);
    FH_SERVE(s, Script, ESEventCreate);
    FH_SERVE(s, Script, ESEventPush);
    FH_SERVE(s, Script, ESEventPop);
    FH_SERVE(s, Script, ESEventEnd);
}

}  // namespace script

bool runDocumentScripts(Host& host, PDDoc doc,
                        const std::vector<std::pair<std::string, std::string>>& named) {
    auto& e = host.state().part<ScriptEngine>();
    // Indexing adds an empty entry for a document not seen before; the test below then makes its
    // context, with a plain object under "doc" to serve as `this`.
    auto& slot = e.documents[doc];
    if (!slot) {
        slot = script::newContext(doc);
        duk_context* d = slot->duk;
        duk_push_global_stash(d);
        duk_push_object(d);
        duk_put_prop_string(d, -2, "doc");
        duk_pop(d);
    }
    auto& c = *slot;
    duk_context* d = c.duk;
    bool all = true;
    // All scripts run in the one context, so a global set by the first, such as var a = 1, can be
    // read by the second. Each pass leaves the stack as it found it.
    for (auto& [name, source] : named) {
        duk_push_lstring(d, source.data(), source.size());
        duk_push_string(d, name.c_str());
        if (duk_pcompile(d, 0) != 0) {
            std::fprintf(stderr, "folvhost: document script \"%s\": %s\n", name.c_str(),
                         duk_safe_to_string(d, -1));
            duk_pop(d);
            all = false;
            continue;
        }
        duk_push_global_stash(d);
        duk_get_prop_string(d, -1, "doc");
        // Drops the stash from between the two, leaving [fn doc] as execScript expects.
        duk_remove(d, -2);
        bool ok = script::runProtected(c, 2, script::execScript, nullptr);
        if (!ok) {
            // The value a failed run leaves on the stack is not what gets printed: the error is
            // read from "pending", and that value is popped below as after a success.
            duk_push_global_stash(d);
            duk_get_prop_string(d, -1, "pending");
            std::fprintf(stderr, "folvhost: document script \"%s\": %s\n", name.c_str(),
                         duk_safe_to_string(d, -1));
            duk_pop_2(d);
            all = false;
        }
        duk_pop(d);
    }
    return all;
}
}  // namespace fh
