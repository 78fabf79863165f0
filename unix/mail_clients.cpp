// SPDX-License-Identifier: MIT
#include "unix/mail_clients.h"

#include <cstdint>
#include <cstring>

#include "plugin/host_calls.h"
#include "resources/host_error.h"
#include "resources/strings.h"
#include "support/mimemory.h"
#include "support/mistring.h"

// Looks up rows of the compiled-in client table by identifier or code, and turns stored
// preferences into values the rest of the plug-in can use. The lookups scan the table in order and
// return pointers into it, so callers free nothing. Names, paths and codes for a client all come
// from its row. Preference strings arrive as host blocks: the readers here release them once
// parsed, except a non-empty client path, which passes to the caller.
const UnixMailClient* pwFindClientByIdentifier(const char* identifier) {
    if (!identifier) return nullptr;
    for (const UnixMailClient& c : gUnixMailClients)
        if (std::strcmp(c.identifier, identifier) == 0) return &c;
    return nullptr;
}

const UnixMailClient* pwFindClientByCode(unixPostwickClient code) {
    for (const UnixMailClient& c : gUnixMailClients)
        if (c.code == code) return &c;
    return nullptr;
}

unixPostwickClient pwClientCodeFromIdentifier(const char* identifier) {
    const UnixMailClient* c = pwFindClientByIdentifier(identifier);
    return c ? c->code : kNoClient;
}

char* pwClientName(const UnixMailClient& client, char* buffer, uint16_t size) {
    if (!buffer || !size) return buffer;
    // A failed lookup leaves an empty string, so the loop below ends at once.
    if (!miGetZStringRaw(client.nameKey, buffer, size)) buffer[0] = '\0';
    // A label's access key is no part of the name.
    char* out = buffer;
    // Compacts in place: out never gets ahead of p, so no character is overwritten before it is
    // read. "&Mutt" becomes "Mutt".
    for (const char* p = buffer; *p; ++p)
        if (*p != '&') *out++ = *p;
    *out = '\0';
    return buffer;
}

namespace {

constexpr uint16_t kMessageSize = 1024;

StrIDS refusalReason(PWPathForm form) {
    switch (form) {
    case PWPathForm::OtherHome: return IDS_UNIX_PATH_OTHER_HOME;
    case PWPathForm::NoHome: return IDS_UNIX_PATH_NO_HOME;
    case PWPathForm::Control: return IDS_UNIX_PATH_CONTROL;
    default: return IDS_UNIX_PATH_RELATIVE;
    }
}

}  // namespace

void pwAlertProgramSearch(const UnixMailClient& client, const char* typed,
                          const PWProgramSearch& search) {
    using Result = PWProgramSearch::Result;
    char name[kMessageSize];
    pwClientName(client, name, sizeof name);
    switch (search.result) {
    case Result::Found:
    case Result::NoMemory: return;
    case Result::NotRunnable:
        miAlertFormatted(IDS_UNIX_PROGRAM_NOT_RUNNABLE, name, search.tried);
        return;
    // This case and the next share the buffers and the alert below.
    case Result::NotInPath: break;
    case Result::Refused: break;
    }
    char format[kMessageSize];
    char reason[kMessageSize] = "";
    char message[kMessageSize * 3];
    if (search.result == Result::NotInPath) {
        if (!mdGetString(IDS_UNIX_PROGRAM_NOT_IN_PATH, format, sizeof format)) format[0] = '\0';
        // The arguments are name, sought, tried here and name, typed, reason in the other branch;
        // a reworded message has to fit its own set.
        miSnprintfSAFE(message, sizeof message, format, name, search.sought, search.tried);
    } else {
        if (!mdGetString(IDS_UNIX_PATH_REFUSED, format, sizeof format)) format[0] = '\0';
        if (!mdGetString(refusalReason(search.form), reason, sizeof reason)) reason[0] = '\0';
        miSnprintfSAFE(message, sizeof message, format, name, typed ? typed : "", reason);
    }
    Viewer::AlertNote(message);
}

char* GetSelectedClientPath(const char* identifier) {
    const UnixMailClient* c = pwFindClientByIdentifier(identifier);
    if (!c) return nullptr;
    char* path = Viewer::GetPrefString(kUnixPostwickPrefsSection, c->pathKey);
    // An empty value counts as no path. It is freed here because the caller gets null and could
    // not release it.
    if (path && !*path) {
        Support::MemFree(path);
        path = nullptr;
    }
    return path;
}

int32_t GetPathIDFromClientID(unixPostwickClient code) {
    const UnixMailClient* c = pwFindClientByCode(code);
    return c ? c->pathItem : -1;
}

bool GetSystemMailUUEncoded() {
    char* form = Viewer::GetPrefString(kUnixPostwickPrefsSection, kSystemMailFormKey);
    // The answer is taken before the block is freed; a null form gives false.
    bool uuencoded = form && std::strcmp(form, kSystemMailFormUUEncode) == 0;
    miFreeBlock(form);
    return uuencoded;
}

namespace {

// Megabytes written as digits alone, with blanks around them as a person
// may leave them; false for anything else.
bool parseMegabytes(const char* text, uint64_t& megabytes) {
    if (!text) return false;
    while (*text == ' ' || *text == '\t') ++text;
    // At least one digit is required, so blanks alone, "-5" and "+5" are refused.
    if (*text < '0' || *text > '9') return false;
    uint64_t n = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        unsigned digit = static_cast<unsigned>(*text - '0');
        // Tests before multiplying, so n sticks at UINT64_MAX instead of wrapping. With n at
        // 1844674407370955161, a digit 5 still fits exactly and a 6 saturates.
        n = n > (UINT64_MAX - digit) / 10 ? UINT64_MAX : n * 10 + digit;
    }
    while (*text == ' ' || *text == '\t') ++text;
    // Trailing text such as "25 MB" or "2.5" fails, and megabytes stays untouched.
    if (*text) return false;
    megabytes = n;
    return true;
}

}  // namespace

uint64_t GetMessageSizeWarning() {
    char* stored = Viewer::GetPrefString(kUnixPostwickPrefsSection, kMessageSizeWarningKey);
    uint64_t megabytes = kDefaultMessageSizeWarningMB;
    if (!parseMegabytes(stored, megabytes)) megabytes = kDefaultMessageSizeWarningMB;
    miFreeBlock(stored);
    // Checked by division because the product could wrap to a small limit. 25 gives 25000000
    // bytes; anything above 18446744073709 megabytes gives the maximum.
    if (megabytes > UINT64_MAX / kMessageSizeWarningUnit) return UINT64_MAX;
    return megabytes * kMessageSizeWarningUnit;
}
