// SPDX-License-Identifier: MIT
// folvhost run as a program with the plug-in, as a person or a packager
// runs it: the README's pictures of a first send, the charset it takes from
// its locale, and a preferences file it cannot read in full.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/unit/dialog_pictures.h"
#include "tests/unit/file_helpers.h"
#include "tests/unit/locale_scope.h"
#include "tests/unit/preference_paths.h"

namespace {

using ::testing::HasSubstr;
using namespace dialog_pictures;

// What a shell command printed, its standard error with its output, and
// its exit status: -1 when it could not be started.
struct Ran {
    int status = -1;
    std::string printed;
};

Ran runShell(const std::string& command) {
    Ran ran;
    std::FILE* out = popen(command.c_str(), "r");
    if (!out) return ran;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, out)) > 0;)
        ran.printed.append(buffer, n);
    ran.status = WEXITSTATUS(pclose(out));
    return ran;
}

// The README's pictures: folvhost with the plug-in, through the session
// that draws them, shows exactly these dialogs.
TEST(DialogPicture, FirstSendAsTheReadmeShowsIt) {
    char dir[] = "/tmp/pwpictures.XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string folder = dir;
    ASSERT_EQ(mkdir((folder + "/bin").c_str(), 0700), 0);
    // A mailx of a known kind, as on the machine the pictures show.
    ASSERT_TRUE(std::filesystem::copy_file("/bin/true", folder + "/bin/bsd-mailx"));
    ASSERT_EQ(symlink("bsd-mailx", (folder + "/bin/mailx").c_str()), 0);
    std::string command = "env PATH=" + folder + "/bin FOLVHOST_TMPDIR=" + folder + " " +
                          FOLVHOST_PATH + " --quiet --plugin " + PW_PLUGIN_PATH + " --script " +
                          PW_SOURCE_DIR + "/docs/pictures/first-send-session --dialog-pictures " +
                          folder + " " + PW_SOURCE_DIR + "/samples/report.pdf 2>&1";
    const Ran ran = runShell(command);
    EXPECT_EQ(ran.status, 0) << ran.printed;
    for (const char* name : {"first-send-preferences.png", "first-send-compose-email.png"}) {
        std::ifstream in(folder + "/" + name, std::ios::binary);
        EXPECT_TRUE(samePicture(std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {}), name))
            << name << "; redraw with ./try --pictures";
    }
    [[maybe_unused]] int rc = std::system(("rm -rf '" + folder + "'").c_str());
}

// folvhost takes the charset from its environment, as the programs it
// starts do.
TEST_F(PathsThroughThePreferences, FolvhostTakesTheCharsetOfItsLocale) {
    struct Case {
        const char* locale;
        std::string bytes;  // of "é"
    };
    std::vector<Case> cases = {{"C.UTF-8", "\xC3\xA9"}};
    if (const char* latin1 = latin1Locale()) cases.push_back({latin1, "\xE9"});
    else ADD_FAILURE() << "no Latin-1 locale; tools/install-packages generates en_US.ISO-8859-1";
    const std::string script = scratch + "/script";
    {
        std::FILE* f = std::fopen(script.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fprintf(f,
                     "dialog preferences\n    choose 'plst' \"Postwick\"\n"
                     "    type 'pkma' \"%s/\xC3\xA9/kmail\"\n    press ok\nend ok\n",
                     scratch.c_str());
        std::fclose(f);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        program("/" + c.bytes + "/kmail");
        std::filesystem::remove(store);
        std::string command = std::string("env -u LC_ALL -u LC_CTYPE LANG=") + c.locale + " " +
                              FOLVHOST_PATH + " --plugin " + PW_PLUGIN_PATH + " --prefs " + store +
                              " --script " + script + " --preferences 2>&1";
        const Ran ran = runShell(command);
        EXPECT_EQ(ran.status, 0) << ran.printed;
        readStore();
        EXPECT_EQ(host.preference(kUnixPostwickPrefsSection, "KMailPath"),
                  scratch + "/" + c.bytes + "/kmail")
            << ran.printed;
    }
}

// folvhost starts on a preferences file it cannot read in full, reports
// the line and leaves the file alone.
TEST(PreferenceStoreAtStart, FolvhostReportsTheLineAndStarts) {
    char dir[] = "/tmp/pwstart.XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string store = std::string(dir) + "/prefs.ini";
    const std::string text = "[HVPrivate]\nuiStringFilter=1\n\xEF\xBB\xBFstray\n";
    writeFile(store, text, 0600);
    std::string command = std::string(FOLVHOST_PATH) + " --plugin " + PW_PLUGIN_PATH + " --prefs " +
                          store + " --strings 2>&1";
    const Ran ran = runShell(command);
    const std::string& printed = ran.printed;
    EXPECT_EQ(ran.status, 0) << printed;
    EXPECT_THAT(printed, HasSubstr("folvhost: the preferences " + store +
                                   " could not be read in full:\n  line 3: "));
    EXPECT_THAT(printed, HasSubstr(store + " is not written in this run"));
    // The value before the stray line took effect: no mnemonic marks.
    EXPECT_THAT(printed, HasSubstr("IDS_MENU_SEND = Email..."));
    EXPECT_EQ(contents(store), text);
    std::filesystem::remove_all(dir);
}

}  // namespace
