// SPDX-License-Identifier: MIT
// Value wrappers around the dialog toolkit's handles, and the frame that
// every procedure handed to the toolkit runs its work in.
#ifndef POSTWICK_DIALOGS_KIV_TYPES_H
#define POSTWICK_DIALOGS_KIV_TYPES_H

#include <cstdint>

#include "plugin/except.h"

// One word each; they convert to and from the toolkit's handles.
template <class Handle>
struct KIVHandle {
    Handle ref = nullptr;
    KIVHandle() = default;
    KIVHandle(Handle h) : ref(h) {}
    operator Handle() const { return ref; }
    explicit operator bool() const { return ref != nullptr; }
};

using IKIVDialog = KIVHandle<KIVDialog>;
using IKIVItem = KIVHandle<KIVItem>;
using IKIVDrawer = KIVHandle<KIVDrawer>;
using IKIVTracker = KIVHandle<KIVTracker>;
using IKIVNotifier = KIVHandle<KIVNotifier>;
using IKIVRect = HSRect;

static_assert(sizeof(IKIVItem) == sizeof(void*));

// An item id from its four characters: KIVItemID("to  ").
constexpr int32_t KIVItemID(const char (&c)[5]) {
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<unsigned char>(c[0])) << 24 |
                                static_cast<uint32_t>(static_cast<unsigned char>(c[1])) << 16 |
                                static_cast<uint32_t>(static_cast<unsigned char>(c[2])) << 8 |
                                static_cast<uint32_t>(static_cast<unsigned char>(c[3])));
}
static_assert(KIVItemID("to  ") == 0x746F2020);

constexpr int32_t kKIVOKItemID = 1;
constexpr int32_t kKIVCancelItemID = 2;
constexpr int32_t kKIVHelpItemID = 4;

// The frame of every procedure handed to the toolkit: a C++ exception is
// answered as a raise of kKIVErrParam.
template <class Body>
HSFrameResult KIVCallbackFrame(Body&& body) {
    return HSCallbackFrame(static_cast<Body&&>(body), kKIVErrParam);
}

// PWCallback, typed as the procedure the toolkit expects.
template <class Proc>
Proc KIVProc(Proc proc) {
    return reinterpret_cast<Proc>(PWCallback(proc));
}

#endif
