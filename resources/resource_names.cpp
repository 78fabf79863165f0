// SPDX-License-Identifier: MIT
#include "resources/resource_names.h"

#include <glib.h>

#include <cstring>
#include <strings.h>

#include "plugin/except.h"
#include "resources/strings.h"
#include "support/mimemory.h"

// Turns a file-like name into resource bytes, either as one copy or as a host stream. Both ways
// look the name up in the locale-dependent module. The stream is lazy: opening it stores only the
// name, the first read fetches the bytes and wraps them in a memory stream, and the destroy
// callback frees what the state holds.
HSProcStreamHandler gFileIconStmHandler = {
    24,
    reinterpret_cast<HSProc>(FileIconStmReadProc),
    reinterpret_cast<HSProc>(FileIconStmDestroyProc),
    {nullptr, nullptr, nullptr},
};

namespace {

struct ResourceStreamState {
    char* name;
    HSStream inner;  // null until the first read
    void* data;      // null until the first read
};

bool endsWithIgnoringCase(const char* name, const char* suffix) {
    // Without n >= s, a name shorter than the suffix would make name + n - s point before its
    // start.
    size_t n = std::strlen(name), s = std::strlen(suffix);
    return n >= s && strcasecmp(name + n - s, suffix) == 0;
}

// The resource type a name's suffix gives, or null.
const char* typeOfName(const char* name) {
    if (endsWithIgnoringCase(name, ".png")) return "PNGI";
    if (endsWithIgnoringCase(name, ".bundle")) return "BNDL";
    return nullptr;
}

// Case counts here, though not in the suffix. The cast to 32 signed bits comes before the widening
// to long: a hash of 3852434592 must become -442532704, the form the table's ids have.
long idOfName(const char* name) {
    GString* s = g_string_new(name);
    guint hash = g_string_hash(s);
    g_string_free(s, TRUE);
    return static_cast<int32_t>(hash);
}

void* findByName(const char* name) {
    const char* type = name ? typeOfName(name) : nullptr;
    if (!type) return nullptr;
    return ZebFindResource(mdGetLocaleDependentResourceHandle(), idOfName(name), type, nullptr);
}

}  // namespace

void* mdGetDataFromName(const char* name, long* size) {
    void* entry = findByName(name);
    if (!entry) return nullptr;
    void* module = mdGetLocaleDependentResourceHandle();
    uint32_t n = ZebSizeofResource(module, entry);
    const void* bytes = ZebLoadResource(module, entry);
    if (!bytes) return nullptr;
    void* copy = miCopyMem(bytes, n);
    if (!copy) return nullptr;
    // Written only on success, so a caller's size keeps its old value when null is returned.
    if (size) *size = static_cast<long>(n);
    return copy;
}

HSStream mdGetIconDataFromName(const char* name) {
    if (!findByName(name)) return nullptr;
    auto* state = static_cast<ResourceStreamState*>(Support::MemAlloc(sizeof(ResourceStreamState)));
    if (!state) return nullptr;
    state->name = miCopyStrImpl(name);
    state->inner = nullptr;
    state->data = nullptr;
    HSStream stream = nullptr;
    // Once the stream is open, FileIconStmDestroyProc owns state; until then it is freed here.
    if (state->name) HSTry([&] { stream = Support::OpenProcStream(&gFileIconStmHandler, state); });
    if (!stream) {
        Support::MemFree(state->name);
        Support::MemFree(state);
    }
    return stream;
}

extern "C" int32_t FileIconStmReadProc(char* buffer, int32_t count, void* opaque) {
    auto* state = static_cast<ResourceStreamState*>(opaque);
    if (!state || count <= 0) return 0;
    uint32_t got = 0;
    HSTry([&] {
        if (!state->inner) {
            long size = 0;
            // When the fetch fails, inner stays null, so this read gives 0 bytes and the next one
            // tries again.
            state->data = mdGetDataFromName(state->name, &size);
            if (!state->data) return;
            state->inner = Support::OpenMemReadStream(state->data, static_cast<uint32_t>(size));
        }
        got = Support::StreamRead(buffer, 1, static_cast<uint32_t>(count), state->inner);
    });
    return static_cast<int32_t>(got);
}

extern "C" void FileIconStmDestroyProc(void* opaque) {
    auto* state = static_cast<ResourceStreamState*>(opaque);
    if (!state) return;
    // A raise while closing must not skip the frees below. The inner stream goes first because it
    // reads from data.
    HSTry([&] {
        if (state->inner) Support::StreamClose(state->inner);
    });
    Support::MemFree(state->data);
    Support::MemFree(state->name);
    Support::MemFree(state);
}
