// SPDX-License-Identifier: MIT
// The courier's base64 against GLib's, and the marks of the uuencoded
// form.
#include <fcntl.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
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

// The block of a file as the format says it, one group at a time.
std::string plainlyEncoded(const std::string& bytes, const std::string& header) {
    std::string text = header;
    for (size_t line = 0; line < bytes.size(); line += 45) {
        size_t count = std::min<size_t>(45, bytes.size() - line);
        text += static_cast<char>(count + 32);
        for (size_t i = line; i < line + count; i += 3) {
            unsigned b0 = static_cast<unsigned char>(bytes[i]);
            unsigned b1 = i + 1 < line + count ? static_cast<unsigned char>(bytes[i + 1]) : 0;
            unsigned b2 = i + 2 < line + count ? static_cast<unsigned char>(bytes[i + 2]) : 0;
            for (unsigned v :
                 {b0 >> 2, ((b0 << 4) | (b1 >> 4)) & 63, ((b1 << 2) | (b2 >> 6)) & 63, b2 & 63})
                text += static_cast<char>(v + 32);
        }
        text += '\n';
    }
    return text + " \nend\n";
}

// The block of bytes under name and mode, through a file as the courier
// reads its attachment.
std::string encoded(const std::string& bytes, const std::string& name, unsigned mode) {
    char in[] = "/tmp/pwuuin.XXXXXX";
    char out[] = "/tmp/pwuuout.XXXXXX";
    int i = mkstemp(in), o = mkstemp(out);
    EXPECT_EQ(write(i, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    uint64_t written = 0;
    bool readFailed = false;
    EXPECT_EQ(courier::uuencodeFile(i, o, name, mode, &written, &readFailed), 0);
    std::string text(static_cast<size_t>(lseek(o, 0, SEEK_END)), '\0');
    EXPECT_EQ(pread(o, text.data(), text.size(), 0), static_cast<ssize_t>(text.size()));
    EXPECT_EQ(written, text.size());
    close(i);
    close(o);
    unlink(in);
    unlink(out);
    return text;
}

// A line of 45 bytes is 61 characters; an empty file is the begin line,
// the line of a single space and "end"; 46 bytes give a second line of
// one group, counted '!'; the mode is the file's, in octal; a control
// character in the name becomes '_'; every size around the lines comes out
// as the format says, and through uudecode byte for byte.
TEST(Uuencode, TheBlockAsTheFormatSays) {
    EXPECT_EQ(encoded("", "e.pdf", 0600), "begin 600 e.pdf\n \nend\n");
    std::string line45 = encoded(std::string(45, 'x'), "x", 0644);
    EXPECT_EQ(line45.substr(line45.find('\n') + 1).find('\n'), 61u);
    EXPECT_EQ(encoded("abc", "cat.pdf", 0640), "begin 640 cat.pdf\n#86)C\n \nend\n");
    std::string line46 = encoded(std::string(46, 'x'), "x", 0644);
    EXPECT_NE(line46.find("\n!"), std::string::npos) << line46;
    EXPECT_EQ(encoded("a", "a\nb\x7f", 0644).substr(0, 16), "begin 644 a_b_\n!");
    for (size_t n : {0, 1, 2, 3, 44, 45, 46, 90, 91, 5000, 3 * 45 * 29 + 2, 800000}) {
        SCOPED_TRACE(n);
        std::string bytes = randomBytes(n, static_cast<unsigned>(n) + 7);
        std::string text = encoded(bytes, "attached.bin", 0640);
        EXPECT_EQ(text, plainlyEncoded(bytes, "begin 640 attached.bin\n"));
        if (n != 5000) continue;
        char dir[] = "/tmp/pwuudec.XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        std::string block = std::string(dir) + "/block", decoded = std::string(dir) + "/decoded";
        int fd = open(block.c_str(), O_WRONLY | O_CREAT, 0600);
        ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        close(fd);
        EXPECT_EQ(std::system(("uudecode -o " + decoded + " " + block).c_str()), 0);
        std::string back(bytes.size(), '\0');
        fd = open(decoded.c_str(), O_RDONLY);
        EXPECT_EQ(read(fd, back.data(), back.size()), static_cast<ssize_t>(bytes.size()));
        close(fd);
        EXPECT_EQ(back, bytes);
        std::system(("rm -rf " + std::string(dir)).c_str());
    }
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
