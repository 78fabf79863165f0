// SPDX-License-Identifier: MIT
// Resources by name, resource streams and the icon bundle cache.
#include <cstring>
#include <string>

#include "host/resources/resources.h"
#include "resources/icons.h"
#include "resources/resource_names.h"
#include "resources/strings.h"
#include "support/mimemory.h"
#include "tests/unit/bound_plugin.h"

namespace {

using Icons = BoundPlugin;

// The fixed eight bytes that open every PNG file.
const std::string kPngSignature("\x89PNG\r\n\x1a\n", 8);

TEST_F(Icons, DataByNameIsACopyOfTheResource) {
    long size = 0;
    void* data = mdGetDataFromName("C_Send_Lg_N.png", &size);
    ASSERT_NE(data, nullptr);
    EXPECT_GT(size, 8);
    EXPECT_EQ(std::string(static_cast<char*>(data), 8), kPngSignature);
    // Fetches the same resource by its numeric id, past the step that turns a name into an id.
    // Equal size and bytes therefore show that the name leads to exactly this id.
    void* entry = ZebFindResource(gResourceHandle, -442532704, "PNGI", nullptr);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(ZebSizeofResource(gResourceHandle, entry), static_cast<uint32_t>(size));
    EXPECT_EQ(std::memcmp(ZebLoadResource(gResourceHandle, entry), data, size), 0);
    // The copy belongs to the caller, and the block count returns to its start value only once it
    // is freed.
    Support::MemFree(data);
    EXPECT_EQ(host.outstandingBlocks(), blocksAtStart);
}

TEST_F(Icons, NamesWithoutAResource) {
    // The hash is case-sensitive although the suffix test is not.
    for (const char* name : {"c_send_lg_n.png", "C_Send_Lg_N.PNG", "C_Send_Lg_N.gif", "png", ".png",
                             "C_Send_Lg_N", ""}) {
        // A value no resource size can have, so the check below shows that a failed lookup leaves
        // the caller's size untouched.
        long size = -1;
        EXPECT_EQ(mdGetDataFromName(name, &size), nullptr) << name;
        EXPECT_EQ(size, -1) << name;
        EXPECT_EQ(mdGetIconDataFromName(name), nullptr) << name;
    }
    EXPECT_EQ(mdGetDataFromName(nullptr, nullptr), nullptr);
    EXPECT_EQ(host.outstandingBlocks(), blocksAtStart);
}

TEST_F(Icons, SendIconIsOneNormalLayerAndCachedByName) {
    miForgetIconBundles();  // the Email command's, cached at init
    // Counted after the cache was emptied, so the one bundle added below is the one this test asks
    // for.
    size_t bundles = fh::iconBundles();
    HVIconBundle6 icon = miGetIconBundle6FromName("C_Send_Lg_N.png");
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(fh::iconLayerKinds(icon), std::vector<uint16_t>{0});
    EXPECT_FALSE(fh::iconIsSingleFile(icon));
    EXPECT_EQ(fh::iconBundles(), bundles + 1);

    // The viewer reads the bytes lazily through the plug-in's stream.
    long size = 0;
    // A second, independent copy of the resource to compare with the bytes read through the
    // stream; it has to be freed here.
    void* expected = mdGetDataFromName("C_Send_Lg_N.png", &size);
    std::string bytes = fh::readIconLayer(icon, 0);
    EXPECT_EQ(bytes, std::string(static_cast<char*>(expected), size));
    Support::MemFree(expected);

    // Sampled after the first request, so that any lookup made by the second one would show.
    size_t lookups = fh::resourceLookups();
    EXPECT_EQ(miGetIconBundle6FromName("C_Send_Lg_N.png"), icon);
    EXPECT_EQ(fh::resourceLookups(), lookups);  // answered from the cache
    EXPECT_EQ(fh::iconBundles(), bundles + 1);
}

TEST_F(Icons, DisabledNameTriesTheNormalFormFirst) {
    // The resource table holds this image only in its N form, yet the D name gets a bundle with
    // one layer of kind 0. The cache is keyed by the full name requested, so the two names give
    // two separate bundles.
    HVIconBundle6 icon = miGetIconBundle6FromName("C_Send_Lg_D.png");
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(fh::iconLayerKinds(icon), std::vector<uint16_t>{0});
    EXPECT_NE(icon, miGetIconBundle6FromName("C_Send_Lg_N.png"));  // cached by name
}

TEST_F(Icons, MissingNamesAreCachedAsNull) {
    for (const char* name : {"C_Send_Lg_X.png", "Other_N.png", "no_dot", "N.png"}) {
        size_t lookups = fh::resourceLookups();
        EXPECT_EQ(miGetIconBundle6FromName(name), nullptr) << name;
        // Lookups made by the first, uncached request. The difference must still be the same after
        // the second request, which shows that a null result is remembered too.
        size_t tried = fh::resourceLookups() - lookups;
        EXPECT_EQ(miGetIconBundle6FromName(name), nullptr) << name;
        EXPECT_EQ(fh::resourceLookups() - lookups, tried) << name << ": looked up again";
    }
    // Only names with N, D or H before the dot get three variants.
    size_t lookups = fh::resourceLookups();
    // This name and Three_H.png must not have been asked for earlier in the test: a name already
    // cached as null would cost no lookups, and the counts of 1 and 3 would fail.
    miGetIconBundle6FromName("Alone_X.png");
    EXPECT_EQ(fh::resourceLookups() - lookups, 1u);
    lookups = fh::resourceLookups();
    miGetIconBundle6FromName("Three_H.png");
    EXPECT_EQ(fh::resourceLookups() - lookups, 3u);
    EXPECT_EQ(miGetIconBundle6FromName(nullptr), nullptr);
}

TEST_F(Icons, StreamsAreReleasedWithTheHostsBundles) {
    HVIconBundle6 icon = miGetIconBundle6FromName("C_Send_Lg_N.png");
    ASSERT_NE(icon, nullptr);
    // Makes the viewer side read through the stream, so that there are stream blocks for the
    // unload to give back.
    fh::readIconLayer(icon, 0);
    EXPECT_GT(host.outstandingBlocks(), blocksAtStart);  // name copy, state, data copy
    // Unloading has to release the bundles and with them the plug-in's streams. The block count
    // must then be zero, not merely back at blocksAtStart.
    host.unload();
    EXPECT_EQ(fh::openStreams(), 0u);
    EXPECT_EQ(host.outstandingBlocks(), 0u);
}

}  // namespace
