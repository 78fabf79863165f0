// SPDX-License-Identifier: MIT
// The plug-in's side of the host contract: the bound tables and typed
// calls over them, so that call sites read like ordinary calls
// (Core::AtomFromString("Postwick"), Support::MemAlloc(n)).
#ifndef POSTWICK_PLUGIN_HOST_CALLS_H
#define POSTWICK_PLUGIN_HOST_CALLS_H

#include <cstdlib>
#include <utility>

#include "plugin/errors.h"
#include "plugin/hft.h"

#define PW_EXPORT __attribute__((visibility("default")))

// For each table: the table (null until bound) and the version served.
#define PW_DECLARE_BINDING_(shortName, regName, ops, ...) \
    extern HFT g##shortName##HFT;                         \
    extern HFTVersion g##shortName##Version;
HFT_ALL_TABLES(PW_DECLARE_BINDING_)
#undef PW_DECLARE_BINDING_

extern uint32_t gExtensionID;
extern void* gHandle;

// The string access suite, null until acquired.
extern HFT gTamselAccessSuite;

// A call whose table or slot is missing raises kPWErrNoOperation.

// Raises kPWErrNoOperation; aborts when not even the core table is there
// to raise through.
[[noreturn]] void PWMissingOperation();

// The procedure in slot sel of table, or a raise when there is none.
inline HSProc PWOperation(HFT table, int sel) {
    if (!table || !table[sel]) PWMissingOperation();
    return table[sel];
}

// One typed call per operation row, over the table that table() answers in
// the enclosing namespace: Support::MemAlloc(n).
#define PW_HOST_CALL_(sel, ret, name, params)                                                  \
    template <class... A>                                                                      \
    inline ret name(A&&... a) {                                                                \
        using Signature = ret params;                                                          \
        return reinterpret_cast<Signature*>(PWOperation(table(), sel))(std::forward<A>(a)...); \
    }

#define PW_TABLE_CALLS_(shortName, regName, ops, ...) \
    namespace shortName {                             \
    inline HFT table() { return g##shortName##HFT; }  \
    ops(PW_HOST_CALL_)                                \
    }
HFT_ALL_TABLES(PW_TABLE_CALLS_)
#undef PW_TABLE_CALLS_

namespace TamselAccess {
inline HFT table() { return gTamselAccessSuite; }
HFT_TAMSEL_ACCESS_OPS(PW_HOST_CALL_)
}  // namespace TamselAccess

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
