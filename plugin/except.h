// The host exception frame, written once. A raise is a longjmp to the
// innermost pushed frame, so no object with a destructor may be alive in
// the body's stack frames when the host raises: keep such objects outside
// the body and turn the result into a return value after the frame is
// popped.
#ifndef POSTWICK_PLUGIN_EXCEPT_H
#define POSTWICK_PLUGIN_EXCEPT_H

#include <csetjmp>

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
// this returns, on both paths; a body that returns early pops too.
template <class Body>
HSFrameResult HSTry(Body&& body) {
    HSExceptionFrame frame;
    Core::PushExceptionFrame(&frame, RestorePlugInFrame);
    if (setjmp(frame.jump) == 0) {
        body();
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

#endif
