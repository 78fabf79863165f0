// SPDX-License-Identifier: MIT
#include "unix/exec_search.h"

#include <fcntl.h>
#include <glob.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <cstring>

#include "plugin/host_calls.h"
#include "support/mimemory.h"

// Tests whether a file can be run and searches the entries of $PATH for a program. Both public
// searches share searchPath, which copies the list, cuts it into entries and hands each joined
// path to a predicate; they differ only in whether that predicate accepts folders. The entry
// pointers lead into the copied list, so it must outlive them. A path that is found belongs to the
// caller.
bool CheckExistenceAndReadExecutePermissionsOfPath(const char* path) {
    if (!path || !*path) return false;
    struct stat st;
    if (stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    return access(path, R_OK | X_OK) == 0;
}

int numDirsInPath(const char* pathList) {
    if (!pathList || !*pathList) return 0;
    int n = 1;
    // Empty entries count: "/bin::/opt" gives 3.
    for (const char* p = pathList; *p; ++p)
        if (*p == ':') ++n;
    return n;
}

char** fillDirnamesIntoArray(char* pathListCopy, int count) {
    if (!pathListCopy || count <= 0) return nullptr;
    auto** dirs =
        static_cast<char**>(Support::MemAlloc(static_cast<uint32_t>(count * sizeof(char*))));
    if (!dirs) return nullptr;
    char* p = pathListCopy;
    for (int i = 0; i < count; ++i) {
        // Entries are borrowed from the copy, so freeing the array does not free them.
        dirs[i] = p;
        char* colon = std::strchr(p, ':');
        if (colon) {
            *colon = 0;
            p = colon + 1;
        } else {
            p += std::strlen(p);  // any entries past the list's end are empty
        }
    }
    return dirs;
}

namespace {

// The first candidate entry + "/" + name that passes, as a host block.
char* searchPath(const char* name, bool (*passes)(const char* candidate), bool* noMemory) {
    const char* path = std::getenv("PATH");
    // An unset $PATH or an empty name is simply not found and leaves *noMemory alone.
    if (!path || !*path || !name || !*name) return nullptr;
    // Split a private copy: the environment's own string stays whole.
    char* copy = miCopyBytes(path);
    if (!copy) {
        *noMemory = true;
        return nullptr;
    }
    int count = numDirsInPath(copy);
    char** dirs = fillDirnamesIntoArray(copy, count);
    if (!dirs) *noMemory = true;
    char* found = nullptr;
    size_t nameLength = std::strlen(name);
    for (int i = 0; dirs && i < count && !found; ++i) {
        // An empty entry is not taken as the current folder.
        if (!*dirs[i]) continue;
        // Two more bytes for the slash and the final zero: "/bin" and "mutt" need 4 + 4 + 2 = 10.
        size_t size = std::strlen(dirs[i]) + nameLength + 2;
        auto* candidate = static_cast<char*>(Support::MemAlloc(static_cast<uint32_t>(size)));
        if (!candidate) {
            *noMemory = true;
            break;
        }
        std::snprintf(candidate, size, "%s/%s", dirs[i], name);
        // A hit ends the loop and keeps its block; rejected candidates are freed at once.
        if (passes(candidate)) found = candidate;
        else Support::MemFree(candidate);
    }
    if (dirs) Support::MemFree(dirs);
    Support::MemFree(copy);
    return found;
}

bool executable(const char* candidate) { return access(candidate, X_OK) == 0; }

bool executableFile(const char* candidate) {
    struct stat st;
    return stat(candidate, &st) == 0 && S_ISREG(st.st_mode) && access(candidate, X_OK) == 0;
}

}  // namespace

bool fileExistsInPathAndIsExecutable(const char* name) {
    // searchPath only ever sets this flag to true, so it must start false. Its value is dropped
    // here: running out of memory reads as not found.
    bool noMemory = false;
    char* found = searchPath(name, executable, &noMemory);
    if (!found) return false;
    Support::MemFree(found);
    return true;
}

char* pwFindExecutableInPath(const char* name, bool* noMemory) {
    bool none = false;
    char* found = searchPath(name, executableFile, &none);
    // Written on success too, so the caller need not clear it first.
    if (noMemory) *noMemory = none;
    return found;
}

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The typed text without the blanks around it.
void trimmed(const char* typed, const char*& begin, const char*& end) {
    begin = typed ? typed : "";
    end = begin + std::strlen(begin);
    while (begin < end && isBlank(*begin)) ++begin;
    while (end > begin && isBlank(end[-1])) --end;
}

bool homeUsable() {
    const char* home = std::getenv("HOME");
    return home && home[0] == '/';
}

}  // namespace

PWPathForm pwPathForm(const char* typed) {
    const char *begin, *end;
    trimmed(typed, begin, end);
    if (begin == end) return PWPathForm::Empty;
    for (const char* p = begin; p < end; ++p)
        if (static_cast<unsigned char>(*p) < 0x20 || *p == 0x7F) return PWPathForm::Control;
    if (*begin == '/') return PWPathForm::Absolute;
    if (*begin == '~') {
        if (end - begin > 1 && begin[1] != '/') return PWPathForm::OtherHome;
        return homeUsable() ? PWPathForm::Home : PWPathForm::NoHome;
    }
    return std::memchr(begin, '/', static_cast<size_t>(end - begin)) ? PWPathForm::Relative
                                                                     : PWPathForm::Name;
}

char* pwResolveProgram(const char* typed, const char* program, PWProgramSearch& search) {
    using Result = PWProgramSearch::Result;
    search = PWProgramSearch{};
    search.form = pwPathForm(typed);
    if (pwPathRefused(search.form)) {
        search.result = Result::Refused;
        return nullptr;
    }
    const char *begin, *end;
    trimmed(typed, begin, end);
    size_t length = static_cast<size_t>(end - begin);
    if (search.form == PWPathForm::Empty || search.form == PWPathForm::Name) {
        if (search.form == PWPathForm::Empty)
            std::snprintf(search.sought, sizeof search.sought, "%s", program ? program : "");
        else
            std::snprintf(search.sought, sizeof search.sought, "%.*s", static_cast<int>(length),
                          begin);
        const char* path = std::getenv("PATH");
        std::snprintf(search.tried, sizeof search.tried, "%s", path ? path : "");
        // A name longer than sought may hold is no file's name: the cut
        // one, which is shown, is not sought.
        if (search.form == PWPathForm::Name && length >= sizeof search.sought) {
            search.result = Result::NotInPath;
            return nullptr;
        }
        bool noMemory = false;
        char* found = pwFindExecutableInPath(search.sought, &noMemory);
        search.result = found ? Result::Found : noMemory ? Result::NoMemory : Result::NotInPath;
        return found;
    }
    // "~" and "~/rest" are $HOME and $HOME/rest.
    const char* home = search.form == PWPathForm::Home ? std::getenv("HOME") : "";
    if (search.form == PWPathForm::Home) ++begin, --length;
    size_t size = std::strlen(home) + length + 1;
    auto* path = static_cast<char*>(Support::MemAlloc(static_cast<uint32_t>(size)));
    if (!path) return nullptr;
    std::snprintf(path, size, "%s%.*s", home, static_cast<int>(length), begin);
    std::snprintf(search.tried, sizeof search.tried, "%s", path);
    if (CheckExistenceAndReadExecutePermissionsOfPath(path)) {
        search.result = Result::Found;
        return path;
    }
    Support::MemFree(path);
    search.result = Result::NotRunnable;
    return nullptr;
}

extern char** environ;

namespace {

// What the program at path wrote to its standard output, at most size - 1
// bytes; false when it could not be started.
bool outputOf(const char* path, const char* const argv[], char* out, size_t size) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    int spawned =
        posix_spawn(&pid, path, &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    size_t used = 0;
    struct timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (bool open = spawned == 0; open && used + 1 < size;) {
        struct timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        long left =
            3000 - (now.tv_sec - start.tv_sec) * 1000 - (now.tv_nsec - start.tv_nsec) / 1000000;
        struct pollfd p = {fds[0], POLLIN, 0};
        if (left <= 0 || (poll(&p, 1, static_cast<int>(left)) < 0 && errno != EINTR)) break;
        ssize_t n = read(fds[0], out + used, size - 1 - used);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) open = false;
        else used += static_cast<size_t>(n);
    }
    out[used] = '\0';
    close(fds[0]);
    if (spawned != 0) return false;
    // Ended already when it closed its output; a kill then finds nothing.
    kill(pid, SIGKILL);
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {}
    return true;
}

}  // namespace

namespace {

enum class Asked : uint8_t { NoProgram, NotRun, Answered };

// What the program of $PATH named argv[0] answers, its blanks at either
// end taken away, as xdg-email's backquotes take them. Not run when the
// search ran out of memory: whether there is one is not known.
Asked ask(const char* const argv[], char* out, size_t size) {
    bool noMemory = false;
    char* program = pwFindExecutableInPath(argv[0], &noMemory);
    if (!program) return noMemory ? Asked::NotRun : Asked::NoProgram;
    bool ran = outputOf(program, argv, out, size);
    Support::MemFree(program);
    if (!ran) return Asked::NotRun;
    size_t n = std::strlen(out);
    while (n && std::strchr(" \t\r\n", out[n - 1])) out[--n] = '\0';
    size_t lead = std::strspn(out, " \t\r\n");
    std::memmove(out, out + lead, n - lead + 1);
    return Asked::Answered;
}

Asked askMailtoHandler(char* out, size_t size) {
    const char* const argv[] = {"xdg-mime", "query", "default", "x-scheme-handler/mailto", nullptr};
    return ask(argv, out, size);
}

bool readable(const char* path) { return access(path, R_OK) == 0; }

bool isFolder(const char* path) {
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// The desktop file of that base name in one data folder, found as
// xdg-email's desktop_file_to_binary finds it: "vendor-app" first as
// vendor/app, then in applications/, its subfolders, applnk/ and its.
bool desktopFileIn(const char* dir, const char* desktop, char* path, size_t size) {
    if (const char* dash = std::strchr(desktop, '-')) {
        const char* last = std::strrchr(desktop, '-');
        for (const char* kind : {"applications", "applnk"}) {
            int n = std::snprintf(path, size, "%s/%s/%.*s/%s", dir, kind,
                                  static_cast<int>(last - desktop), desktop, dash + 1);
            if (n > 0 && static_cast<size_t>(n) < size && readable(path)) return true;
        }
    }
    for (const char* kind : {"applications", "applnk"}) {
        int n = std::snprintf(path, size, "%s/%s/%s", dir, kind, desktop);
        if (n > 0 && static_cast<size_t>(n) < size && readable(path)) return true;
        char pattern[PATH_MAX];
        n = std::snprintf(pattern, sizeof pattern, "%s/%s/*/", dir, kind);
        if (n <= 0 || static_cast<size_t>(n) >= sizeof pattern) continue;
        glob_t g;
        bool found = false;
        if (glob(pattern, 0, nullptr, &g) == 0)
            for (size_t i = 0; i < g.gl_pathc && !found; ++i) {
                n = std::snprintf(path, size, "%s%s", g.gl_pathv[i], desktop);
                found = n > 0 && static_cast<size_t>(n) < size && readable(path);
            }
        globfree(&g);
        if (found) return true;
    }
    return false;
}

// The desktop file xdg-email reads for a mailto: handler of that name.
bool desktopFileFor(const char* answer, char* path, size_t size) {
    const char* slash = std::strrchr(answer, '/');
    const char* desktop = slash ? slash + 1 : answer;
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    const char* dataDirs = std::getenv("XDG_DATA_DIRS");
    const char* home = std::getenv("HOME");
    char search[8192];
    if (dataHome && *dataHome) std::snprintf(search, sizeof search, "%s:", dataHome);
    else std::snprintf(search, sizeof search, "%s/.local/share:", home ? home : "");
    size_t used = std::strlen(search);
    std::snprintf(search + used, sizeof search - used, "%s",
                  dataDirs && *dataDirs ? dataDirs : "/usr/local/share:/usr/share");
    char dir[PATH_MAX];
    for (const char* p = search; *p;) {
        size_t n = std::strcspn(p, ":");
        std::snprintf(dir, sizeof dir, "%.*s", static_cast<int>(n), p);
        p += n + (p[n] == ':');
        char apps[PATH_MAX + 16], applnk[PATH_MAX + 16];
        std::snprintf(apps, sizeof apps, "%s/applications", dir);
        std::snprintf(applnk, sizeof applnk, "%s/applnk", dir);
        if (!*dir || (!isFolder(apps) && !isFolder(applnk))) continue;
        if (desktopFileIn(dir, desktop, path, size)) return true;
    }
    return false;
}

// The first word of the file's first Exec line, as the shell's read
// takes it (a backslash keeps the character after it).
bool execWord(const char* file, char* word, size_t size) {
    std::FILE* f = std::fopen(file, "re");
    if (!f) return false;
    char line[4096];
    bool found = false;
    while (!found && std::fgets(line, sizeof line, f)) {
        const char* p = line + 4;
        if (std::strncmp(line, "Exec", 4) != 0) continue;
        if (*p == '[') p = std::strpbrk(p, "]=");
        if (!p || (*p == ']' && *++p != '=') || *p != '=') continue;
        for (++p; *p == ' ' || *p == '\t'; ++p) {}
        size_t n = 0;
        for (; *p && !std::strchr(" \t\r\n", *p) && n + 1 < size; ++p)
            word[n++] = *p == '\\' && p[1] ? *++p : *p;
        word[n] = '\0';
        found = true;
    }
    std::fclose(f);
    return found;
}

bool namesThunderbird(const char* s) {
    return std::strstr(s, "thunderbird") || std::strstr(s, "icedove");
}

// xdg-email's generic route (and GNOME 3's): the mailto: handler's
// desktop file starts Thunderbird.
bool handlerStartsThunderbird() {
    char answer[4096];
    switch (askMailtoHandler(answer, sizeof answer)) {
    case Asked::NoProgram: return false;
    case Asked::NotRun: return true;  // cannot tell: the safe side
    case Asked::Answered: break;
    }
    char file[PATH_MAX], word[PATH_MAX];
    if (!*answer || !desktopFileFor(answer, file, sizeof file) ||
        !execWord(file, word, sizeof word) || !*word)
        return false;
    // The word as written or the program it starts, whichever names it:
    // a resolution that differs from which(1)'s errs on the side of a refusal.
    if (namesThunderbird(word)) return true;
    bool noMemory = false;
    char* program = std::strchr(word, '/') ? nullptr : pwFindExecutableInPath(word, &noMemory);
    if (noMemory) return true;
    char resolved[PATH_MAX];
    bool named = realpath(program ? program : word, resolved) && namesThunderbird(resolved);
    miFreeBlock(program);
    return named;
}

bool set(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

bool inPath(const char* name) {
    char* program = pwFindExecutableInPath(name);
    bool found = program != nullptr;
    miFreeBlock(program);
    return found;
}

// The first word of each line (cut -d ' ' -f 1) names Thunderbird, as
// xdg-email's grep reads it.
bool firstWordsNameThunderbird(char* text) {
    for (char* line = text; line && *line;) {
        char* end = std::strchr(line, '\n');
        if (end) *end = '\0';
        line[std::strcspn(line, " ")] = '\0';
        if (namesThunderbird(line)) return true;
        line = end ? end + 1 : nullptr;
    }
    return false;
}

// xdg-email's KDE route: the client of the mail profile that kreadconfig
// reads, when it names Thunderbird; else KDE's own opener, which hands
// the URL on, or the generic route when that opener is missing.
bool kdeStartsThunderbird() {
    const char* version = std::getenv("KDE_SESSION_VERSION");
    const char* v = version ? version : "";
    bool numeric = *v && v[std::strspn(v, "0123456789")] == '\0';
    char kreadconfig[64] = "kreadconfig";
    if (numeric && std::strtol(v, nullptr, 10) >= 5 && std::strlen(v) < 32)
        std::snprintf(kreadconfig, sizeof kreadconfig, "kreadconfig%s", v);
    char profile[1024], group[1100], client[4096];
    const char* const askProfile[] = {kreadconfig, "--file", "emaildefaults", "--group",
                                      "Defaults",  "--key",  "Profile",       nullptr};
    switch (ask(askProfile, profile, sizeof profile)) {
    case Asked::NotRun: return true;  // cannot tell: the safe side
    case Asked::NoProgram: break;
    case Asked::Answered:
        if (!*profile) break;
        std::snprintf(group, sizeof group, "PROFILE_%s", profile);
        const char* const askClient[] = {kreadconfig, "--file", "emaildefaults", "--group",
                                         group,       "--key",  "EmailClient",   nullptr};
        Asked asked = ask(askClient, client, sizeof client);
        if (asked == Asked::NotRun ||
            (asked == Asked::Answered && firstWordsNameThunderbird(client)))
            return true;
    }
    char opener[64] = "kmailservice";
    if (*v) std::snprintf(opener, sizeof opener, "kde-open%s", std::strcmp(v, "4") ? v : "");
    return !inPath(opener) && handlerStartsThunderbird();
}

// xdg-email's GNOME 2 route: the mailto: command gconftool-2 names.
bool gconfStartsThunderbird() {
    const char* const argv[] = {"gconftool-2", "--get",
                                "/desktop/gnome/url-handlers/mailto/command", nullptr};
    char answer[4096];
    switch (ask(argv, answer, sizeof answer)) {
    case Asked::NoProgram: return false;
    case Asked::NotRun: return true;
    case Asked::Answered: break;
    }
    return firstWordsNameThunderbird(answer);
}

enum class Route : uint8_t { Kde, Gnome, PerhapsGnome, Handler, Elsewhere };

// The desktop as xdg-email's detectDE tells it, as far as that chooses
// where Thunderbird is looked for. Without a desktop named, xdg-email
// asks the session bus whether GNOME runs and the root window whether
// XFCE does, which is not asked here: GNOME is taken as possible.
Route xdgEmailDesktop() {
    const char* current = std::getenv("XDG_CURRENT_DESKTOP");
    const char* d = current ? current : "";
    if (!std::strcmp(d, "KDE")) return Route::Kde;
    if (!std::strncmp(d, "GNOME", 5)) return Route::Gnome;
    // XFCE hands the URL to exo-open.
    if (!std::strcmp(d, "XFCE")) return Route::Elsewhere;
    for (const char* named : {"Cinnamon", "X-Cinnamon", "ENLIGHTENMENT", "DEEPIN", "Deepin",
                              "deepin", "LXDE", "LXQt", "MATE", "X-Generic"})
        if (!std::strcmp(d, named)) return Route::Handler;
    if (set("KDE_FULL_SESSION")) return Route::Kde;
    if (set("GNOME_DESKTOP_SESSION_ID")) return Route::Gnome;
    if (set("MATE_DESKTOP_SESSION_ID")) return Route::Handler;
    return Route::PerhapsGnome;
}

// Inside a Flatpak sandbox xdg-email hands the URL to the desktop portal.
bool inFlatpak() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    char info[PATH_MAX];
    int n = std::snprintf(info, sizeof info, "%s/flatpak-info", runtime ? runtime : "");
    struct stat st;
    return n > 0 && static_cast<size_t>(n) < sizeof info && stat(info, &st) == 0 &&
           S_ISREG(st.st_mode);
}

}  // namespace

bool pwXdgEmailComposesForThunderbird() {
    if (set("MAILER") || inFlatpak()) return false;
    Route route = xdgEmailDesktop();
    if (route == Route::Kde) return kdeStartsThunderbird();
    if (route == Route::Elsewhere) return false;
    // GNOME 2 is told from GNOME 3 by a program only GNOME 2 has; GNOME 3
    // takes the generic route.
    bool gnome2 = route != Route::Handler && inPath("gnome-default-applications-properties");
    if (route == Route::Gnome && gnome2) return gconfStartsThunderbird();
    return (route == Route::PerhapsGnome && gnome2 && gconfStartsThunderbird()) ||
           handlerStartsThunderbird();
}

bool pwMailtoHandlerSet() {
    if (set("MAILER")) return true;
    char out[4096];
    return askMailtoHandler(out, sizeof out) == Asked::Answered && *out;
}

const char* pwFileNameOf(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}
