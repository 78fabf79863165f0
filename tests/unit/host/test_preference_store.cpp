// SPDX-License-Identifier: MIT
// The viewer's preference store on disk: values that come back byte for
// byte and never make a key or a section, a file replaced whole or not at
// all, and a file that cannot be read in full, which gives what it can
// and is left alone.
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "host/files/file_system.h"
#include "host/preferences/preferences.h"
#include "plugin/except.h"
#include "tests/unit/bound_plugin.h"
#include "tests/unit/file_size_limit.h"

namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace fs = std::filesystem;

constexpr const char* kSection = "UnixPostwickPrefs";

// Reads in binary mode so that comparisons are byte for byte. A file that cannot be opened gives
// an empty string, not an error.
std::string contentsOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const std::string& path, const std::string& text, mode_t mode = 0600) {
    // The stream is a temporary, so the text is written and the file closed by the end of this
    // line. The chmod below then sets the exact mode, whatever the umask took away at creation.
    std::ofstream(path, std::ios::binary) << text;
    chmod(path.c_str(), mode);
}

// Lists hidden names too, so a temporary file left beside the store shows up when the set is
// compared.
std::set<std::string> entriesOf(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
}

// The groups and keys a key file reader finds in the file.
std::vector<std::string> keysInFile(const std::string& path) {
    GKeyFile* k = g_key_file_new();
    std::vector<std::string> out;
    // Uses GLib's own parser as a second opinion, independent of the store's reading. A failed
    // load gives a marker entry, so it can never match an expected list of keys or pass for an
    // empty file.
    if (g_key_file_load_from_file(k, path.c_str(), G_KEY_FILE_NONE, nullptr)) {
        gchar** groups = g_key_file_get_groups(k, nullptr);
        for (gchar** g = groups; *g; ++g) {
            gchar** keys = g_key_file_get_keys(k, *g, nullptr, nullptr);
            // The key list may be null, hence the extra test; g_strfreev accepts null as well.
            // Names are copied into strings before the arrays are freed.
            for (gchar** key = keys; key && *key; ++key)
                out.push_back(std::string(*g) + "/" + *key);
            g_strfreev(keys);
        }
        g_strfreev(groups);
    } else {
        out.push_back("<unreadable>");
    }
    g_key_file_free(k);
    return out;
}

// Gives each test a folder of its own and a store path in it that does not exist yet. Tests choose
// a file with use, then go through set and get, which take the same route as the plug-in's calls.
class PreferenceStore : public BoundPlugin {
protected:
    void SetUp() override {
        BoundPlugin::SetUp();
        // An array and not a pointer to a literal, because mkdtemp writes the final name over the
        // X's.
        char dir[] = "/tmp/pwstore.XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        scratch = dir;
        store = scratch + "/prefs.ini";
    }
    void TearDown() override {
        // Blocks handed out by the host must all be back before the base class takes the host
        // down, so a test that forgets to free a value fails here.
        EXPECT_EQ(host.outstandingBlocks(), blocksAtStart);
        fs::remove_all(scratch);
        BoundPlugin::TearDown();
    }

    // Calling it again with the same path stands for the next start of the viewer: values must
    // then come from the file. The ASSERT ends only this helper, not the test that called it.
    void use(const std::string& path) {
        std::string error;
        ASSERT_TRUE(host.usePreferenceFile(path, &error)) << error;
    }

    // Through the plug-in's tables: the code, 0 when it was stored.
    HSErrorCode set(const char* section, const char* key, const std::string& value) {
        // The value passes as a C string, so it ends at its first zero byte; the tests use no such
        // bytes. HSTry turns a raised error into the code that is returned.
        const char* v = value.c_str();
        return HSTry([&] { ViewerUI::SetPrefString(section, key, v); }).code;
    }
    // An absent key gives "<absent>", which keeps it apart from a key stored with an empty value.
    // The block belongs to the caller, so it is copied and then freed, or the count in TearDown
    // would not match.
    std::string get(const char* section, const char* key) {
        char* v = Viewer::GetPrefString(section, key);
        if (!v) return "<absent>";
        std::string out = v;
        Support::MemFree(v);
        return out;
    }
    std::string message(HSErrorCode code) {
        char buffer[1024];
        const char* m = Support::GetErrorString(code, buffer, sizeof buffer);
        return m ? m : "";
    }

    std::string scratch, store;
};

TEST_F(PreferenceStore, EveryValueComesBackAndMakesNoKeyOrSection) {
    std::string everyByte;
    // Starts at 1 because a zero byte would end the value.
    for (int b = 1; b < 256; ++b) everyByte += static_cast<char>(b);
    const std::pair<const char*, std::string> values[] = {
        {"newline", "/opt/a\nb"},
        {"a section and a key inside", "x\n[HVPrivate]\nUnixLanguageStartup=DEU\n"},
        {"leading and trailing spaces", "  /opt/mutt  "},
        {"only spaces", "   "},
        {"tab, return, backslash", "\t\r\\"},
        {"escapes written as text", "\\n\\s\\x41\\"},
        {"Latin-1 byte", "/opt/\xE9/mutt"},
        {"UTF-8", "/opt/\xC3\xA9\xE2\x82\xAC/mutt"},
        {"empty", ""},
        {"every byte", everyByte},
    };
    use(store);
    // All values go to the same key, so the file must hold exactly one key after each round,
    // whatever the value contains. Each is read twice: from the running store and after the file
    // is opened again.
    for (const auto& [label, value] : values) {
        SCOPED_TRACE(label);
        ASSERT_EQ(set(kSection, "MuttPath", value), 0) << message(fh::kFHErrFileSystem);
        EXPECT_EQ(get(kSection, "MuttPath"), value);
        // A key file reader sees one key, and so does the next start.
        EXPECT_EQ(keysInFile(store), std::vector<std::string>{"UnixPostwickPrefs/MuttPath"});
        use(store);
        EXPECT_EQ(fh::preferenceProblems(host), "");
        EXPECT_EQ(get(kSection, "MuttPath"), value);
        // One value contains text that looks like this section and key. Written without escaping,
        // its line breaks would make them real entries.
        EXPECT_EQ(get("HVPrivate", "UnixLanguageStartup"), "<absent>");
    }
    // What is UTF-8 stays readable in the file.
    ASSERT_EQ(set(kSection, "MuttPath", "/opt/\xC3\xA9"), 0);
    EXPECT_THAT(contentsOf(store), HasSubstr("MuttPath=/opt/\xC3\xA9\n"));
}

TEST_F(PreferenceStore, NamesThatWouldReadBackAsOthersAreRefused) {
    // Each name would change its meaning in the file. Key "A=B" with value "v" would read back as
    // key A with value "B=v", "#Key" would become a comment, and blanks at either end would be
    // lost.
    const std::pair<const char*, const char*> names[] = {
        {"", "Key"},        {"A]B", "Key"},      {"A[B", "Key"},      {"A\nB", "Key"},
        {kSection, ""},     {kSection, "A=B"},   {kSection, "#Key"},  {kSection, " Key"},
        {kSection, "Key "}, {kSection, "K\ney"}, {kSection, "K[de]"}, {kSection, "K\xE9y"},
    };
    use(store);
    for (const auto& [section, key] : names) {
        SCOPED_TRACE(std::string(section) + "/" + key);
        HSErrorCode code = set(section, key, "v");
        EXPECT_EQ(code, kHSErrBadParameter);
        EXPECT_THAT(message(code), HasSubstr("SetPrefString: the "));
        // No valid write has happened yet, so a refused name must not even create the file.
        EXPECT_FALSE(fs::exists(store));
    }
    // Blanks inside a name are kept when read back, so only those at the ends are refused.
    EXPECT_EQ(set("With Space", "Key With Space", "v"), 0);
    EXPECT_EQ(keysInFile(store), std::vector<std::string>{"With Space/Key With Space"});
}

TEST_F(PreferenceStore, WritesReplaceTheFileKeepingItsModeItsLinkAndItsComments) {
    fs::create_directories(scratch + "/real");
    std::string target = scratch + "/real/prefs.ini";
    // The mode is 0640 and not the 0600 of a new store, so that the check below can tell a kept
    // mode from a default one.
    writeFile(target, "# chosen by hand\n[HVPrivate]\nuiStringFilter=1\n", 0640);
    // A relative target counts from the folder that holds the link, not from the working
    // directory, so the store has to resolve it that way.
    ASSERT_EQ(symlink("real/prefs.ini", store.c_str()), 0);  // relative, as people make them
    struct stat before;
    ASSERT_EQ(stat(target.c_str(), &before), 0);
    use(store);
    ASSERT_EQ(set(kSection, "MuttPath", "/usr/bin/mutt"), 0) << message(fh::kFHErrFileSystem);

    struct stat link, after;
    // lstat looks at the link itself, while stat follows it. Renaming a new file over the link's
    // own name would leave a regular file here and the target unchanged.
    ASSERT_EQ(lstat(store.c_str(), &link), 0);
    EXPECT_TRUE(S_ISLNK(link.st_mode));
    ASSERT_EQ(stat(target.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_NE(after.st_ino, before.st_ino);  // a new file took the name
    std::string text = contentsOf(target);
    EXPECT_THAT(text, HasSubstr("# chosen by hand"));
    EXPECT_THAT(text, HasSubstr("uiStringFilter=1"));
    EXPECT_THAT(text, HasSubstr("MuttPath=/usr/bin/mutt"));
    EXPECT_EQ(entriesOf(scratch + "/real"), std::set<std::string>{"prefs.ini"});

    // A new store is the user's alone; a link to nothing yet gets its file.
    std::string fresh = scratch + "/new/prefs.ini";
    use(fresh);
    ASSERT_EQ(set(kSection, "MuttPath", "x"), 0);
    ASSERT_EQ(stat(fresh.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & 07777, 0600u);
    std::string dangling = scratch + "/dangling.ini";
    ASSERT_EQ(symlink((scratch + "/real/later.ini").c_str(), dangling.c_str()), 0);
    use(dangling);
    ASSERT_EQ(set(kSection, "MuttPath", "y"), 0);
    ASSERT_EQ(lstat(dangling.c_str(), &link), 0);
    EXPECT_TRUE(S_ISLNK(link.st_mode));
    EXPECT_THAT(contentsOf(scratch + "/real/later.ini"), HasSubstr("MuttPath=y"));
}

TEST_F(PreferenceStore, AFailedWriteRaisesWithTheSystemErrorAndChangesNothing) {
    writeFile(store, "[UnixPostwickPrefs]\nMuttPath=/usr/bin/mutt\n");
    use(store);
    std::string before = contentsOf(store);
    // Four times the limit set below, so the write must fail partway with EFBIG.
    std::string big(4096, 'x');
    HSErrorCode code;
    {
        // The limit lasts only for this block, so the same value can be stored further down.
        FileSizeLimit limit(1024);
        code = set(kSection, "KMailPath", big);
    }
    EXPECT_EQ(code, fh::kFHErrFileSystem);
    EXPECT_THAT(message(code), HasSubstr(std::strerror(EFBIG)));
    EXPECT_THAT(message(code), HasSubstr(store));
    EXPECT_EQ(contentsOf(store), before);
    EXPECT_EQ(get(kSection, "KMailPath"), "<absent>");  // the store agrees with the file
    EXPECT_EQ(entriesOf(scratch), std::set<std::string>{"prefs.ini"});  // no temporary left

    // The same value now succeeds, which shows that the failed write left the store usable.
    EXPECT_EQ(set(kSection, "KMailPath", big), 0);
    EXPECT_EQ(get(kSection, "KMailPath"), big);

    if (geteuid() != 0) {  // root writes into any folder
        // Without write permission on the folder no new file can be made in it, although the store
        // file itself stays writable. The mode is put back before any check, so that TearDown can
        // empty the folder.
        chmod(scratch.c_str(), 0500);
        code = set(kSection, "KMailPath", "z");
        chmod(scratch.c_str(), 0700);
        EXPECT_EQ(code, fh::kFHErrFileSystem);
        EXPECT_THAT(message(code), HasSubstr(std::strerror(EACCES)));
        EXPECT_EQ(get(kSection, "KMailPath"), big);
    }
}

TEST_F(PreferenceStore, AFileNotReadInFullGivesWhatItCanAndIsLeftAlone) {
    struct Case {
        const char* label;
        std::string text;
        // The keys on both sides of the damage are listed, since one bad line must not cost the
        // rest. Under the broken line "[Other" KMailPath must be absent, not counted to the
        // section before it; reading resumes at the next good section line, so UCBMailPath is
        // there.
        std::vector<std::pair<const char*, const char*>> read;  // key in kSection, value
        std::vector<std::string> reported;
    };
    const Case cases[] = {
        {"a stray line",
         "[UnixPostwickPrefs]\nMuttPath=/a\nstray\nKMailPath=/b\n",
         {{"MuttPath", "/a"}, {"KMailPath", "/b"}},
         {"line 3: Key file contains line \xE2\x80\x9Cstray\xE2\x80\x9D"}},
        {"a byte-order mark",
         "\xEF\xBB\xBF[UnixPostwickPrefs]\r\nMuttPath=/a\r\n",
         {{"MuttPath", "/a"}},
         {"line 1: a byte-order mark"}},
        {"a broken section line",
         "[UnixPostwickPrefs]\nMuttPath=/a\n[Other\nKMailPath=/b\n"
         "[UnixPostwickPrefs]\nUCBMailPath=/c\n",
         {{"MuttPath", "/a"}, {"KMailPath", "<absent>"}, {"UCBMailPath", "/c"}},
         {"line 3: Key file contains line \xE2\x80\x9C[Other",
          "line 4: a key under a section line"}},
        {"a key before any section",
         "MuttPath=/z\n[UnixPostwickPrefs]\nMuttPath=/a\n",
         {{"MuttPath", "/a"}},
         {"line 1: a key before the first section"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        writeFile(store, c.text);
        use(store);
        for (const auto& [key, value] : c.read) EXPECT_EQ(get(kSection, key), value) << key;
        std::string problems = fh::preferenceProblems(host);
        EXPECT_THAT(problems,
                    StartsWith("the preferences " + store + " could not be read in full:\n"));
        for (const std::string& r : c.reported) EXPECT_THAT(problems, HasSubstr(r));
        EXPECT_THAT(problems, HasSubstr(store + " is not written in this run"));

        // Set values hold for the run; the file keeps what could not be read.
        EXPECT_EQ(set(kSection, "NetscapePath", "/n"), 0);
        EXPECT_EQ(get(kSection, "NetscapePath"), "/n");
        EXPECT_EQ(contentsOf(store), c.text);
    }
}

}  // namespace
