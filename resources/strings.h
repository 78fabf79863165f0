// Localized strings: the language choice and the string access suite.
#ifndef POSTWICK_RESOURCES_STRINGS_H
#define POSTWICK_RESOURCES_STRINGS_H

#include "plugin/hft.h"

extern void* gResourceHandle;

HSBool mdInit();
void mdTerm();
HSBool mdCommonInit();
void* mdGetLocaleDependentResourceHandle();
void mdSetLocaleDependentResourceHandle(void* handle);

void AcquireZStringSuites();
void ReleaseZStringSuites();
// The held string access suite, or null.
HFT ZStringAccessSuite();

#endif
