// SPDX-License-Identifier: MIT
// postwick-courier check|send|resend: the request on 0, the outcome on 1.
#include <gmime/gmime.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <new>

#include "courier/flows.h"
#include "courier/io.h"

namespace {

// A request holds a body and a few short fields; far more is no request.
constexpr size_t kRequestAtMost = 64u << 20;

int refuse(const char* what, const std::string& why) {
    std::fprintf(stderr, "postwick-courier: %s%s\n", what, why.c_str());
    return 2;
}

int run(const std::string& mode) {
    std::string text;
    if (int error = courier::readAll(0, text, kRequestAtMost))
        return refuse("the request could not be read: ", courier::reason(error));
    courier::Fields request;
    std::string why;
    if (!pwfields::parse(text, request, &why))
        return refuse("the request could not be read: ", why);
    std::string missing = courier::missingField(mode, request);
    if (!missing.empty()) return refuse("the request lacks its field ", missing);
    g_mime_init();
    std::string outcome = mode == "check"  ? courier::check(request)
                          : mode == "send" ? courier::send(request)
                                           : courier::resend(request);
    // The plug-in may be gone: a write that fails changes nothing of the
    // send, which is over.
    courier::writeFull(1, outcome);
    g_mime_shutdown();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Past RLIMIT_FSIZE a write fails with EFBIG, told like any other.
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
    std::string mode = argc == 2 ? argv[1] : "";
    if (mode != "check" && mode != "send" && mode != "resend")
        return refuse("usage: postwick-courier check|send|resend", "");
    // The send must outlive the viewer and its terminal: a session of its
    // own before anything else.
    if (mode != "check") setsid();
    try {
        return run(mode);
    } catch (const std::bad_alloc&) {
        return refuse("out of memory", "");
    }
}
