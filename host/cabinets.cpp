// Cabinets: the host's key/value dictionaries, holding texts, booleans,
// integers and paths. A text or a path put in belongs to the cabinet;
// reading a text gives the cabinet's own, reading a path a copy.
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <variant>

#include "host/cabinets.h"
#include "host/file_system.h"
#include "host/state.h"
#include "host/text.h"

// The empty base gives plug-ins an opaque handle type; the handle is the address of a Cabinet's
// base part.
struct HSCabinetRec {};

namespace fh {

namespace {

// A path is kept with its file system because copying and releasing it need both.
struct PathValue {
    HSFileSys fs;
    HSPathName path;
};
// Compares the handles, not the places they name: two copies of one path are unequal. The
// variant's comparison in put relies on this.
bool operator==(const PathValue& a, const PathValue& b) { return a.fs == b.fs && a.path == b.path; }
using Value = std::variant<HSText, HSBool, int32_t, PathValue>;

// The values are plain handles without destructors, so erasing an entry or deleting the cabinet
// frees no text or path; Cabinets::release must run first.
struct Cabinet : HSCabinetRec {
    std::map<std::string, Value> values;
};

struct Cabinets {
    std::unordered_map<const HSCabinetRec*, std::unique_ptr<Cabinet>> live;
    ~Cabinets() {
        // What a plug-in left behind goes with the host.
        for (auto& [handle, cab] : live)
            for (auto& [key, v] : cab->values) release(v);
    }
    // Booleans and integers hold nothing to give up. The handle in v is stale afterwards, so the
    // caller must overwrite or erase the entry.
    static void release(Value& v) {
        if (auto* t = std::get_if<HSText>(&v)) destroyText(*t);
        if (auto* p = std::get_if<PathValue>(&v)) releaseLivePath(p->fs, p->path);
    }
};

Cabinets& C() { return part<Cabinets>(); }

// Looks the handle up by address before anything is read through it, so a destroyed or foreign
// handle is reported under the name op rather than dereferenced.
Cabinet& checked(HSCabinet cab, const char* op) {
    auto it = C().live.find(cab);
    if (!cab || it == C().live.end())
        contractBroken("%s on %p, which is not a live cabinet", op, static_cast<void*>(cab));
    return *it->second;
}

const char* checkedKey(const char* key) {
    if (!key) raiseWithMessage(kHSErrBadParameter, "a cabinet operation was given no key");
    return key;
}

HSCabinet made(std::unique_ptr<Cabinet> cab) {
    // Taken before the move, after which cab would be null.
    HSCabinet h = cab.get();
    C().live.emplace(h, std::move(cab));
    return h;
}

// Replaces what key holds by v, releasing the old value unless it is the
// very text or path put in again.
void put(Cabinet& cab, const char* key, Value v) {
    auto it = cab.values.find(key);
    if (it != cab.values.end()) {
        // Values of different types are unequal too. With text A held, putting A again releases
        // nothing, while putting text B or the integer 5 releases A before the entry is
        // overwritten.
        if (it->second != v) Cabinets::release(it->second);
        it->second = v;
    } else {
        cab.values.emplace(key, v);
    }
}

HSCabinet NewCabinet() {
    // Comes before the cabinet exists, so a refusal leaves nothing registered.
    chargeAllocation("a cabinet");
    return made(std::make_unique<Cabinet>());
}

// A deep copy: texts and paths are copied, so that either cabinet can go.
HSErrorCode duplicate(const Cabinet& from, HSCabinet* out) {
    // The copy is not in the live table until it is complete. On a failure its finished texts and
    // paths are released by hand, since the unique_ptr frees only the Cabinet itself.
    auto copy = std::make_unique<Cabinet>();
    for (const auto& [key, v] : from.values) {
        // Enough for booleans and integers; for a text or a path this is still the original's
        // handle, which the branches below replace so that no object has two owners.
        Value c = v;
        if (auto* t = std::get_if<HSText>(&v)) {
            if (allocationRefused("a text")) {
                for (auto& [k, done] : copy->values) Cabinets::release(done);
                return kHSErrNoMemory;
            }
            c = newText(textUnits(*t));
        } else if (auto* p = std::get_if<PathValue>(&v)) {
            HSPathName path = nullptr;
            if (HSErrorCode code = duplicatePath(p->fs, p->path, &path)) {
                for (auto& [k, done] : copy->values) Cabinets::release(done);
                return code;
            }
            c = PathValue{p->fs, path};
        }
        copy->values.emplace(key, c);
    }
    *out = made(std::move(copy));
    return 0;
}

HSCabinet DuplicateCabinet(HSCabinet cab) {
    Cabinet& from = checked(cab, "DuplicateCabinet");
    chargeAllocation("a cabinet");
    HSCabinet out = nullptr;
    // duplicate reports failure as a code, so the partial copy is already gone when the raise
    // happens.
    if (HSErrorCode code = duplicate(from, &out)) raise(code);
    return out;
}

void DestroyCabinet(HSCabinet cab) {
    if (!cab) return;
    checked(cab, "DestroyCabinet");
    auto it = C().live.find(cab);
    // The entries must be released while the Cabinet still exists; erasing it from the table
    // deletes it.
    for (auto& [key, v] : it->second->values) Cabinets::release(v);
    C().live.erase(it);
}

HSBool CabinetHasKey(HSCabinet cab, const char* key) {
    Cabinet& c = checked(cab, "CabinetHasKey");
    // A null key answers 0 here, whereas the getters and puts raise for it.
    return key && c.values.count(key) ? 1 : 0;
}

void CabinetRemoveKey(HSCabinet cab, const char* key) {
    Cabinet& c = checked(cab, "CabinetRemoveKey");
    if (!key) return;
    auto it = c.values.find(key);
    if (it == c.values.end()) return;
    Cabinets::release(it->second);
    c.values.erase(it);
}

// Gives a pointer into the entry, or null when the key is missing or holds another type. Nothing
// is converted: with the integer 7 under a key, CabinetGetBool with default 1 answers 1.
template <class T>
const T* valueOf(Cabinet& c, const char* key) {
    auto it = c.values.find(key);
    return it == c.values.end() ? nullptr : std::get_if<T>(&it->second);
}

HSBool CabinetGetBool(HSCabinet cab, const char* key, HSBool dflt) {
    Cabinet& c = checked(cab, "CabinetGetBool");
    const HSBool* v = valueOf<HSBool>(c, checkedKey(key));
    return v ? *v : dflt;
}

void CabinetPutBool(HSCabinet cab, const char* key, HSBool value) {
    Cabinet& c = checked(cab, "CabinetPutBool");
    // The cast selects the boolean alternative. The conditional alone is an int and would be
    // stored as an integer, which CabinetGetBool would not find.
    put(c, checkedKey(key), Value(static_cast<HSBool>(HSBoolTrue(value) ? 1 : 0)));
}

int32_t CabinetGetInt(HSCabinet cab, const char* key, int32_t dflt) {
    Cabinet& c = checked(cab, "CabinetGetInt");
    const int32_t* v = valueOf<int32_t>(c, checkedKey(key));
    return v ? *v : dflt;
}

void CabinetPutInt(HSCabinet cab, const char* key, int32_t value) {
    Cabinet& c = checked(cab, "CabinetPutInt");
    put(c, checkedKey(key), Value(value));
}

HSText CabinetGetText(HSCabinet cab, const char* key) {
    Cabinet& c = checked(cab, "CabinetGetText");
    const HSText* v = valueOf<HSText>(c, checkedKey(key));
    // Stays valid until the entry is replaced or removed or the cabinet destroyed; the caller must
    // not destroy it.
    return v ? *v : nullptr;
}

void CabinetPutText(HSCabinet cab, const char* key, HSText text) {
    Cabinet& c = checked(cab, "CabinetPutText");
    // All checks come before put, so a raise leaves the text with the caller.
    checkedKey(key);
    if (!text) raiseWithMessage(kHSErrBadParameter, "CabinetPutText: no text");
    textUnits(text);  // a text that is not live breaks the contract
    put(c, key, Value(text));
}

HSPathName CabinetGetPath(HSCabinet cab, const char* key, HSFileSys* fs) {
    Cabinet& c = checked(cab, "CabinetGetPath");
    // Cleared first, so a missing key, another type or a failed copy leaves no file system behind;
    // it is filled in only once the copy exists.
    if (fs) *fs = nullptr;
    const PathValue* v = valueOf<PathValue>(c, checkedKey(key));
    if (!v) return nullptr;
    HSPathName copy = nullptr;
    if (HSErrorCode code = duplicatePath(v->fs, v->path, &copy)) raise(code);
    if (fs) *fs = v->fs;
    return copy;
}

void CabinetPutPath(HSCabinet cab, const char* key, HSFileSys fs, HSPathName path) {
    Cabinet& c = checked(cab, "CabinetPutPath");
    checkedKey(key);
    if (!path) raiseWithMessage(kHSErrBadParameter, "CabinetPutPath: no path");
    // The path is checked together with fs while it is still the caller's; put then takes over
    // both.
    checkLivePath(fs, path, "CabinetPutPath");
    put(c, key, Value(PathValue{fs, path}));
}

HSText PathGetDisplayName(HSFileSys fs, HSPathName path) {
    if (!path) raiseWithMessage(kHSErrBadParameter, "PathGetDisplayName: no path");
    std::string name = pathDisplayName(fs, path);
    chargeAllocation("a text");
    return newText(decodeBytes(name.data(), name.size(), kHSEncodingUTF8));
}

}  // namespace

size_t liveCabinets() { return C().live.size(); }

void registerCabinetOps(Host::State& s) {
// One name picks the signature, the selector and the function above, so the three must be spelled
// alike.
#define FH_SET_(name) \
    setOp<HFTSig::SupportExtra::name>(s, "SupportExtraTable", HFTSel::SupportExtra::name, name)
    FH_SET_(NewCabinet);
    FH_SET_(DuplicateCabinet);
    FH_SET_(DestroyCabinet);
    FH_SET_(CabinetHasKey);
    FH_SET_(CabinetRemoveKey);
    FH_SET_(CabinetGetBool);
    FH_SET_(CabinetPutBool);
    FH_SET_(CabinetGetInt);
    FH_SET_(CabinetPutInt);
    FH_SET_(CabinetGetText);
    FH_SET_(CabinetPutText);
    FH_SET_(CabinetGetPath);
    FH_SET_(CabinetPutPath);
#undef FH_SET_
    // Written out because this operation belongs to SupportTable, while the macro fills
    // SupportExtraTable.
    setOp<HFTSig::Support::PathGetDisplayName>(s, "SupportTable",
                                               HFTSel::Support::PathGetDisplayName,
                                               PathGetDisplayName);
}

}  // namespace fh
