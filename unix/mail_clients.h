// SPDX-License-Identifier: MIT
// The mail clients the plug-in can hand a message to (their rows are in
// unix/mail_client_rows.h), and where their choice and paths are stored.
#ifndef POSTWICK_UNIX_MAIL_CLIENTS_H
#define POSTWICK_UNIX_MAIL_CLIENTS_H

#include <cstddef>
#include <cstdint>
#include <iterator>

#include "resources/strings.h"
#include "unix/exec_search.h"
#include "unix/mail_client_rows.h"

inline constexpr auto& gUnixMailClients = pwrows::kRows;
constexpr int kNumUnixMailClients = static_cast<int>(std::size(gUnixMailClients));

constexpr const char* kUnixPostwickPrefsSection = "UnixPostwickPrefs";
constexpr const char* kSelectedClientKey = "SelectedClient";
// How System Mail carries the document: kSystemMailFormUUEncode in the
// text for old mail readers, or, as when nothing is stored, kSystemMailFormMIME.
constexpr const char* kSystemMailFormKey = "SystemMailForm";
constexpr const char* kSystemMailFormUUEncode = "uuencode";
constexpr const char* kSystemMailFormMIME = "mime";
// The size past which the user is asked before a send, in megabytes of
// 1000000 bytes; 0 never asks.
constexpr const char* kMessageSizeWarningKey = "MessageSizeWarning";
constexpr uint64_t kDefaultMessageSizeWarningMB = 25;
constexpr uint64_t kMessageSizeWarningUnit = 1000000;

// The row of an identifier (exact, case-sensitive) or of a code; null when
// there is none.
const UnixMailClient* pwFindClientByIdentifier(const char* identifier);
const UnixMailClient* pwFindClientByCode(unixPostwickClient code);
unixPostwickClient pwClientCodeFromIdentifier(const char* identifier);
// The row's name in messages, in the language's encoding, in buffer
// (empty when the dictionary lacks it); a host raise is passed on.
char* pwClientName(const UnixMailClient& client, char* buffer, uint16_t size);

// Tells the user why the program of client was not found, naming the
// client, the program sought and the path tried (or $PATH as searched);
// typed is the path as the user typed it, for a refused one. Nothing for
// a search that found it or ran out of memory. A host raise is passed on.
void pwAlertProgramSearch(const UnixMailClient& client, const char* typed,
                          const PWProgramSearch& search);

// The stored custom path of a client, host-allocated, or null when the
// identifier is unknown or no non-empty path is stored.
char* GetSelectedClientPath(const char* identifier);
// The path field of a client, -1 for a code not in the table.
int32_t GetPathIDFromClientID(unixPostwickClient code);

// Whether System Mail sends the document uuencoded in the text: only when
// "uuencode" is stored; anything else is MIME. A host raise is passed on.
bool GetSystemMailUUEncoded();
// The stored size warning in bytes: 0 for never; the default for an
// absent value or one that is not a whole number of megabytes; the
// largest size for one too large to count. A host raise is passed on.
uint64_t GetMessageSizeWarning();

#endif
