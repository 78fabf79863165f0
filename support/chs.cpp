// SPDX-License-Identifier: MIT
#include "support/chs.h"

#include <cstring>

#include "support/mimemory.h"

// Turns reads and writes of host cabinet entries into C++ operations that throw a Cab when the
// host fails. Indexing a Cab yields a proxy holding a counted pointer and a key; the host is asked
// only when that proxy is converted or assigned. Writes meet in replace(), which needs a cabinet,
// removes the old entry and then puts the new one, so values handed over to the cabinet are built
// before it runs. A raise in a guarded call arrives here and leaves as an exception.
void COP::ExceptionOp<CHS::Cab>::fail() { CHS::throwInternalException(); }

namespace CHS {

// These match the extern template declarations in the header. Each instantiation has its own
// m_ptrMap, so a text held under both policies would have two unrelated counts. The maps are
// changed without a lock.
template class SmartPtr<HSCabinet, CabPolicy>;
template class SmartPtr<HSText, CabPolicy>;
template class SmartPtr<HSText, ScriptPolicy>;

// The guarded calls of each policy that the wrappers offer.
#define CHS_INSTANTIATE_(policy, name) template decltype(name<policy>) name<policy>;
#define CHS_CAB_POLICY_(name) CHS_INSTANTIATE_(CabPolicy, name)
#define CHS_SCRIPT_POLICY_(name) CHS_INSTANTIATE_(ScriptPolicy, name)
CHS_CAB_POLICY_(tHSCabNew)
CHS_CAB_POLICY_(tHSCabDup)
CHS_CAB_POLICY_(tHSCabDestroy)
CHS_CAB_POLICY_(tHSCabKnown)
CHS_CAB_POLICY_(tHSCabRemove)
CHS_CAB_POLICY_(tHSCabGetType)
CHS_CAB_POLICY_(tHSCabGetBool)
CHS_CAB_POLICY_(tHSCabGetInt)
CHS_CAB_POLICY_(tHSCabGetAtom)
CHS_CAB_POLICY_(tHSCabGetDouble)
CHS_CAB_POLICY_(tHSCabGetString)
CHS_CAB_POLICY_(tHSCabGetText)
CHS_CAB_POLICY_(tHSCabGetCab)
CHS_CAB_POLICY_(tHSCabGetBinary)
CHS_CAB_POLICY_(tHSCabGetPointerRaw)
CHS_CAB_POLICY_(tHSCabPutBool)
CHS_CAB_POLICY_(tHSCabPutInt)
CHS_CAB_POLICY_(tHSCabPutAtom)
CHS_CAB_POLICY_(tHSCabPutDouble)
CHS_CAB_POLICY_(tHSCabPutString)
CHS_CAB_POLICY_(tHSCabPutText)
CHS_CAB_POLICY_(tHSCabPutCab)
CHS_CAB_POLICY_(tHSCabPutBinary)
CHS_CAB_POLICY_(tHSCabPutPointerRaw)
CHS_CAB_POLICY_(tHSCabPutNull)
CHS_CAB_POLICY_(tHSCabCompare)
CHS_CAB_POLICY_(tHSTextNew)
CHS_CAB_POLICY_(tHSTextDup)
CHS_CAB_POLICY_(tHSTextDestroy)
CHS_CAB_POLICY_(tHSTextCompare)
CHS_SCRIPT_POLICY_(tHSCabNew)
CHS_SCRIPT_POLICY_(tHSCabDup)
CHS_SCRIPT_POLICY_(tHSCabDestroy)
CHS_SCRIPT_POLICY_(tHSTextNew)
CHS_SCRIPT_POLICY_(tHSTextDup)
CHS_SCRIPT_POLICY_(tHSTextDestroy)
CHS_SCRIPT_POLICY_(tHSTextCat)
CHS_SCRIPT_POLICY_(tHSTextGetUnicode)
CHS_SCRIPT_POLICY_(tHSTextCompare)
#undef CHS_SCRIPT_POLICY_
#undef CHS_CAB_POLICY_
#undef CHS_INSTANTIATE_

void throwInternalException() {
    static constexpr char kText[] = "Internal Exception";
    HSCabinet cab = nullptr;
    // Uses HSTry directly because guardedCall<CabPolicy> would end in fail(), which calls this
    // function again. After a raise cab is still null and the later steps are skipped.
    HSTry([&] { cab = SupportExtra::NewCabinet(); });
    if (cab) {
        char* block = nullptr;
        // sizeof counts the terminator: 18 characters and the zero make 19 bytes, and the copy
        // below moves all of them.
        HSTry([&] { block = static_cast<char*>(HScalloc(sizeof kText, 1)); });
        if (block) {
            std::memcpy(block, kText, sizeof kText);
            // The cabinet owns the block from the call on, also if it raises.
            HSTry([&] { SupportExtra::CabinetPutString(cab, "text", block); });
        }
    }
    // Adopts the fresh handle without a duplicate. Whether the throw copies this object or elides
    // the copy, the exception object ends up with the last reference, and the cabinet is destroyed
    // when handling ends.
    Cab exception(cab, true, true);
    throw exception;
}

// The exception shares the cabinet with the argument instead of duplicating it, and inherits its
// destroy flag; a Cab that merely borrows its cabinet does not keep it alive for the handler.
void throwException(Cab const& cab) { throw Cab(cab); }

// The proxy takes its own counted reference, so it may outlive this Cab object. A missing key is
// no error here, as nothing is looked up yet.
CabProxy Cab::operator[](char const* key) const { return CabProxy(*this, key); }

namespace {

// Host memory for a value the proxy puts; the policy's failure when there
// is none.
void* hostBlock(size_t size) {
    void* block =
        COP::guardedCall<CabPolicy>([&] { return HScalloc(static_cast<uint32_t>(size), 1); });
    // A null answer without a raise is treated just like a raise, so callers need no check of
    // their own.
    if (!block) CabPolicy::fail();
    return block;
}

// Meant for catch blocks that rethrow: a new exception from here would replace the one on its way
// out.
void freeQuietly(void* block) {
    HSQuietly([&] { Support::MemFree(block); });
}

}  // namespace

// Assignments that build a value call this first and ignore the result, so that a proxy without a
// cabinet fails before anything is allocated.
HSCabinet CabProxy::writable() const {
    if (!m_cab.get()) CabPolicy::fail();
    return m_cab.get();
}

// Not atomic: if the put fails after the removal, the old entry is already gone. The key pointer
// handed to put belongs to m_key and is good for the duration of the call.
template <class Put>
void CabProxy::replace(Put&& put) {
    HSCabinet cab = writable();
    const char* key = m_key.c_str();
    if (HSBoolTrue(tHSCabKnown<CabPolicy>(cab, key))) tHSCabRemove<CabPolicy>(cab, key);
    put(cab, key);
}

CabProxy& CabProxy::operator=(bool value) {
    replace([&](HSCabinet c, const char* k) { tHSCabPutBool<CabPolicy>(c, k, value ? 1 : 0); });
    return *this;
}

CabProxy& CabProxy::operator=(long value) {
    replace([&](HSCabinet c, const char* k) {
        // The entry holds 32 bits, so where long is wider the value must lie within the int32_t
        // range to be kept unchanged.
        tHSCabPutInt<CabPolicy>(c, k, static_cast<int32_t>(value));
    });
    return *this;
}

CabProxy& CabProxy::operator=(unsigned short atom) {
    replace([&](HSCabinet c, const char* k) { tHSCabPutAtom<CabPolicy>(c, k, atom); });
    return *this;
}

CabProxy& CabProxy::operator=(double value) {
    replace([&](HSCabinet c, const char* k) { tHSCabPutDouble<CabPolicy>(c, k, value); });
    return *this;
}

// Every value the cabinet will own is made before the old entry goes, so
// that it may be a copy of that very entry, or of one inside it; it is
// freed on a failure until a put has taken it.
CabProxy& CabProxy::operator=(char const* str) {
    writable();
    // A null pointer is stored as an empty string, not as a null entry; setNull() does that.
    if (!str) str = "";
    size_t n = std::strlen(str);
    auto* block = static_cast<char*>(hostBlock(n + 1));
    // Copies n bytes into a block of n + 1, so the terminator relies on HScalloc returning zeroed
    // memory: for "ab", two bytes are copied and the third stays zero.
    std::memcpy(block, str, n);
    try {
        replace([&](HSCabinet c, const char* k) {
            tHSCabPutString<CabPolicy>(c, k, block);
            block = nullptr;
        });
    } catch (...) {
        if (block) freeQuietly(block);
        throw;
    }
    return *this;
}

// Goes through the C string, so text after an embedded zero byte is not stored.
CabProxy& CabProxy::operator=(std::string const& str) { return *this = str.c_str(); }

CabProxy& CabProxy::operator=(HSText text) {
    writable();
    HSText copy = tHSTextDup<CabPolicy>(text);
    try {
        replace([&](HSCabinet c, const char* k) {
            tHSCabPutText<CabPolicy>(c, k, copy);
            copy = nullptr;
        });
    } catch (...) {
        miDestroyTextQuietly(copy);
        throw;
    }
    return *this;
}

CabProxy& CabProxy::operator=(HSCabinet cabinet) {
    writable();
    HSCabinet copy = tHSCabDup<CabPolicy>(cabinet);
    try {
        replace([&](HSCabinet c, const char* k) {
            tHSCabPutCab<CabPolicy>(c, k, copy);
            copy = nullptr;
        });
    } catch (...) {
        miDestroyCabinetQuietly(copy);
        throw;
    }
    return *this;
}

void CabProxy::setBinary(void const* bytes, long size) {
    writable();
    // The host takes the size as int32_t. The upper bound matters only where long is wider than 32
    // bits.
    if (size < 0 || size > INT32_MAX) CabPolicy::fail();
    void* block = hostBlock(static_cast<size_t>(size));
    // With size zero, bytes is not touched and may be null.
    if (size) std::memcpy(block, bytes, static_cast<size_t>(size));
    try {
        replace([&](HSCabinet c, const char* k) {
            tHSCabPutBinary<CabPolicy>(c, k, block, static_cast<int32_t>(size));
            block = nullptr;
        });
    } catch (...) {
        if (block) freeQuietly(block);
        throw;
    }
}

// The pointer is stored as given, with no copy made first, so it must not depend on the entry
// being replaced. Without a cabinet this throws before the host sees the pointer, which then stays
// the caller's.
void CabProxy::setPointer(char const* type, void* pointer, HSCabinetPointerDestroyProc destroy) {
    replace([&](HSCabinet c, const char* k) {
        tHSCabPutPointerRaw<CabPolicy>(c, k, type, pointer, destroy);
    });
}

void CabProxy::setNull() {
    replace([&](HSCabinet c, const char* k) { tHSCabPutNull<CabPolicy>(c, k); });
}

// Assigning one proxy to another copies the value between entries and never rebinds the proxy,
// whereas copy construction gives a second proxy on the same entry. The source's type code selects
// the getter and the matching assignment.
CabProxy& CabProxy::operator=(CabProxy const& other) {
    if (other.cabinet() == cabinet() && other.m_key == m_key) return *this;
    HSCabinet from = other.cabinet();
    if (!from) return *this;
    const char* key = other.m_key.c_str();
    switch (tHSCabGetType<CabPolicy>(from, key)) {
    case kHSCabBool: return *this = HSBoolTrue(tHSCabGetBool<CabPolicy>(from, key, 0));
    // The cast selects the long overload; where int32_t is int, the bare value would be ambiguous
    // among the arithmetic overloads.
    case kHSCabInt: return *this = static_cast<long>(tHSCabGetInt<CabPolicy>(from, key, 0));
    case kHSCabAtom:
        return *this = static_cast<unsigned short>(tHSCabGetAtom<CabPolicy>(from, key, 0));
    case kHSCabDouble: return *this = tHSCabGetDouble<CabPolicy>(from, key, 0.0);
    case kHSCabString: return *this = tHSCabGetString<CabPolicy>(from, key);
    case kHSCabText: return *this = tHSCabGetText<CabPolicy>(from, key);
    case kHSCabCabinet: return *this = tHSCabGetCab<CabPolicy>(from, key);
    case kHSCabBinary: {
        long size = 0;
        // These bytes still belong to the source cabinet; setBinary() copies them before it
        // removes anything.
        void const* bytes = other.getBinary(&size);
        setBinary(bytes, size);
        return *this;
    }
    case kHSCabNull: setNull(); return *this;
    // The target keeps its old value here. A pointer entry could not be rebuilt anyway, since
    // getPointer() reports neither the type nor the destroy procedure that setPointer() needs.
    default: return *this;
    }
}

// Answers the stored boolean, not whether the entry exists: an integer entry of 5 reads as false.
CabProxy::operator bool() const {
    if (!cabinet()) return false;
    return HSBoolTrue(tHSCabGetBool<CabPolicy>(cabinet(), m_key.c_str(), 0));
}

CabProxy::operator long() const {
    if (!cabinet()) return 0;
    return tHSCabGetInt<CabPolicy>(cabinet(), m_key.c_str(), 0);
}

CabProxy::operator unsigned short() const {
    if (!cabinet()) return 0;
    return tHSCabGetAtom<CabPolicy>(cabinet(), m_key.c_str(), 0);
}

CabProxy::operator double() const {
    if (!cabinet()) return 0.0;
    return tHSCabGetDouble<CabPolicy>(cabinet(), m_key.c_str(), 0.0);
}

// Unlike the other numeric conversions this yields the type code, so reading an integer entry of 5
// into a short gives kHSCabInt, not 5.
CabProxy::operator short() const {
    if (!cabinet()) return kHSCabMissing;
    return static_cast<short>(tHSCabGetType<CabPolicy>(cabinet(), m_key.c_str()));
}

CabProxy::operator std::string() const {
    const char* s = cabinet() ? tHSCabGetString<CabPolicy>(cabinet(), m_key.c_str()) : nullptr;
    // The null test is required, as std::string must not be built from a null pointer. A missing
    // entry and an empty string therefore look alike.
    return s ? std::string(s) : std::string();
}

// A duplicate rather than the entry's own handle, even when a pointer
// holds that handle already: a pointer that may destroy what the cabinet
// owns would free it twice.
CabProxy::operator TextPtr() const {
    HSText own = cabinet() ? tHSCabGetText<CabPolicy>(cabinet(), m_key.c_str()) : nullptr;
    // Adopting matters: without it the constructor would duplicate the new text again and nobody
    // would destroy the first duplicate.
    return TextPtr(own ? tHSTextDup<CabPolicy>(own) : nullptr, true, true);
}

// Writes to the result do not reach the entry; use operator[] for that. Without an inner cabinet
// the result has a null handle, unlike a default-constructed Cab, which makes a new cabinet.
CabProxy::operator Cab() const {
    HSCabinet own = cabinet() ? tHSCabGetCab<CabPolicy>(cabinet(), m_key.c_str()) : nullptr;
    return Cab(own ? tHSCabDup<CabPolicy>(own) : nullptr, true, true);
}

void const* CabProxy::getBinary(long* size) const {
    // Cleared first so that the caller sees zero when there is no cabinet or the host call throws.
    if (size) *size = 0;
    if (!cabinet()) return nullptr;
    int32_t n = 0;
    void const* bytes = tHSCabGetBinary<CabPolicy>(cabinet(), m_key.c_str(), &n);
    if (size) *size = n;
    return bytes;
}

void* CabProxy::getPointer(char const* type) const {
    if (!cabinet()) return nullptr;
    return tHSCabGetPointerRaw<CabPolicy>(cabinet(), m_key.c_str(), type);
}

// The inner cabinet is borrowed: its outer cabinet owns it.
CabProxy CabProxy::operator[](char const* key) const {
    HSCabinet inner = cabinet() ? tHSCabGetCab<CabPolicy>(cabinet(), m_key.c_str()) : nullptr;
    // For cab["a"]["b"], when "a" holds no cabinet the inner handle is null: reads give defaults,
    // and putting a value throws rather than creating "a". The result does not keep the outer
    // cabinet alive, so it must not be used after that cabinet or the entry is gone.
    return CabProxy(CabPtr(inner, true, false), key);
}

}  // namespace CHS
