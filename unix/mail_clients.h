// SPDX-License-Identifier: MIT
// The mail clients the plug-in can hand a message to, and where their
// choice and paths are stored.
#ifndef POSTWICK_UNIX_MAIL_CLIENTS_H
#define POSTWICK_UNIX_MAIL_CLIENTS_H

#include <cstdint>

#include "resources/strings.h"

// Four ASCII characters packed big-endian; also the item id of the
// client's radio button. -1: no client.
typedef int32_t unixPostwickClient;
constexpr unixPostwickClient kNoClient = -1;

constexpr int32_t pwFourCC(const char (&c)[5]) {
    return static_cast<int32_t>(uint32_t(uint8_t(c[0])) << 24 | uint32_t(uint8_t(c[1])) << 16 |
                                uint32_t(uint8_t(c[2])) << 8 | uint32_t(uint8_t(c[3])));
}

struct UnixMailClient {
    const char* identifier;     // stored as "SelectedClient"
    unixPostwickClient code;    // and radio item
    int32_t pathItem;           // the path field's item id
    const char* pathKey;        // its custom path in the preferences
    StrIDS nameString;          // the client's name in messages
    const char* radioLabelKey;  // the layout's label
    const char* program;        // started when no path is stored
};

constexpr int kNumUnixMailClients = 8;
extern const UnixMailClient gUnixMailClients[kNumUnixMailClients];

constexpr const char* kUnixPostwickPrefsSection = "UnixPostwickPrefs";
constexpr const char* kSelectedClientKey = "SelectedClient";

// The row of an identifier (exact, case-sensitive) or of a code; null when
// there is none.
const UnixMailClient* pwFindClientByIdentifier(const char* identifier);
const UnixMailClient* pwFindClientByCode(unixPostwickClient code);
unixPostwickClient pwClientCodeFromIdentifier(const char* identifier);

// The stored custom path of a client, host-allocated, or null when the
// identifier is unknown or no non-empty path is stored.
char* GetSelectedClientPath(const char* identifier);
// The path field of a client, -1 for a code not in the table.
int32_t GetPathIDFromClientID(unixPostwickClient code);

#endif
