// SPDX-License-Identifier: MIT
#include "host/program/folvhost_options.h"

#include <dirent.h>
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifndef FH_VERSION
#error "FH_VERSION, the version folvhost prints, is given by the build"
#endif
#ifndef FH_PLUGINS_FOLDER
#error "FH_PLUGINS_FOLDER, the plug-ins folder under the prefix, is given by the build"
#endif

namespace fh::cli {
namespace {

// What a handler may change. Most settings are only noted in s and acted on by main later, but the
// fault and table options act on host while the command line is still being read, so the Host must
// exist before parse runs.
struct Context {
    Settings& s;
    Host& host;
};

// An exit status when the option ends the run, nothing when it goes on.
using Handler = std::optional<int> (*)(Context&, const char* value);

// One row serves four uses: parse builds getopt's entry from it and calls its handler, help prints
// it, and refusal takes names and arguments from it for its messages. A new option therefore needs
// a new row here and no change in the loop.
struct Option {
    const char* name;
    const char* argument;  // null: the option takes no value
    const char* help;
    Handler handle;
};

// Gives the short handlers their return type: a lambda that returns goOn() is deduced as
// std::optional<int>, while one that returns a plain 0 has to spell the type out to fit Handler.
std::optional<int> goOn() { return std::nullopt; }

// Base 0 gives C notation: "0x40005" is 262149, and "010" is 8, not 10. On failure *out is left as
// it was, so callers can pass a setting directly.
bool parseNumber(const char* text, uint64_t max, uint64_t* out) {
    char* end = nullptr;
    errno = 0;
    unsigned long long v = std::strtoull(text, &end, 0);
    // strtoull takes "-1" without an error and returns the largest value, so a leading minus needs
    // its own test. An empty text gives end == text, "12x" leaves *end at 'x', and a number too
    // large for the type sets errno, which is why errno is cleared first.
    if (errno || end == text || *end || v > max || text[0] == '-') return false;
    *out = v;
    return true;
}

// OPERATION[:N[:CODE]]; operation names hold no colon.
bool parseRaise(const std::string& arg, std::string* operation, uint64_t* nth, HSErrorCode* code) {
    // "T.Op:3:0x10" gives operation "T.Op", nth 3 and code 16; "T.Op:3" keeps the default code,
    // and "T.Op" alone keeps both defaults. Without a colon, substr up to npos is the whole text.
    size_t colon = arg.find(':');
    *operation = arg.substr(0, colon);
    *nth = 1;
    *code = kHSErrInjected;
    if (colon == std::string::npos) return true;
    std::string rest = arg.substr(colon + 1);
    size_t second = rest.find(':');
    // With no second colon, substr again takes all the rest. An empty number, as in "T.Op:", fails
    // in parseNumber, and 0 is refused because calls are counted from 1.
    if (!parseNumber(rest.substr(0, second).c_str(), UINT64_MAX, nth) || *nth == 0) return false;
    if (second == std::string::npos) return true;
    uint64_t c = 0;
    // Zero is refused because an HSErrorCode of 0 means success, so it is nothing that could be
    // raised.
    if (!parseNumber(rest.substr(second + 1).c_str(), 0xFFFFFFFFu, &c) || c == 0) return false;
    *code = static_cast<HSErrorCode>(static_cast<uint32_t>(c));
    return true;
}

// Called before setPolicy, so that a misspelt table ends the run as bad usage and no policy is set
// under that name.
void checkTable(const std::string& name) {
    const auto& names = Host::tableNames();
    if (std::find(names.begin(), names.end(), name) == names.end())
        throw UsageError("unknown table '" + name + "' (see --list-tables)");
}

// Appends after whatever is already listed, which keeps the order of the command line across
// --plugin and --plugin-folder. parse calls it too, for the installed folder. A folder without
// modules is an error here, since modulesOf reports it only by an empty list.
std::optional<int> addFolder(Context& c, const std::string& folder) {
    std::vector<std::string> modules = modulesOf(folder);
    if (modules.empty())
        throw UsageError("the plug-ins folder " + folder + " holds no module (NAME.so)");
    c.s.plugins.insert(c.s.plugins.end(), modules.begin(), modules.end());
    c.s.pluginsNamed = true;
    return goOn();
}

// The text is split at the first '=': "NAME=0x40005" sets NAME to be served at version 262149. The
// word "unversioned" is tried before the number and leaves the policy's version at its default.
std::optional<int> serveTable(Context& c, const char* value) {
    const char* eq = std::strchr(value, '=');
    if (!eq) throw UsageError(std::string("--serve-table wants NAME=VERSION, not '") + value + "'");
    std::string name(value, eq - value);
    checkTable(name);
    TablePolicy p;
    uint64_t v = 0;
    if (std::strcmp(eq + 1, "unversioned") == 0) {
        p.mode = Serve::WithoutVersion;
    } else if (parseNumber(eq + 1, 0xFFFFFFFEu, &v)) {
        p.mode = Serve::AtVersion;
        p.version = static_cast<HFTVersion>(v);
    } else {
        throw UsageError(std::string("bad version '") + (eq + 1) + "'");
    }
    c.host.setPolicy(name, p);
    return goOn();
}

// The checks run from syntax to name to the host's own refusal. The name is looked up before
// raiseOnCall, so that a false from that call can be reported as an operation that never raises.
std::optional<int> raiseAt(Context& c, const char* value) {
    std::string operation;
    uint64_t nth = 0;
    HSErrorCode code = 0;
    if (!parseRaise(value, &operation, &nth, &code))
        throw UsageError(std::string("--raise wants OPERATION[:N[:CODE]], not '") + value + "'");
    const auto& names = Host::operationNames();
    if (std::find(names.begin(), names.end(), operation) == names.end())
        throw UsageError("unknown operation '" + operation + "' (see --list-operations)");
    if (!c.host.raiseOnCall(operation, nth, code))
        throw UsageError("'" + operation + "' never raises");
    return goOn();
}

// The 0 it returns ends the loop in parse and then main, so later options are not looked at and no
// plug-in is loaded.
std::optional<int> listOperations(Context&, const char*) {
    for (const std::string& name : Host::operationNames())
        std::printf("%c %s\n", Host::neverRaises(name) ? '*' : ' ', name.c_str());
    return 0;
}

// Each text is plain, so that the README's table and the manual page can
// be checked against it word for word.
const Option kOptions[] = {
    {"plugin", "PATH",
     "a plug-in module to load; repeatable: the modules of --plugin and --plugin-folder load in "
     "the "
     "order given, each with its own extension id",
     [](Context& c, const char* v) {
         c.s.plugins.push_back(v);
         // Keeps parse from adding the installed folder: naming any module replaces that default
         // instead of adding to it.
         c.s.pluginsNamed = true;
         return goOn();
     }},
    {"plugin-folder", "DIR",
     "load every module of DIR (each file NAME.so, in name order) as the viewer loads its plug-ins "
     "folder; a language library beside them (NAME.DEU) is no module. Without --plugin and "
     "--plugin-folder, folvhost loads the installed plug-ins folder, LIBDIR/folvane/plug_ins of "
     "the "
     "prefix its own program is in",
     [](Context& c, const char* v) { return addFolder(c, v); }},
    {"handshake-version", "V", "offer another handshake version (default 0x20000)",
     [](Context& c, const char* v) {
         if (!parseNumber(v, 0xFFFFFFFFu, &c.s.handshake))
             throw UsageError(std::string("bad handshake version '") + v + "'");
         return goOn();
     }},
    {"serve-table", "NAME=V",
     "serve table NAME up to version V, reporting V; with V unversioned, at any version without "
     "reporting one",
     serveTable},
    {"withhold-table", "NAME", "do not serve table NAME",
     [](Context& c, const char* v) {
         checkTable(v);
         c.host.setPolicy(v, {Serve::Withheld, 0});
         return goOn();
     }},
    {"fail-allocation", "N",
     "make the Nth host allocation of the run fail, start-up included: a block comes back null, a "
     "suite is refused, any other object raises 0x48530003, out of memory",
     [](Context& c, const char* v) {
         if (!parseNumber(v, UINT64_MAX, &c.s.failAt) || c.s.failAt == 0)
             throw UsageError(std::string("bad allocation number '") + v + "'");
         return goOn();
     }},
    {"raise", "OPERATION[:N[:CODE]]",
     "make the Nth call (default 1) of a host operation raise CODE (default 0x48530004, whose "
     "message names the call); OPERATION is TABLE.NAME or SUITE.NAME as --list-operations prints "
     "it; repeatable",
     raiseAt},
    {"withhold-suite", "NAME", "the suite broker refuses suite NAME",
     [](Context& c, const char* v) {
         const auto& names = Host::suiteNames();
         if (std::find(names.begin(), names.end(), v) == names.end())
             throw UsageError(std::string("unknown suite '") + v + "'");
         c.host.withholdSuite(v);
         return goOn();
     }},
    {"count-calls", nullptr, "at the end, list the calls of each host operation",
     [](Context& c, const char*) {
         c.s.countCalls = true;
         return goOn();
     }},
    {"prefs", "FILE",
     "the preference store, read at start and written when the Preferences are confirmed (default: "
     "$FOLVHOST_PREFS; without either, the preferences live in memory for the run and nothing is "
     "written)",
     [](Context& c, const char* v) {
         c.s.prefs = v;
         return goOn();
     }},
    {"strings", nullptr,
     "list every string of the plug-in's dictionaries in the language it chose (FOLV_LANG, or "
     "UnixLanguageStartup in the section HVPrivate)",
     [](Context& c, const char*) {
         c.s.strings = true;
         return goOn();
     }},
    {"script", "FILE",
     "run a session script (docs/session-script.md): press buttons, choose menu items, edit, open "
     "and close documents, and answer every dialog and alert",
     [](Context& c, const char* v) {
         c.s.scriptPath = v;
         return goOn();
     }},
    {"interactive", nullptr,
     "show the viewer, its dialogs and alerts on the terminal and read what you do; while it "
     "waits, the idle procedures run on the real clock",
     [](Context& c, const char*) {
         c.s.interactive = true;
         return goOn();
     }},
    {"dialog-pictures", "DIR", "save a picture of every dialog as it opens and as it ends into DIR",
     [](Context& c, const char* v) {
         c.host.setPictureFolder(v);
         return goOn();
     }},
    {"transcript", nullptr, "print what a user would have seen and done",
     [](Context& c, const char*) {
         c.s.transcript = true;
         return goOn();
     }},
    {"follow", nullptr, "print it as it happens",
     [](Context& c, const char*) {
         c.s.follow = true;
         return goOn();
     }},
    {"quiet", nullptr, "print neither the binding report nor the figures",
     [](Context& c, const char*) {
         c.s.quiet = true;
         return goOn();
     }},
    {"preferences", nullptr,
     "open the viewer's Preferences at the plug-in's Email page, then print the stored section "
     "UnixPostwickPrefs",
     [](Context& c, const char*) {
         c.s.preferences = true;
         return goOn();
     }},
    {"list-tables", nullptr, "print the names of the tables the host serves",
     [](Context&, const char*) -> std::optional<int> {
         for (const std::string& t : Host::tableNames()) std::printf("%s\n", t.c_str());
         return 0;
     }},
    {"list-operations", nullptr, "print every host operation, * marking those that never raise",
     listOperations},
    {"version", nullptr, "print folvhost's version",
     [](Context&, const char*) -> std::optional<int> {
         std::printf("folvhost %s\n", FH_VERSION);
         return 0;
     }},
    {"help", nullptr, "print this help",
     [](Context&, const char*) -> std::optional<int> {
         std::fputs(help().c_str(), stdout);
         return 0;
     }},
};

// Text for the help only: no code here reads a variable through this table, so a row must be kept
// in step by hand with the code that uses the variable.
struct Variable {
    const char* name;
    const char* help;
};

const Variable kEnvironment[] = {
    {"FOLV_LANG",
     "the viewer's language, which the plug-in takes (DEU: German) when the preference "
     "UnixLanguageStartup in HVPrivate is 0 or unset; when it is not set, folvhost sets it from "
     "the locale"},
    {"LC_ALL",
     "the locale: the first of LC_ALL, LC_MESSAGES and LANG that is set and not empty names the "
     "viewer's language when FOLV_LANG is not set (de_DE.UTF-8 or de: DEU; C, POSIX or English: "
     "the plug-in's own strings)"},
    {"LC_MESSAGES", "the locale of messages, when LC_ALL is not set or empty"},
    {"LANG", "the locale, when LC_ALL and LC_MESSAGES are not set or empty"},
    {"FOLVHOST_TMPDIR",
     "the viewer's private temporary folder, an absolute path (default: "
     "${TMPDIR:-/tmp}/folvhost-UID)"},
    {"FOLVHOST_PREFS", "the preference store when --prefs is not given"},
    {"PATH", "where the plug-in looks for the mail programs it starts"},
};

std::string spelled(const Option& o) {
    return std::string("--") + o.name + (o.argument ? std::string(" ") + o.argument : "");
}

// Text in lines of at most 79 columns, each after an indent of `indent`;
// the first line starts at column `at`.
std::string wrapped(const std::string& text, size_t at, size_t indent) {
    constexpr size_t kWidth = 79;
    std::string out;
    size_t column = at;
    size_t i = 0;
    bool first = true;
    while (i < text.size()) {
        size_t end = text.find(' ', i);
        if (end == std::string::npos) end = text.size();
        std::string word = text.substr(i, end - i);
        // Steps over one space only, so two spaces in a row give an empty word and both are kept
        // in the output.
        i = end + 1;
        // The 1 is the space before the word: at column 68 a word of 10 letters ends at 79 and
        // stays, at column 69 it moves down. The first word is never moved, since the caller has
        // already placed it, and a word wider than the line is left whole.
        if (!first && column + 1 + word.size() > kWidth) {
            out += "\n" + std::string(indent, ' ');
            column = indent;
        } else if (!first) {
            out += ' ';
            ++column;
        }
        out += word;
        column += word.size();
        first = false;
    }
    return out + "\n";
}

// NAME then its help from the column `indent` on, or on the next line
// when NAME reaches it.
std::string entry(const std::string& name, const std::string& text, size_t indent) {
    std::string head = "  " + name;
    // At least two spaces must part the name from its text. With indent 30, "  --withhold-table
    // NAME" is 23 wide and gets 7 spaces, while "  --raise OPERATION[:N[:CODE]]" is 30 wide and
    // has its text start on the next line.
    if (head.size() + 2 > indent)
        return head + "\n" + std::string(indent, ' ') + wrapped(text, indent, indent);
    return head + std::string(indent - head.size(), ' ') + wrapped(text, indent, indent);
}

// The operations that never raise, by table or suite, as --list-operations
// marks them.
std::string neverRaising() {
    // A vector and not a map, so that units keep the order of operationNames. Only the last unit
    // is compared, so the operations of one unit must stand next to each other in that list, or
    // the unit would be printed twice.
    std::vector<std::pair<std::string, std::vector<std::string>>> units;
    for (const std::string& name : Host::operationNames()) {
        if (!Host::neverRaises(name)) continue;
        // Split at the last dot, so a unit whose own name holds dots stays whole.
        size_t dot = name.rfind('.');
        std::string unit = name.substr(0, dot);
        if (units.empty() || units.back().first != unit) units.push_back({unit, {}});
        units.back().second.push_back(name.substr(dot + 1));
    }
    std::string out;
    for (const auto& [unit, ops] : units) {
        std::string list;
        for (const std::string& op : ops) list += (list.empty() ? "" : " ") + op;
        // The list starts after two spaces, the unit and ": ", hence the 4; lines that follow are
        // indented by 6.
        out += "  " + unit + ": " + wrapped(list, unit.size() + 4, 6);
    }
    return out;
}

const Option* optionNamed(const std::string& name) {
    for (const Option& o : kOptions)
        if (name == o.name) return &o;
    return nullptr;
}

// Why getopt refused an argument: text is the word it stood in.
std::string refusal(char* text, int code, int val) {
    // A short option: getopt stays in its word, so the word is no help.
    if (val > 0 && val < 1000)
        return std::string("unknown option '-") + static_cast<char>(val) + "'";
    std::string arg = text;
    // "--prefs=x" gives "prefs": the '=' is at 7, less the two dashes. Without '=', npos - 2 is
    // still far beyond the end, so substr takes the rest.
    std::string name = arg.rfind("--", 0) == 0 ? arg.substr(2, arg.find('=') - 2) : "";
    // getopt hands back the row's value when it knew the option, which also covers a shortened
    // name such as "--hand". The 1000 must stay equal to kFirst in parse.
    const Option* known = val >= 1000 ? &kOptions[val - 1000] : optionNamed(name);
    if (code == ':' && known)
        return "option '--" + std::string(known->name) + "' needs a value: " + known->argument;
    if (known && !known->argument)
        return "option '--" + std::string(known->name) + "' takes no value";
    // Each match adds one space and option names hold none, so the spaces count the matches:
    // "--list" finds list-tables and list-operations, and two or more make the name ambiguous.
    std::string matches;
    for (const Option& o : kOptions)
        if (!name.empty() && std::string(o.name).rfind(name, 0) == 0)
            matches += " --" + std::string(o.name);
    if (std::count(matches.begin(), matches.end(), ' ') > 1)
        return "option '" + arg + "' is ambiguous:" + matches;
    return "unknown option '" + arg + "'";
}

bool isFolder(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

// Gives full paths sorted by name, and throws UsageError when the folder cannot be opened. A
// folder without modules gives an empty list, and the caller decides what that means.
std::vector<std::string> modulesOf(const std::string& folder) {
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        throw UsageError("cannot read the plug-ins folder " + folder + ": " + std::strerror(errno));
    std::vector<std::string> names;
    while (dirent* e = readdir(dir)) {
        std::string name = e->d_name;
        // The length is tested before compare, because size() - 3 would wrap around for a shorter
        // name.
        if (name[0] == '.' || name.size() < 4 || name.compare(name.size() - 3, 3, ".so") != 0)
            continue;
        struct stat st;
        // stat follows links, so a link to a module counts as one, while a folder named like a
        // module does not. An entry that cannot be examined is passed over.
        if (stat((folder + "/" + name).c_str(), &st) == 0 && S_ISREG(st.st_mode))
            names.push_back(name);
    }
    closedir(dir);
    // readdir promises no order; sorting makes the load order the same on each run. It compares
    // bytes, so capitals come before small letters.
    std::sort(names.begin(), names.end());
    for (std::string& name : names) name = folder + "/" + name;
    return names;
}

// A relative build setting is resolved against the running program, so the tree can be moved:
// /usr/bin/folvhost gives the prefix /usr. An absolute setting is returned as it stands.
std::string installedPluginsFolder() {
    std::string relative = FH_PLUGINS_FOLDER;
    if (!relative.empty() && relative[0] == '/') return relative;
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    // Without a readable /proc the result is empty; isFolder then fails, and parse asks for a
    // named plug-in.
    if (n <= 0) return "";
    std::string program(self, static_cast<size_t>(n));
    std::string bin = program.substr(0, program.rfind('/'));
    std::string prefix = bin.substr(0, bin.rfind('/'));
    return prefix + "/" + relative;
}

// Built from the same tables that parse uses, so a new option shows up by itself. The folder
// printed depends on where the running program lies.
std::string help() {
    std::string out =
        "Usage: folvhost [--plugin PATH | --plugin-folder DIR]... [options] [FILE.pdf...]\n"
        "\n"
        "Loads viewer plug-ins the way the Folvane viewer does (entry point, setup,\n"
        "handshake, export, import-and-register, init), prints a binding report,\n"
        "opens the PDF files given (the last one in front), runs the session (a\n"
        "script, or a person at the terminal) and unloads the plug-ins (term).\n"
        "\n"
        "Options:\n";
    constexpr size_t kColumn = 30;
    for (const Option& o : kOptions) out += entry(spelled(o), o.help, kColumn);
    out += "\nThe installed plug-ins folder: " + installedPluginsFolder() + "\n";
    out += "\nEnvironment:\n";
    for (const Variable& v : kEnvironment) out += entry(v.name, v.help, kColumn);
    out +=
        "\n"
        "Operations that never raise (--raise refuses them; --list-operations marks\n"
        "them *):\n" +
        neverRaising() +
        "\n"
        "At the end folvhost prints the run's figures: the host allocations and the\n"
        "host operation calls it made, start-up included, and the host blocks still\n"
        "outstanding; then what the plug-in still holds of the host's other objects.\n"
        "Versions and codes are numbers in C notation (0x40005, 262149).\n"
        "\n"
        "Exit status: 0 when every plug-in loaded, 1 when one refused, a document\n"
        "could not be opened or the session failed, 2 for bad usage.\n";
    return out;
}

std::optional<int> parse(int argc, char** argv, Host& host, Settings* settings) {
    // Above every character code, so that in the loop a value below it can only be getopt's '?' or
    // ':', and one from it on gives the row as opt - kFirst.
    constexpr int kFirst = 1000;
    std::vector<option> longOptions;
    for (const Option& o : kOptions)
        longOptions.push_back({o.name, o.argument ? required_argument : no_argument, nullptr,
                               kFirst + static_cast<int>(&o - kOptions)});
    // getopt_long finds the end of the array by this row of zeros.
    longOptions.push_back({nullptr, 0, nullptr, 0});
    Context c{*settings, host};
    // Silences getopt's own messages; the text from refusal, printed by main, is the only one.
    opterr = 0;
    optind = 1;
    int opt;
    // A leading ':' tells an option without its value from an unknown one.
    while ((opt = getopt_long(argc, argv, ":", longOptions.data(), nullptr)) != -1) {
        // For a long option getopt has already moved past the refused word, so it stands at optind
        // - 1.
        if (opt < kFirst) throw UsageError(refusal(argv[optind - 1], opt, optopt));
        if (std::optional<int> status = kOptions[opt - kFirst].handle(c, optarg)) return status;
    }
    // Must come after the loop: GNU getopt_long normally moves the other arguments to the end as
    // it goes, so files may stand between options and are gathered here in their order.
    settings->documents.assign(argv + optind, argv + argc);
    // Decided only now, since a --plugin may be the last option. Options such as --help return
    // from the loop before this, so they work without an installed folder.
    if (!settings->pluginsNamed) {
        std::string folder = installedPluginsFolder();
        if (!isFolder(folder))
            throw UsageError(
                "no plug-in named (--plugin PATH or --plugin-folder DIR), and the installed "
                "plug-ins folder " +
                folder + " does not exist");
        addFolder(c, folder);
    }
    if (!settings->scriptPath.empty() && settings->interactive)
        throw UsageError("--script and --interactive exclude each other");
    return std::nullopt;
}

}  // namespace fh::cli
