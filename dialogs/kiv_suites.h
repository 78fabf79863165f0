// The dialog toolkit's suites, acquired once per process from the dialog
// host's suite broker and kept until the application terminates.
#ifndef POSTWICK_DIALOGS_KIV_SUITES_H
#define POSTWICK_DIALOGS_KIV_SUITES_H

#include "plugin/hft.h"

enum class KIVSuite : int {
    KIVBasic, KIVHost, KIVDialog, KIVItem, KIVList, KIVEntry, KIVImage, KIVDrawer,
    KIVNotifier, KIVTracker, KIVHierarchyList, KIVListEntry,
    UITCheckBox, UITEnviron, UITEvent, UITGroupBox, UITHierarchyListBox, UITID, UITImage,
    UITItem, UITMultiColumnListView, UITPane, UITPicturePushButton, UITPictureStatic,
    UITPopupList, UITPushButton, UITRadioButtonGroup, UITRadioButton, UITScrollingView,
    UITSlider, UITTabGroup, UITTab, UITTextControl, UITTextEditPopup, UITVersion,
    UITVisualObject, UITWindow, KIVUITConversion, KIVIcon,
    Count
};

struct KIVSuiteRow {
    const char* name;
    int32_t version;
    HFT suite;      // null until acquired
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

extern "C" void AppWillTerminateExtensions(void* clientData);

#endif
