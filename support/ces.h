// SPDX-License-Identifier: MIT
// Value classes over the host's script engine: contexts, values, objects
// and properties, with one error discipline. Every script operation either
// succeeds or fails with a host error code; a script exception that the
// engine reports carries its code out ("HSRaiseERRORCODE"), any other
// failure is host error 1.
//
// A failure leaves these classes as the C++ exception CES::HostRaise, never
// as a raise of the host: the objects here hold host handles and have
// destructors, which a raise (a longjmp) would jump over. Code that runs in
// a host exception frame calls them through CES::raiseOutside, which turns
// the failure into the host raise once every wrapper is gone, or catches
// CES::HostRaise and raises its code itself, as the script defaults do.
#ifndef POSTWICK_SUPPORT_CES_H
#define POSTWICK_SUPPORT_CES_H

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/cop.h"

namespace CHS {
template <class Handle, class Policy>
class SmartPtr;
}  // namespace CHS

namespace CES {

class Val;
class Object;
class Proxy;
class Context;
class ExceptionHandler;

using Policy = COP::ExceptionOp<Val>;

// One guarded call per script operation, of the operation's name with a
// "t" before it: tESValGetType<Policy>(v) runs Script::ESValGetType(v) in a
// host frame of its own and runs Policy::fail() when the host raised.
#define CES_GUARDED_CALL_(sel, ret, name, params)                                                \
    template <class P, class... A>                                                               \
    inline ret t##name(A... a) {                                                                 \
        return COP::guardedCall<P>([](auto... x) -> ret { return ::Script::name(x...); }, a...); \
    }
HFT_SCRIPT_OPS(CES_GUARDED_CALL_)
#undef CES_GUARDED_CALL_

// How a method is called: 1 inside a script event of its own, as the
// viewer runs a script that the user started.
enum StackHandling : int32_t { kESStackPlain = 0, kESStackInEvent = 1 };

// Selects the constructor of a new array: Object(Int2Type<8>(), ctx).
template <int N>
struct Int2Type {
    enum { value = N };
};

// The script exception's host error code, or 1 when it carries none.
HSErrorCode GetFolvaneErrorCodeFromVal(const Val& exception);
// Fails with the exception's host error code.
[[noreturn]] void raiseException(const Val& exception);
// Throws the value itself, or a new "InternalError" of the primary
// context; for code that catches CES::Val.
[[noreturn]] void throwException(const Val& exception);
[[noreturn]] void throwInternalException();

// The handlers of the script contexts that have a live Context, by
// context.
std::map<_s_ESContextRec*, ExceptionHandler*>& GetESMap();
// The handler of the context, one reference more; made and registered
// with the host as the context's error reporter on first use.
ExceptionHandler* initErrorHandler(_s_ESContextRec* ctx);

// A script context and one reference on its handler.
class Context {
public:
    // The host's primary context.
    Context();
    explicit Context(_s_ESObjectRec* obj);
    explicit Context(_s_ESValRec* val);
    explicit Context(_s_ESContextRec* ctx);
    Context(const Context& other);
    Context& operator=(const Context& other);
    ~Context();
    void Swap(Context& other) noexcept;

    _s_ESContextRec* handle() const { return m_context; }
    bool hasException() const;
    Val popException() const;
    Object globalObject() const;

    // A block of the context's allocator, freed with it.
    class Buffer {
    public:
        Buffer(_s_ESContextRec* ctx, void* block) : m_context(ctx), m_block(block) {}
        Buffer(Buffer&& other) noexcept : m_context(other.m_context), m_block(other.m_block) {
            other.m_block = nullptr;
        }
        Buffer(const Buffer&) = delete;
        Buffer& operator=(const Buffer&) = delete;
        Buffer& operator=(Buffer&&) = delete;
        ~Buffer();
        void* get() const { return m_block; }
        const char* c_str() const { return static_cast<const char*>(m_block); }

    private:
        _s_ESContextRec* m_context;
        void* m_block;
    };
    Buffer newBuffer(char* block) const { return Buffer(m_context, block); }

private:
    void attach();
    _s_ESContextRec* m_context = nullptr;
    ExceptionHandler* m_handler = nullptr;
};

// A script value that this object owns: copies are copies of the host
// value, and the destructor destroys it.
class Val : public CHSDummyBaseClass {
public:
    class const_iterator;

    // Undefined.
    explicit Val(_s_ESContextRec* ctx);
    // Copies of a host value.
    Val(_s_ESValRec* val);
    Val(const Val& other);
    Val(const char* utf8, const Context& ctx);
    // A value that refers to the object.
    explicit Val(_s_ESObjectRec* obj);
    Val(unsigned short n, const Context& ctx);
    Val(bool b, const Context& ctx);
    Val(long n, const Context& ctx);
    Val(int n, const Context& ctx);
    Val(unsigned long n, const Context& ctx);
    Val(double d, const Context& ctx);
    Val(HSText text, const Context& ctx);
    Val(const std::string& utf8, const Context& ctx);
    // The property's value, read now.
    explicit Val(const Proxy& property);
    virtual ~Val();

    operator ESValType() const;
    operator std::string() const;
    operator unsigned short() const;
    operator bool() const;
    operator long() const;
    operator unsigned long() const;
    operator double() const;
    // The value's string form as a host text of its own.
    operator CHS::SmartPtr<HSText, COP::ExceptionOp<Val>>() const;

    Val& operator=(const Val& other);
    Val& operator=(_s_ESValRec* other);
    Val& operator=(unsigned short n);
    Val& operator=(bool b);
    Val& operator=(long n);
    Val& operator=(int n);
    Val& operator=(unsigned long n);
    Val& operator=(double d);
    Val& operator=(HSText text);
    Val& operator=(const std::string& utf8);
    Val& operator=(const char* utf8);
    void Swap(Val& other) noexcept;
    void setUndefined();
    void setNull();
    // The value as UTF-16 in a block of its context.
    Context::Buffer getUCBuffer() const;

    // A property of the object that the value holds; a value that is not
    // an object fails.
    Proxy operator[](const char* key) const;
    Proxy operator[](HSText key) const;
    Proxy operator[](uint32_t index) const;
    Proxy operator[](const Val& key) const;
    bool isArray() const;
    uint32_t len() const;
    // The elements of an array, or the enumerable properties of another
    // object; nothing for a value that is not an object.
    const_iterator begin() const;
    const_iterator end() const;

    _s_ESValRec* handle() const { return m_val; }

protected:
    struct Borrowed {};
    Val(_s_ESValRec* val, Borrowed) : m_val(val) {}
    _s_ESValRec* m_val;

private:
    Proxy property(Val key) const;
};

// Borrows a host value: nothing is copied or destroyed.
class ValRef : public Val {
public:
    explicit ValRef(_s_ESValRec* val) : Val(val, Borrowed{}) {}
    ValRef(const ValRef& other) : Val(other.m_val, Borrowed{}) {}
    ValRef& operator=(const ValRef&) = delete;
    ~ValRef() override { m_val = nullptr; }
};

// Keeps the latest script exception of one context, as the host reports
// it, until an operation takes it.
class ExceptionHandler {
public:
    static HSBool errorHandler(_s_ESContextRec* ctx, long line, long reserved, char* message,
                               void* handler);
    void AddRef() { ++m_refCount; }
    // At zero: unregistered and deleted.
    void ReleaseRef() noexcept;
    Val pop();
    bool hasException() const { return m_hasException != 0; }

private:
    friend ExceptionHandler* initErrorHandler(_s_ESContextRec*);
    explicit ExceptionHandler(_s_ESContextRec* ctx);
    ~ExceptionHandler();
    ExceptionHandler(const ExceptionHandler&) = delete;
    ExceptionHandler& operator=(const ExceptionHandler&) = delete;

    uint32_t m_refCount = 1;
    _s_ESContextRec* m_context;
    Val m_pending;
    uint8_t m_hasException = 0;
    ESErrorReporterProc m_reporter = nullptr;  // the callback registered
};

// A script object and one reference to it.
class Object : public CHSDummyBaseClass {
public:
    // The object inside the value.
    explicit Object(const Val& val);
    // Takes over one reference to obj, or adds one when acquire is set.
    Object(_s_ESObjectRec* obj, bool acquire);
    // A new object of the class, with or without a prototype.
    Object(const char* className, const Context& ctx);
    Object(const Object& proto, const Context& ctx);
    // A new array.
    Object(Int2Type<8>, const Context& ctx);
    // The object that the property holds.
    explicit Object(const Proxy& property);
    Object(const Object& other);
    Object& operator=(const Object& other);
    virtual ~Object();
    void Swap(Object& other) noexcept;

    Proxy operator[](const char* key) const;
    Proxy operator[](uint32_t index) const;
    Proxy operator[](const Val& key) const;

    void setPreciseCallProc(HSProc proc);
    void setPreciseGetProc(HSProc proc);
    void setPreciseSetProc(HSProc proc);
    void setGetProc(HSProc proc);
    void setSetProc(HSProc proc);
    HSProc getSetProc() const;
    void setDestructProc(HSProc proc);
    HSProc getDestructProc() const;

    void* privateData(const char* key) const;
    void setPrivateData(const char* key, void* data);

    std::string name() const;
    bool isNamed(const char* className) const;
    void setReadOnly(const char* key, bool on);
    bool isReadOnly(const char* key) const;
    void setPermanent(const char* key, bool on);
    void setEnumerable(const char* key, bool on);
    bool DeleteProperty(const char* key);
    bool isDead() const;
    uint32_t len() const;
    // The array's length; 0 for an object that is not an array.
    uint32_t arraySize() const;
    bool isArray() const;

    _s_ESObjectRec* handle() const { return m_obj; }
    const Context& context() const { return m_ctx; }

protected:
    struct Borrowed {};
    Object(_s_ESObjectRec* obj, Borrowed);
    Context m_ctx;
    _s_ESObjectRec* m_obj;

private:
    Val key(const char* name) const { return Val(name, m_ctx); }
};

// Borrows an object: no reference is taken or released.
class ObjectRef : public Object {
public:
    explicit ObjectRef(_s_ESObjectRec* obj) : Object(obj, Borrowed{}) {}
    ObjectRef(const ObjectRef& other) : Object(other.m_obj, Borrowed{}) {}
    ObjectRef& operator=(const ObjectRef&) = delete;
    ~ObjectRef() override { m_obj = nullptr; }
};

// A property of an object, read, written or called on demand.
class Proxy {
public:
    // Takes over one reference to obj.
    Proxy(_s_ESObjectRec* obj, const char* key, const Context& ctx);
    Proxy(_s_ESObjectRec* obj, const Val& key, const Context& ctx);
    Proxy(const Proxy& other);
    Proxy& operator=(const Proxy&) = delete;
    // A failure to release the object is absorbed: a destructor does not
    // fail.
    ~Proxy();

    operator Val() const;
    // Writes the property, with the same discipline as a read.
    Proxy& operator=(const Val& value);
    // The property exists and is not undefined.
    bool Known() const;

    // Calls the property as a method of the object.
    Val operator()(StackHandling how = kESStackPlain) const;
    template <class... V>
    Val operator()(StackHandling how, const Val& first, const V&... rest) const {
        static_assert(sizeof...(V) < 10, "at most ten arguments");
        _s_ESValRec* args[] = {first.handle(), static_cast<const Val&>(rest).handle()...};
        return call(args, 1 + sizeof...(V), how);
    }

private:
    Val call(_s_ESValRec** args, unsigned long count, StackHandling how) const;
    Context m_ctx;
    _s_ESObjectRec* m_obj;
    Val m_key;
};

// What ESObjectEnumCB collects: the names of an object's enumerable
// properties, and whether one could not be kept.
struct EnumeratedNames {
    std::vector<Val>* into;
    bool failed = false;
};
HSBool ESObjectEnumCB(_s_ESObjectRec* obj, _s_ESValRec* name, void* clientData);

// Steps through the elements of an array or the properties of an object:
// key() is the index or the name, *it the value.
class Val::const_iterator {
public:
    const_iterator() = default;
    Val key() const;
    Val operator*() const;
    const_iterator& operator++() {
        ++m_at;
        return *this;
    }
    bool operator==(const const_iterator& other) const { return remaining() == other.remaining(); }
    bool operator!=(const const_iterator& other) const { return !(*this == other); }

private:
    friend class Val;
    size_t remaining() const { return m_keys ? m_keys->size() - m_at : 0; }
    const Val* m_of = nullptr;
    std::shared_ptr<std::vector<Val>> m_keys;
    size_t m_at = 0;
};

// A compiled script, destroyed with this object.
class Script {
public:
    Script(const char* source, const Context& ctx, const char* name = "script");
    Script(HSText source, const Context& ctx, const char* name = "script");
    Script(const Script&) = delete;
    Script& operator=(const Script&) = delete;
    ~Script();
    // Runs the script with self as `this`; false when it threw, the
    // exception then pending in the context.
    bool execute(const Object& self, Val* result = nullptr) const;
    // The same, and a script exception fails with its host error code.
    Val execute_thowable(const Object& self) const;

private:
    Context m_ctx;
    _s_ESScriptRec* m_script = nullptr;
};

// The document's script object, in a value.
Val docObject(PDDoc doc);
// Calls obj's method name with count arguments (or the array inside
// args[0] when argsIsArray is set); see the class Proxy.
Val jESObjectCall(const Context& ctx, _s_ESObjectRec* obj, const char* name, _s_ESValRec** args,
                  unsigned long count, StackHandling how, unsigned short argsIsArray);
Object newObject(const Context& ctx, const char* className = nullptr);
Object newArray(const Context& ctx);
// A new exception of the primary context.
Val errorObject(const char* name, const char* message, const char* detail);

}  // namespace CES

#endif
