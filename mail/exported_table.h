// SPDX-License-Identifier: MIT
// The mail table that other plug-ins look up by name: its server, its
// table and its entries (plugin/postwick_table.h is what they see).
#ifndef POSTWICK_MAIL_EXPORTED_TABLE_H
#define POSTWICK_MAIL_EXPORTED_TABLE_H

#include "plugin/hft.h"
#include "plugin/postwick_table.h"

// Registers the server "Postwick"; 1 when it was created.
int32_t PostwickExportHFT();

// The entries. Those that send raise what failed, after copying the work
// record's "error" into the caller's record, and kPWErrReported once the
// user was shown why (entry 1 always shows it); no C++ exception leaves
// any.
extern "C" {
HFT providePostwickHFTServer(HSTableServer server, HFTVersion version, void* clientData);
void PWMailMsgImpl(HVDoc view, HSBool userInterface, const char* to, const char* cc,
                   const char* bcc, const char* subject, const char* message,
                   HSPathName attachment);
void PWSendDocumentAsLinkImpl(HVDoc view, HSCabinet record);
void PWSendDocumentAsAttachmentImpl(HVDoc view, HSCabinet record);
void PWSendImpl(HSCabinet record);
HSPathName PWSaveTempCopyOfFileImpl(HVDoc view, HSBool includeChanges);
HSBool PWAddressBookAvailableImpl(void);
}

#endif
