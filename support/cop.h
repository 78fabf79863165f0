// SPDX-License-Identifier: MIT
// Exception policies of the script and cabinet wrappers, and the one
// guarded host call that both families are made of: a host operation runs
// in its own frame, and a raise inside it becomes the policy's failure.
#ifndef POSTWICK_SUPPORT_COP_H
#define POSTWICK_SUPPORT_COP_H

#include <type_traits>
#include <utility>

#include "plugin/except.h"

// The common root of the wrapper classes.
class CHSDummyBaseClass {};

namespace CES {
class Val;

// A host raise on its way out of the wrappers. The wrappers hold host
// values in objects with destructors, which a raise (a longjmp) would jump
// over; so a failure inside them travels as this C++ exception and becomes
// the host raise once the wrappers are gone (raiseOutside).
struct HostRaise {
    HSErrorCode code;
};

[[noreturn]] inline void raiseHostError(HSErrorCode code) { throw HostRaise{code}; }
// Host error 1, whatever went wrong inside: the wrappers' one internal
// failure.
[[noreturn]] inline void raiseInternalException() { raiseHostError(kPWErrScript); }

// Runs body, which uses the wrappers, and passes a failure inside it on as
// the host raise of its code, after body's objects were destroyed.
template <class Body>
void raiseOutside(Body&& body) {
    HSErrorCode code = 0;
    try {
        body();
        return;
    } catch (const HostRaise& r) {
        code = r.code;
    }
    HSRaise(code);
}
}  // namespace CES

namespace COP {

// Policy::fail() runs after a guarded host call raised; it does not return.
template <class Failure>
struct ExceptionOp;

template <>
struct ExceptionOp<CES::Val> {
    [[noreturn]] static void fail() { CES::raiseInternalException(); }
};

// Calls op(args...) in a host exception frame. The code that the host
// raised only marks the failure; the policy decides what the caller sees.
template <class Policy, class Op, class... Args>
auto guardedCall(Op op, Args... args) -> decltype(op(args...)) {
    using Result = decltype(op(args...));
    if constexpr (std::is_void_v<Result>) {
        if (HSTry([&] { op(args...); })) Policy::fail();
    } else {
        Result result{};
        if (HSTry([&] { result = op(args...); })) Policy::fail();
        return result;
    }
}

}  // namespace COP

#endif
