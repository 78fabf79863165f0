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
// A host-allocated copy of utf8 in the user's locale encoding (the bytes
// unchanged when they do not convert), or null for null.
char* unix_locale_from_utf8(const char* utf8);

// The held string access suite, or null.
HFT ZStringAccessSuite();

#endif
