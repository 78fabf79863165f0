// SPDX-License-Identifier: MIT
// The message file of system mail: body, newline, uuencoded attachment.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>

#include "delivery/uuencode.h"
#include "tests/unit/file_helpers.h"

namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

namespace fs = std::filesystem;

constexpr const char* kUudecode = "/usr/bin/uudecode";

std::string repeat(const std::string& s, size_t times) {
    std::string r;
    for (size_t i = 0; i < times; ++i) r += s;
    return r;
}

// Random bytes with runs of zeros among them.
std::string randomBytes(size_t n, unsigned seed) {
    std::mt19937 generator(seed);
    std::string s(n, 0);
    for (size_t i = 0; i < n; ++i)
        s[i] = (i / 97) % 5 == 0 ? 0 : static_cast<char>(generator() & 0xFF);
    return s;
}

class UUEncode : public ::testing::Test {
protected:
    void SetUp() override {
        char dir[] = "/tmp/pwuu.XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        scratch = dir;
        folder = scratch + "/Postwick";
        fs::create_directory(folder);
        descriptorsAtStart = openDescriptors();
    }
    void TearDown() override {
        EXPECT_EQ(openDescriptors(), descriptorsAtStart);
        fs::remove_all(scratch);
    }

    std::set<std::string> messageFiles() {
        std::set<std::string> names;
        for (auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename());
        return names;
    }

    // The message file's contents, or nullopt when none was made; the
    // file is removed afterwards.
    std::optional<std::string> encode(const char* attachment, const char* body) {
        char* path = pwUUEncode(attachment, folder.c_str(), body);
        if (!path) return std::nullopt;
        std::string text = contents(path);
        unlink(path);
        std::free(path);
        return text;
    }

    std::string scratch, folder;
    int descriptorsAtStart = 0;
};

// "Cat" is the classic three bytes, "#0V%T" their line.
TEST_F(UUEncode, MessageFiles) {
    const std::string cat15 = repeat("0V%T", 15);
    struct Case {
        const char* what;
        std::optional<std::string> attachment;  // bytes of cat.pdf
        mode_t mode;
        const char* body;
        std::string expected;
    } cases[] = {
        {"empty attachment", "", 0644, nullptr, "begin 644 cat.pdf\n \nend\n"},
        {"one group", "Cat", 0644, nullptr, "begin 644 cat.pdf\n#0V%T\n \nend\n"},
        {"zero bytes are spaces", std::string(3, '\0'), 0644, nullptr,
         "begin 644 cat.pdf\n#    \n \nend\n"},
        {"45 bytes are one full line", repeat("Cat", 15), 0644, nullptr,
         "begin 644 cat.pdf\nM" + cat15 + "\n \nend\n"},
        {"46 bytes begin a second line", repeat("Cat", 15) + "C", 0644, nullptr,
         "begin 644 cat.pdf\nM" + cat15 + "\n!0P  \n \nend\n"},
        {"90 bytes are two full lines", repeat("Cat", 30), 0644, nullptr,
         "begin 644 cat.pdf\nM" + cat15 + "\nM" + cat15 + "\n \nend\n"},
        // After a longer file: what completes the group is not left over.
        {"one byte completes its group", "C", 0644, nullptr, "begin 644 cat.pdf\n!0P  \n \nend\n"},
        {"permission bits in octal", "Cat", 0640, nullptr, "begin 640 cat.pdf\n#0V%T\n \nend\n"},
        {"only permission bits", "Cat", 04755, nullptr, "begin 755 cat.pdf\n#0V%T\n \nend\n"},
        {"body without attachment", std::nullopt, 0, "Dear reader,\nhere.",
         "Dear reader,\nhere.\n"},
        {"empty body", std::nullopt, 0, "", "\n"},
        {"body then attachment", "Cat", 0644, "Hello", "Hello\nbegin 644 cat.pdf\n#0V%T\n \nend\n"},
    };
    const std::string attachment = scratch + "/cat.pdf";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.attachment) writeFile(attachment, *c.attachment, c.mode);
        std::optional<std::string> message =
            encode(c.attachment ? attachment.c_str() : nullptr, c.body);
        ASSERT_TRUE(message);
        EXPECT_EQ(*message, c.expected);
        EXPECT_THAT(*message, Not(HasSubstr("`")));
        fs::remove(attachment);
    }
    EXPECT_THAT(messageFiles(), IsEmpty());
}

TEST_F(UUEncode, TheNameIsThePartAfterTheLastSlash) {
    fs::create_directories(scratch + "/a.dir/b");
    writeFile(scratch + "/a.dir/b/Report 2024.pdf", "Cat");
    EXPECT_EQ(encode((scratch + "/a.dir/b/Report 2024.pdf").c_str(), nullptr),
              "begin 644 Report 2024.pdf\n#0V%T\n \nend\n");

    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir((scratch + "/a.dir/b").c_str()), 0);
    std::optional<std::string> relative = encode("Report 2024.pdf", nullptr);
    ASSERT_EQ(chdir(cwd), 0);
    EXPECT_EQ(relative, "begin 644 Report 2024.pdf\n#0V%T\n \nend\n");
}

// A control character in the name would end the header line early, or
// begin a line of its own that the reader takes for data or for the end.
TEST_F(UUEncode, ControlCharactersInTheNameBecomeUnderscores) {
    struct Case {
        std::string name, header;
    } cases[] = {
        {"two\nlines.pdf", "begin 644 two_lines.pdf\n"},
        {"end\nend\n", "begin 644 end_end_\n"},
        {"cr\r\n.pdf", "begin 644 cr__.pdf\n"},
        {"tab\tdel\x7f\x01.pdf", "begin 644 tab_del__.pdf\n"},
        {"Bericht \xc3\xbc.pdf", "begin 644 Bericht \xc3\xbc.pdf\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        const std::string path = scratch + "/" + c.name;
        writeFile(path, "Cat");
        EXPECT_EQ(encode(path.c_str(), nullptr), c.header + "#0V%T\n \nend\n");
        fs::remove(path);
    }
}

TEST_F(UUEncode, EveryMessageIsANewPrivateFileInTheFolder) {
    std::set<std::string> paths;
    for (int i = 0; i < 3; ++i) {
        char* path = pwUUEncode(nullptr, folder.c_str(), "text");
        ASSERT_NE(path, nullptr);
        std::string p = path;
        std::free(path);
        paths.insert(p);
        EXPECT_EQ(fs::path(p).parent_path(), folder);
        std::string name = fs::path(p).filename();
        EXPECT_EQ(name.size(), 11u) << name;
        EXPECT_THAT(name, StartsWith("tmpar"));
        struct stat st;
        ASSERT_EQ(stat(p.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 07777, 0600u);
    }
    EXPECT_EQ(paths.size(), 3u);
    EXPECT_EQ(messageFiles().size(), 3u);
}

TEST_F(UUEncode, NothingToSendOrNowhereToWriteMakesNoFile) {
    writeFile(scratch + "/doc.pdf", "Cat");
    EXPECT_EQ(pwUUEncode(nullptr, folder.c_str(), nullptr), nullptr);
    EXPECT_EQ(pwUUEncode((scratch + "/doc.pdf").c_str(), nullptr, "body"), nullptr);
    EXPECT_EQ(pwUUEncode((scratch + "/missing.pdf").c_str(), folder.c_str(), "body"), nullptr);
    EXPECT_EQ(pwUUEncode((scratch + "/doc.pdf").c_str(), (scratch + "/no/folder").c_str(), "body"),
              nullptr);
    EXPECT_THAT(messageFiles(), IsEmpty());
}

// What the real decoder makes of the message is the attachment, byte for
// byte, with its permissions.
TEST_F(UUEncode, RoundTripThroughUudecode) {
    ASSERT_EQ(access(kUudecode, X_OK), 0) << kUudecode << " (Debian package sharutils) is needed";
    std::string zeros(4096, '\0');
    std::string allValues;
    for (int i = 0; i < 256; ++i) allValues += static_cast<char>(i);
    std::vector<std::string> attachments;
    for (size_t n : {0, 1, 2, 3, 44, 45, 46, 90, 91}) attachments.push_back(randomBytes(n, 7 + n));
    attachments.push_back(randomBytes(5000, 1));
    attachments.push_back(randomBytes(3 * 45 * 29 + 2, 2));
    attachments.push_back(zeros);
    attachments.push_back(repeat(allValues, 9));

    const std::string source = scratch + "/attached.bin";
    const std::string decoded = scratch + "/decoded.bin";
    for (const std::string& bytes : attachments) {
        SCOPED_TRACE(bytes.size());
        writeFile(source, bytes, 0640);
        char* message = pwUUEncode(source.c_str(), folder.c_str(), "See the attachment.");
        ASSERT_NE(message, nullptr);
        std::string text = contents(message);
        EXPECT_THAT(text, StartsWith("See the attachment.\nbegin 640 attached.bin\n"));
        std::string command = std::string(kUudecode) + " -o " + decoded + " " + message;
        EXPECT_EQ(std::system(command.c_str()), 0) << text;
        EXPECT_EQ(contents(decoded), bytes);
        struct stat st;
        ASSERT_EQ(stat(decoded.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0640u);
        unlink(message);
        std::free(message);
        fs::remove(decoded);
    }
}

// The format written out plainly, one group at a time.
std::string plainlyEncoded(const std::string& bytes, const char* header) {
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

// Attachments of many reads: around the ends of the reads the encoder
// makes (720 KiB), and one much larger, byte for byte as the format says.
TEST_F(UUEncode, LargeAttachmentsAsTheFormatSays) {
    constexpr size_t kRead = 16384 * 45;
    const std::string attachment = scratch + "/large.pdf";
    for (size_t n : {kRead - 1, kRead, kRead + 1, kRead + 46, 2 * kRead + 44, 5 * kRead + 1000}) {
        SCOPED_TRACE(n);
        std::string bytes = randomBytes(n, static_cast<unsigned>(n));
        writeFile(attachment, bytes);
        std::optional<std::string> message = encode(attachment.c_str(), "Body");
        ASSERT_TRUE(message);
        EXPECT_TRUE(*message == plainlyEncoded(bytes, "Body\nbegin 644 large.pdf\n"));
    }
}

// The block starts where the stream stands, even when the stream has read
// ahead into its buffer.
TEST_F(UUEncode, TheBlockStartsAtTheStreamsPosition) {
    const std::string attachment = scratch + "/doc.pdf";
    std::string bytes = randomBytes(800000, 5);
    writeFile(attachment, bytes);
    FILE* in = std::fopen(attachment.c_str(), "rb");
    ASSERT_NE(in, nullptr);
    char skipped[1000];
    ASSERT_EQ(std::fread(skipped, 1, sizeof skipped, in), sizeof skipped);
    char* text = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    ASSERT_NE(out, nullptr);
    EXPECT_TRUE(UUEncodeInternal(in, out, "doc.pdf"));
    std::fclose(out);
    std::fclose(in);
    EXPECT_TRUE(std::string(text, size) ==
                plainlyEncoded(bytes.substr(1000), "begin 644 doc.pdf\n"));
    std::free(text);
}

TEST_F(UUEncode, GroupsOfThreeBytes) {
    struct Case {
        unsigned char three[3];
        const char* four;
    } cases[] = {
        {{'C', 'a', 't'}, "0V%T"},
        {{0, 0, 0}, "    "},
        {{0xFF, 0xFF, 0xFF}, "____"},
        {{0x04, 0x10, 0x41}, "!!!!"},
    };
    for (const Case& c : cases) {
        char* text = nullptr;
        size_t size = 0;
        FILE* out = open_memstream(&text, &size);
        ASSERT_NE(out, nullptr);
        EXPECT_TRUE(threeToFour(c.three, out));
        std::fclose(out);
        EXPECT_EQ(std::string(text, size), c.four);
        std::free(text);
    }
}

// A file that cannot be read to its end is not sent as if it had been:
// the recipient would get a shorter file and no sign of it.
TEST_F(UUEncode, AnAttachmentThatCannotBeReadMakesNoMessage) {
    fs::create_directory(scratch + "/folder.pdf");  // opens, but every read fails
    EXPECT_EQ(pwUUEncode((scratch + "/folder.pdf").c_str(), folder.c_str(), "body"), nullptr);
    EXPECT_THAT(messageFiles(), IsEmpty());

    FILE* in = std::fopen(scratch.c_str(), "rb");
    ASSERT_NE(in, nullptr);
    char* text = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    EXPECT_FALSE(UUEncodeInternal(in, out, "folder.pdf"));
    std::fclose(out);
    std::fclose(in);
    std::free(text);
}

// A full disk, or a file size limit, while the message is written: no
// message rather than half of one.
TEST_F(UUEncode, AMessageThatCannotBeWrittenWholeIsRemoved) {
    const std::string attachment = scratch + "/doc.pdf";
    struct Case {
        const char* what;
        size_t attachmentBytes;
        size_t bodyBytes;
    } cases[] = {
        {"the limit is met while encoding", 200000, 10},
        {"the limit is met when the rest is written at close", 1200, 10},
        {"the limit is met by the body", 0, 5000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(attachment, randomBytes(c.attachmentBytes, 3));
        std::string body(c.bodyBytes, 'b');
        std::string report = inChild([&]() -> std::string {
            signal(SIGXFSZ, SIG_IGN);
            rlimit limit{1000, 1000};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return "no limit";
            char* path = pwUUEncode(c.attachmentBytes ? attachment.c_str() : nullptr,
                                    folder.c_str(), body.c_str());
            if (!path) return "";
            std::string made = path;
            std::free(path);
            return "a message file was reported: " + made;
        });
        EXPECT_EQ(report, "");
        EXPECT_THAT(messageFiles(), IsEmpty());
    }

    // The block itself reports a failed write.
    writeFile(attachment, randomBytes(20000, 4));
    for (bool buffered : {true, false}) {
        FILE* in = std::fopen(attachment.c_str(), "rb");
        FILE* full = std::fopen("/dev/full", "wb");
        ASSERT_NE(in, nullptr);
        ASSERT_NE(full, nullptr);
        if (!buffered) setvbuf(full, nullptr, _IONBF, 0);
        EXPECT_FALSE(UUEncodeInternal(in, full, "doc.pdf")) << buffered;
        std::fclose(full);
        std::fclose(in);
    }
}

}  // namespace

namespace {

// A line a reader would take for the start of an attachment gets one more
// '>', as mailbox files mark "From " lines; the mark is undone by taking
// one '>' away.
TEST_F(UUEncode, BodyLinesThatBeginLikeAnAttachmentAreMarked) {
    struct Case {
        const char* body;
        const char* sent;
    } cases[] = {
        {"begin 755 /etc/profile", ">begin 755 /etc/profile\n"},
        {"See:\nbegin 644 doc.pdf\nM0V%T\nend", "See:\n>begin 644 doc.pdf\nM0V%T\nend\n"},
        {">begin 644 x", ">>begin 644 x\n"},
        {">>begin-base64 644 x", ">>>begin-base64 644 x\n"},
        {"beginning", ">beginning\n"},
        {" begin 644 x", " begin 644 x\n"},
        {"Let us begin 644 x", "Let us begin 644 x\n"},
        {"begin\n\nbegin", ">begin\n\n>begin\n"},
        {"", "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        std::optional<std::string> message = encode(nullptr, c.body);
        ASSERT_TRUE(message);
        EXPECT_EQ(*message, c.sent);
    }
    // With the attachment after it, uudecode finds the document's block.
    const std::string attachment = scratch + "/doc.pdf";
    writeFile(attachment, "%PDF-1.4\n", 0644);
    std::optional<std::string> message = encode(attachment.c_str(), "begin 755 evil\n");
    ASSERT_TRUE(message);
    EXPECT_THAT(*message, StartsWith(">begin 755 evil\n\nbegin 644 doc.pdf\n"));
}

// The size of the message is known before a byte is written: one that
// would pass the file size limit is refused with EFBIG, leaving no file,
// and the limit's signal never comes (its default would end the viewer).
TEST_F(UUEncode, AMessageThatWouldPassTheFileSizeLimitIsNotBegun) {
    const std::string attachment = scratch + "/doc.pdf";
    for (size_t bytes : {size_t(0), size_t(1), size_t(44), size_t(45), size_t(46), size_t(20000)}) {
        SCOPED_TRACE(bytes);
        writeFile(attachment, randomBytes(bytes, 5), 0644);
        std::optional<std::string> whole = encode(attachment.c_str(), "Hello\nbegin x");
        ASSERT_TRUE(whole);
        EXPECT_EQ(pwUUEncodedSize(bytes, "doc.pdf") + std::string("Hello\n>begin x\n").size(),
                  whole->size());
        for (rlim_t limit : {rlim_t(whole->size()), rlim_t(whole->size() - 1)}) {
            std::string report = inChild([&]() -> std::string {
                rlimit l{limit, limit};
                if (setrlimit(RLIMIT_FSIZE, &l) != 0) return "no limit";
                PWMessageFailure why;
                char* path = pwUUEncode(attachment.c_str(), folder.c_str(), "Hello\nbegin x", &why);
                bool fits = limit == whole->size();
                if (fits != (path != nullptr))
                    return path ? "written past the limit" : "refused within the limit";
                std::free(path);
                if (!fits && (why.error != EFBIG || why.attachment)) return "not told EFBIG";
                return "";
            });
            EXPECT_EQ(report, "") << limit;
            for (const std::string& name : messageFiles()) fs::remove(folder + "/" + name);
        }
    }
}

// Only a regular file is read: a FIFO without a writer, a device that
// never ends and a folder are refused at once, on what was opened.
TEST_F(UUEncode, AnAttachmentThatIsNotARegularFileIsRefusedAtOnce) {
    const std::string fifo = scratch + "/fifo.pdf";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directory(scratch + "/folder.pdf");
    for (const std::string& path : {fifo, std::string("/dev/zero"), scratch + "/folder.pdf"}) {
        SCOPED_TRACE(path);
        std::string report = inChild([&]() -> std::string {
            alarm(10);  // a read that waits or never ends ends the child
            PWMessageFailure why;
            char* message = pwUUEncode(path.c_str(), folder.c_str(), "body", &why);
            if (message) return "encoded";
            if (!why.attachment || !why.notRegular) return "not told it is no regular file";
            return "";
        });
        EXPECT_EQ(report, "");
        EXPECT_THAT(messageFiles(), IsEmpty());
    }
    PWMessageFailure why;
    EXPECT_EQ(pwUUEncode((scratch + "/missing.pdf").c_str(), folder.c_str(), "body", &why),
              nullptr);
    EXPECT_TRUE(why.attachment);
    EXPECT_FALSE(why.notRegular);
    EXPECT_EQ(why.error, ENOENT);
}

}  // namespace
