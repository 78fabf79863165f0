// The dialog toolkit's suites, acquired once per process from the dialog
// host's suite broker and kept until the application terminates.
#ifndef POSTWICK_DIALOGS_KIV_SUITES_H
#define POSTWICK_DIALOGS_KIV_SUITES_H

#include <utility>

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

// Typed calls into the suites, acquiring them first when needed:
// KIVDialogSuite::GetItemByID(dialog, 'to  ').
#define PW_DECLARE_SUITE_CALL_(sel, ret, name, params)                            \
    template <class... A>                                                         \
    inline ret name(A&&... a) {                                                   \
        return reinterpret_cast<HFTSig::PW_SUITE_NS_::name*>(                     \
            GetKIVSuite(PW_SUITE_ROW_)[sel])(std::forward<A>(a)...);              \
    }
#define PW_SUITE_(ns, row, ops)       \
    namespace ns { ops(PW_DECLARE_SUITE_CALL_) }

#define PW_SUITE_NS_ KIVHostSuite
#define PW_SUITE_ROW_ KIVSuite::KIVHost
namespace KIVHostSuite { HFT_KIV_HOST_OPS(PW_DECLARE_SUITE_CALL_) }
#undef PW_SUITE_NS_
#undef PW_SUITE_ROW_
#define PW_SUITE_NS_ KIVDialogSuite
#define PW_SUITE_ROW_ KIVSuite::KIVDialog
namespace KIVDialogSuite { HFT_KIV_DIALOG_OPS(PW_DECLARE_SUITE_CALL_) }
#undef PW_SUITE_NS_
#undef PW_SUITE_ROW_
#define PW_SUITE_NS_ KIVItemSuite
#define PW_SUITE_ROW_ KIVSuite::KIVItem
namespace KIVItemSuite { HFT_KIV_ITEM_OPS(PW_DECLARE_SUITE_CALL_) }
#undef PW_SUITE_NS_
#undef PW_SUITE_ROW_
#define PW_SUITE_NS_ KIVDrawerSuite
#define PW_SUITE_ROW_ KIVSuite::KIVDrawer
namespace KIVDrawerSuite { HFT_KIV_DRAWER_OPS(PW_DECLARE_SUITE_CALL_) }
#undef PW_SUITE_NS_
#undef PW_SUITE_ROW_
#define PW_SUITE_NS_ KIVNotifierSuite
#define PW_SUITE_ROW_ KIVSuite::KIVNotifier
namespace KIVNotifierSuite { HFT_KIV_NOTIFIER_OPS(PW_DECLARE_SUITE_CALL_) }
#undef PW_SUITE_NS_
#undef PW_SUITE_ROW_
#define PW_SUITE_NS_ KIVTrackerSuite
#define PW_SUITE_ROW_ KIVSuite::KIVTracker
namespace KIVTrackerSuite { HFT_KIV_TRACKER_OPS(PW_DECLARE_SUITE_CALL_) }
#undef PW_SUITE_NS_
#undef PW_SUITE_ROW_
#define PW_SUITE_NS_ KIVUITConversionSuite
#define PW_SUITE_ROW_ KIVSuite::KIVUITConversion
namespace KIVUITConversionSuite { HFT_KIV_UIT_CONVERSION_OPS(PW_DECLARE_SUITE_CALL_) }
#undef PW_SUITE_NS_
#undef PW_SUITE_ROW_
#define PW_SUITE_NS_ UITItemSuite
#define PW_SUITE_ROW_ KIVSuite::UITItem
namespace UITItemSuite { HFT_UIT_ITEM_OPS(PW_DECLARE_SUITE_CALL_) }
#undef PW_SUITE_NS_
#undef PW_SUITE_ROW_
#define PW_SUITE_NS_ UITVisualObjectSuite
#define PW_SUITE_ROW_ KIVSuite::UITVisualObject
namespace UITVisualObjectSuite { HFT_UIT_VISUAL_OBJECT_OPS(PW_DECLARE_SUITE_CALL_) }
#undef PW_SUITE_NS_
#undef PW_SUITE_ROW_
#define PW_SUITE_NS_ UITPictureStaticSuite
#define PW_SUITE_ROW_ KIVSuite::UITPictureStatic
namespace UITPictureStaticSuite { HFT_UIT_PICTURE_STATIC_OPS(PW_DECLARE_SUITE_CALL_) }
#undef PW_SUITE_NS_
#undef PW_SUITE_ROW_
#define PW_SUITE_NS_ UITEventSuite
#define PW_SUITE_ROW_ KIVSuite::UITEvent
namespace UITEventSuite { HFT_UIT_EVENT_OPS(PW_DECLARE_SUITE_CALL_) }
#undef PW_SUITE_NS_
#undef PW_SUITE_ROW_
#undef PW_SUITE_
#undef PW_DECLARE_SUITE_CALL_

#endif
