// SPDX-License-Identifier: MIT
#include "dialogs/kiv_suites.h"

#include "plugin/except.h"

// Keeps one row per toolkit suite and hands out the suite pointers that the typed calls go
// through. GetKIVSuite finds a row by its enum value, which matches because enum and table expand
// from the same list, and a null row sends it to AcquireKIVSuites. That pass fills the rows from
// the broker and registers the termination callback, which gives the acquired suites back and
// clears both the table and the flag.
KIVSuiteRow gKIVSuites[kKIVSuiteCount] = {
#define PW_SUITE_ROW_(shortName, name, ops, version) {name, version, nullptr, false},
    HFT_KIV_SUITES(PW_SUITE_ROW_)
#undef PW_SUITE_ROW_
};

bool gKIVSuitesAcquired = false;

void AcquireKIVSuites() {
    if (gKIVSuitesAcquired) return;
    Viewer::BeginSuiteAcquisition();
    // The acquisition is ended whatever the broker does; a raise goes on.
    HSWithCleanup(
        [] {
            HSSuiteBroker broker = DialogHost::GetSuiteBroker();
            for (KIVSuiteRow& row : gKIVSuites) {
                if (row.suite || !broker) continue;
                HFT suite = nullptr;
                if (DialogHost::AcquireSuite(broker, row.name, row.version, &suite) == 0 && suite) {
                    row.suite = suite;
                    row.acquired = true;
                }
            }
            Viewer::RegisterNotification(
                kHVNotifyAppWillTerminate, gExtensionID,
                reinterpret_cast<HVNotificationProc>(PWCallback(AppWillTerminateExtensions)),
                nullptr);
            // Set once the whole pass is through, even if the broker refused some suites: a
            // refused one stays null and is not asked for again. A raise before this line leaves
            // the flag false, so the next call retries the rows that are still null.
            gKIVSuitesAcquired = true;
        },
        [] { HSQuietly([] { Viewer::EndSuiteAcquisition(); }); });
}

void AcquireKIVSuitesHelper2() { AcquireKIVSuites(); }

HFT GetKIVSuite(KIVSuite which) {
    KIVSuiteRow& row = gKIVSuites[static_cast<int>(which)];
    if (!row.suite) AcquireKIVSuites();
    return row.suite;
}

extern "C" void AppWillTerminateExtensions(void*) {
    // Every row is forgotten, whatever the broker does while they go.
    HSQuietly([] {
        HSSuiteBroker broker = DialogHost::GetSuiteBroker();
        for (KIVSuiteRow& row : gKIVSuites) {
            if (row.acquired && broker)
                HSQuietly([&] { DialogHost::ReleaseSuite(broker, row.name, row.version); });
        }
    });
    for (KIVSuiteRow& row : gKIVSuites) {
        row.acquired = false;
        row.suite = nullptr;
    }
    gKIVSuitesAcquired = false;
}

bool KIVSuitesServed(std::initializer_list<KIVSuite> suites) {
    for (KIVSuite which : suites)
        if (!GetKIVSuite(which)) return false;
    return true;
}

bool KIVDialogSuitesServed() {
    return KIVSuitesServed({KIVSuite::KIVDialogSuite, KIVSuite::KIVItemSuite,
                            KIVSuite::KIVUITConversionSuite, KIVSuite::UITItemSuite,
                            KIVSuite::UITVisualObjectSuite});
}
