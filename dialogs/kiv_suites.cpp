#include "dialogs/kiv_suites.h"

#include "plugin/host_calls.h"

KIVSuiteRow gKIVSuites[kKIVSuiteCount] = {
    {"KIV Basic Suite", 8, nullptr, false},
    {"KIV Host Suite", 6, nullptr, false},
    {"KIV Dialog Suite", 9, nullptr, false},
    {"KIV Item Suite", 9, nullptr, false},
    {"KIV List Suite", 4, nullptr, false},
    {"KIV Entry Suite", 6, nullptr, false},
    {"KIV Image Suite", 2, nullptr, false},
    {"KIV Drawer Suite", 5, nullptr, false},
    {"KIV Notifier Suite", 2, nullptr, false},
    {"KIV Tracker Suite", 1, nullptr, false},
    {"KIV Hierarchy List Suite", 5, nullptr, false},
    {"KIV List Entry Suite", 4, nullptr, false},
    {"UIT CheckBox Suite", 3, nullptr, false},
    {"UIT Environ Suite", 1, nullptr, false},
    {"UIT Event Suite", 2, nullptr, false},
    {"UIT GroupBox Suite", 2, nullptr, false},
    {"UIT HierarchyListBox Suite", 3, nullptr, false},
    {"UIT ID Suite", 1, nullptr, false},
    {"UIT Image Suite", 2, nullptr, false},
    {"UIT Item Suite", 3, nullptr, false},
    {"UIT Multi Column List View Suite", 3, nullptr, false},
    {"UIT Pane Suite", 2, nullptr, false},
    {"UIT PicturePushButton Suite", 3, nullptr, false},
    {"UIT PictureStatic Suite", 2, nullptr, false},
    {"UIT PopupList Suite", 2, nullptr, false},
    {"UIT PushButton Suite", 2, nullptr, false},
    {"UIT RadioButtonGroup Suite", 1, nullptr, false},
    {"UIT RadioButton Suite", 2, nullptr, false},
    {"UIT ScrollingView Suite", 2, nullptr, false},
    {"UIT Slider Suite", 2, nullptr, false},
    {"UIT TabGroup Suite", 2, nullptr, false},
    {"UIT Tab Suite", 2, nullptr, false},
    {"UIT TextControl Suite", 3, nullptr, false},
    {"UIT TextEditPopup Suite", 2, nullptr, false},
    {"UIT Version Suite", 2, nullptr, false},
    {"UIT VisualObject Suite", 1, nullptr, false},
    {"UIT Window Suite", 3, nullptr, false},
    {"KIV UIT Conversion Suite", 2, nullptr, false},
    {"KIV Icon Suite", 2, nullptr, false},
};

bool gKIVSuitesAcquired = false;

void AcquireKIVSuites() {
    if (gKIVSuitesAcquired) return;
    Viewer::BeginSuiteAcquisition();
    HSSuiteBroker broker = DialogHost::GetSuiteBroker();
    for (KIVSuiteRow& row : gKIVSuites) {
        if (row.suite || !broker) continue;
        HFT suite = nullptr;
        if (DialogHost::AcquireSuite(broker, row.name, row.version, &suite) == 0 && suite) {
            row.suite = suite;
            row.acquired = true;
        }
    }
    gKIVSuitesAcquired = true;
    Viewer::RegisterNotification(
        kHVNotifyAppWillTerminate, gExtensionID,
        reinterpret_cast<HVNotificationProc>(PWCallback(AppWillTerminateExtensions)), nullptr);
    Viewer::EndSuiteAcquisition();
}

void AcquireKIVSuitesHelper2() { AcquireKIVSuites(); }

HFT GetKIVSuite(KIVSuite which) {
    KIVSuiteRow& row = gKIVSuites[static_cast<int>(which)];
    if (!row.suite) AcquireKIVSuites();
    return row.suite;
}

extern "C" void AppWillTerminateExtensions(void*) {
    HSSuiteBroker broker = DialogHost::GetSuiteBroker();
    for (KIVSuiteRow& row : gKIVSuites) {
        if (row.acquired && broker) DialogHost::ReleaseSuite(broker, row.name, row.version);
        row.acquired = false;
        row.suite = nullptr;
    }
    gKIVSuitesAcquired = false;
}
