// SPDX-License-Identifier: MIT
// Cabinets: the host's key/value dictionaries. An entry holds a boolean,
// an integer, an atom, a double, a string, a text, bytes, a path, a
// cabinet, a pointer or nothing (a null entry).
//
// What a put hands over belongs to the cabinet once the put returns: a
// string or bytes (host blocks, freed with MemFree), a text, a path, a
// cabinet, and a pointer put with a destroy procedure. A put that raises
// leaves it with the caller, who may still need it (the path of a file to
// remove) and gives it back itself; the host checks everything before it
// takes anything. The
// cabinet releases it when the entry is removed or replaced, or the
// cabinet destroyed. Reading a text, a string, bytes or a cabinet gives the
// cabinet's own; reading a path gives a copy.
//
// A pointer's destroy procedure is the plug-in's code: it runs last in the
// operation that dropped the entry, once the cabinets are consistent again,
// and runs when the last entry holding the pointer goes, since a duplicate
// shares the pointer with its original rather than owning a second time.
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include "host/cabinets/cabinets.h"
#include "host/files/file_system.h"
#include "host/state.h"
#include "host/text/text.h"

struct HSCabinetRec {};

namespace fh {

namespace {

struct PathValue {
    HSFileSys fs;
    HSPathName path;
};
struct AtomValue {
    HSAtom atom;
};
struct StringValue {
    char* block;
};
struct BinaryValue {
    void* block;
    int32_t size;
};
struct Cabinet;
struct CabValue {
    Cabinet* cab;
};
// One pointer, shared by the entries that hold it (an original and its
// duplicates); destroyed with its procedure when the last of them goes.
struct SharedPointer {
    std::string type;
    void* pointer;
    HSCabinetPointerDestroyProc destroy;
    int entries;
};
struct PointerValue {
    SharedPointer* shared;
};
struct NullValue {};

using Value = std::variant<HSBool, int32_t, AtomValue, double, StringValue, HSText, BinaryValue,
                           PathValue, CabValue, NullValue, PointerValue>;

int32_t typeOf(const Value& v) {
    static constexpr int32_t kTypes[] = {kHSCabBool,    kHSCabInt,  kHSCabAtom,   kHSCabDouble,
                                         kHSCabString,  kHSCabText, kHSCabBinary, kHSCabPath,
                                         kHSCabCabinet, kHSCabNull, kHSCabPointer};
    static_assert(std::size(kTypes) == std::variant_size_v<Value>);
    return kTypes[v.index()];
}

struct Cabinet : HSCabinetRec {
    std::map<std::string, Value> values;
    Cabinet* owner = nullptr;  // the cabinet that holds this one as an entry
};

struct Cabinets {
    std::unordered_map<const HSCabinetRec*, std::unique_ptr<Cabinet>> live;
    // Blocks that an entry holds, so that no block is owned twice.
    std::unordered_set<const void*> ownedBlocks;
    // Pointers whose last entry went in the operation running now.
    std::vector<SharedPointer*> dueDestroys;
    ~Cabinets() {
        // What a plug-in left behind goes with the host, without a call to
        // the other services, which may be gone, or to the plug-in's code,
        // which is unloaded by now: their objects stay as every leftover
        // of theirs does, counted by them.
        std::unordered_set<SharedPointer*> pointers(dueDestroys.begin(), dueDestroys.end());
        for (auto& [handle, cab] : live)
            for (auto& [key, v] : cab->values)
                if (auto* p = std::get_if<PointerValue>(&v)) pointers.insert(p->shared);
        for (SharedPointer* p : pointers) delete p;
    }
};

Cabinets& C() { return part<Cabinets>(); }

Cabinet& checked(HSCabinet cab, const char* op = runningOperation()) {
    auto it = C().live.find(cab);
    if (!cab || it == C().live.end())
        contractBroken("%s on %p, which is not a live cabinet", op, static_cast<void*>(cab));
    return *it->second;
}

const char* checkedKey(const char* key) {
    if (!key) raiseWithMessage(kHSErrBadParameter, "a cabinet operation was given no key");
    return key;
}

HSCabinet made() {
    auto cab = std::make_unique<Cabinet>();
    HSCabinet h = cab.get();
    C().live.emplace(h, std::move(cab));
    return h;
}

void destroyTree(Cabinet& cab);

// Gives up what v holds; a pointer's destroy procedure is only noted, for
// runDueDestroys.
void release(Value& v) {
    if (auto* t = std::get_if<HSText>(&v)) {
        destroyText(*t);
    } else if (auto* p = std::get_if<PathValue>(&v)) {
        releaseLivePath(p->fs, p->path);
    } else if (auto* s = std::get_if<StringValue>(&v)) {
        C().ownedBlocks.erase(s->block);
        hostFree(s->block);
    } else if (auto* b = std::get_if<BinaryValue>(&v)) {
        C().ownedBlocks.erase(b->block);
        hostFree(b->block);
    } else if (auto* c = std::get_if<CabValue>(&v)) {
        destroyTree(*c->cab);
    } else if (auto* q = std::get_if<PointerValue>(&v)) {
        if (--q->shared->entries == 0) {
            if (q->shared->destroy) C().dueDestroys.push_back(q->shared);
            else delete q->shared;
        }
    }
    v = NullValue{};
}

// Destroys cab and every cabinet inside it.
void destroyTree(Cabinet& cab) {
    auto node = C().live.extract(&cab);
    for (auto& [key, v] : cab.values) release(v);
}

// Calls the destroy procedures of the pointers that went, each once. The
// last step of an operation, with nothing of the operation alive: the
// plug-in's procedure may raise, or use the cabinets again.
void runDueDestroys() {
    auto& due = C().dueDestroys;
    while (!due.empty()) {
        SharedPointer* p = due.back();
        due.pop_back();
        HSCabinetPointerDestroyProc destroy = p->destroy;
        void* pointer = p->pointer;
        delete p;
        destroy(pointer);
    }
}

// True when a value put under a key is the very object that the key holds
// already, which then stays rather than being released.
bool sameObject(const Value& held, const Value& v) {
    if (held.index() != v.index()) return false;
    if (auto* t = std::get_if<HSText>(&v)) return *t == std::get<HSText>(held);
    if (auto* p = std::get_if<PathValue>(&v)) return p->path == std::get<PathValue>(held).path;
    if (auto* s = std::get_if<StringValue>(&v))
        return s->block == std::get<StringValue>(held).block;
    if (auto* b = std::get_if<BinaryValue>(&v))
        return b->block == std::get<BinaryValue>(held).block;
    if (auto* c = std::get_if<CabValue>(&v)) return c->cab == std::get<CabValue>(held).cab;
    return false;
}

// Replaces what key holds by v. Runs no destroy procedure: the caller
// does, last (runDueDestroys).
void put(Cabinet& cab, const char* key, Value v) {
    auto it = cab.values.find(key);
    if (it == cab.values.end()) {
        cab.values.emplace(key, v);
        return;
    }
    if (sameObject(it->second, v)) {
        it->second = v;  // the size of the same bytes may have changed
        return;
    }
    release(it->second);
    it->second = v;
}

// A block handed to the cabinet must be a host block that no entry holds
// yet (except under this very key, when it is put there again).
void checkBlockToOwn(Cabinet& cab, const char* key, const void* block,
                     const char* op = runningOperation()) {
    if (!S().blocks.count(const_cast<void*>(block)))
        contractBroken("%s of %p, which is not a live host block", op, block);
    if (!C().ownedBlocks.count(block)) return;
    if (key) {
        auto it = cab.values.find(key);
        if (it != cab.values.end()) {
            if (auto* s = std::get_if<StringValue>(&it->second); s && s->block == block) return;
            if (auto* b = std::get_if<BinaryValue>(&it->second); b && b->block == block) return;
        }
    }
    contractBroken("%s of %p, a block that a cabinet holds already", op, block);
}

HSCabinet NewCabinet() {
    chargeAllocation("a cabinet");
    return made();
}

// A deep copy into the empty cabinet to: strings, bytes, texts and paths
// are copied and cabinets duplicated, so that either cabinet can go;
// pointers are shared. A code when an allocation was refused.
HSErrorCode copyInto(const Cabinet& from, Cabinet& to) {
    for (const auto& [key, v] : from.values) {
        Value c = v;
        if (auto* t = std::get_if<HSText>(&v)) {
            if (allocationRefused("a text")) return kHSErrNoMemory;
            c = newText(textUnits(*t));
        } else if (auto* p = std::get_if<PathValue>(&v)) {
            HSPathName path = nullptr;
            if (HSErrorCode code = duplicatePath(p->fs, p->path, &path)) return code;
            c = PathValue{p->fs, path};
        } else if (auto* s = std::get_if<StringValue>(&v)) {
            size_t n = std::strlen(s->block) + 1;
            auto* block = static_cast<char*>(hostAlloc(static_cast<uint32_t>(n)));
            if (!block) return kHSErrNoMemory;
            std::memcpy(block, s->block, n);
            C().ownedBlocks.insert(block);
            c = StringValue{block};
        } else if (auto* b = std::get_if<BinaryValue>(&v)) {
            void* block = hostAlloc(static_cast<uint32_t>(b->size));
            if (!block) return kHSErrNoMemory;
            if (b->size) std::memcpy(block, b->block, static_cast<size_t>(b->size));
            C().ownedBlocks.insert(block);
            c = BinaryValue{block, b->size};
        } else if (auto* inner = std::get_if<CabValue>(&v)) {
            if (allocationRefused("a cabinet")) return kHSErrNoMemory;
            auto* copy = static_cast<Cabinet*>(made());
            copy->owner = &to;
            to.values.emplace(key, CabValue{copy});
            if (HSErrorCode code = copyInto(*inner->cab, *copy)) return code;
            continue;
        } else if (auto* q = std::get_if<PointerValue>(&v)) {
            ++q->shared->entries;
        }
        to.values.emplace(key, c);
    }
    return 0;
}

HSErrorCode duplicate(const Cabinet& from, HSCabinet* out) {
    auto* copy = static_cast<Cabinet*>(made());
    if (HSErrorCode code = copyInto(from, *copy)) {
        destroyTree(*copy);  // shares no pointer's last entry: none is due
        return code;
    }
    *out = copy;
    return 0;
}

HSCabinet DuplicateCabinet(HSCabinet cab) {
    Cabinet& from = checked(cab);
    chargeAllocation("a cabinet");
    HSCabinet out = nullptr;
    if (HSErrorCode code = duplicate(from, &out)) raise(code);
    return out;
}

void DestroyCabinet(HSCabinet cab) {
    if (!cab) return;
    // Named here: a script event destroys its cabinet within another operation.
    Cabinet& c = checked(cab, "DestroyCabinet");
    if (c.owner)
        contractBroken("DestroyCabinet on %p, a cabinet that another cabinet holds",
                       static_cast<void*>(cab));
    destroyTree(c);
    runDueDestroys();
}

HSBool CabinetHasKey(HSCabinet cab, const char* key) {
    Cabinet& c = checked(cab);
    return key && c.values.count(key) ? 1 : 0;
}

void CabinetRemoveKey(HSCabinet cab, const char* key) {
    Cabinet& c = checked(cab);
    if (!key) return;
    auto it = c.values.find(key);
    if (it == c.values.end()) return;
    release(it->second);
    c.values.erase(it);
    runDueDestroys();
}

// What key holds when it is a T; null for a missing key or another type,
// for which every getter answers its default.
template <class T>
const T* valueOf(Cabinet& c, const char* key) {
    auto it = c.values.find(key);
    return it == c.values.end() ? nullptr : std::get_if<T>(&it->second);
}

int32_t CabinetGetType(HSCabinet cab, const char* key) {
    Cabinet& c = checked(cab);
    auto it = c.values.find(checkedKey(key));
    return it == c.values.end() ? kHSCabMissing : typeOf(it->second);
}

HSBool CabinetGetBool(HSCabinet cab, const char* key, HSBool dflt) {
    Cabinet& c = checked(cab);
    const HSBool* v = valueOf<HSBool>(c, checkedKey(key));
    return v ? *v : dflt;
}

void CabinetPutBool(HSCabinet cab, const char* key, HSBool value) {
    Cabinet& c = checked(cab);
    put(c, checkedKey(key), Value(static_cast<HSBool>(HSBoolTrue(value) ? 1 : 0)));
    runDueDestroys();
}

int32_t CabinetGetInt(HSCabinet cab, const char* key, int32_t dflt) {
    Cabinet& c = checked(cab);
    const int32_t* v = valueOf<int32_t>(c, checkedKey(key));
    return v ? *v : dflt;
}

void CabinetPutInt(HSCabinet cab, const char* key, int32_t value) {
    Cabinet& c = checked(cab);
    put(c, checkedKey(key), Value(value));
    runDueDestroys();
}

HSAtom CabinetGetAtom(HSCabinet cab, const char* key, HSAtom dflt) {
    Cabinet& c = checked(cab);
    const AtomValue* v = valueOf<AtomValue>(c, checkedKey(key));
    return v ? v->atom : dflt;
}

void CabinetPutAtom(HSCabinet cab, const char* key, HSAtom value) {
    Cabinet& c = checked(cab);
    put(c, checkedKey(key), Value(AtomValue{value}));
    runDueDestroys();
}

double CabinetGetDouble(HSCabinet cab, const char* key, double dflt) {
    Cabinet& c = checked(cab);
    const double* v = valueOf<double>(c, checkedKey(key));
    return v ? *v : dflt;
}

void CabinetPutDouble(HSCabinet cab, const char* key, double value) {
    Cabinet& c = checked(cab);
    put(c, checkedKey(key), Value(value));
    runDueDestroys();
}

const char* CabinetGetString(HSCabinet cab, const char* key) {
    Cabinet& c = checked(cab);
    const StringValue* v = valueOf<StringValue>(c, checkedKey(key));
    return v ? v->block : nullptr;
}

void CabinetPutString(HSCabinet cab, const char* key, char* block) {
    Cabinet& c = checked(cab);
    if (!block) raiseWithReason(kHSErrBadParameter, "no string");
    checkBlockToOwn(c, checkedKey(key), block);
    C().ownedBlocks.insert(block);
    put(c, key, Value(StringValue{block}));
    runDueDestroys();
}

HSText CabinetGetText(HSCabinet cab, const char* key) {
    Cabinet& c = checked(cab);
    const HSText* v = valueOf<HSText>(c, checkedKey(key));
    return v ? *v : nullptr;
}

void CabinetPutText(HSCabinet cab, const char* key, HSText text) {
    Cabinet& c = checked(cab);
    if (!text) raiseWithReason(kHSErrBadParameter, "no text");
    textUnits(text);  // a text that is not live breaks the contract
    put(c, checkedKey(key), Value(text));
    runDueDestroys();
}

HSPathName CabinetGetPath(HSCabinet cab, const char* key, HSFileSys* fs) {
    Cabinet& c = checked(cab);
    if (fs) *fs = nullptr;
    const PathValue* v = valueOf<PathValue>(c, checkedKey(key));
    if (!v) return nullptr;
    HSPathName copy = nullptr;
    if (HSErrorCode code = duplicatePath(v->fs, v->path, &copy)) raise(code);
    if (fs) *fs = v->fs;
    return copy;
}

void CabinetPutPath(HSCabinet cab, const char* key, HSFileSys fs, HSPathName path) {
    Cabinet& c = checked(cab);
    if (!path) raiseWithReason(kHSErrBadParameter, "no path");
    checkLivePath(fs, path, runningOperation());
    put(c, checkedKey(key), Value(PathValue{fs, path}));
    runDueDestroys();
}

HSCabinet CabinetGetCab(HSCabinet cab, const char* key) {
    Cabinet& c = checked(cab);
    const CabValue* v = valueOf<CabValue>(c, checkedKey(key));
    return v ? v->cab : nullptr;
}

void CabinetPutCab(HSCabinet cab, const char* key, HSCabinet value) {
    Cabinet& c = checked(cab);
    if (!value) raiseWithReason(kHSErrBadParameter, "no cabinet");
    Cabinet& v = checked(value);
    checkedKey(key);
    for (const Cabinet* up = &c; up; up = up->owner)
        if (up == &v)
            contractBroken("%s of %p into itself", runningOperation(), static_cast<void*>(value));
    if (v.owner) {
        const CabValue* there = key ? valueOf<CabValue>(c, key) : nullptr;
        if (!there || there->cab != &v)
            contractBroken("%s of %p, a cabinet that another cabinet holds", runningOperation(),
                           static_cast<void*>(value));
    }
    v.owner = &c;
    put(c, key, Value(CabValue{&v}));
    runDueDestroys();
}

const void* CabinetGetBinary(HSCabinet cab, const char* key, int32_t* size) {
    Cabinet& c = checked(cab);
    if (size) *size = 0;
    const BinaryValue* v = valueOf<BinaryValue>(c, checkedKey(key));
    if (!v) return nullptr;
    if (size) *size = v->size;
    return v->block;
}

void CabinetPutBinary(HSCabinet cab, const char* key, void* block, int32_t size) {
    Cabinet& c = checked(cab);
    if (!block) raiseWithReason(kHSErrBadParameter, "no bytes");
    checkBlockToOwn(c, checkedKey(key), block);
    if (size < 0) raiseWithReason(kHSErrBadParameter, "a size below zero");
    C().ownedBlocks.insert(block);
    put(c, key, Value(BinaryValue{block, size}));
    runDueDestroys();
}

void* CabinetGetPointerRaw(HSCabinet cab, const char* key, const char* type) {
    Cabinet& c = checked(cab);
    const PointerValue* v = valueOf<PointerValue>(c, checkedKey(key));
    if (!v || !type || v->shared->type != type) return nullptr;
    return v->shared->pointer;
}

void CabinetPutPointerRaw(HSCabinet cab, const char* key, const char* type, void* pointer,
                          HSCabinetPointerDestroyProc destroy) {
    Cabinet& c = checked(cab);
    checkedKey(key);
    if (!type) raiseWithReason(kHSErrBadParameter, "no type");
    put(c, key, Value(PointerValue{new SharedPointer{type, pointer, destroy, 1}}));
    runDueDestroys();
}

void CabinetPutNull(HSCabinet cab, const char* key) {
    Cabinet& c = checked(cab);
    put(c, checkedKey(key), Value(NullValue{}));
    runDueDestroys();
}

bool sameCabinet(const Cabinet& a, const Cabinet& b);

bool sameValue(const Value& a, const Value& b) {
    if (a.index() != b.index()) return false;
    if (auto* t = std::get_if<HSText>(&a)) return textUnits(*t) == textUnits(std::get<HSText>(b));
    if (auto* p = std::get_if<PathValue>(&a)) {
        const PathValue& q = std::get<PathValue>(b);
        return p->fs == q.fs && platformPath(p->fs, p->path) == platformPath(q.fs, q.path);
    }
    if (auto* s = std::get_if<StringValue>(&a))
        return std::strcmp(s->block, std::get<StringValue>(b).block) == 0;
    if (auto* x = std::get_if<BinaryValue>(&a)) {
        const BinaryValue& y = std::get<BinaryValue>(b);
        return x->size == y.size &&
               (x->size == 0 || std::memcmp(x->block, y.block, static_cast<size_t>(x->size)) == 0);
    }
    if (auto* c = std::get_if<CabValue>(&a))
        return sameCabinet(*c->cab, *std::get<CabValue>(b).cab);
    if (auto* q = std::get_if<PointerValue>(&a)) {
        const SharedPointer& x = *q->shared;
        const SharedPointer& y = *std::get<PointerValue>(b).shared;
        return x.pointer == y.pointer && x.type == y.type;
    }
    if (auto* x = std::get_if<AtomValue>(&a)) return x->atom == std::get<AtomValue>(b).atom;
    if (auto* x = std::get_if<HSBool>(&a)) return *x == std::get<HSBool>(b);
    if (auto* x = std::get_if<int32_t>(&a)) return *x == std::get<int32_t>(b);
    if (auto* x = std::get_if<double>(&a)) return *x == std::get<double>(b);
    return true;  // null entries
}

bool sameCabinet(const Cabinet& a, const Cabinet& b) {
    if (&a == &b) return true;
    if (a.values.size() != b.values.size()) return false;
    for (auto x = a.values.begin(), y = b.values.begin(); x != a.values.end(); ++x, ++y)
        if (x->first != y->first || !sameValue(x->second, y->second)) return false;
    return true;
}

// 0 when both hold the same keys with equal values: texts, strings and
// bytes by content, paths by the place they name, cabinets entry by entry,
// pointers by address and type.
int32_t CabinetCompare(HSCabinet a, HSCabinet b) {
    const Cabinet& x = checked(a);
    const Cabinet& y = checked(b);
    return sameCabinet(x, y) ? 0 : 1;
}

HSText PathGetDisplayName(HSFileSys fs, HSPathName path) {
    if (!path) raiseWithReason(kHSErrBadParameter, "no path");
    std::string name = pathDisplayName(fs, path);
    chargeAllocation("a text");
    return newText(decodeBytes(name.data(), name.size(), kHSEncodingUTF8));
}

}  // namespace

size_t liveCabinets() { return C().live.size(); }

void registerCabinetOps(Host::State& s) {
#define FH_SET_(name) FH_SERVE(s, SupportExtra, name)
    FH_SET_(NewCabinet);
    FH_SET_(DuplicateCabinet);
    FH_SET_(DestroyCabinet);
    FH_SET_(CabinetHasKey);
    FH_SET_(CabinetRemoveKey);
    FH_SET_(CabinetGetType);
    FH_SET_(CabinetGetBool);
    FH_SET_(CabinetPutBool);
    FH_SET_(CabinetGetInt);
    FH_SET_(CabinetPutInt);
    FH_SET_(CabinetGetAtom);
    FH_SET_(CabinetPutAtom);
    FH_SET_(CabinetGetDouble);
    FH_SET_(CabinetPutDouble);
    FH_SET_(CabinetGetString);
    FH_SET_(CabinetPutString);
    FH_SET_(CabinetGetText);
    FH_SET_(CabinetPutText);
    FH_SET_(CabinetGetPath);
    FH_SET_(CabinetPutPath);
    FH_SET_(CabinetGetCab);
    FH_SET_(CabinetPutCab);
    FH_SET_(CabinetGetBinary);
    FH_SET_(CabinetPutBinary);
    FH_SET_(CabinetGetPointerRaw);
    FH_SET_(CabinetPutPointerRaw);
    FH_SET_(CabinetPutNull);
    FH_SET_(CabinetCompare);
#undef FH_SET_
    FH_SERVE(s, Support, PathGetDisplayName);
}

}  // namespace fh
