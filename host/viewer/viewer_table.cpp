// SPDX-License-Identifier: MIT
// ViewerTable: notifications and the bracket around suite acquisition.
#include <cstdio>
#include <cstdlib>

#include "host/state.h"

namespace fh {
namespace {

// Appends each registered notification to the host state, after charging for an allocation, and
// keeps a nesting count of suite acquisitions there. registerViewerTable serves these procedures.
void RegisterNotification(int32_t type, uint32_t extensionID, HVNotificationProc proc,
                          void* clientData) {
    if (!proc) raiseWithReason(kHSErrBadParameter, "null procedure");
    chargeAllocation("a notification");
    S().notifications.push_back({type, extensionID, proc, clientData});
}

void BeginSuiteAcquisition() { ++S().suiteAcquisitionDepth; }

void EndSuiteAcquisition() {
    auto& s = S();
    // Tested before the decrement: at depth 2 two ends are accepted, and a third finds 0 and is
    // reported as a broken contract.
    if (s.suiteAcquisitionDepth == 0) {
        contractBroken("EndSuiteAcquisition without BeginSuiteAcquisition");
    }
    --s.suiteAcquisitionDepth;
}

}  // namespace

void registerViewerTable(Host::State& s) {
    FH_SERVE(s, Viewer, RegisterNotification);
    FH_SERVE(s, Viewer, BeginSuiteAcquisition);
    FH_SERVE(s, Viewer, EndSuiteAcquisition);
}

}  // namespace fh
