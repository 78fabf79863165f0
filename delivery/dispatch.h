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
// one when none is. Failures of the host come back as raises of their
// code; what the user must know is shown here. Once a client was started
// with the request, "temporary" is gone from the record, so that the
// caller leaves the copy for the client.
void SendMessage(PWMailService service, HSCabinet record);

// Address books are not offered on this platform: fills nothing. Entry 2
// of the exported table, with its signature.
extern "C" void PWMailGetAddrsImpl(HVDoc view, const char* prompt, char** to, char** cc,
                                   char** bcc);

#endif
