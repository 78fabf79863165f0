// SPDX-License-Identifier: MIT
// Binding host tables by name with version negotiation.
#ifndef POSTWICK_PLUGIN_BINDINGS_H
#define POSTWICK_PLUGIN_BINDINGS_H

#include "plugin/hft.h"

// Older table versions tried, highest first, when the host reports none.
constexpr int kNUMVERSIONS = 7;
extern const HFTVersion versionLessVersions[kNUMVERSIONS];

extern "C" HSBool GetRequestedHFT(const char* name, HFTVersion required, HFTVersion* servedVersion,
                                  HFT* table);

#endif
