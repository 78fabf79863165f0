// SPDX-License-Identifier: MIT
// The entry point the host looks up by its plain name, and the one place
// that joins the entry sequence at the bottom layer to the layers above
// it. It is built with -Wno-main: the host's entry convention, not the
// program's, gives the signature.
#include "mail/extension.h"
#include "plugin/host_calls.h"

extern "C" PW_EXPORT int main(uint32_t hostVersion, uint32_t* acceptedVersion,
                              PISetupSDKProc* setupProc, void* moduleHandle) {
    gHandle = moduleHandle;
    PWSetExtensionHooks(&kPostwickExtensionHooks);
    *acceptedVersion = hostVersion < kPIHandshakeVersion ? hostVersion : kPIHandshakeVersion;
    *setupProc = PISetupSDK;
    return 1;
}
