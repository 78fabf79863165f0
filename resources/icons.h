// SPDX-License-Identifier: MIT
// Icon bundles by the name of their normal-state image, cached for the
// life of the plug-in.
#ifndef POSTWICK_RESOURCES_ICONS_H
#define POSTWICK_RESOURCES_ICONS_H

#include "plugin/hft.h"

HVIconBundle6 miGetIconBundle6FromName(const char* name);
HVIconBundle6 mdCreateIconBundle6FromName(const char* nName, const char* dName, const char* hName);
// Forgets every cached bundle, for a host that has released them.
void miForgetIconBundles();

#endif
