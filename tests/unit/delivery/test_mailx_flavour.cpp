// SPDX-License-Identifier: MIT
// Which mailx a program is, told once for each file.
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "unix/mailx_flavour.h"
#include "tests/unit/file_helpers.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// A program of another name is told by what its file holds, and read again
// only when it is another file: here a wrapper rewritten in place with its
// size and time kept keeps its first answer until its time changes.
TEST(MailxFlavour, AWrapperIsReadOnceWhileItStaysTheSame) {
    char dir[] = "/tmp/pwflavour.XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string wrapper = dir + "/mailx"s;
    pwForgetMailxFlavours();
    writeFile(wrapper, "#!/bin/sh\nexec /usr/bin/s-nail         \"$@\"\n", 0755);
    struct stat first;
    ASSERT_EQ(stat(wrapper.c_str(), &first), 0);
    EXPECT_EQ(pwMailxFlavour(wrapper.c_str()), MailxFlavour::SNail);
    // Rewritten in place: the same file (inode), size and time, so the
    // answer read before stands.
    std::ofstream(wrapper, std::ios::binary | std::ios::trunc)
        << "#!/bin/sh\nexec /usr/bin/mail.mailutils \"$@\"\n";
    struct timespec times[2] = {first.st_atim, first.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, wrapper.c_str(), times, 0), 0);
    EXPECT_EQ(pwMailxFlavour(wrapper.c_str()), MailxFlavour::SNail);
    times[1].tv_sec += 1;
    ASSERT_EQ(utimensat(AT_FDCWD, wrapper.c_str(), times, 0), 0);
    EXPECT_EQ(pwMailxFlavour(wrapper.c_str()), MailxFlavour::Mailutils);
    writeFile(wrapper, "#!/bin/sh\nexec /usr/bin/bsd-mailx \"$@\"\n", 0755);
    EXPECT_EQ(pwMailxFlavour(wrapper.c_str()), MailxFlavour::Unknown);
    EXPECT_EQ(pwMailxFlavour((dir + "/missing"s).c_str()), MailxFlavour::Unknown);
    fs::remove_all(dir);
}

}  // namespace
