// The entry point the host looks up by its plain name. It is built with
// -Wno-main: the host's entry convention, not the program's, gives the
// signature.
#include "plugin/host_calls.h"
#include "plugin/lifecycle.h"

extern "C" PW_EXPORT int main(uint32_t hostVersion, uint32_t* acceptedVersion,
                              PISetupSDKProc* setupProc, void* moduleHandle) {
    gHandle = moduleHandle;
    *acceptedVersion = hostVersion < kPIHandshakeVersion ? hostVersion : kPIHandshakeVersion;
    *setupProc = PISetupSDK;
    return 1;
}
