// SPDX-License-Identifier: MIT
// The host exception frame, written once, and the few ways the plug-in
// runs work inside one.
//
// A raise is a longjmp to the innermost pushed frame. Two rules follow:
// - No object with a destructor may be alive in the body's own stack frames
//   when the host raises: keep such objects outside the body and turn the
//   result into a return value or a C++ exception after the frame is popped.
// - A local of the caller that the body changes (captured by reference)
//   keeps its last value after a raise, because HSTry is never inlined: the
//   setjmp is in HSTry's own frame, and the caller's locals that the body
//   reaches live in memory, not in registers that the longjmp restores. A
//   local declared inside the body is gone after a raise. So no local is
//   declared volatile for the sake of a frame.
#ifndef POSTWICK_PLUGIN_EXCEPT_H
#define POSTWICK_PLUGIN_EXCEPT_H

#include <csetjmp>

#include "plugin/errors.h"
#include "plugin/host_calls.h"

struct HSExceptionFrame {
    jmp_buf jump;
};

extern "C" void RestorePlugInFrame(void* frame);

// What a frame ended with: raised is true when the host unwound into it,
// and code is then the error code read after the frame was popped.
struct HSFrameResult {
    bool raised = false;
    HSErrorCode code = 0;
    explicit operator bool() const { return raised; }
};

// Runs body() inside a host exception frame. The frame is popped before
// this returns, on every path: a body that returns early, a raise, and a
// C++ exception leaving the body (which then goes on to the caller).
template <class Body>
[[gnu::noinline]] HSFrameResult HSTry(Body&& body) {
    HSExceptionFrame frame;
    Core::PushExceptionFrame(&frame, RestorePlugInFrame);
    if (setjmp(frame.jump) == 0) {
        try {
            body();
        } catch (...) {
            Core::PopExceptionFrame();
            throw;
        }
        Core::PopExceptionFrame();
        return {};
    }
    Core::PopExceptionFrame();
    return {true, Core::GetExceptionCode()};
}

// Runs body(); if the host raises, runs handler(code) after the pop.
template <class Body, class Handler>
void HSDuring(Body&& body, Handler&& handler) {
    if (HSFrameResult r = HSTry(static_cast<Body&&>(body))) handler(r.code);
}

// For the procedures the host calls: runs body in a frame from which
// neither a host exception nor a C++ exception gets out. A C++ exception
// is answered as a raise of thrownCode.
template <class Body>
HSFrameResult HSCallbackFrame(Body&& body, HSErrorCode thrownCode) {
    bool thrown = false;
    HSFrameResult r = HSTry([&] {
        try {
            body();
        } catch (...) {
            thrown = true;
        }
    });
    if (thrown) return {true, thrownCode};
    return r;
}

// Runs body in a frame and, when the host raised, passes the raise on
// after cleanup() has run: for work whose host resources must go in every
// case.
template <class Body, class Cleanup>
void HSWithCleanup(Body&& body, Cleanup&& cleanup) {
    HSFrameResult r = HSTry(static_cast<Body&&>(body));
    cleanup();
    if (r) HSRaise(r.code);
}

// Runs body in a frame and forgets a raise: for releasing what a failed
// step leaves behind.
template <class Body>
void HSQuietly(Body&& body) {
    HSTry(static_cast<Body&&>(body));
}

#endif
