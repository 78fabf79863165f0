// SPDX-License-Identifier: MIT
// A limit on the size of the files the test process writes, for the length
// of a scope: a write beyond it fails with EFBIG, as a full disk fails it,
// whoever runs the test (root passes every permission check).
#ifndef POSTWICK_TESTS_FILE_SIZE_LIMIT_H
#define POSTWICK_TESTS_FILE_SIZE_LIMIT_H

#include <signal.h>
#include <sys/resource.h>

class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        oldHandler_ = signal(SIGXFSZ, SIG_IGN);  // the error, not the signal
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        signal(SIGXFSZ, oldHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_{};
    sighandler_t oldHandler_;
};

#endif
