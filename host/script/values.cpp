// SPDX-License-Identifier: MIT
// Script values: their handles made, read and set, and the strings
// between the engine's CESU-8 and the plug-in's UTF-8 and UTF-16.
#include "host/script/engine.h"

#include <cstdlib>
#include <cstring>

#include "shared/utf.h"
#include "host/text/text.h"

namespace fh {
namespace script {

// Records "op: what" for GetErrorString and raises kHSErrBadParameter;
// the message is gone before the raise.
[[noreturn]] void refuse(const char* what, const char* op) {
    failWith(kHSErrBadParameter, std::string(op) + ": " + what);
    raise(kHSErrBadParameter);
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

namespace {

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
    auto& c = contextOf(ctx);
    duk_push_undefined(c.duk);
    return newValue(c);
}
_s_ESValRec* ESValCreateVal(_s_ESValRec* from) {
    auto& v = valueOf(from);
    pushSlot(v.ctx->duk, v.id);
    return newValue(*v.ctx);
}
_s_ESValRec* ESValCreateBoolean(_s_ESContextRec* ctx, HSBool b) {
    auto& c = contextOf(ctx);
    duk_push_boolean(c.duk, HSBoolTrue(b));
    return newValue(c);
}
_s_ESValRec* ESValCreateDouble(_s_ESContextRec* ctx, double x) {
    auto& c = contextOf(ctx);
    duk_push_number(c.duk, x);
    return newValue(c);
}
_s_ESValRec* ESValCreateString(_s_ESContextRec* ctx, const char* utf8) {
    auto& c = contextOf(ctx);
    if (!utf8) raiseWithReason(kHSErrBadParameter, "no string");
    duk_push_string(c.duk, utf8);
    return newValue(c);
}
_s_ESValRec* ESValCreateObject(_s_ESObjectRec* obj) {
    auto& o = objectOf(obj);
    pushSlot(o.ctx->duk, o.id);
    return newValue(*o.ctx);
}

void ESValDestroy(_s_ESValRec* val) {
    if (!val) return;
    releaseValue(valueOf(val));
}

ESValType ESValGetType(_s_ESValRec* val) {
    auto& v = valueOf(val);
    pushSlot(v.ctx->duk, v.id);
    ESValType t = typeOnTop(v.ctx->duk);
    duk_pop(v.ctx->duk);
    return t;
}
HSBool ESValGetBool(_s_ESValRec* val) {
    auto& v = valueOf(val);
    pushSlot(v.ctx->duk, v.id);
    bool b = duk_to_boolean(v.ctx->duk, -1);
    duk_pop(v.ctx->duk);
    return b;
}
double ESValGetDouble(_s_ESValRec* val) {
    auto& v = valueOf(val);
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

// Pushes the value's string form: a string as it is, any other as its
// String() when convert is set. Raises, with nothing pushed, for another
// value without convert and for a conversion that throws (a toString of
// the script's).
void pushStringForm(_s_ESValRec& v, bool convert, const char* op = runningOperation()) {
    duk_context* d = v.ctx->duk;
    pushSlot(d, v.id);
    if (duk_is_string(d, -1)) return;
    if (!convert) {
        duk_pop(d);
        refuse("the value is not a string", op);
    }
    if (!runProtected(*v.ctx, 1, toStringOnTop, nullptr)) {
        duk_pop(d);
        refuse("the value's conversion threw", op);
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

// Back to UTF-16: a four-byte sequence (UTF-8 from C) becomes a pair, a
// byte that starts no whole sequence U+FFFD.
std::u16string utf16(const char* bytes, size_t n) {
    const auto* s = reinterpret_cast<const unsigned char*>(bytes);
    std::u16string out;
    out.reserve(n);
    for (size_t i = 0; i < n;) {
        unsigned b = s[i];
        size_t len = b < 0x80             ? 1
                     : (b & 0xE0) == 0xC0 ? 2
                     : (b & 0xF0) == 0xE0 ? 3
                     : (b & 0xF8) == 0xF0 ? 4
                                          : 0;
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
std::string utf8(const std::u16string& u) { return utf::utf16ToUtf8(u); }

// The engine's bytes are CESU-8, which is UTF-8 but for characters past
// U+FFFF: those come out as the four bytes of UTF-8.
char* ESValGetString(_s_ESValRec* val, HSBool convert) {
    auto& v = valueOf(val);
    duk_context* d = v.ctx->duk;
    pushStringForm(v, HSBoolTrue(convert));
    refuseOnTop(d, "a script string");
    std::string bytes = utf8(utf16OnTop(d));
    duk_pop(d);
    return contextBlock(*v.ctx, bytes.data(), bytes.size());
}

// The same as UTF-16 in the machine's byte order, ending in a 0 unit.
uint16_t* ESValGetUCString(_s_ESValRec* val, HSBool convert) {
    auto& v = valueOf(val);
    duk_context* d = v.ctx->duk;
    pushStringForm(v, HSBoolTrue(convert));
    refuseOnTop(d, "a script string");
    std::u16string units = utf16OnTop(d);
    duk_pop(d);
    char* block = contextBlock(*v.ctx, reinterpret_cast<const char*>(units.c_str()),
                               (units.size() + 1) * sizeof(char16_t));
    return reinterpret_cast<uint16_t*>(block);
}

// A new host text of the value's string form, which the caller destroys.
HSText ESValGetText(_s_ESValRec* val) {
    auto& v = valueOf(val);
    duk_context* d = v.ctx->duk;
    pushStringForm(v, true);
    refuseOnTop(d, "a text");
    HSText t = newText(utf16OnTop(d));
    duk_pop(d);
    return t;
}

_s_ESValRec* ESValCreateText(_s_ESContextRec* ctx, HSText text) {
    auto& c = contextOf(ctx);
    if (!text) refuse("no text");
    pushText(c.duk, text);
    return newValue(c);
}

void ESValSetText(_s_ESValRec* val, HSText text) {
    auto& v = valueOf(val);
    if (!text) refuse("no text");
    pushText(v.ctx->duk, text);
    assign(v);
}

_s_ESObjectRec* ESValGetObject(_s_ESValRec* val) {
    auto& v = valueOf(val);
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

_s_ESContextRec* ESValGetContext(_s_ESValRec* val) { return valueOf(val).ctx; }

void ESValSetUndefined(_s_ESValRec* val) {
    auto& v = valueOf(val);
    duk_push_undefined(v.ctx->duk);
    assign(v);
}
void ESValSetNull(_s_ESValRec* val) {
    auto& v = valueOf(val);
    duk_push_null(v.ctx->duk);
    assign(v);
}
void ESValSetBoolean(_s_ESValRec* val, HSBool b) {
    auto& v = valueOf(val);
    duk_push_boolean(v.ctx->duk, HSBoolTrue(b));
    assign(v);
}
void ESValSetDouble(_s_ESValRec* val, double x) {
    auto& v = valueOf(val);
    duk_push_number(v.ctx->duk, x);
    assign(v);
}
void ESValSetString(_s_ESValRec* val, const char* utf8) {
    auto& v = valueOf(val);
    if (!utf8) raiseWithReason(kHSErrBadParameter, "no string");
    duk_push_string(v.ctx->duk, utf8);
    assign(v);
}
void ESValSetObject(_s_ESValRec* val, _s_ESObjectRec* obj) {
    auto& v = valueOf(val);
    auto& o = objectOf(obj);
    if (o.ctx != v.ctx) raiseWithReason(kHSErrBadParameter, "the object is of another context");
    pushSlot(v.ctx->duk, o.id);
    assign(v);
}

}  // namespace

void registerScriptValues(Host::State& s) {
    FH_SERVE(s, Script, ESValCreate);
    FH_SERVE(s, Script, ESValCreateVal);
    FH_SERVE(s, Script, ESValCreateBoolean);
    FH_SERVE(s, Script, ESValCreateDouble);
    FH_SERVE(s, Script, ESValCreateString);
    FH_SERVE(s, Script, ESValCreateObject);
    FH_SERVE(s, Script, ESValDestroy);
    FH_SERVE(s, Script, ESValGetType);
    FH_SERVE(s, Script, ESValGetBool);
    FH_SERVE(s, Script, ESValGetDouble);
    FH_SERVE(s, Script, ESValGetString);
    FH_SERVE(s, Script, ESValGetUCString);
    FH_SERVE(s, Script, ESValGetText);
    FH_SERVE(s, Script, ESValCreateText);
    FH_SERVE(s, Script, ESValSetText);
    FH_SERVE(s, Script, ESValGetObject);
    FH_SERVE(s, Script, ESValGetContext);
    FH_SERVE(s, Script, ESValSetUndefined);
    FH_SERVE(s, Script, ESValSetNull);
    FH_SERVE(s, Script, ESValSetBoolean);
    FH_SERVE(s, Script, ESValSetDouble);
    FH_SERVE(s, Script, ESValSetString);
    FH_SERVE(s, Script, ESValSetObject);
}

}  // namespace script
}  // namespace fh
