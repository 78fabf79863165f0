// SPDX-License-Identifier: MIT
#include "resources/strings.h"

#include <dlfcn.h>
#include <glib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "plugin/except.h"
#include "resources/module_check.h"
#include "support/hstext.h"
#include "support/mimemory.h"
#include "support/mistring.h"

// Finds the plug-in's localized strings and hands them out as C strings, host texts or CHSText
// values. mdCommonInit picks the module that holds them, a language library or the plug-in itself,
// and must run before the first fetch. A fetch by id goes from miGetZString, which maps the id to
// a key, through fetchFrom, which installs the module for the length of the call, to
// miGetZStringRaw and miGetZStringExRaw, which ask the viewer and apply the UI filter. The access
// suite they need is acquired at first use and kept until ReleaseZStringSuites.
void* gResourceHandle = nullptr;
HFT gTamselAccessSuite = nullptr;

// Indexed directly by StrIDS, so the order here must match that enumeration. Strings added after
// the original set belong at kNumOriginalZStrings or later, because only those are looked up again
// in the plug-in's own module. The empty entry at the end is outside the range miGetZString
// accepts.
const char* const miZStrings[kNumZStrings + 1] = {
    "$$$IDS_REAL_VERSION",
    "$$$IDS_LANGUAGE",
    "$$$IDS_FULL_NAME",
    "$$$IDS_ABOUT_VERSION",
    "$$$IDS_ABOUT_COPYRIGHT",
    "$$$IDS_ABOUT_DESCRIPTION",
    "$$$IDS_ABOUT_DESCRIPTION2",
    "$$$IDS_ABOUT_DESCRIPTION3",
    "$$$IDS_ABOUT_DESCRIPTION4",
    "$$$IDS_ABOUT_DEPENDENCIES",
    "$$$IDS_ABOUT_DEPENDENCIES2",
    "$$$IDS_ABOUT_DEPENDENCIES3",
    "$$$IDS_ABOUT_LEGAL_STUFF",
    "$$$IDS_ABOUT_LEGAL_STUFF2",
    "$$$IDS_ABOUT_LEGAL_STUFF3",
    "$$$IDS_ABOUT_LEGAL_STUFF4",
    "$$$IDS_ABOUT_CREDIT_STUFF",
    "$$$IDS_ABOUT_CREDIT_STUFF2",
    "$$$IDS_ABOUT_CREDIT_STUFF3",
    "$$$IDS_ABOUT_CREDIT_STUFF4",
    "$$$IDS_MENU_ABOUT",
    "$$$IDS_ABOUT_LEGAL",
    "$$$IDS_ABOUT_CREDITS",
    "$$$IDS_MENU_SEND",
    "$$$IDS_ADDRESS_BOOK_NOT_SUPPORTED",
    "$$$IDS_UNRESOLVABLE_ADDRESS",
    "$$$IDS_CANTLOAD_MAPI",
    "$$$IDS_NO_PRIMARY_ADDRESS",
    "$$$IDS_MAPIERR_NOT_SUPPORTED",
    "$$$IDS_MAPIERR_AMBIGUOUS_RECIP",
    "$$$IDS_MAPIERR_ATTACH_NOT_FOUND",
    "$$$IDS_MAPIERR_ATTACH_OPEN_FAILED",
    "$$$IDS_MAPIERR_BAD_RECIP_TYPE",
    "$$$IDS_MAPIERR_UNSPECIFIED",
    "$$$IDS_MAPIERR_NOMEMORY",
    "$$$IDS_MAPIERR_BAD_RECIP",
    "$$$IDS_MAPIERR_LOGIN_FAILURE",
    "$$$IDS_MAPIERR_TEXT_TOO_LARGE",
    "$$$IDS_MAPIERR_TOO_MANY_FILES",
    "$$$IDS_MAPIERR_TOO_MANY_RECIPS",
    "$$$IDS_MAPIERR_UNKNOWN_RECIP",
    "$$$IDS_CANCEL",
    "$$$IDS_NOSUBJECT",
    "$$$IDS_CANNOTSAVE_WARNING",
    "$$$IDS_TOOLTIP_POSTWICK",
    "$$$IDS_BUTTONLABEL_POSTWICK",
    "$$$IDS_LINK_OR_COPY_UNCHANGED",
    "$$$IDS_LINK_OR_COPY_WITH_CHANGES",
    "$$$IDS_LINK_OR_COPY_WITHOUT_CHANGES",
    "$$$IDS_LINK",
    "$$$IDS_COPY",
    "$$$IDS_CANNOT_SEND_NON_WEB_URL_AS_LINK",
    "$$$IDS_MEGA_TOOLTIP",
    "$$$IDS_MEGA_TOOLTIP_DISABLED",
    "$$$IDS_ADDRESS_BOOK_TITLE",
    "$$$IDS_GROUP_SUFFIX",
    "$$$IDS_MULTIPLE_PDF_SUBJECT",
    "$$$IDS_OUTLOOK_EXPRESS_GROUP_VERSION",
    "$$$IDS_MAILERR_CREATE_MSG",
    "$$$IDS_MAILERR_NEEDS_IC",
    "$$$IDS_MAILERR_SELECT_MAILER",
    "$$$IDS_MAILERR_SELECT_MAILER_ALT",
    "$$$IDS_MAILERR_START_MAILER",
    "$$$IDS_MAILERR_NOFILE",
    "$$$IDS_UNIX_ABOUT_VERSION",
    "$$$IDS_UNIX_EVOLUTION",
    "$$$IDS_UNIX_KMAIL",
    "$$$IDS_UNIX_MOZILLA",
    "$$$IDS_UNIX_MUTT",
    "$$$IDS_UNIX_NETSCAPE",
    "$$$IDS_UNIX_BAD_CLIENT_PATH",
    "$$$IDS_UNIX_BAD_EMAIL_CONFIG_SHOW_PREF",
    "$$$IDS_UNIX_BAD_EMAIL_CONFIG",
    "$$$IDS_UNIX_FILE_ATTACHED",
    "$$$IDS_UNIX_ASK_FOR_RECIPIENT",
    "$$$IDS_UNIX_CLIENT_NOT_IN_PATH",
    "$$$IDS_UNIX_CLIENT_HELPER_NOT_IN_PATH",
    "$$$IDS_UNIX_INVALID_CUSTOM_PATHS",
    "$$$IDS_UNIX_BAD_PREFS_CLIENT_PATH",
    "$$$IDS_UNIX_UCBMAIL",
    "$$$IDS_UNIX_THUNDERBIRD",
    "$$$IDS_UNIX_XDG_EMAIL",
    "$$$IDS_UNIX_XDG_EMAIL_UNSAFE",
    "$$$IDS_UNIX_CLIENT_FOUND",
    "$$$IDS_MAILERR_START_FAILED",
    "$$$IDS_MAILERR_CLIENT_EXITED",
    "$$$IDS_MAILERR_CLIENT_KILLED",
    "$$$IDS_MAILERR_CLIENT_SAID",
    "$$$IDS_MAILERR_MESSAGE_KEPT",
    "$$$IDS_MAILERR_NOT_A_FILE",
    "$$$IDS_MAILERR_CANNOT_READ",
    "$$$IDS_MAILERR_CANNOT_WRITE",
    "$$$IDS_MAILERR_TEMP_FOLDER",
    "$$$IDS_MAILERR_SAVE_COPY",
    "$$$IDS_COMPOSE_NO_RECIPIENT",
    "$$$IDS_COMPOSE_BAD_ADDRESS",
    "$$$IDS_COMPOSE_FIELD_FULL",
    "$$$IDS_COMPOSE_FIELD_TO",
    "$$$IDS_COMPOSE_FIELD_CC",
    "$$$IDS_COMPOSE_FIELD_BCC",
    "$$$IDS_COMPOSE_FIELD_SUBJECT",
    "$$$IDS_COMPOSE_FIELD_BODY",
    "$$$IDS_MAILERR_COURIER_MISSING",
    "$$$IDS_MAILERR_MAILX_FAILED_SILENTLY",
    "$$$IDS_MAILERR_PARTIAL",
    "$$$IDS_MAILERR_PARTIAL_KEPT",
    "$$$IDS_MAILERR_NOT_KEPT",
    "$$$IDS_MAILERR_COURIER_ENDED",
    "$$$IDS_MAILERR_NOT_STARTED",
    "$$$IDS_SIZE_WARNING",
    "$$$IDS_OUTBOX_UNTOLD",
    "$$$IDS_OUTBOX_ENTRY",
    "$$$IDS_OUTBOX_RESEND",
    "$$$IDS_OUTBOX_NOT_RESENT",
    "$$$IDS_UNIX_PATH_LINE_BREAK",
    "$$$IDS_UNIX_PROGRAM_NOT_IN_PATH",
    "$$$IDS_UNIX_PROGRAM_NOT_RUNNABLE",
    "$$$IDS_UNIX_PATH_REFUSED",
    "$$$IDS_UNIX_PATH_RELATIVE",
    "$$$IDS_UNIX_PATH_OTHER_HOME",
    "$$$IDS_UNIX_PATH_NO_HOME",
    "$$$IDS_UNIX_PATH_CONTROL",
    "$$$IDS_UNIX_MAILX_UNKNOWN",
    "",
};

namespace {

// Name and version identify the suite both when it is acquired and when it is released, so the two
// calls must keep using the same pair.
constexpr const char* kAccessSuiteName = "Tamsel Access Suite";
constexpr int32_t kAccessSuiteVersion = 3;
constexpr const char* kPluginName = "Postwick";

// The UI text filter; -1 until the preference has been read.
int16_t gUIStringFilter = -1;

// The language codes a preference may hold, three letters big-endian.
constexpr uint32_t kLanguageCodes[] = {
    0x434853, 0x434854, 0x44414E, 0x444555, 0x4A504E, 0x454E55, 0x455350, 0x465241,
    0x495441, 0x53554F, 0x4B4F52, 0x4E4C44, 0x4E4F52, 0x505442, 0x535645,
};

// Longest language value whose library name fits the 64-byte buffer.
constexpr size_t kMaxLanguageLength = 64 - sizeof "Postwick.";

// The library the system loader would find for name, opened only when it
// is a complete module of this machine: a file cut short makes the loader
// fault inside dlopen. Anything else counts as no library.
void* openLanguageLibrary(const char* name) {
    char path[4096];
    char why[256];
    // The order matters: findInLoaderPath fills in path, which isLoadable then examines.
    if (!gHandle || !pwmodule::findInLoaderPath(gHandle, name, path, sizeof path) ||
        !pwmodule::isLoadable(path, why, sizeof why))
        return nullptr;
    // Opens the path just checked, not the bare name, so the loader does not search again.
    // RTLD_NOW makes an unresolved symbol fail here and not at a later call.
    void* library = dlopen(path, RTLD_NOW);
    // Reading the error clears it, so a later dlerror caller does not get this one.
    if (!library) dlerror();
    return library;
}

}  // namespace

HSBool mdInit() {
    mdCommonInit();
    return 1;
}

void mdTerm() {}

HSBool mdCommonInit() {
    gResourceHandle = nullptr;
    gUIStringFilter = -1;  // read again at the first fetch after each start
    int32_t pref = Viewer::GetPrefInt("HVPrivate", "UnixLanguageStartup", 0);

    char code[4] = {0, 0, 0, 0};
    const char* language = nullptr;
    for (uint32_t c : kLanguageCodes) {
        if (static_cast<uint32_t>(pref) == c) {
            // The code is unpacked from the high byte down: 0x444555 gives 'D', 'E', 'U', so
            // language is "DEU" and the library looked for is "Postwick.DEU".
            code[0] = static_cast<char>(c >> 16);
            code[1] = static_cast<char>(c >> 8);
            code[2] = static_cast<char>(c);
            language = code;
        }
    }
    // The environment counts only when the preference is 0. Any other value that is not in the
    // table leaves language null, and the plug-in's own strings are used.
    if (pref == 0) language = std::getenv("FOLV_LANG");

    // A value too long for the name, or one that would turn the library
    // search into a path, opens nothing.
    if (language && std::strcmp(language, "ENU") != 0 &&
        std::strlen(language) <= kMaxLanguageLength && !std::strchr(language, '/')) {
        // "Postwick." takes 9 characters, the longest language accepted 54 and the ending zero 1,
        // which is exactly 64.
        char name[64];
        std::snprintf(name, sizeof name, "%s.%s", kPluginName, language);
        gResourceHandle = openLanguageLibrary(name);
    }
    // ENU, an unset or refused language and a library that did not open all end here. The handle
    // then equals gHandle, which tells miGetZString that there is no second module to try.
    if (!gResourceHandle) gResourceHandle = gHandle;
    return 1;
}

void* mdGetLocaleDependentResourceHandle() { return gResourceHandle; }
// Takes effect at the next StKIVResourceContext made without a handle of its own. After a null,
// such a context uses gHandle.
void mdSetLocaleDependentResourceHandle(void* handle) { gResourceHandle = handle; }

StKIVResourceContext::StKIVResourceContext(void* handle) {
    HVPluginRef plugin = Viewer::GetPluginRef(gExtensionID);
    // The current module must be read before the new one is set, or the destructor would have
    // nothing to go back to. Contexts that nest undo themselves in reverse order.
    previous_ = Viewer::GetPluginResourceModule(plugin);
    installed_ = handle ? handle : gResourceHandle ? gResourceHandle : gHandle;
    Viewer::SetPluginResourceModule(plugin, installed_);
}

StKIVResourceContext::~StKIVResourceContext() {
    Viewer::SetPluginResourceModule(Viewer::GetPluginRef(gExtensionID), previous_);
}

namespace {

// The string of key as the module shows it; a raise is passed on once the
// module that was current is back.
char* fetchFrom(void* module, const char* key, char* buffer, uint16_t size) {
    char* result = nullptr;
    HSFrameResult failure;
    {
        StKIVResourceContext guard(module);
        // HSTry holds the raise in failure, so the block ends normally and the guard's destructor
        // puts the former module back. Only then does HSRaise send the same code on.
        failure = HSTry([&] { result = miGetZStringRaw(key, buffer, size); });
    }
    if (failure) HSRaise(failure.code);
    return result;
}

}  // namespace

char* miGetZString(StrIDS index, char* buffer, uint16_t size) {
    // The cast turns a negative id into a large one, -1 into 65535, so one comparison refuses both
    // ends of the range. The buffer is not touched in that case.
    if (static_cast<uint16_t>(index) > kNumZStrings - 1) return nullptr;
    const char* key = miZStrings[index];
    // A null module means the one mdCommonInit chose.
    char* result = fetchFrom(nullptr, key, buffer, size);
    // A language library made before this string existed lacks it: the
    // alert is shown in English rather than empty.
    if (!result && index >= kNumOriginalZStrings && gHandle && gResourceHandle != gHandle)
        result = fetchFrom(gHandle, key, buffer, size);
    return result;
}

char* mdGetString(StrIDS index, char* buffer, uint16_t size) {
    return miGetZString(index, buffer, size);
}

char* miGetZStringRaw(const char* key, char* buffer, uint16_t size) {
    if (!buffer || size == 0) return nullptr;
    // Cleared first, so the caller finds an empty string even when a call below raises.
    buffer[0] = 0;
    HSText text = SupportExtra::TextCreateEmpty();
    HSWithCleanup(
        [&] {
            miGetZStringExRaw(key, text);
            const char* bytes = SupportExtra::TextGetEncoded(text, Viewer::GetLanguageEncoding());
            // The bytes are copied before the cleanup destroys the text they came from. They are
            // in the viewer's language encoding, which need not be UTF-8.
            miStrncpySAFE(buffer, bytes, size);
        },
        [&] { SupportExtra::TextDestroy(text); });
    // A string that exists but is empty looks the same to the caller as a missing one: both give
    // null.
    return buffer[0] ? buffer : nullptr;
}

void miGetZStringExRaw(const char* key, HSText text) {
    if (!text) return;
    // Without a suite or a key the text stays empty, and old contents never pass for the string
    // asked for.
    SupportExtra::TextMakeEmpty(text);
    // While the suite cannot be had, each fetch tries again.
    if (!gTamselAccessSuite) AcquireZStringSuites();
    if (gTamselAccessSuite && key) {
        HSAccessRef access = TamselAccess::GetPluginAccess(Viewer::GetPluginRef(gExtensionID));
        // No module is named here; fetchFrom installs the one wanted around this call.
        Viewer::GetZString(access, key, text);
    }
    // Read once and then kept until mdCommonInit resets it. Only the low 16 bits count: a
    // preference of 0x10002 gives filter 2.
    if (gUIStringFilter == -1)
        gUIStringFilter =
            static_cast<int16_t>(Viewer::GetPrefInt("HVPrivate", "uiStringFilter", 0) & 0xFFFF);
    SupportExtra::TextApplyUIFilter(text, gUIStringFilter);
}

void miGetHSText(StrIDS index, HSText text) {
    if (!text) return;
    char buffer[4096];
    // Needed for an id out of range, where mdGetString returns without writing; the text then
    // becomes empty.
    buffer[0] = 0;
    mdGetString(index, buffer, sizeof buffer);
    // The same encoding miGetZStringRaw wrote the bytes in; the two must stay alike.
    SupportExtra::TextSetEncoded(text, buffer, -1, Viewer::GetLanguageEncoding());
}

// CHSText's localized member lives here, beside the strings it fetches.
void CHSText::set(StrIDS id) {
    // Must come first, since miGetHSText does nothing with a null text.
    ensure();
    miGetHSText(id, m_text);
}

void AcquireZStringSuites() {
    HSSuiteBroker broker = DialogHost::GetSuiteBroker();
    // A suite already held is not acquired a second time, so one release balances it.
    if (!broker || gTamselAccessSuite) return;
    // The answer goes to a local first, so a failed call leaves the global null.
    HFT suite = nullptr;
    if (DialogHost::AcquireSuite(broker, kAccessSuiteName, kAccessSuiteVersion, &suite) == 0)
        gTamselAccessSuite = suite;
}

void ReleaseZStringSuites() {
    if (gTamselAccessSuite) {
        HSSuiteBroker broker = DialogHost::GetSuiteBroker();
        if (broker) DialogHost::ReleaseSuite(broker, kAccessSuiteName, kAccessSuiteVersion);
    }
    // Cleared even when there is no broker to release through. A second call then does nothing,
    // and a later fetch acquires the suite anew.
    gTamselAccessSuite = nullptr;
}

char* unix_locale_from_utf8(const char* utf8) {
    if (!utf8) return nullptr;
    gsize written = 0;
    gchar* converted = g_locale_from_utf8(utf8, -1, nullptr, &written, nullptr);
    // Text the locale cannot express is passed on as the original UTF-8, not dropped.
    const char* bytes = converted ? converted : utf8;
    // The length follows the bytes chosen: an e acute is 2 bytes in UTF-8 but 1 in a Latin-1
    // locale, so written is 1 and 2 bytes are copied with the zero.
    size_t length = converted ? written : std::strlen(utf8);
    // Both end in a NUL at length.
    auto* copy = static_cast<char*>(miCopyMem(bytes, static_cast<uint32_t>(length + 1)));
    // The caller gets the miCopyMem copy, never GLib's block, which ends here. g_free accepts the
    // null of a failed conversion.
    g_free(converted);
    return copy;
}
