// Localized strings: the language choice, the string access suite and
// fetching strings by index or key.
#ifndef POSTWICK_RESOURCES_STRINGS_H
#define POSTWICK_RESOURCES_STRINGS_H

#include "plugin/hft.h"

// Index of a localized string, 0 to 79.
typedef int16_t StrIDS;
constexpr int kNumZStrings = 80;

enum : StrIDS {
    IDS_FULL_NAME = 2,
    IDS_MENU_SEND = 23,
    IDS_CANCEL = 41,
    IDS_NOSUBJECT = 42,
    IDS_CANNOTSAVE_WARNING = 43,
    IDS_TOOLTIP_POSTWICK = 44,
    IDS_BUTTONLABEL_POSTWICK = 45,
    IDS_LINK_OR_COPY_UNCHANGED = 46,
    IDS_LINK_OR_COPY_WITH_CHANGES = 47,
    IDS_LINK_OR_COPY_WITHOUT_CHANGES = 48,
    IDS_LINK = 49,
    IDS_COPY = 50,
    IDS_CANNOT_SEND_NON_WEB_URL_AS_LINK = 51,
    IDS_MULTIPLE_PDF_SUBJECT = 56,
    IDS_UNIX_EVOLUTION = 65,
    IDS_UNIX_KMAIL = 66,
    IDS_UNIX_MOZILLA = 67,
    IDS_UNIX_MUTT = 68,
    IDS_UNIX_NETSCAPE = 69,
    IDS_UNIX_BAD_CLIENT_PATH = 70,
    IDS_UNIX_BAD_EMAIL_CONFIG_SHOW_PREF = 71,
    IDS_UNIX_BAD_EMAIL_CONFIG = 72,
    IDS_UNIX_FILE_ATTACHED = 73,
    IDS_UNIX_ASK_FOR_RECIPIENT = 74,
    IDS_UNIX_CLIENT_NOT_IN_PATH = 75,
    IDS_UNIX_CLIENT_HELPER_NOT_IN_PATH = 76,
    IDS_UNIX_INVALID_CUSTOM_PATHS = 77,
    IDS_UNIX_BAD_PREFS_CLIENT_PATH = 78,
    IDS_UNIX_UCBMAIL = 79,
};

// Keys by index, each with the "$$$" prefix, ended by an empty string.
extern const char* const miZStrings[kNumZStrings + 1];

extern void* gResourceHandle;

HSBool mdInit();
void mdTerm();
HSBool mdCommonInit();
void* mdGetLocaleDependentResourceHandle();
void mdSetLocaleDependentResourceHandle(void* handle);

// The string in the language encoding, or null for an index outside 0..79
// (buffer untouched) or an empty or missing string (buffer empty).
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
