// SPDX-License-Identifier: MIT
// Handing a mail request record to the mail client the user selected.
#ifndef POSTWICK_DELIVERY_DISPATCH_H
#define POSTWICK_DELIVERY_DISPATCH_H

#include <cstdint>

#include "plugin/hft.h"

// The mail service's handle; it carries nothing on this platform.
typedef uint32_t PWMailService;

// 1: the service is there.
PWMailService StartMailService();
void StopMailService(PWMailService service);
HSBool LateInit();

// Sends the request through the selected client, asking first to choose
// one when none is. The user's No to that question and a cancelled
// Compose Email return normally; every other failure raises: a send that
// could not be handed over as kPWErrReported once the user was shown
// why, or with "error" in the record as kPWErrSendFailed, and a failure
// of the host with its code. Once a graphical or terminal client was
// started with the request, "temporary" is gone from the record, so that
// the caller leaves the copy for the client, and *handedOver (when given)
// is true, even when the host fails after that. System mail's copy is
// read whole into the message before mailx starts: it stays marked.
void SendMessage(PWMailService service, HSCabinet record);
void SendMessage(PWMailService service, HSCabinet record, bool* handedOver);

// Address books are not offered on this platform: fills nothing. Entry 2
// of the exported table, with its signature.
extern "C" void PWMailGetAddrsImpl(HVDoc view, const char* prompt, char** to, char** cc,
                                   char** bcc);

#endif
