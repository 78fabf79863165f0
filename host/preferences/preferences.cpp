// SPDX-License-Identifier: MIT
// The viewer's preference store: a key file with one group per section.
// Without a file the store lives in memory only.
//
// Values are escaped as they go into the file, so that every byte comes
// back and none can end its line: a value never makes a key or a section.
// The file is replaced whole, through a temporary file beside it, so that
// a failed write leaves it as it was; the store takes the new values only
// once the file holds them. A file that cannot be read in full gives the
// values that could be read and is not written again in that run, so that
// what could not be read is still there for the user to mend.
#include "host/preferences/preferences.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "host/files/file_system.h"
#include "host/state.h"

namespace fh {

namespace {

struct KeyFileDeleter {
    void operator()(GKeyFile* k) const { g_key_file_free(k); }
};
using KeyFile = std::unique_ptr<GKeyFile, KeyFileDeleter>;

// What the file holds besides the values is kept through a rewrite.
constexpr GKeyFileFlags kKeepAll =
    static_cast<GKeyFileFlags>(G_KEY_FILE_KEEP_COMMENTS | G_KEY_FILE_KEEP_TRANSLATIONS);

// One value set, escaped.
struct Change {
    std::string section, key, value;
    bool remove = false;  // a null value takes the key away
};

struct PreferenceState {
    KeyFile file{g_key_file_new()};  // what is stored, values escaped
    std::string path;                // empty: not saved
    bool readOnly = false;           // not read in full: never written in this run
    std::vector<std::string> problems;
    bool holding = false;
    std::vector<Change> held;
};

PreferenceState& P() { return part<PreferenceState>(); }

// The key file's own escapes (\s, \n, \t, \r, \\), and \xHH for the other
// control characters and for every byte that is not part of UTF-8, so that
// the file stays a text. Spaces are escaped at both ends, where the reader
// would drop them.
std::string escapeValue(const std::string& raw) {
    size_t lead = 0;
    while (lead < raw.size() && raw[lead] == ' ') ++lead;
    size_t trail = raw.size();
    while (trail > lead && raw[trail - 1] == ' ') --trail;
    std::string out;
    for (size_t i = 0; i < raw.size();) {
        auto c = static_cast<unsigned char>(raw[i]);
        if (c == ' ' && (i < lead || i >= trail)) {
            out += "\\s";
        } else if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c < 0x20 || c == 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            size_t n = static_cast<size_t>(g_utf8_skip[c]);
            if (i + n <= raw.size() &&
                g_utf8_validate(raw.data() + i, static_cast<gssize>(n), nullptr)) {
                out.append(raw, i, n);
                i += n;
                continue;
            }
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
        ++i;
    }
    return out;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A backslash that starts no escape is kept, as a person editing the file
// would have meant it.
std::string unescapeValue(const std::string& stored) {
    std::string out;
    for (size_t i = 0; i < stored.size(); ++i) {
        char c = stored[i];
        if (c != '\\' || i + 1 == stored.size()) {
            out += c;
            continue;
        }
        char e = stored[i + 1];
        switch (e) {
        case 's':
            out += ' ';
            ++i;
            continue;
        case 'n':
            out += '\n';
            ++i;
            continue;
        case 't':
            out += '\t';
            ++i;
            continue;
        case 'r':
            out += '\r';
            ++i;
            continue;
        case '\\':
            out += '\\';
            ++i;
            continue;
        case 'x':
            if (i + 3 < stored.size() && hexDigit(stored[i + 2]) >= 0 &&
                hexDigit(stored[i + 3]) >= 0) {
                out += static_cast<char>(hexDigit(stored[i + 2]) << 4 | hexDigit(stored[i + 3]));
                i += 3;
                continue;
            }
            break;
        default: break;
        }
        out += c;
    }
    return out;
}

// Why the key file cannot take a name as a section or a key, or null. The
// rules are those under which a name reads back as itself: a key that
// began with '#' would read as a comment, one with '=' as another key.
const char* badName(const char* name, bool key) {
    if (!*name) return "is empty";
    if (!g_utf8_validate(name, -1, nullptr)) return "is not UTF-8";
    for (const char* p = name; *p; ++p) {
        auto c = static_cast<unsigned char>(*p);
        if (c < 0x20 || c == 0x7F) return "holds a control character";
        if (c == '[' || c == ']') return "holds a bracket";
        if (key && c == '=') return "holds '='";
    }
    if (key && (name[0] == ' ' || name[std::strlen(name) - 1] == ' '))
        return "begins or ends with a space";
    if (key && name[0] == '#') return "begins with '#'";
    return nullptr;
}

// The value, or false when the section or key is missing.
bool lookUp(GKeyFile* file, const char* section, const char* key, std::string* value) {
    if (!section || !key) return false;
    gchar* v = g_key_file_get_value(file, section, key, nullptr);
    if (!v) return false;
    *value = unescapeValue(v);
    g_free(v);
    return true;
}

KeyFile copyOf(GKeyFile* file) {
    gsize n = 0;
    gchar* data = g_key_file_to_data(file, &n, nullptr);
    KeyFile copy{g_key_file_new()};
    g_key_file_load_from_data(copy.get(), data, n, kKeepAll, nullptr);
    g_free(data);
    return copy;
}

std::string folderOf(const std::string& path) {
    gchar* dir = g_path_get_dirname(path.c_str());
    std::string out = dir;
    g_free(dir);
    return out;
}

// The file a path names, through every symbolic link, so that the file is
// replaced and the link stays a link. A path to nothing names itself.
bool followLinks(std::string path, std::string* out, std::string* error) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            *out = path;
            return true;
        }
        std::vector<char> buffer(static_cast<size_t>(st.st_size > 0 ? st.st_size : 4096) + 1);
        ssize_t n = readlink(path.c_str(), buffer.data(), buffer.size());
        if (n < 0) {
            *error = systemError(path, errno);
            return false;
        }
        std::string target(buffer.data(), static_cast<size_t>(n));
        path = target[0] == '/' ? target : folderOf(path) + "/" + target;
    }
    *error = systemError(path, ELOOP);
    return false;
}

bool writeAll(int fd, const std::string& data) {
    for (size_t done = 0; done < data.size();) {
        ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Replaces the file by one holding data, or leaves it as it was. The new
// file reaches the disk before it takes the old one's name, and has the
// old one's mode (0600 for a new store: preferences are the user's own).
bool writeAtomically(const std::string& path, const std::string& data, std::string* error) {
    std::string target;
    if (!followLinks(path, &target, error)) return false;
    std::string folder = folderOf(target);
    if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) {
        *error = systemError(folder, errno);
        return false;
    }
    struct stat old;
    bool existed = stat(target.c_str(), &old) == 0;
    std::string temporary = folder + "/.folvhost-preferences.XXXXXX";
    int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        *error = systemError("cannot make a file in " + folder, errno);
        return false;
    }
    bool ok = fchmod(fd, existed ? old.st_mode & 07777 : 0600) == 0;
    if (ok && existed && (old.st_uid != geteuid() || old.st_gid != getegid())) {
        // The owner is kept where the system lets us (root editing a
        // user's store); elsewhere the file becomes the writer's, as it
        // would with any editor.
        if (fchown(fd, old.st_uid, old.st_gid) != 0) errno = 0;
    }
    ok = ok && writeAll(fd, data) && fsync(fd) == 0;
    int err = errno;
    if (close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (ok && rename(temporary.c_str(), target.c_str()) != 0) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        unlink(temporary.c_str());
        *error = systemError("cannot write " + target, err);
        return false;
    }
    // The new name on the disk too; the file is in place already, so a
    // failure here changes nothing that a reader would see.
    int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return true;
}

// Makes the changes on a copy of the store, writes the copy, and only then
// lets the store take it.
bool commit(PreferenceState& p, const std::vector<Change>& changes, std::string* error) {
    KeyFile next = copyOf(p.file.get());
    for (const Change& c : changes) {
        if (c.remove) g_key_file_remove_key(next.get(), c.section.c_str(), c.key.c_str(), nullptr);
        else g_key_file_set_value(next.get(), c.section.c_str(), c.key.c_str(), c.value.c_str());
    }
    if (!p.path.empty() && !p.readOnly) {
        gsize n = 0;
        gchar* data = g_key_file_to_data(next.get(), &n, nullptr);
        std::string text(data, n);
        g_free(data);
        if (!writeAtomically(p.path, text, error)) return false;
    }
    p.file = std::move(next);
    return true;
}

void hold(PreferenceState& p, Change change) {
    for (Change& c : p.held) {
        if (c.section == change.section && c.key == change.key) {
            c.value = std::move(change.value);
            c.remove = change.remove;
            return;
        }
    }
    p.held.push_back(std::move(change));
}

HSErrorCode storeString(const char* section, const char* key, const char* value) {
    if (const char* why = badName(section, false))
        return failWithReason(kHSErrBadParameter,
                              std::string("the section \"") + section + "\" " + why);
    if (const char* why = badName(key, true))
        return failWithReason(kHSErrBadParameter, std::string("the key \"") + key + "\" " + why);
    auto& p = P();
    Change change{section, key, value ? escapeValue(value) : std::string(), !value};
    if (p.holding) {
        hold(p, std::move(change));
        return 0;
    }
    std::string error;
    if (!commit(p, {change}, &error))
        return failWithReason(kFHErrFileSystem, "the preferences could not be saved: " + error);
    return 0;
}

char* GetPrefString(const char* section, const char* key) {
    char* copy = nullptr;
    bool failed = false;
    {
        std::string value;
        if (!lookUp(P().file.get(), section, key, &value)) return nullptr;
        copy = static_cast<char*>(hostAlloc(static_cast<uint32_t>(value.size() + 1)));
        if (copy) std::memcpy(copy, value.c_str(), value.size() + 1);
        failed = !copy;
    }
    // A value that could not be copied is no missing value: the raise
    // comes once the local string is gone.
    if (failed) raiseWithReason(kHSErrNoMemory, "out of memory");
    return copy;
}

int32_t GetPrefInt(const char* section, const char* key, int32_t dflt) {
    std::string value;
    if (!lookUp(P().file.get(), section, key, &value)) return dflt;
    // Decimal, or hexadecimal with 0x: language codes read better that way.
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(value.c_str(), &end, 0);
    if (errno || end == value.c_str() || *end || v < INT32_MIN || v > UINT32_MAX) return dflt;
    return static_cast<int32_t>(static_cast<uint32_t>(v));
}

// A null value removes the key.
void SetPrefString(const char* section, const char* key, const char* value) {
    if (!section || !key) raiseWithReason(kHSErrBadParameter, "null section or key");
    chargeAllocation("a stored preference");
    if (HSErrorCode code = storeString(section, key, value)) fh::raise(code);
}

// A file read line by line, after a whole reading failed: each line is
// read by the key file itself, inside the section of the last good
// section line, so that a line means here what it would mean there. The
// keys under a section line that cannot be read have no section and are
// left out.
KeyFile readLineByLine(const std::string& text, std::vector<std::string>* problems) {
    KeyFile file{g_key_file_new()};
    std::string section;
    bool inSection = false, sawSection = false;
    size_t number = 1;
    for (size_t start = 0; start <= text.size(); ++number) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        size_t first = line.find_first_not_of(" \t\r\f\v");
        if (first == std::string::npos || line[first] == '#') continue;
        bool sectionLine = line[first] == '[';
        sawSection = sawSection || sectionLine;
        if (!sectionLine && !inSection) {
            problems->push_back("line " + std::to_string(number) +
                                (sawSection ? ": a key under a section line that could not be read"
                                            : ": a key before the first section"));
            continue;
        }
        std::string chunk = (sectionLine ? "" : "[" + section + "]\n") + line + "\n";
        KeyFile one{g_key_file_new()};
        GError* e = nullptr;
        if (!g_key_file_load_from_data(one.get(), chunk.data(), chunk.size(), kKeepAll, &e)) {
            problems->push_back("line " + std::to_string(number) + ": " + e->message);
            g_clear_error(&e);
            if (sectionLine) inSection = false;
            continue;
        }
        gchar* group = g_key_file_get_start_group(one.get());
        if (sectionLine) {
            section = group ? group : "";
            inSection = group != nullptr;
        }
        gsize n = 0;
        gchar** keys = group ? g_key_file_get_keys(one.get(), group, &n, nullptr) : nullptr;
        for (gsize i = 0; i < n; ++i) {
            gchar* v = g_key_file_get_value(one.get(), group, keys[i], nullptr);
            if (v) g_key_file_set_value(file.get(), group, keys[i], v);
            g_free(v);
        }
        g_strfreev(keys);
        g_free(group);
    }
    return file;
}

KeyFile readStore(std::string text, std::vector<std::string>* problems) {
    static const char kByteOrderMark[] = "\xEF\xBB\xBF";
    bool marked = text.compare(0, 3, kByteOrderMark) == 0;
    if (marked) {
        problems->push_back("line 1: a byte-order mark, which the file must not have");
        text.erase(0, 3);
    }
    KeyFile file{g_key_file_new()};
    if (g_key_file_load_from_data(file.get(), text.data(), text.size(), kKeepAll, nullptr))
        return file;
    return readLineByLine(text, problems);
}

}  // namespace

void holdPreferences() {
    auto& p = P();
    p.holding = true;
    p.held.clear();
}

bool writeHeldPreferences(std::string* error) {
    auto& p = P();
    if (!commit(p, p.held, error)) return false;
    if (p.readOnly && !p.held.empty())
        Host::current().transcript().add("preferences kept until folvhost ends: " + p.path +
                                         " is not written in this run");
    p.held.clear();
    p.holding = false;
    return true;
}

void dropHeldPreferences() {
    auto& p = P();
    p.held.clear();
    p.holding = false;
}

std::string preferenceProblems(Host& host) {
    auto& p = host.state().part<PreferenceState>();
    if (p.problems.empty()) return "";
    std::string out = "the preferences " + p.path + " could not be read in full:\n";
    constexpr size_t kShown = 10;
    for (size_t i = 0; i < p.problems.size() && i < kShown; ++i) out += "  " + p.problems[i] + "\n";
    if (p.problems.size() > kShown)
        out += "  and " + std::to_string(p.problems.size() - kShown) + " more lines\n";
    out += "the values that could be read are used; " + p.path + " is not written in this run\n";
    return out;
}

bool Host::usePreferenceFile(const std::string& path, std::string* error) {
    auto& p = state_->part<PreferenceState>();
    gchar* contents = nullptr;
    gsize length = 0;
    GError* e = nullptr;
    std::vector<std::string> problems;
    KeyFile file;
    if (g_file_get_contents(path.c_str(), &contents, &length, &e)) {
        file = readStore(std::string(contents, length), &problems);
        g_free(contents);
    } else {
        bool missing = g_error_matches(e, G_FILE_ERROR, G_FILE_ERROR_NOENT);
        if (!missing && error) *error = e->message;
        g_clear_error(&e);
        if (!missing) return false;
        file.reset(g_key_file_new());
    }
    p.file = std::move(file);
    p.path = path;
    p.readOnly = !problems.empty();
    p.problems = std::move(problems);
    return true;
}

std::string Host::defaultPreferenceFile() {
    if (const char* env = std::getenv("FOLVHOST_PREFS"); env && *env) return env;
    return "";
}

// As SetPrefString outside the Preferences dialog: at once, or not at all.
void Host::setPreference(const std::string& section, const std::string& key,
                         const std::string& value) {
    auto& p = state_->part<PreferenceState>();
    const char* why = badName(section.c_str(), false);
    if (!why) why = badName(key.c_str(), true);
    if (why) throw std::invalid_argument("setPreference: " + section + "/" + key + " " + why);
    std::string error;
    if (!commit(p, {{section, key, escapeValue(value)}}, &error))
        throw std::runtime_error("setPreference: the preferences could not be saved: " + error);
}

// One line a key, values as the file holds them, escaped.
std::string Host::preferenceSection(const std::string& section) const {
    auto& p = state_->part<PreferenceState>();
    gsize n = 0;
    gchar** keys = g_key_file_get_keys(p.file.get(), section.c_str(), &n, nullptr);
    std::string out;
    for (gsize i = 0; keys && i < n; ++i) {
        gchar* v = g_key_file_get_value(p.file.get(), section.c_str(), keys[i], nullptr);
        out += std::string(keys[i]) + "=" + (v ? v : "") + "\n";
        g_free(v);
    }
    g_strfreev(keys);
    return out;
}

std::string Host::preference(const std::string& section, const std::string& key,
                             const std::string& dflt) const {
    auto& p = state_->part<PreferenceState>();
    std::string value;
    return lookUp(p.file.get(), section.c_str(), key.c_str(), &value) ? value : dflt;
}

void registerPreferenceOps(Host::State& s) {
    FH_SERVE(s, Viewer, GetPrefString);
    FH_SERVE(s, Viewer, GetPrefInt);
    FH_SERVE(s, ViewerUI, SetPrefString);
}

}  // namespace fh
