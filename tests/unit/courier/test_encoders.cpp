// SPDX-License-Identifier: MIT
// The courier's base64 against GLib's, and the marks of the uuencoded
// form.
#include <fcntl.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <random>
#include <string>
#include <thread>

#include "courier/base64.h"
#include "courier/uuencode.h"

namespace {

// GLib's encoding of data, in lines of 76.
std::string reference(const std::string& data) {
    gchar* plain = g_base64_encode(reinterpret_cast<const guchar*>(data.data()), data.size());
    std::string flat = plain;
    g_free(plain);
    std::string lines;
    for (size_t at = 0; at < flat.size(); at += 76) lines += flat.substr(at, 76) + "\n";
    return lines;
}

std::string randomBytes(size_t n, unsigned seed) {
    std::mt19937 random(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(random());
    return s;
}

TEST(Base64, EverySizeAroundTheLinesAndGroupsMatchesGlib) {
    for (size_t n = 0; n < 400; ++n) {
        std::string data = randomBytes(n, static_cast<unsigned>(n));
        std::string got = courier::base64Text(data);
        ASSERT_EQ(got, reference(data)) << n << " bytes";
        ASSERT_EQ(got.size(), courier::base64Size(n)) << n << " bytes";
    }
    std::string every;
    for (int i = 0; i < 3 * 256; ++i) every += static_cast<char>(i / 3);
    EXPECT_EQ(courier::base64Text(every), reference(every));
}

// Around the block of the stream (16384 lines of 57 bytes) and past it.
TEST(Base64, AFileStreamsInBlocksToTheSameText) {
    char folder[] = "/tmp/courier-base64.XXXXXX";
    ASSERT_TRUE(mkdtemp(folder));
    std::string in = std::string(folder) + "/in", out = std::string(folder) + "/out";
    for (size_t n : {size_t{0}, size_t{1}, size_t{57}, size_t{16384 * 57 - 1}, size_t{16384 * 57},
                     size_t{16384 * 57 + 1}, size_t{3 * 16384 * 57 + 5}}) {
        std::string data = randomBytes(n, 7);
        ASSERT_TRUE(g_file_set_contents(in.c_str(), data.data(), static_cast<gssize>(n), nullptr));
        int from = open(in.c_str(), O_RDONLY),
            to = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(from, 0);
        ASSERT_GE(to, 0);
        uint64_t written = 0;
        bool readFailed = true;
        EXPECT_EQ(courier::base64File(from, to, &written, &readFailed), 0);
        EXPECT_FALSE(readFailed);
        close(from);
        close(to);
        gchar* text = nullptr;
        gsize length = 0;
        ASSERT_TRUE(g_file_get_contents(out.c_str(), &text, &length, nullptr));
        std::string got(text, length);
        g_free(text);
        EXPECT_EQ(got, reference(data)) << n << " bytes";
        EXPECT_EQ(written, got.size());
    }
    unlink(in.c_str());
    unlink(out.c_str());
    rmdir(folder);
}

// Where out has no places (a pipe), the blocks go one after the other.
TEST(Base64, APipeGetsTheSameTextInOrder) {
    char name[] = "/tmp/courier-base64.XXXXXX";
    int in = mkstemp(name);
    ASSERT_GE(in, 0);
    unlink(name);
    std::string data = randomBytes(2 * 16384 * 57 + 5, 3);
    ASSERT_EQ(write(in, data.data(), data.size()), static_cast<ssize_t>(data.size()));
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::string got;
    std::thread reader([&] {
        char buffer[65536];
        for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) got.append(buffer, n);
    });
    uint64_t written = 0;
    bool readFailed = false;
    EXPECT_EQ(courier::base64File(in, fds[1], &written, &readFailed), 0);
    close(fds[1]);
    reader.join();
    close(fds[0]);
    close(in);
    EXPECT_EQ(got, reference(data));
    EXPECT_EQ(written, got.size());
}

TEST(Base64, AReadThatFailsIsToldAsTheAttachments) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    int out = open("/dev/null", O_WRONLY);
    uint64_t written = 0;
    bool readFailed = false;
    EXPECT_EQ(courier::base64File(fds[0], out, &written, &readFailed), ESPIPE);
    EXPECT_TRUE(readFailed);
    close(fds[0]);
    close(fds[1]);
    close(out);
}

// sharutils' uudecode stops at the first line beginning "begin" and takes
// it for the block's; a line beginning otherwise it passes over.
TEST(UuencodeMarks, OnlyLinesThatBeginWithBeginAreMarked) {
    EXPECT_EQ(courier::markedBody("begin 644 x\nbeginning\nbegin-base64 644 y\nbegin"),
              ">begin 644 x\n>beginning\n>begin-base64 644 y\n>begin");
    for (const char* kept : {">begin 644 x\n", " begin 644 x\n", "Begin 644 x\n", "a begin\n",
                             "From me\n", ".\n", "\n", "", "x\nend\n"})
        EXPECT_EQ(courier::markedBody(kept), kept);
}

TEST(UuencodeMarks, LongLinesBreakBetweenCharacters) {
    std::string line;
    for (int i = 0; i < 700; ++i) line += "\xC3\xA4";  // 1400 bytes of ä
    std::string got = courier::shortLines(line + "\nshort\n" + std::string(1880, 'x'));
    EXPECT_EQ(got, line.substr(0, 940) + "\n" + line.substr(940) + "\nshort\n" +
                       std::string(940, 'x') + "\n" + std::string(940, 'x'));
    EXPECT_EQ(courier::shortLines(std::string(940, 'y') + "\n"), std::string(940, 'y') + "\n");
}

}  // namespace
