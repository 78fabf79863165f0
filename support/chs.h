// SPDX-License-Identifier: MIT
// Reference-counted smart pointers over host cabinets and texts, a typed
// accessor for one cabinet entry, and the guarded host calls they are
// built on.
//
// Every host call here runs in its own frame (COP::guardedCall), so that a
// host raise never jumps over these objects' destructors; it becomes the
// policy's failure instead: a thrown CHS::Cab holding "Internal Exception"
// under "text" (COP::ExceptionOp<CHS::Cab>), or CES::HostRaise{kPWErrScript}
// (COP::ExceptionOp<CES::Val>), which CES::raiseOutside turns back into
// a host raise once the wrappers are gone.
#ifndef POSTWICK_SUPPORT_CHS_H
#define POSTWICK_SUPPORT_CHS_H

#include <cstdint>
#include <map>
#include <string>
#include <type_traits>

#include "plugin/host_calls.h"
#include "support/cop.h"

namespace CHS {
class Cab;
}

namespace COP {
template <>
struct ExceptionOp<CHS::Cab> {
    [[noreturn]] static void fail();
};
}  // namespace COP

namespace CHS {

using CabPolicy = COP::ExceptionOp<Cab>;
using ScriptPolicy = COP::ExceptionOp<CES::Val>;

// Throws a Cab holding "Internal Exception" under "text". It calls the
// host outside the policy, so that a failure while it builds the cabinet
// ends in no second throw and no raise: what could not be made is missing
// (the text, or the cabinet itself: a Cab with no handle, which reads as
// empty).
[[noreturn]] void throwInternalException();
[[noreturn]] void throwException(Cab const& cab);

// Guarded host calls: the host operation of the same name in a frame of its
// own, a raise inside it ending in Policy::fail().
#define CHS_GUARDED_(name, op, ret, params, args)                               \
    template <class Policy>                                                     \
    ret name params {                                                           \
        return COP::guardedCall<Policy>([&] { return SupportExtra::op args; }); \
    }
#define CHS_GUARDED_OPS_(X)                                                                     \
    X(tHSCabNew, NewCabinet, HSCabinet, (), ())                                                 \
    X(tHSCabDup, DuplicateCabinet, HSCabinet, (HSCabinet cab), (cab))                           \
    X(tHSCabDestroy, DestroyCabinet, void, (HSCabinet cab), (cab))                              \
    X(tHSCabKnown, CabinetHasKey, HSBool, (HSCabinet cab, const char* key), (cab, key))         \
    X(tHSCabRemove, CabinetRemoveKey, void, (HSCabinet cab, const char* key), (cab, key))       \
    X(tHSCabGetType, CabinetGetType, int32_t, (HSCabinet cab, const char* key), (cab, key))     \
    X(tHSCabGetBool, CabinetGetBool, HSBool, (HSCabinet cab, const char* key, HSBool dflt),     \
      (cab, key, dflt))                                                                         \
    X(tHSCabGetInt, CabinetGetInt, int32_t, (HSCabinet cab, const char* key, int32_t dflt),     \
      (cab, key, dflt))                                                                         \
    X(tHSCabGetAtom, CabinetGetAtom, HSAtom, (HSCabinet cab, const char* key, HSAtom dflt),     \
      (cab, key, dflt))                                                                         \
    X(tHSCabGetDouble, CabinetGetDouble, double, (HSCabinet cab, const char* key, double dflt), \
      (cab, key, dflt))                                                                         \
    X(tHSCabGetString, CabinetGetString, const char*, (HSCabinet cab, const char* key),         \
      (cab, key))                                                                               \
    X(tHSCabGetText, CabinetGetText, HSText, (HSCabinet cab, const char* key), (cab, key))      \
    X(tHSCabGetCab, CabinetGetCab, HSCabinet, (HSCabinet cab, const char* key), (cab, key))     \
    X(tHSCabGetBinary, CabinetGetBinary, const void*,                                           \
      (HSCabinet cab, const char* key, int32_t* size), (cab, key, size))                        \
    X(tHSCabGetPointerRaw, CabinetGetPointerRaw, void*,                                         \
      (HSCabinet cab, const char* key, const char* type), (cab, key, type))                     \
    X(tHSCabPutBool, CabinetPutBool, void, (HSCabinet cab, const char* key, HSBool value),      \
      (cab, key, value))                                                                        \
    X(tHSCabPutInt, CabinetPutInt, void, (HSCabinet cab, const char* key, int32_t value),       \
      (cab, key, value))                                                                        \
    X(tHSCabPutAtom, CabinetPutAtom, void, (HSCabinet cab, const char* key, HSAtom value),      \
      (cab, key, value))                                                                        \
    X(tHSCabPutDouble, CabinetPutDouble, void, (HSCabinet cab, const char* key, double value),  \
      (cab, key, value))                                                                        \
    X(tHSCabPutString, CabinetPutString, void, (HSCabinet cab, const char* key, char* block),   \
      (cab, key, block))                                                                        \
    X(tHSCabPutText, CabinetPutText, void, (HSCabinet cab, const char* key, HSText text),       \
      (cab, key, text))                                                                         \
    X(tHSCabPutCab, CabinetPutCab, void, (HSCabinet cab, const char* key, HSCabinet value),     \
      (cab, key, value))                                                                        \
    X(tHSCabPutBinary, CabinetPutBinary, void,                                                  \
      (HSCabinet cab, const char* key, void* block, int32_t size), (cab, key, block, size))     \
    X(tHSCabPutPointerRaw, CabinetPutPointerRaw, void,                                          \
      (HSCabinet cab, const char* key, const char* type, void* pointer,                         \
       HSCabinetPointerDestroyProc destroy),                                                    \
      (cab, key, type, pointer, destroy))                                                       \
    X(tHSCabPutNull, CabinetPutNull, void, (HSCabinet cab, const char* key), (cab, key))        \
    X(tHSCabCompare, CabinetCompare, int32_t, (HSCabinet a, HSCabinet b), (a, b))               \
    X(tHSTextNew, TextCreateEmpty, HSText, (), ())                                              \
    X(tHSTextDup, TextDuplicate, HSText, (HSText text), (text))                                 \
    X(tHSTextDestroy, TextDestroy, void, (HSText text), (text))                                 \
    X(tHSTextCat, TextAppend, void, (HSText text, HSText tail), (text, tail))                   \
    X(tHSTextGetUnicode, TextGetUnicode, const char*, (HSText text, int32_t format),            \
      (text, format))                                                                           \
    X(tHSTextCompare, TextCompareCaseSensitive, int32_t, (HSText a, HSText b), (a, b))
CHS_GUARDED_OPS_(CHS_GUARDED_)
#undef CHS_GUARDED_

// How a smart pointer duplicates and destroys its kind of handle.
template <class Handle, class Policy>
struct HandleOps;
template <class Policy>
struct HandleOps<HSCabinet, Policy> {
    static HSCabinet dup(HSCabinet h) { return tHSCabDup<Policy>(h); }
    static void destroy(HSCabinet h) { tHSCabDestroy<Policy>(h); }
};
template <class Policy>
struct HandleOps<HSText, Policy> {
    static HSText dup(HSText h) { return tHSTextDup<Policy>(h); }
    static void destroy(HSText h) { tHSTextDestroy<Policy>(h); }
};

// One shared reference to a host object. All pointers of an instantiation
// that hold the same handle share one count in m_ptrMap; the pointer that
// drops the last reference destroys the object if its destroy flag is set.
// A null handle is held by no count and destroyed by nobody.
template <class Handle, class Policy>
class SmartPtr : public CHSDummyBaseClass {
public:
    using Ops = HandleOps<Handle, Policy>;

    // A new empty cabinet.
    SmartPtr() requires std::is_same_v<Handle, HSCabinet> : m_destroy(true),
                                                            m_handle(tHSCabNew<Policy>()) {
        IncRefCount();
    }
    // Shares handle when a pointer holds it already; else takes handle
    // itself (adopt) or a host duplicate of it.
    SmartPtr(Handle handle, bool adopt, bool destroy) : m_destroy(destroy), m_handle(nullptr) {
        if (!handle) return;
        if (!held(handle) && !adopt) handle = Ops::dup(handle);
        m_handle = handle;
        IncRefCount();
    }
    // A copy destroys as its source would: a copy of a pointer that only
    // borrows its object borrows it too.
    SmartPtr(SmartPtr const& other) : m_destroy(other.m_destroy), m_handle(other.m_handle) {
        if (m_handle) IncRefCount();
    }
    SmartPtr& operator=(SmartPtr const& other) {
        if (m_handle == other.m_handle) return *this;
        // The new reference is taken first: if dropping the old one fails,
        // this pointer is whole.
        Handle old = m_handle;
        m_handle = other.m_handle;
        if (m_handle) IncRefCount();
        drop(old);
        return *this;
    }
    // A destructor throws nothing: a host failure to destroy the object is
    // absorbed, and the object stays with the host.
    ~SmartPtr() {
        try {
            DecRefCount();
        } catch (...) {}
    }

    void IncRefCount() {
        if (!m_ptrMap) m_ptrMap = new std::map<Handle, uint32_t>;
        ++(*m_ptrMap)[m_handle];
    }
    // Drops this pointer's reference; the last one destroys the object when
    // the destroy flag is set. The handle is null afterwards in that case.
    void DecRefCount() {
        Handle h = m_handle;
        if (!h || !m_ptrMap) return;
        auto it = m_ptrMap->find(h);
        if (it == m_ptrMap->end()) return;  // counted by nobody: not ours to destroy
        if (--it->second > 0) return;
        m_handle = nullptr;
        forget(it);
        if (m_destroy) Ops::destroy(h);
    }

    Handle get() const { return m_handle; }
    bool destroys() const { return m_destroy; }
    explicit operator bool() const { return m_handle != nullptr; }

    // The reference counts of the handles held, by handle; null while no
    // pointer of this instantiation holds one.
    static inline std::map<Handle, uint32_t>* m_ptrMap = nullptr;

private:
    static bool held(Handle h) { return m_ptrMap && m_ptrMap->count(h); }
    static void forget(typename std::map<Handle, uint32_t>::iterator it) {
        m_ptrMap->erase(it);
        if (m_ptrMap->empty()) {
            delete m_ptrMap;
            m_ptrMap = nullptr;
        }
    }
    // Drops a reference to old, which this pointer held until now.
    void drop(Handle old) {
        if (!old || !m_ptrMap) return;
        auto it = m_ptrMap->find(old);
        if (it == m_ptrMap->end() || --it->second > 0) return;
        forget(it);
        if (m_destroy) Ops::destroy(old);
    }

    bool m_destroy;
    Handle m_handle;
};

using CabPtr = SmartPtr<HSCabinet, CabPolicy>;
using TextPtr = SmartPtr<HSText, CabPolicy>;
using ScriptTextPtr = SmartPtr<HSText, ScriptPolicy>;

extern template class SmartPtr<HSCabinet, CabPolicy>;
extern template class SmartPtr<HSText, CabPolicy>;
extern template class SmartPtr<HSText, ScriptPolicy>;

// Texts are equal when the host's case-sensitive comparison finds them
// so; two null pointers are equal, a null one equals no text.
template <class Policy>
bool operator==(SmartPtr<HSText, Policy> const& a, SmartPtr<HSText, Policy> const& b) {
    if (!a.get() || !b.get()) return a.get() == b.get();
    return tHSTextCompare<Policy>(a.get(), b.get()) == 0;
}

// Cabinets differ when the host's comparison finds other keys or values.
template <class Policy>
bool operator!=(SmartPtr<HSCabinet, Policy> const& a, SmartPtr<HSCabinet, Policy> const& b) {
    if (!a.get() || !b.get()) return a.get() != b.get();
    return tHSCabCompare<Policy>(a.get(), b.get()) != 0;
}
template <class Policy>
bool operator==(SmartPtr<HSCabinet, Policy> const& a, SmartPtr<HSCabinet, Policy> const& b) {
    return !(a != b);
}

class CabProxy;

class Cab : public CabPtr {
public:
    Cab() = default;  // a new empty cabinet
    Cab(HSCabinet handle, bool adopt, bool destroy) : CabPtr(handle, adopt, destroy) {}
    CabProxy operator[](char const* key) const;
};

// One entry of a cabinet, by key: assigning puts a value (the old one is
// removed first, whatever its type), converting reads it. Reads of a
// missing entry, or of an entry of another type, answer the host's
// defaults. A proxy on no cabinet (under an entry that holds none) reads
// as empty and fails every write.
class CabProxy {
public:
    CabProxy(CabPtr const& cabinet, char const* key) : m_key(key ? key : ""), m_cab(cabinet) {}

    CabProxy& operator=(bool value);
    CabProxy& operator=(long value);
    CabProxy& operator=(unsigned short atom);
    CabProxy& operator=(double value);
    CabProxy& operator=(char const* str);
    CabProxy& operator=(std::string const& str);
    CabProxy& operator=(HSText text);        // puts a host duplicate
    CabProxy& operator=(HSCabinet cabinet);  // puts a host duplicate
    // Copies the other entry's value, unless it is this very entry; an
    // entry of a type not listed for the proxy (a path, a pointer) or a
    // missing one changes nothing.
    CabProxy& operator=(CabProxy const& other);
    void setBinary(void const* bytes, long size);
    void setPointer(char const* type, void* pointer, HSCabinetPointerDestroyProc destroy);
    void setNull();

    operator bool() const;
    operator long() const;
    operator unsigned short() const;
    operator double() const;
    operator short() const;  // the entry's value type, -1 when missing
    operator std::string() const;
    // The caller's own duplicates of the entry's text or cabinet (null
    // pointers for another type).
    operator TextPtr() const;
    operator Cab() const;
    void const* getBinary(long* size) const;
    void* getPointer(char const* type) const;
    // The entry that key names in the cabinet under this entry: the
    // cabinet itself, not a copy, so that writes land in it.
    CabProxy operator[](char const* key) const;

    std::string const& key() const { return m_key; }
    HSCabinet cabinet() const { return m_cab.get(); }

private:
    // Removes the entry if the key is known, then put(cabinet, key).
    template <class Put>
    void replace(Put&& put);
    // Fails unless there is a cabinet to write into.
    HSCabinet writable() const;

    std::string m_key;
    CabPtr m_cab;
};

}  // namespace CHS

#endif
