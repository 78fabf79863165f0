// The plug-in's side of the host contract: the bound tables and typed
// calls over them, so that call sites read like ordinary calls
// (Core::AtomFromString("Postwick"), Support::MemAlloc(n)).
#ifndef POSTWICK_PLUGIN_HOST_CALLS_H
#define POSTWICK_PLUGIN_HOST_CALLS_H

#include <cstdlib>
#include <utility>

#include "plugin/hft.h"

#define PW_EXPORT __attribute__((visibility("default")))

// For each table: the table (null until bound) and the version served.
#define PW_DECLARE_BINDING_(shortName, regName, ops) \
    extern HFT g##shortName##HFT;                    \
    extern HFTVersion g##shortName##Version;
HFT_ALL_TABLES(PW_DECLARE_BINDING_)
#undef PW_DECLARE_BINDING_

extern uint32_t gExtensionID;
extern void* gHandle;

#define PW_DECLARE_CALL_(sel, ret, name, params)                              \
    template <class... A>                                                     \
    inline ret name(A&&... a) {                                               \
        return reinterpret_cast<HFTSig::PW_NS_::name*>(PW_TABLE_[sel])(       \
            std::forward<A>(a)...);                                           \
    }

#define PW_NS_ Core
#define PW_TABLE_ gCoreHFT
namespace Core { HFT_CORE_OPS(PW_DECLARE_CALL_) }
#undef PW_NS_
#undef PW_TABLE_
#define PW_NS_ Support
#define PW_TABLE_ gSupportHFT
namespace Support { HFT_SUPPORT_OPS(PW_DECLARE_CALL_) }
#undef PW_NS_
#undef PW_TABLE_
#define PW_NS_ SupportExtra
#define PW_TABLE_ gSupportExtraHFT
namespace SupportExtra { HFT_SUPPORT_EXTRA_OPS(PW_DECLARE_CALL_) }
#undef PW_NS_
#undef PW_TABLE_
#define PW_NS_ Viewer
#define PW_TABLE_ gViewerHFT
namespace Viewer { HFT_VIEWER_OPS(PW_DECLARE_CALL_) }
#undef PW_NS_
#undef PW_TABLE_
#define PW_NS_ DocModel
#define PW_TABLE_ gDocModelHFT
namespace DocModel { HFT_DOC_MODEL_OPS(PW_DECLARE_CALL_) }
#undef PW_NS_
#undef PW_TABLE_
#define PW_NS_ ViewerUI
#define PW_TABLE_ gViewerUIHFT
namespace ViewerUI { HFT_VIEWER_UI_OPS(PW_DECLARE_CALL_) }
#undef PW_NS_
#undef PW_TABLE_
#define PW_NS_ Tool
#define PW_TABLE_ gToolHFT
namespace Tool { HFT_TOOL_OPS(PW_DECLARE_CALL_) }
#undef PW_NS_
#undef PW_TABLE_
#define PW_NS_ DialogHost
#define PW_TABLE_ gDialogHostHFT
namespace DialogHost { HFT_DIALOG_HOST_OPS(PW_DECLARE_CALL_) }
#undef PW_NS_
#undef PW_TABLE_

// The string access suite, null until acquired.
extern HFT gTamselAccessSuite;
#define PW_NS_ TamselAccess
#define PW_TABLE_ gTamselAccessSuite
namespace TamselAccess { HFT_TAMSEL_ACCESS_OPS(PW_DECLARE_CALL_) }
#undef PW_NS_
#undef PW_TABLE_
#undef PW_DECLARE_CALL_

// Raises a host error; never returns.
[[noreturn]] inline void HSRaise(HSErrorCode code) {
    Core::RaiseError(code);
    std::abort();  // a host that returns from a raise breaks the contract
}

// Wraps a procedure for the host with this plug-in's extension id.
template <class Proc>
inline HSProc PWCallback(Proc proc) {
    return Core::CreateCallback(gExtensionID, reinterpret_cast<HSProc>(proc));
}

#endif
