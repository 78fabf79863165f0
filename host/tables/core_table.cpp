// SPDX-License-Identifier: MIT
// CoreTable: atoms, callbacks, table lookup and exception frames.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include <cstring>

#include "host/state.h"

namespace fh {

// Interns strings as numeric atoms, keeps the stack of exception frames, and routes host errors to
// the innermost frame. Failures that raise end in raise, which works on shared state: the last
// code, the recorded messages, the frames and the list of running operations. A frame must be
// pushed before a call that can raise, because with none on the stack the process aborts through
// contractBroken.
const char* atomText(HSAtom atom) {
    auto& s = S();
    if (atom == 0 || atom >= s.atoms.size()) return nullptr;
    return s.atoms[atom].c_str();
}

namespace {

HSAtom AtomFromString(const char* str) {
    if (!str) raiseWithMessage(kHSErrBadParameter, "AtomFromString: null string");
    auto& s = S();
    auto it = s.atomIds.find(str);
    if (it != s.atomIds.end()) return it->second;
    // The current size becomes the new id, so 0xFFFF is the last one given out; at size 0x10000
    // this raises instead.
    if (s.atoms.size() > 0xFFFF)
        raiseWithMessage(kHSErrNoMemory, "AtomFromString: atom table full");
    // Charged before either container changes, so a refused allocation raises without leaving a
    // half-added atom.
    chargeAllocation("an atom");
    auto atom = static_cast<HSAtom>(s.atoms.size());
    s.atoms.emplace_back(str);
    s.atomIds.emplace(str, atom);
    return atom;
}

const char* AtomGetString(HSAtom atom) { return atomText(atom); }

HSProc CreateCallback(uint32_t extensionID, HSProc proc) {
    // On this platform a callback is the procedure itself; the record lets
    // tests check which extension made it.
    chargeAllocation("a callback");
    S().callbacks.push_back({proc, extensionID});
    return proc;
}

HFT GetTableByName(HSAtom name, HFTVersion version) {
    return lookUpTable(name, version, "CoreTable");
}

void PushExceptionFrame(void* frame, HSRestoreProc restore) {
    if (!frame || !restore) {
        contractBroken("%s with a null frame or restore procedure", runningOperation());
    }
    // The plug-in pushes it from inside the operation its call is in, not
    // from inside this one, which its trampoline counts as running.
    auto& s = S();
    // With an outer operation and this one running, the size 2 is stored as 1, and a later raise
    // trims the list back to the outer one. The zero check keeps the unsigned subtraction from
    // wrapping.
    const size_t running = s.operationsRunning.size();
    s.frames.push_back({frame, restore, running ? running - 1 : 0});
}

void PopExceptionFrame() {
    auto& s = S();
    if (s.frames.empty()) {
        contractBroken("%s with no exception frame pushed", runningOperation());
    }
    s.frames.pop_back();
}

void RaiseError(HSErrorCode code) { raise(code); }

HSErrorCode GetExceptionCode() { return S().lastCode; }

}  // namespace

HSAtom internAtom(const char* str) { return AtomFromString(str); }

[[noreturn]] void contractBroken(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    std::fputs("folvhost: ", stderr);
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
    va_end(args);
    std::abort();
}

[[noreturn]] void raise(HSErrorCode code) {
    auto& s = S();
    s.lastCode = code;
    // The strings built for the step live only inside this block, so they are destroyed before the
    // restore procedure takes control away.
    if (!s.step.empty()) {
        auto m = s.messages.find(code);
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(code));
        s.raiseStep = s.step;
        s.raiseText = hex + (m == s.messages.end() ? std::string() : " (" + m->second + ")");
    }
    if (s.frames.empty()) {
        auto m = s.messages.find(code);
        contractBroken("host error 0x%08X (%d) raised with no exception frame pushed%s%s",
                       static_cast<unsigned>(code), code, m == s.messages.end() ? "" : ": ",
                       m == s.messages.end() ? "" : m->second.c_str());
    }
    // The frame is copied, not popped: it is still on the stack when its restore procedure runs.
    Frame top = s.frames.back();
    // Trimmed here because the trampolines being left never reach their own resize. It must
    // precede restore, which is not expected to return.
    s.operationsRunning.resize(top.operationsRunning);
    top.restore(top.frame);
    contractBroken("the restore procedure of a frame returned");
}

[[noreturn]] void raiseWithMessage(HSErrorCode code, const char* message) {
    S().messages[code] = message;
    raise(code);
}

// Hands the code back instead of raising, so a caller can let its own strings go out of scope
// first and raise afterwards.
HSErrorCode failWith(HSErrorCode code, const std::string& message) {
    S().messages[code] = message;
    return code;
}

HSErrorCode failWithReason(HSErrorCode code, const std::string& reason) {
    return failWith(code, std::string(runningOperation()) + ": " + reason);
}

// The strings built for the message are gone once failWithReason returns, so none is alive when
// raise leaves.
[[noreturn]] void raiseWithReason(HSErrorCode code, const char* reason) {
    failWithReason(code, reason);
    raise(code);
}

std::string systemError(const std::string& what, int err) {
    return what + ": " + std::strerror(err);
}

void registerCoreTable(Host::State& s) {
    FH_SERVE(s, Core, AtomFromString);
    FH_SERVE(s, Core, AtomGetString);
    FH_SERVE(s, Core, CreateCallback);
    FH_SERVE(s, Core, GetTableByName);
    FH_SERVE(s, Core, PushExceptionFrame);
    FH_SERVE(s, Core, PopExceptionFrame);
    FH_SERVE(s, Core, RaiseError);
    FH_SERVE(s, Core, GetExceptionCode);
}

}  // namespace fh
