// SPDX-License-Identifier: MIT
#include "support/ces.h"

#include "support/chs.h"

#include <cstdint>

namespace CES {

namespace {

// The private data under this key holds the error code itself, stored as a pointer-sized number
// and not as an address.
constexpr const char* kErrorCodeKey = "HSRaiseERRORCODE";

// For destructors and catch blocks, where a second failure must not replace the first one. Null is
// accepted, so callers need not check.
void releaseQuietly(_s_ESObjectRec* obj) {
    if (obj) HSQuietly([&] { ::Script::ESObjectDestroy(obj); });
}

// One reference to an object that a function holds for a moment.
struct HeldObject {
    // May be null. The struct has no copy control of its own, so keep it a plain local: a copy
    // would release the same reference twice.
    _s_ESObjectRec* obj;
    ~HeldObject() { releaseQuietly(obj); }
};

// Turns a null answer from the host into a failure at the place where it arises. It can wrap a
// call inside an initializer, where an if statement would not fit.
_s_ESObjectRec* required(_s_ESObjectRec* obj) {
    if (!obj) raiseInternalException();
    return obj;
}

// The context of an object whose reference the caller hands over: the
// reference is released when there is no context to go with it.
Context contextTakingOver(_s_ESObjectRec* obj) {
    try {
        // A null obj fails inside Context, and the release in the handler then has nothing to do.
        return Context(obj);
    } catch (...) {
        releaseQuietly(obj);
        throw;
    }
}

// A proxy's key, for a proxy that took over obj: released when the key
// cannot be made, since the proxy then never lives to release it.
Val keyTakingOver(_s_ESObjectRec* obj, const char* key, const Context& ctx) {
    try {
        return Val(key, ctx);
    } catch (...) {
        releaseQuietly(obj);
        throw;
    }
}
Val keyTakingOver(_s_ESObjectRec* obj, const Val& key) {
    try {
        // key is a reference, so this return copies the host value, and that copy can fail.
        return key;
    } catch (...) {
        releaseQuietly(obj);
        throw;
    }
}

_s_ESValRec* iDuplicateESVal(_s_ESValRec* val) {
    // A value that has no context is refused as well as a null one, before the host is asked to
    // copy it.
    if (!val || !tESValGetContext<Policy>(val)) raiseInternalException();
    return tESValCreateVal<Policy>(val);
}

void putAtom(HSCabinet cab, const char* key, const char* name) {
    HSAtom atom =
        COP::guardedCall<Policy>([](const char* n) { return Core::AtomFromString(n); }, name);
    CHS::tHSCabPutAtom<Policy>(cab, key, atom);
}

// The failure of an operation that ran script: the pending exception's
// code, or 1 when there is none.
[[noreturn]] void raisePending(const Context& ctx) {
    // A fresh value to receive the exception. This path asks the engine directly, for the case
    // where the context's handler was told of no exception but the operation still answered false.
    Val pending(ctx.handle());
    if (HSBoolTrue(tESGetPendingException<Policy>(ctx.handle(), pending.handle())))
        raiseException(pending);
    raiseInternalException();
}

}  // namespace

// --- Errors

HSErrorCode GetFolvaneErrorCodeFromVal(const Val& exception) {
    // A thrown value that is not an object, such as a plain string, yields no object to read the
    // code from, so it ends as a failure here and not as a returned code.
    HeldObject held{required(tESValGetObject<Policy>(exception.handle()))};
    void* datum = tESObjectGetPrivateData<Policy>(held.obj, kErrorCodeKey);
    // The pointer's bits are the code: a stored pointer of value 5 gives code 5. No stored data
    // reads as null, gives 0, and falls back to kPWErrScript on the next line.
    auto code = static_cast<HSErrorCode>(reinterpret_cast<uintptr_t>(datum));
    return code ? code : kPWErrScript;
}

void raiseException(const Val& exception) { raiseHostError(GetFolvaneErrorCodeFromVal(exception)); }

// The explicit Val makes a copy that owns its host value. A ValRef passed in is therefore thrown
// as a full Val, which stays valid after the borrowed value is gone.
void throwException(const Val& exception) { throw Val(exception); }

void throwInternalException() { throw errorObject("InternalError", "Internal Exception", ""); }

Val errorObject(const char* name, const char* message, const char* detail) {
    Context primary;
    // The new exception's reference is held only until the returned Val has been built around the
    // object; held is destroyed after that.
    HeldObject held{required(tESNewException<Policy>(primary.handle(), name, message, detail))};
    return Val(held.obj);
}

// --- Exception handlers

std::map<_s_ESContextRec*, ExceptionHandler*>& GetESMap() {
    // Built on the first call and shared by every Context. The map holds plain pointers and
    // deletes nothing itself: a handler takes out its own entry when its last reference goes.
    static std::map<_s_ESContextRec*, ExceptionHandler*> handlers;
    return handlers;
}

// m_pending starts as an undefined value of the same context, so pop() has something valid to copy
// even before the first exception.
ExceptionHandler::ExceptionHandler(_s_ESContextRec* ctx) : m_context(ctx), m_pending(ctx) {}

// Destroys the kept value but does not unregister the reporter. That has to happen first, in
// ReleaseRef, since the host holds this handler's address.
ExceptionHandler::~ExceptionHandler() = default;

namespace {
// Made once for the host that the plug-in is bound to, as every callback of
// the plug-in is, not once per use: the host keeps each one it makes.
template <auto Proc>
decltype(Proc) callbackOnce() {
    // Each Proc gets its own pair of statics, because each instance of the template is a separate
    // function.
    static HFT madeWith = nullptr;
    static decltype(Proc) made = nullptr;
    // A changed gCoreHFT means that the callback was made for another host binding, so it is made
    // again.
    if (!made || madeWith != gCoreHFT) {
        made = reinterpret_cast<decltype(Proc)>(
            COP::guardedCall<Policy>([] { return PWCallback(Proc); }));
        // Set after the call that can fail. If that call throws, both statics keep their old
        // values and the next use tries again.
        madeWith = gCoreHFT;
    }
    return made;
}

ESErrorReporterProc reporterCallback() { return callbackOnce<&ExceptionHandler::errorHandler>(); }
}  // namespace

// Registers at most one reporter per context, however many Context objects exist. The caller owns
// the reference that it gets and gives it back through ReleaseRef.
ExceptionHandler* initErrorHandler(_s_ESContextRec* ctx) {
    auto& handlers = GetESMap();
    auto it = handlers.find(ctx);
    if (it != handlers.end()) {
        // Also revives a handler that ReleaseRef left in the map with a count of 0: the count
        // becomes 1 and the reporter, still registered, is used again.
        it->second->AddRef();
        return it->second;
    }
    // The count starts at 1, which is the caller's reference, so there is no AddRef on this path.
    auto* h = new ExceptionHandler(ctx);
    try {
        // The entry goes in before the host learns of the handler. A failure to store it can then
        // be undone with a plain delete.
        handlers.emplace(ctx, h);
    } catch (...) {
        delete h;
        throw;
    }
    try {
        h->m_reporter = reporterCallback();
        tESContextInsertErrorReporter<Policy>(ctx, h->m_reporter, static_cast<void*>(h));
    } catch (...) {
        // Registration failed, so the entry must go together with the handler; otherwise the next
        // lookup would find a dangling pointer.
        handlers.erase(ctx);
        delete h;
        throw;
    }
    return h;
}

// Called by the host when script throws. It stores a copy of the exception in the handler, where
// the operation that ran the script looks once the host call returns. A second exception replaces
// the first.
HSBool ExceptionHandler::errorHandler(_s_ESContextRec* ctx, long, long, char*, void* handler) {
    auto* h = static_cast<ExceptionHandler*>(handler);
    // Stays false when any step in the frame fails, so the host is told that the exception was
    // handled only if it really was kept.
    bool kept = false;
    HSCallbackFrame(
        [&] {
            Val exception(ctx);
            tESGetPendingException<Policy>(ctx, exception.handle());
            h->m_pending = exception;
            // Set after the copy, so the flag does not announce a value that could not be stored.
            h->m_hasException = 1;
            kept = true;
        },
        1);
    return kept ? 1 : 0;
}

void ExceptionHandler::ReleaseRef() noexcept {
    // With two Contexts on one script context the count is 2: the first to go leaves 1 and returns
    // here, the second reaches 0 and unregisters.
    if (--m_refCount > 0) return;
    try {
        // Must come before the delete: the host passes this pointer to errorHandler for as long as
        // the reporter is registered.
        tESContextEraseErrorReporter<Policy>(m_context, m_reporter, static_cast<void*>(this));
    } catch (const HostRaise&) {
        // The host may still call the reporter: the handler stays in the
        // map, unreferenced, for the next Context of its context.
        return;
    }
    GetESMap().erase(m_context);
    delete this;
}

Val ExceptionHandler::pop() {
    // Clears the flag but leaves m_pending in place; the caller gets a copy. Calling it just to
    // discard an old exception is therefore fine.
    m_hasException = 0;
    return m_pending;
}

// --- Contexts

Context::Context() : m_context(tESContextGetPrimary<Policy>()) { attach(); }

// The object is used only to find its context. No reference to it is kept, and a null object fails
// in attach().
Context::Context(_s_ESObjectRec* obj)
    : m_context(obj ? tESObjectGetContext<Policy>(obj) : nullptr) {
    attach();
}

Context::Context(_s_ESValRec* val) : m_context(val ? tESValGetContext<Policy>(val) : nullptr) {
    attach();
}

Context::Context(_s_ESContextRec* ctx) : m_context(ctx) { attach(); }

void Context::attach() {
    // Checked before the handler is looked up, so a Context that was constructed has both a script
    // context and a handler.
    if (!m_context) raiseInternalException();
    m_handler = initErrorHandler(m_context);
}

// Shares the handler by count alone. There is no map lookup and no host call, so copying a Context
// does not fail.
Context::Context(const Context& other) : m_context(other.m_context), m_handler(other.m_handler) {
    if (m_handler) m_handler->AddRef();
}

Context& Context::operator=(const Context& other) {
    // The old handler's reference moves into the copy and is released when the copy goes.
    // Self-assignment works too, since the count is raised before it is lowered.
    Context copy(other);
    Swap(copy);
    return *this;
}

Context::~Context() {
    if (m_handler) m_handler->ReleaseRef();
    m_handler = nullptr;
    m_context = nullptr;
}

void Context::Swap(Context& other) noexcept {
    std::swap(m_context, other.m_context);
    std::swap(m_handler, other.m_handler);
}

// The flag lives in the handler, which all Contexts of one script context share. An exception
// popped through one of them is gone for the others.
bool Context::hasException() const { return m_handler && m_handler->hasException(); }

Val Context::popException() const {
    if (!m_handler) raiseInternalException();
    return m_handler->pop();
}

Object Context::globalObject() const {
    // The false hands the reference that the host returned to the Object, which releases it.
    return Object(tESContextGetGlobalObject<Policy>(m_context), false);
}

Context::Buffer::~Buffer() {
    // A size of 0 asks the context's allocator to free the block. A buffer that was moved from
    // holds null and skips this.
    if (m_block) HSQuietly([&] { ::Script::ESContextAlloc(m_context, m_block, 0); });
    m_block = nullptr;
}

// --- Values

namespace {
_s_ESValRec* required(_s_ESValRec* val) {
    if (!val) raiseInternalException();
    return val;
}
}  // namespace

// A null context and a null answer from the host end in the same failure, so a constructed Val has
// a host value. The other public constructors keep the same rule.
Val::Val(_s_ESContextRec* ctx) : m_val(required(ctx ? tESValCreate<Policy>(ctx) : nullptr)) {}
Val::Val(_s_ESValRec* val) : m_val(required(iDuplicateESVal(val))) {}
Val::Val(const Val& other)
    : CHSDummyBaseClass(other), m_val(required(iDuplicateESVal(other.m_val))) {}
Val::Val(const char* utf8, const Context& ctx)
    : m_val(required(tESValCreateString<Policy>(ctx.handle(), utf8 ? utf8 : ""))) {}
Val::Val(_s_ESObjectRec* obj) : m_val(required(obj ? tESValCreateObject<Policy>(obj) : nullptr)) {}
// The integer constructors all go through double, the number type of script. Integers up to 2^53
// keep their exact value; larger ones may be rounded.
Val::Val(unsigned short n, const Context& ctx) : Val(static_cast<double>(n), ctx) {}
Val::Val(bool b, const Context& ctx)
    : m_val(required(tESValCreateBoolean<Policy>(ctx.handle(), HSBool(b ? 1 : 0)))) {}
Val::Val(long n, const Context& ctx) : Val(static_cast<double>(n), ctx) {}
Val::Val(int n, const Context& ctx) : Val(static_cast<double>(n), ctx) {}
Val::Val(unsigned long n, const Context& ctx) : Val(static_cast<double>(n), ctx) {}
Val::Val(double d, const Context& ctx)
    : m_val(required(tESValCreateDouble<Policy>(ctx.handle(), d))) {}
Val::Val(HSText text, const Context& ctx)
    : m_val(required(tESValCreateText<Policy>(ctx.handle(), text))) {}
// Passes on a pointer without the length, so the text ends at the first zero byte: "ab", a zero
// byte and "cd" give "ab".
Val::Val(const std::string& utf8, const Context& ctx) : Val(utf8.c_str(), ctx) {}
Val::Val(const Proxy& property) : m_val(nullptr) {
    // The conversion operator is called by name because Val read(property) would select this same
    // constructor and recurse.
    Val read = property.operator Val();
    // read is left with the null m_val, which its destructor skips.
    Swap(read);
}

Val::~Val() {
    if (m_val) HSQuietly([&] { ::Script::ESValDestroy(m_val); });
    m_val = nullptr;
}

Val::operator ESValType() const { return tESValGetType<Policy>(m_val); }

Val::operator std::string() const {
    _s_ESContextRec* ctx = tESValGetContext<Policy>(m_val);
    char* s = tESValGetString<Policy>(m_val, HSBool(1));
    if (!s) raiseInternalException();
    // Takes charge of the block before the string is built, so the block is freed even if that
    // allocation throws.
    Context::Buffer block(ctx, s);
    return std::string(s);
}

Val::operator unsigned short() const {
    // The cast drops the fraction: 3.9 reads as 3.
    return static_cast<unsigned short>(tESValGetDouble<Policy>(m_val));
}
Val::operator bool() const { return HSBoolTrue(tESValGetBool<Policy>(m_val)); }
Val::operator long() const { return static_cast<long>(tESValGetDouble<Policy>(m_val)); }
Val::operator unsigned long() const {
    return static_cast<unsigned long>(tESValGetDouble<Policy>(m_val));
}
Val::operator double() const { return tESValGetDouble<Policy>(m_val); }

Val::operator CHS::ScriptTextPtr() const {
    return CHS::ScriptTextPtr(tESValGetText<Policy>(m_val), true, true);
}

Val& Val::operator=(const Val& other) {
    if (other.m_val == m_val) return *this;
    // Copies first and swaps after, so a failed copy leaves the old value as it was. The old host
    // value is destroyed with the temporary.
    Val copy(other);
    Swap(copy);
    return *this;
}
Val& Val::operator=(_s_ESValRec* other) {
    if (other == m_val) return *this;
    Val copy(other);
    Swap(copy);
    return *this;
}
Val& Val::operator=(unsigned short n) { return *this = static_cast<double>(n); }
Val& Val::operator=(bool b) {
    // Writes into the host value already held, so handle() stays the same, unlike assignment from
    // another Val, which puts a new host value in its place.
    tESValSetBoolean<Policy>(m_val, HSBool(b ? 1 : 0));
    return *this;
}
Val& Val::operator=(long n) { return *this = static_cast<double>(n); }
Val& Val::operator=(int n) { return *this = static_cast<double>(n); }
Val& Val::operator=(unsigned long n) { return *this = static_cast<double>(n); }
Val& Val::operator=(double d) {
    tESValSetDouble<Policy>(m_val, d);
    return *this;
}
Val& Val::operator=(HSText text) {
    tESValSetText<Policy>(m_val, text);
    return *this;
}
Val& Val::operator=(const std::string& utf8) { return *this = utf8.c_str(); }
Val& Val::operator=(const char* utf8) {
    tESValSetString<Policy>(m_val, utf8 ? utf8 : "");
    return *this;
}

void Val::Swap(Val& other) noexcept { std::swap(m_val, other.m_val); }
void Val::setUndefined() { tESValSetUndefined<Policy>(m_val); }
void Val::setNull() { tESValSetNull<Policy>(m_val); }

Context::Buffer Val::getUCBuffer() const {
    _s_ESContextRec* ctx = tESValGetContext<Policy>(m_val);
    uint16_t* units = tESValGetUCString<Policy>(m_val, HSBool(1));
    if (!units) raiseInternalException();
    return Context::Buffer(ctx, units);
}

Proxy Val::property(Val key) const {
    // Made before the object is fetched: if this fails, there is no object reference to give back.
    // Once both exist, the Proxy takes over the reference.
    Context ctx(m_val);
    return Proxy(required(tESValGetObject<Policy>(m_val)), key, ctx);
}
Proxy Val::operator[](const char* key) const { return property(Val(key, Context(m_val))); }
Proxy Val::operator[](HSText key) const { return property(Val(key, Context(m_val))); }
Proxy Val::operator[](uint32_t index) const {
    // The cast selects the double constructor. Where uint32_t is unsigned int, the plain index
    // would match several numeric overloads equally well and not compile.
    return property(Val(static_cast<double>(index), Context(m_val)));
}
Proxy Val::operator[](const Val& key) const { return property(key); }

bool Val::isArray() const {
    // Tested first because asking a value of another type for its object is a failure, while the
    // answer wanted here is plain false.
    if (ESValType(*this) != kESValObject) return false;
    HeldObject held{required(tESValGetObject<Policy>(m_val))};
    return HSBoolTrue(tESObjectIsArrayObject<Policy>(held.obj));
}

uint32_t Val::len() const {
    if (ESValType(*this) != kESValObject) return 0;
    HeldObject held{required(tESValGetObject<Policy>(m_val))};
    return tESObjectGetLen<Policy>(held.obj);
}

// Takes a snapshot of the keys; the values are read later, one by one. The iterator points back at
// this Val, which must outlive it, and copies of the iterator share one key list.
Val::const_iterator Val::begin() const {
    const_iterator it;
    it.m_of = this;
    it.m_keys = std::make_shared<std::vector<Val>>();
    if (ESValType(*this) != kESValObject) return it;
    Context ctx(m_val);
    if (isArray()) {
        // The length is read once: an array of 3 gives the keys 0, 1 and 2, even if the loop body
        // then adds elements.
        for (uint32_t i = 0, n = len(); i < n; ++i)
            it.m_keys->emplace_back(static_cast<double>(i), ctx);
        return it;
    }
    HeldObject held{required(tESValGetObject<Policy>(m_val))};
    // Lives on the stack, which is enough because the enumeration has finished before begin()
    // returns.
    EnumeratedNames names{it.m_keys.get()};
    tESObjectEnum<Policy>(held.obj, callbackOnce<&ESObjectEnumCB>(), static_cast<void*>(&names));
    // The names gathered so far are dropped with the iterator, so a caller does not mistake a
    // partial list for the whole.
    if (names.failed) raiseInternalException();
    return it;
}

// The host calls it inside a frame of its own: nothing may leave it but
// its answer, so a failure stops the enumeration and is raised after it.
HSBool ESObjectEnumCB(_s_ESObjectRec*, _s_ESValRec* name, void* clientData) {
    auto& names = *static_cast<EnumeratedNames*>(clientData);
    try {
        names.into->emplace_back(name);
        return 1;
    } catch (...) {
        names.failed = true;
        return 0;
    }
}

// Has no key list and so 0 keys remaining. Equality compares the remaining counts, so begin() over
// 3 keys equals it after three steps, and at once when there are none.
Val::const_iterator Val::end() const { return const_iterator(); }

Val Val::const_iterator::key() const { return (*m_keys)[m_at]; }
// Reads the property anew on each use, so it sees changes made during the loop, may run a getter
// and can fail.
Val Val::const_iterator::operator*() const { return (*m_of)[key()]; }

// --- Objects

Object::Object(const Val& val)
    : m_ctx(val.handle()), m_obj(required(tESValGetObject<Policy>(val.handle()))) {}

// m_ctx is initialized first. When obj is handed over and its context cannot be had,
// contextTakingOver releases it, since this destructor will not run for a half-made Object.
Object::Object(_s_ESObjectRec* obj, bool acquire)
    : m_ctx(acquire ? Context(obj) : contextTakingOver(obj)),
      m_obj(acquire ? tESObjectAcquire<Policy>(obj) : obj) {
    if (!m_obj) raiseInternalException();
}

Object::Object(const char* className, const Context& ctx)
    : m_ctx(ctx), m_obj(required(tESObjectCreate<Policy>(ctx.handle(), className))) {}

Object::Object(const Object& proto, const Context& ctx)
    : m_ctx(ctx), m_obj(required(tESObjectCreateWithProto<Policy>(ctx.handle(), proto.m_obj))) {}

Object::Object(Int2Type<8>, const Context& ctx) : Object("Array", ctx) {}

Object::Object(const Proxy& property) : Object(Val(property)) {}

Object::Object(const Object& other)
    : CHSDummyBaseClass(other),
      m_ctx(other.m_ctx),
      m_obj(required(tESObjectAcquire<Policy>(required(other.m_obj)))) {}

// Takes no reference on the object, though m_ctx still takes one on the handler. A derived class
// has to clear m_obj in its destructor, as ObjectRef does, or the base would release a reference
// it does not own.
Object::Object(_s_ESObjectRec* obj, Borrowed) : m_ctx(obj), m_obj(obj) {}

Object& Object::operator=(const Object& other) {
    if (other.m_obj == m_obj) return *this;
    Object copy(other);
    Swap(copy);
    return *this;
}

Object::~Object() {
    // Runs before m_ctx is destroyed, so the context's handler is still registered while the
    // object is released.
    releaseQuietly(m_obj);
    m_obj = nullptr;
}

void Object::Swap(Object& other) noexcept {
    m_ctx.Swap(other.m_ctx);
    std::swap(m_obj, other.m_obj);
}

Proxy Object::operator[](const char* key) const {
    // The Proxy gets a reference of its own, so it stays usable after this Object is gone.
    return Proxy(required(tESObjectAcquire<Policy>(m_obj)), key, m_ctx);
}
Proxy Object::operator[](uint32_t index) const {
    return (*this)[Val(static_cast<double>(index), m_ctx)];
}
Proxy Object::operator[](const Val& key) const {
    return Proxy(required(tESObjectAcquire<Policy>(m_obj)), key, m_ctx);
}

void Object::setPreciseCallProc(HSProc proc) { tESObjectSetPreciseCallProc<Policy>(m_obj, proc); }
void Object::setPreciseGetProc(HSProc proc) { tESObjectSetPreciseGetProc<Policy>(m_obj, proc); }
void Object::setPreciseSetProc(HSProc proc) { tESObjectSetPreciseSetProc<Policy>(m_obj, proc); }
void Object::setGetProc(HSProc proc) { tESObjectSetGetProc<Policy>(m_obj, proc); }
void Object::setSetProc(HSProc proc) { tESObjectSetSetProc<Policy>(m_obj, proc); }
HSProc Object::getSetProc() const { return tESObjectGetSetProc<Policy>(m_obj); }
void Object::setDestructProc(HSProc proc) { tESObjectSetDestructProc<Policy>(m_obj, proc); }
HSProc Object::getDestructProc() const { return tESObjectGetDestructProc<Policy>(m_obj); }

void* Object::privateData(const char* key) const {
    return tESObjectGetPrivateData<Policy>(m_obj, key);
}
void Object::setPrivateData(const char* key, void* data) {
    tESObjectSetPrivateData<Policy>(m_obj, key, data);
}

std::string Object::name() const {
    const char* n = tESObjectGetClassName<Policy>(m_obj);
    return n ? n : "";
}
bool Object::isNamed(const char* className) const { return className && name() == className; }

void Object::setReadOnly(const char* k, bool on) {
    // The temporary key lives until the end of the full expression, so its handle is valid
    // throughout the host call.
    tESObjectSetPropertyReadOnly<Policy>(m_obj, key(k).handle(), HSBool(on ? 1 : 0));
}
bool Object::isReadOnly(const char* k) const {
    return HSBoolTrue(tESObjectGetPropertyReadOnly<Policy>(m_obj, key(k).handle()));
}
void Object::setPermanent(const char* k, bool on) {
    tESObjectSetPropertyPermanent<Policy>(m_obj, key(k).handle(), HSBool(on ? 1 : 0));
}
void Object::setEnumerable(const char* k, bool on) {
    tESObjectSetPropertyEnumerable<Policy>(m_obj, key(k).handle(), HSBool(on ? 1 : 0));
}
bool Object::DeleteProperty(const char* k) {
    return HSBoolTrue(tESObjectDeleteProp<Policy>(m_obj, key(k).handle()));
}
bool Object::isDead() const { return HSBoolTrue(tESObjectIsDead<Policy>(m_obj)); }
uint32_t Object::len() const { return tESObjectGetLen<Policy>(m_obj); }
uint32_t Object::arraySize() const { return isArray() ? len() : 0; }
bool Object::isArray() const { return HSBoolTrue(tESObjectIsArrayObject<Policy>(m_obj)); }

Object newObject(const Context& ctx, const char* className) { return Object(className, ctx); }
Object newArray(const Context& ctx) { return Object(Int2Type<8>(), ctx); }

Val docObject(PDDoc doc) {
    HeldObject held{required(tESDocObjFromPDDoc<Policy>(doc))};
    return Val(held.obj);
}

// --- Properties

Proxy::Proxy(_s_ESObjectRec* obj, const char* key, const Context& ctx)
    : m_ctx(ctx), m_obj(obj), m_key(keyTakingOver(obj, key, ctx)) {}

Proxy::Proxy(_s_ESObjectRec* obj, const Val& key, const Context& ctx)
    : m_ctx(ctx), m_obj(obj), m_key(keyTakingOver(obj, key)) {}

// m_obj is declared before m_key, so the new reference already exists when the key is copied, and
// keyTakingOver can release it if that copy fails.
Proxy::Proxy(const Proxy& other)
    : m_ctx(other.m_ctx),
      m_obj(required(tESObjectAcquire<Policy>(other.m_obj))),
      m_key(keyTakingOver(m_obj, other.m_key)) {}

Proxy::~Proxy() {
    releaseQuietly(m_obj);
    m_obj = nullptr;
}

Proxy::operator Val() const {
    Val result(m_ctx.handle());
    // Only what this read raises counts.
    if (m_ctx.hasException()) m_ctx.popException();
    if (!HSBoolTrue(tESObjectGet<Policy>(m_obj, m_key.handle(), result.handle())))
        raiseInternalException();
    // A getter's exception is delivered to the handler and not through the call's answer, so a
    // read that returned true still needs this check.
    if (m_ctx.hasException()) raiseException(m_ctx.popException());
    return result;
}

Proxy& Proxy::operator=(const Val& value) {
    // As in a read, an exception left by earlier script is dropped so that it is not blamed on
    // this write.
    if (m_ctx.hasException()) m_ctx.popException();
    if (!HSBoolTrue(tESObjectSet<Policy>(m_obj, m_key.handle(), value.handle())))
        raiseInternalException();
    if (m_ctx.hasException()) raiseException(m_ctx.popException());
    return *this;
}

// Performs a real read: a getter runs, and its exception leaves as a failure, not as false. A
// property that holds null counts as known.
bool Proxy::Known() const {
    Val v = *this;
    return ESValType(v) != kESValUndefined;
}

Val Proxy::operator()(StackHandling how) const { return call(nullptr, 0, how); }

Val Proxy::call(_s_ESValRec** args, unsigned long count, StackHandling how) const {
    // The call goes by name, so a numeric key is turned into its string form first.
    std::string name = m_key;
    return jESObjectCall(m_ctx, m_obj, name.c_str(), args, count, how, 0);
}

// Clears old exceptions, packs the arguments into one array, optionally opens an event, calls,
// cleans up, and only then reports a failure. Nothing may leave between opening the event and
// closing it.
Val jESObjectCall(const Context& ctx, _s_ESObjectRec* obj, const char* name, _s_ESValRec** args,
                  unsigned long count, StackHandling how, unsigned short argsIsArray) {
    Val result(ctx.handle());
    if (ctx.hasException()) ctx.popException();
    _s_ESObjectRec* array = nullptr;
    if (count != 0) {
        // Three values with argsIsArray 0 become a new array of three; with argsIsArray set,
        // args[0] must itself hold the array. Either way one reference is owned here. With count 0
        // the array stays null.
        array = argsIsArray ? tESValGetObject<Policy>(args[0])
                            : tESObjectCreateArrayFromESVals<Policy>(ctx.handle(), args,
                                                                     static_cast<uint32_t>(count));
        if (!array) raiseInternalException();
    }
    _s_ESContextRec* c = ctx.handle();
    // These record how far the setup came, so the cleanup undoes just the steps that were done.
    bool begun = false, pushed = false, failed = false;
    HSBool called = 0;
    try {
        if (how == kESStackInEvent) {
            tESEventBegin<Policy>(c);
            // Set right after the begin succeeds. If creating the event fails on the next line,
            // the end still runs but the pop does not.
            begun = true;
            _s_ESObjectRec* event = required(tESEventCreate<Policy>(c));
            auto cab = static_cast<HSCabinet>(tESObjectGetPrivateData<Policy>(event, "Event"));
            if (!cab) raiseInternalException();
            putAtom(cab, "asType", "External");
            putAtom(cab, "asName", "Exec");
            tESEventPush<Policy>(c, event);
            pushed = true;
        }
        called = tESObjectCall<Policy>(obj, name, array, result.handle());
    } catch (const HostRaise&) {
        // Only noted here, since the event and the array must be dealt with before the failure
        // goes on.
        failed = true;
    }
    // The event and the array go whatever happened; an event that was
    // begun is ended even when making or pushing it failed, so that the
    // host's count of events stays true.
    if (pushed && HSTry([&] { ::Script::ESEventPop(c); })) failed = true;
    if (begun && HSTry([&] { ::Script::ESEventEnd(c); })) failed = true;
    releaseQuietly(array);
    if (failed) raiseInternalException();
    // Checked before the call's answer, because an exception kept by the handler has a code of its
    // own to pass on. raisePending covers a call that answered false with nothing kept.
    if (ctx.hasException()) raiseException(ctx.popException());
    if (!HSBoolTrue(called)) raisePending(ctx);
    return result;
}

// --- Scripts

Script::Script(const char* source, const Context& ctx, const char* name) : m_ctx(ctx) {
    // Compiling can report a syntax error as an exception, so one left from before is dropped
    // first.
    if (m_ctx.hasException()) m_ctx.popException();
    m_script = tESScriptCreate<Policy>(m_ctx.handle(), source ? source : "", name);
    if (!m_script) {
        // A syntax error fails with its own code; a null script with no exception fails as an
        // internal error.
        if (m_ctx.hasException()) raiseException(m_ctx.popException());
        raiseInternalException();
    }
}

Script::Script(HSText source, const Context& ctx, const char* name) : m_ctx(ctx) {
    auto units =
        reinterpret_cast<const uint16_t*>(CHS::tHSTextGetUnicode<Policy>(source, kHSUnicodeUTF16));
    // Checked before anything is compiled, so a text that gives no UTF-16 form is a failure and
    // not an empty script.
    if (!units) raiseInternalException();
    if (m_ctx.hasException()) m_ctx.popException();
    m_script = tESScriptCreateFromPlatformUCSString<Policy>(m_ctx.handle(), units, name);
    if (!m_script) {
        if (m_ctx.hasException()) raiseException(m_ctx.popException());
        raiseInternalException();
    }
}

Script::~Script() {
    if (m_script) HSQuietly([&] { ::Script::ESScriptDestroy(m_script); });
    m_script = nullptr;
}

bool Script::execute(const Object& self, Val* result) const {
    _s_ESExecRec* exec = tESExecCreate<Policy>(m_ctx.handle());
    if (!exec) raiseInternalException();
    if (m_ctx.hasException()) m_ctx.popException();
    HSBool ran = 0;
    bool failed = false;
    try {
        // result may be null, for a caller that does not want the script's value.
        ran = tESExecScript<Policy>(exec, m_script, self.handle(),
                                    result ? result->handle() : nullptr);
    } catch (const HostRaise&) {
        failed = true;
    }
    // The execution record is needed for this one run and goes whether the run succeeded, threw or
    // raised in the host.
    HSQuietly([&] { ::Script::ESExecDestroy(exec); });
    if (failed) raiseInternalException();
    // A script exception is not raised here: it stays in the handler for the caller to pop, or is
    // dropped by the next operation on the context.
    return HSBoolTrue(ran);
}

Val Script::execute_thowable(const Object& self) const {
    Val result(m_ctx.handle());
    bool ran = execute(self, &result);
    // Looks at the handler before the answer, so an exception is raised with its code even if the
    // run returned true.
    if (m_ctx.hasException()) raiseException(m_ctx.popException());
    if (!ran) raisePending(m_ctx);
    return result;
}

}  // namespace CES
