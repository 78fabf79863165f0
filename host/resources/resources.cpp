// SPDX-License-Identifier: MIT
// The resource-access library over a module's exported access functions,
// the plug-in's current resource module, string lookup in the module's
// dictionaries, streams and icon bundles.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>

#include "host/resources/dictionaries.h"
#include "host/resources/resources.h"
#include "host/state.h"
#include "host/text/text.h"

// Serves resources, strings, streams and icon bundles to plug-ins. A lookup starts from a
// plug-in's reference or access reference, is resolved to a module by moduleOf, and reads that
// module through the access functions it exports; strings then pass through the dictionary parser.
// Streams and bundles are handed out as plain pointers and recorded in ResourceState, which is
// what later calls check a handle against. registerResourceOps enters the operations in the host's
// tables, and releaseIconBundles must run while the plug-in's code is still loaded.
struct HVPluginRefRec {
    uint32_t extensionID;
};
struct HSAccessRefRec {
    HVPluginRefRec* plugin;
};

// A stream is one of two kinds: a procedural one uses handler and state, a memory one uses data,
// size and position.
struct HSStreamRec {
    bool procedural = false;
    HSProcStreamHandler handler{};
    void* state = nullptr;
    // Borrowed from the caller of OpenMemReadStream, who must keep the bytes until the stream is
    // closed; for openStreamOver it points into owned.
    const unsigned char* data = nullptr;
    size_t size = 0;
    size_t position = 0;
    std::string owned;  // the data, when the stream keeps its own
};

// The layers hold stream handles, which the bundle closes when it is released.
struct HVIconBundle6Rec {
    bool singleFile = false;
    std::vector<HVIconLayer> layers;
};

namespace {

// The module's access functions, by their exported names.
using FindFn = void* (*)(void* handle, long id, const char* type, const char* name);
using LoadFn = const char* (*)(void* handle, void* entry);
using SizeFn = uint32_t (*)(void* handle, void* entry);

// A null module is stopped here because dlsym can take a null handle to mean the whole program's
// symbols (RTLD_DEFAULT in glibc). Callers test the result, since a module need not export the
// function.
template <class Fn>
Fn accessFunction(void* module, const char* name) {
    return module ? reinterpret_cast<Fn>(dlsym(module, name)) : nullptr;
}

}  // namespace

namespace {
// Counts calls to ZebFindResource, including failed ones and those forEachDictionary makes for the
// host itself.
size_t gResourceLookups = 0;
}

extern "C" {

__attribute__((visibility("default"))) void* ZebFindResource(void* module, long id,
                                                             const char* type, const char* name) {
    ++gResourceLookups;
    auto find = accessFunction<FindFn>(module, "_localFindResource");
    return find ? find(module, id, type, name) : nullptr;
}

__attribute__((visibility("default"))) uint32_t ZebSizeofResource(void* module, void* entry) {
    auto size = accessFunction<SizeFn>(module, "_localSizeOfResource");
    return size && entry ? size(module, entry) : 0;
}

__attribute__((visibility("default"))) const void* ZebLoadResource(void* module, void* entry) {
    auto load = accessFunction<LoadFn>(module, "_localLoadResource");
    if (!load || !entry) return nullptr;
    // The module answers with the name of a symbol, not with the bytes; a second dlsym turns that
    // name into the address of the data.
    const char* object = load(module, entry);
    return object ? dlsym(module, object) : nullptr;
}

}  // extern "C"

namespace fh {

namespace {

// One plug-in's side of the resource services: the reference the viewer
// hands it, its access reference and the module its lookups read, its own
// module until it names another.
struct PluginResources {
    HVPluginRefRec plugin{0};
    // Points into the same object, so a PluginResources must not be copied or moved; the map
    // therefore holds it by unique_ptr.
    HSAccessRefRec access{&plugin};
    void* module = nullptr;
    // Tells a module deliberately set to null from one that was not set, which falls back to the
    // plug-in's own.
    bool moduleSet = false;
};

struct ResourceState {
    // By extension id; kept until the host goes, so that a reference a
    // plug-in was handed stays one.
    std::map<uint32_t, std::unique_ptr<PluginResources>> plugins;
    // Membership is what makes a stream handle valid, so a closed one is recognised without
    // reading its freed memory.
    std::unordered_set<HSStream> streams;
    std::vector<std::unique_ptr<HVIconBundle6Rec>> bundles;
};

ResourceState& R() { return S().part<ResourceState>(); }

PluginSlot* slotOf(uint32_t extensionID) {
    // Id 0 finds nothing, even if a slot's report still holds 0.
    if (extensionID == 0) return nullptr;
    for (auto& p : S().plugins)
        if (p->report.extensionID == extensionID) return p.get();
    return nullptr;
}

// The records of a plug-in the host gave that id, made on first use.
PluginResources* resourcesOf(uint32_t extensionID) {
    // Checked before the map is touched, because operator[] below would add an empty entry for an
    // unknown id.
    if (!slotOf(extensionID)) return nullptr;
    auto& made = R().plugins[extensionID];
    if (!made) {
        made = std::make_unique<PluginResources>();
        made->plugin.extensionID = extensionID;
    }
    return made.get();
}

// Compares addresses only, so a stale or foreign pointer is refused without being dereferenced.
PluginResources* byReference(HVPluginRef plugin) {
    if (!plugin) return nullptr;
    for (auto& [id, p] : R().plugins)
        if (&p->plugin == plugin) return p.get();
    return nullptr;
}

PluginResources* byAccess(HSAccessRef access) {
    if (!access) return nullptr;
    for (auto& [id, p] : R().plugins)
        if (&p->access == access) return p.get();
    return nullptr;
}

// A module that was set wins, even a null one. Otherwise the slot is asked at each call, so the
// answer follows the slot's present module and is null once the slot is gone.
void* moduleOf(const PluginResources& p) {
    if (p.moduleSet) return p.module;
    PluginSlot* slot = slotOf(p.plugin.extensionID);
    return slot ? slot->module : nullptr;
}

using EnumCallback = int32_t (*)(void* handle, const char* type, long id, void* clientData);
using EnumFn = int32_t (*)(void* handle, const char* type, EnumCallback cb, void* clientData);

int32_t collectId(void*, const char*, long id, void* clientData) {
    static_cast<std::vector<long>*>(clientData)->push_back(id);
    return 1;
}

HVPluginRef GetPluginRef(uint32_t extensionID) {
    PluginResources* p = resourcesOf(extensionID);
    return p ? &p->plugin : nullptr;
}

void* GetPluginResourceModule(HVPluginRef plugin) {
    PluginResources* p = byReference(plugin);
    if (!p) raiseWithReason(kHSErrBadParameter, "unknown plug-in");
    return moduleOf(*p);
}

// Null is accepted and counts as a choice: "$$$" names then find nothing until another module is
// set or releaseIconBundles clears the choice.
void SetPluginResourceModule(HVPluginRef plugin, void* module) {
    PluginResources* p = byReference(plugin);
    if (!p) raiseWithReason(kHSErrBadParameter, "unknown plug-in");
    p->module = module;
    p->moduleSet = true;
}

HSAccessRef GetPluginAccess(HVPluginRef plugin) {
    PluginResources* p = byReference(plugin);
    return p ? &p->access : nullptr;
}

HSBool GetZString(HSAccessRef access, const char* name, HSText text) {
    PluginResources* p = byAccess(access);
    if (!p || !text) return 0;
    std::u16string& units = textUnits(text);
    // Cleared before the name is looked at, so a failed lookup leaves an empty text and not the
    // previous string.
    units.clear();
    if (!name) return 0;
    std::optional<std::u16string> value = lookUpString(moduleOf(*p), name);
    if (!value) return 0;
    units = *value;
    return 1;
}

HSStream OpenProcStream(const HSProcStreamHandler* handler, void* state) {
    if (!handler || !handler->readProc)
        raiseWithReason(kHSErrBadParameter, "no handler or read procedure");
    chargeAllocation("a stream");
    auto* s = new HSStreamRec;
    s->procedural = true;
    // The handler is copied, so the caller's structure may go; state is kept as a pointer and must
    // last until the stream is closed.
    s->handler = *handler;
    s->state = state;
    R().streams.insert(s);
    return s;
}

HSStream OpenMemReadStream(const void* data, uint32_t size) {
    // Null data with size 0 is allowed and makes an empty stream.
    if (!data && size) raiseWithReason(kHSErrBadParameter, "no data");
    chargeAllocation("a stream");
    auto* s = new HSStreamRec;
    s->data = static_cast<const unsigned char*>(data);
    s->size = size;
    R().streams.insert(s);
    return s;
}

}  // namespace

HSStream openStreamOver(std::string bytes) {
    // Answers null where the serving operations charge the allocation through chargeAllocation, so
    // callers must test the result.
    if (allocationRefused("a stream")) return nullptr;
    auto* s = new HSStreamRec;
    s->owned = std::move(bytes);
    // Taken after the move, since a short string keeps its characters inside the string object and
    // its old address would be wrong.
    s->data = reinterpret_cast<const unsigned char*>(s->owned.data());
    s->size = s->owned.size();
    R().streams.insert(s);
    return s;
}

namespace {

HSStream checkedStream(HSStream stream, const char* op = runningOperation()) {
    if (!stream || !R().streams.count(stream)) {
        contractBroken("%s on %p, which is not an open stream", op, static_cast<void*>(stream));
    }
    return stream;
}

uint32_t StreamRead(void* buffer, uint32_t size, uint32_t count, HSStream stream) {
    checkedStream(stream, "StreamRead");  // named: the icon bundles read through it too
    if (!buffer || size == 0 || count == 0) return 0;
    // Multiplied in 64 bits, as two 32-bit factors can overflow 32.
    uint64_t wanted = uint64_t(size) * count;
    // Cut to the largest whole number of items that fits an int32_t: for size 4 the remainder is
    // 3, which leaves 2147483644 bytes. A size above INT32_MAX leaves 0, so nothing is read.
    if (wanted > INT32_MAX) wanted = INT32_MAX - INT32_MAX % size;
    size_t got = 0;
    if (stream->procedural) {
        auto read = reinterpret_cast<HSStreamReadProc>(stream->handler.readProc);
        // A read procedure may deliver less than it was asked for, so it is called until the
        // request is filled or it answers 0 or less.
        while (got < wanted) {
            int32_t n = read(static_cast<char*>(buffer) + got, static_cast<int32_t>(wanted - got),
                             stream->state);
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
    } else {
        got = std::min<size_t>(wanted, stream->size - stream->position);
        std::memcpy(buffer, stream->data + stream->position, got);
        stream->position += got;
    }
    // Only whole items are counted, though a partial one is consumed: with 10 bytes left, size 4
    // and count 3, the read takes all 10 and answers 2.
    return static_cast<uint32_t>(got / size);
}

void StreamClose(HSStream stream) {
    if (!stream) return;
    checkedStream(stream, "StreamClose");  // named: the icon bundles close through it too
    // Taken off the list before the destroy procedure runs, so a close of the same stream from
    // inside it is reported and does not delete the record twice.
    R().streams.erase(stream);
    if (stream->procedural && stream->handler.destroyProc)
        reinterpret_cast<HSStreamDestroyProc>(stream->handler.destroyProc)(stream->state);
    delete stream;
}

HVIconBundle6 CreateIconBundle6(HSBool singleFile, const HVIconLayer* layers, int32_t count) {
    if (count <= 0 || !layers) raiseWithReason(kHSErrBadParameter, "no layers");
    // Every stream is checked before anything is charged or stored, so a bad layer leaves no
    // bundle behind.
    for (int32_t i = 0; i < count; ++i) checkedStream(layers[i].stream);
    chargeAllocation("an icon bundle");
    auto bundle = std::make_unique<HVIconBundle6Rec>();
    bundle->singleFile = HSBoolTrue(singleFile);
    // Copies the layer array but not the streams, which must stay open until releaseIconBundles
    // closes them.
    bundle->layers.assign(layers, layers + count);
    HVIconBundle6 handle = bundle.get();
    R().bundles.push_back(std::move(bundle));
    return handle;
}

HVIconBundle6Rec& checkedBundle(HVIconBundle6 bundle) {
    for (auto& b : R().bundles)
        if (b.get() == bundle) return *b;
    // No return follows, so contractBroken must not come back.
    contractBroken("%p is not an icon bundle", static_cast<void*>(bundle));
}

}  // namespace

bool isPluginRef(HVPluginRef plugin) { return byReference(plugin) != nullptr; }

// The host's counterpart of GetPluginResourceModule: an unknown reference gives null and raises
// nothing.
void* resourceModuleOf(HVPluginRef plugin) {
    PluginResources* p = byReference(plugin);
    return p ? moduleOf(*p) : nullptr;
}

namespace {

// Calls fn with the bytes and size of each of the module's dictionaries
// until it answers true.
template <class Fn>
void forEachDictionary(void* module, Fn&& fn) {
    auto enumerate = accessFunction<EnumFn>(module, "_enumResourcesInType");
    if (!enumerate) return;
    // Ids are gathered first and the dictionaries loaded afterwards, so fn does not run inside the
    // module's enumeration.
    std::vector<long> ids;
    enumerate(module, "ZDCT", collectId, &ids);
    for (long id : ids) {
        void* entry = ZebFindResource(module, id, "ZDCT", nullptr);
        const void* bytes = ZebLoadResource(module, entry);
        if (bytes &&
            fn(static_cast<const unsigned char*>(bytes), ZebSizeofResource(module, entry), id))
            return;
    }
}

}  // namespace

std::optional<std::u16string> lookUpString(void* module, const char* name) {
    // A name without the "$$$" prefix is its own text: "Open" yields "Open" and the module is not
    // consulted. With it, "$$$/a" is looked up as "/a". The name must not be null.
    if (std::strncmp(name, "$$$", 3) != 0)
        return decodeBytes(name, std::strlen(name), kHSEncodingUTF8);
    std::optional<std::u16string> value;
    // Answering true stops the walk, so when several dictionaries hold the key the first one
    // enumerated wins.
    forEachDictionary(module, [&](const unsigned char* bytes, size_t size, long) {
        value = dictionaryLookup(bytes, size, name + 3);
        return value.has_value();
    });
    return value;
}

// A key held by several dictionaries appears once for each; the first is the one lookUpString
// would answer.
std::vector<std::pair<std::string, std::u16string>> moduleStrings(void* module) {
    std::vector<std::pair<std::string, std::u16string>> all;
    forEachDictionary(module, [&](const unsigned char* bytes, size_t size, long) {
        auto pairs = dictionaryEntries(bytes, size);
        all.insert(all.end(), pairs.begin(), pairs.end());
        return false;
    });
    return all;
}

// The number reported is the resource id, not the position in the enumeration.
std::vector<std::string> moduleDictionaryProblems(void* module) {
    std::vector<std::string> problems;
    forEachDictionary(module, [&](const unsigned char* bytes, size_t size, long id) {
        if (const char* why = dictionaryProblem(bytes, size))
            problems.push_back("dictionary " + std::to_string(id) + " is rejected: " + why);
        return false;
    });
    return problems;
}

size_t openStreams() { return R().streams.size(); }
size_t resourceLookups() { return gResourceLookups; }

std::vector<uint16_t> iconLayerKinds(HVIconBundle6 bundle) {
    std::vector<uint16_t> kinds;
    for (const HVIconLayer& l : checkedBundle(bundle).layers) kinds.push_back(l.kind);
    return kinds;
}

bool iconIsSingleFile(HVIconBundle6 bundle) { return checkedBundle(bundle).singleFile; }

// Reading uses the stream up: a second call goes on from where the first stopped, which for a
// memory stream means it returns nothing. An index past the last layer gives an empty string.
std::string readIconLayer(HVIconBundle6 bundle, size_t index) {
    HVIconBundle6Rec& b = checkedBundle(bundle);
    if (index >= b.layers.size()) return {};
    std::string bytes;
    char chunk[512];
    uint32_t n;
    // With an item size of 1 the result is a byte count, so no trailing bytes are lost.
    while ((n = StreamRead(chunk, 1, sizeof chunk, b.layers[index].stream)) > 0)
        bytes.append(chunk, n);
    return bytes;
}

size_t iconBundles() { return R().bundles.size(); }

void releaseIconBundles() {
    auto& r = R();
    // The streams' destroy procedures run in the plug-in: before it goes.
    std::vector<std::unique_ptr<HVIconBundle6Rec>> bundles = std::move(r.bundles);
    // The list was moved out first, so a destroy procedure that creates a bundle does not disturb
    // this loop. A stream shared by two layers, or already closed by the plug-in, is reported here
    // as not open.
    for (auto& b : bundles)
        for (const HVIconLayer& l : b->layers) StreamClose(l.stream);
    // Only the chosen module is forgotten; the records stay, so references already handed out keep
    // their addresses and moduleOf falls back to the slot.
    for (auto& [id, p] : r.plugins) {
        p->moduleSet = false;
        p->module = nullptr;
    }
}

void registerResourceOps(Host::State& s) {
    FH_SERVE(s, Viewer, GetPluginRef);
    FH_SERVE(s, Viewer, GetPluginResourceModule);
    FH_SERVE(s, Viewer, SetPluginResourceModule);
    FH_SERVE(s, Viewer, CreateIconBundle6);
    FH_SERVE(s, Viewer, GetZString);
    FH_SERVE(s, Support, OpenProcStream);
    FH_SERVE(s, Support, OpenMemReadStream);
    FH_SERVE(s, Support, StreamRead);
    FH_SERVE(s, Support, StreamClose);
    // at() throws for an unknown name, so the suite must be in the table before this runs.
    auto& suite = s.suites.at("Tamsel Access Suite").slots;
    // Only ever grows the table, so slots filled by others are kept; selector n needs n + 1 slots.
    suite.resize(std::max<size_t>(suite.size(), HFTSel::TamselAccess::GetPluginAccess + 1));
    // The static_cast makes the compiler check the function against its declared signature before
    // the reinterpret_cast drops the type.
    suite[HFTSel::TamselAccess::GetPluginAccess] = reinterpret_cast<HSProc>(
        static_cast<HFTSig::TamselAccess::GetPluginAccess*>(GetPluginAccess));
}

}  // namespace fh
