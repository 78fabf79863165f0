// SPDX-License-Identifier: MIT
// The dialog toolkit's suites, acquired once per process from the dialog
// host's suite broker and kept until the application terminates.
#ifndef POSTWICK_DIALOGS_KIV_SUITES_H
#define POSTWICK_DIALOGS_KIV_SUITES_H

#include <initializer_list>

#include "plugin/host_calls.h"

// One index per row of the suite list: KIVSuite::KIVDialogSuite.
enum class KIVSuite : int {
#define PW_SUITE_INDEX_(shortName, name, ops, version) shortName,
    HFT_KIV_SUITES(PW_SUITE_INDEX_)
#undef PW_SUITE_INDEX_
        Count
};

struct KIVSuiteRow {
    const char* name;
    int32_t version;
    HFT suite;  // null until acquired
    bool acquired;
};

constexpr int kKIVSuiteCount = static_cast<int>(KIVSuite::Count);
extern KIVSuiteRow gKIVSuites[kKIVSuiteCount];
extern bool gKIVSuitesAcquired;

void AcquireKIVSuites();
// Acquires the suites if that has not happened yet; the dialogs call it
// before they run.
void AcquireKIVSuitesHelper2();
// The suite, acquiring the suites first while it is missing; null when the
// host does not serve it.
HFT GetKIVSuite(KIVSuite which);
// True when the host serves every one of these suites. A feature that
// needs the toolkit asks this where it starts and does without when the
// answer is no; a call into a missing suite raises kPWErrNoOperation.
bool KIVSuitesServed(std::initializer_list<KIVSuite> suites);
// The suites that every dialog and preferences page of the plug-in calls.
bool KIVDialogSuitesServed();

extern "C" void AppWillTerminateExtensions(void* clientData);

// Typed calls into the suites, acquiring them first when needed:
// KIVDialogSuite::GetItemByID(dialog, 'to  ').
#define PW_SUITE_CALLS_(shortName, name, ops, version)              \
    namespace shortName {                                           \
    inline HFT table() { return GetKIVSuite(KIVSuite::shortName); } \
    ops(PW_HOST_CALL_)                                              \
    }
HFT_KIV_SUITES(PW_SUITE_CALLS_)
#undef PW_SUITE_CALLS_

#endif
