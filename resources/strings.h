// SPDX-License-Identifier: MIT
// Localized strings: the language choice, the string access suite and
// fetching strings by index or key.
#ifndef POSTWICK_RESOURCES_STRINGS_H
#define POSTWICK_RESOURCES_STRINGS_H

#include "plugin/hft.h"
#include "support/string_ids.h"

// Keys by index, each with the "$$$" prefix, ended by an empty string.
extern const char* const miZStrings[kNumZStrings + 1];

extern void* gResourceHandle;

HSBool mdInit();
void mdTerm();
HSBool mdCommonInit();
void* mdGetLocaleDependentResourceHandle();
void mdSetLocaleDependentResourceHandle(void* handle);

// The string in the language encoding, or null for an index outside the
// table (buffer untouched) or an empty or missing string (buffer empty).
// A string from kNumOriginalZStrings on that the language library lacks
// is the plug-in's own English one.
char* mdGetString(StrIDS index, char* buffer, uint16_t size);
char* miGetZString(StrIDS index, char* buffer, uint16_t size);
char* miGetZStringRaw(const char* key, char* buffer, uint16_t size);
void miGetZStringExRaw(const char* key, HSText text);
void miGetHSText(StrIDS index, HSText text);

void AcquireZStringSuites();
void ReleaseZStringSuites();

// A host-allocated copy of utf8 in the user's locale encoding (the bytes
// unchanged when they do not convert), or null for null.
char* unix_locale_from_utf8(const char* utf8);

// While it lives, the host reads this plug-in's strings and layouts from
// the installed module: the one given, else the locale-dependent one.
class StKIVResourceContext {
public:
    explicit StKIVResourceContext(void* handle);
    virtual ~StKIVResourceContext();
    StKIVResourceContext(const StKIVResourceContext&) = delete;
    StKIVResourceContext& operator=(const StKIVResourceContext&) = delete;

private:
    void* installed_;
    void* previous_;
};

#endif
