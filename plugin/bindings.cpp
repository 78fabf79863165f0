// SPDX-License-Identifier: MIT
#include "plugin/bindings.h"

#include <cstdlib>

#include "plugin/host_calls.h"

// Gives each table of the list a null pointer and version 0, the state before it is bound.
#define PW_DEFINE_BINDING_(shortName, regName, ops, ...) \
    HFT g##shortName##HFT = nullptr;                     \
    HFTVersion g##shortName##Version = 0;
HFT_ALL_TABLES(PW_DEFINE_BINDING_)
#undef PW_DEFINE_BINDING_

uint32_t gExtensionID = 0;
void* gHandle = nullptr;

// Goes to the core table's raw entry after checking both table and entry for null, and never
// returns to its caller.
void PWMissingOperation() {
    if (gCoreHFT && gCoreHFT[HFTSel::Core::RaiseError])
        reinterpret_cast<HFTSig::Core::RaiseError*>(gCoreHFT[HFTSel::Core::RaiseError])(
            kPWErrNoOperation);
    std::abort();  // nothing to raise through, or a host that returned from a raise
}

// Newest first: the search below stops at the first entry older than required and takes entry 0 as
// the newest.
const HFTVersion versionLessVersions[kNUMVERSIONS] = {
    0x50001, 0x50000, 0x40005, 0x40000, 0x20003, 0x20002, 0x20001,
};

extern "C" HSBool GetRequestedHFT(const char* name, HFTVersion required, HFTVersion* servedVersion,
                                  HFT* table) {
    HSAtom atom = Core::AtomFromString(name);
    HFTVersion version = kHFTNoVersion;
    HFT inHand = nullptr;

    // Only a support table of 0x60000 or later can report versions.
    if (gSupportVersion >= 0x60000) {
        inHand = Core::GetTableByName(atom, required);
        if (inHand) version = Support::GetTableVersion(inHand);
    }
    if (version != kHFTNoVersion) {
        *table = inHand;
        *servedVersion = version;
        // A reported version of 0 counts as not served.
        return version != 0;
    }

    for (int i = 0; i < kNUMVERSIONS; ++i) {
        // With required 0x40000 the probes run from 0x50001 down to 0x40000 and stop at 0x20003.
        if (versionLessVersions[i] < required) break;
        HFT older = Core::GetTableByName(atom, versionLessVersions[i]);
        if (older) {
            *table = older;
            *servedVersion = versionLessVersions[i];
            return 1;
        }
        inHand = nullptr;
    }
    // Holds only when required is above 0x50001, because otherwise the loop's first pass returns
    // or clears inHand.
    if (inHand) {
        // Served, but without a version: record the newest versionless one.
        *table = inHand;
        *servedVersion = versionLessVersions[0];
        return 1;
    }
    *table = nullptr;
    *servedVersion = 0;
    return 0;
}
