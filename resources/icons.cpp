// SPDX-License-Identifier: MIT
#include "resources/icons.h"

#include <cstring>
#include <map>
#include <string>

#include "plugin/except.h"
#include "resources/resource_names.h"

namespace {

constexpr size_t kNameBufferSize = 256;

// Made on the first lookup. Keys are names exactly as callers passed them, so "SendN.png" and
// "SendD.png" are separate entries though both yield the same three variants.
std::map<std::string, HVIconBundle6>* gIconCache = nullptr;

// Owns the cache so that it goes with the module.
struct IconCacheOwner {
    ~IconCacheOwner() {
        // Deletes the map only; the bundle handles in it are not released here.
        delete gIconCache;
        gIconCache = nullptr;
    }
} gIconCacheOwner;

bool isStateLetter(char c) { return c == 'N' || c == 'D' || c == 'H'; }

}  // namespace

HVIconBundle6 miGetIconBundle6FromName(const char* name) {
    if (!name) return nullptr;
    if (!gIconCache) gIconCache = new std::map<std::string, HVIconBundle6>;
    auto cached = gIconCache->find(name);
    // A null bundle counts as a hit too: a failed creation is remembered until
    // miForgetIconBundles.
    if (cached != gIconCache->end()) return cached->second;

    char variants[3][kNameBufferSize];
    std::memset(variants, 0, sizeof variants);
    const char* dot = std::strrchr(name, '.');
    size_t length = std::strlen(name);
    // The dot != name test must come before dot[-1] is read. Swapping one letter keeps the length,
    // so this single length check covers all three variants with their terminators.
    if (dot && dot != name && isStateLetter(dot[-1]) && length < kNameBufferSize) {
        // For "SendN.png" the dot is at 5 and base is 4, giving "SendN.png", "SendD.png" and
        // "SendH.png".
        size_t base = static_cast<size_t>(dot - name) - 1;
        const char letters[3] = {'N', 'D', 'H'};
        for (int i = 0; i < 3; ++i) {
            std::memcpy(variants[i], name, base);
            variants[i][base] = letters[i];
            std::strcpy(variants[i] + base + 1, dot);
        }
    } else if (length < kNameBufferSize) {
        std::strcpy(variants[0], name);
    }
    // Reached with an empty name or one of 256 characters or more; neither is cached.
    if (!variants[0][0]) return nullptr;

    HVIconBundle6 bundle = mdCreateIconBundle6FromName(variants[0], variants[1], variants[2]);
    (*gIconCache)[name] = bundle;
    return bundle;
}

HVIconBundle6 mdCreateIconBundle6FromName(const char* nName, const char* dName, const char* hName) {
    const char* names[3] = {nName, dName, hName};
    int32_t wanted = 0;
    for (const char* n : names)
        if (n && *n) ++wanted;
    if (wanted == 0) return nullptr;
    auto* layers = static_cast<HVIconLayer*>(Support::MemAlloc(sizeof(HVIconLayer) * wanted));
    if (!layers) return nullptr;
    std::memset(layers, 0, sizeof(HVIconLayer) * wanted);

    // Layers are packed, while kind keeps the state. If the D image is missing, N and H fill
    // layers 0 and 1 with kinds 0 and 2.
    int32_t count = 0;
    HSBool singleFile = 0;
    for (uint16_t kind = 0; kind < 3; ++kind) {
        const char* n = names[kind];
        if (!n || !*n) continue;
        HSStream stream = mdGetIconDataFromName(n);
        if (!stream) continue;
        layers[count].stream = stream;
        layers[count].kind = kind;
        ++count;
        // One such file ends the search, so the names after it are not opened.
        if (std::strstr(n, ".bundle")) {
            singleFile = 1;
            break;
        }
    }
    HVIconBundle6 bundle = nullptr;
    if (count > 0) {
        // Catching the raise here lets the streams and the layer array be freed before null is
        // returned.
        HSFrameResult failure =
            HSTry([&] { bundle = Viewer::CreateIconBundle6(singleFile, layers, count); });
        if (failure)  // the streams were not handed over
            for (int32_t i = 0; i < count; ++i) Support::StreamClose(layers[i].stream);
    }
    Support::MemFree(layers);
    return bundle;
}

void miForgetIconBundles() {
    if (gIconCache) gIconCache->clear();
}
