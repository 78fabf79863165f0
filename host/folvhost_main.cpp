// folvhost: loads the Postwick plug-in as the viewer would.
#include <getopt.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fstream>
#include <iostream>

#include "host/cabinets.h"
#include "host/documents/documents.h"
#include "host/file_system.h"
#include "host/folvhost.h"
#include "host/preferences.h"
#include "host/session_script.h"
#include "host/text.h"
#include "host/viewer/commands.h"

namespace {

// Printed whole to standard output by --help. The text repeats by hand what the option table, the
// number limits and the exit codes in main decide, so a new option or a changed default has to be
// entered here as well.
const char kUsage[] =
    "Usage: folvhost --plugin PATH [--plugin PATH...] [options] [FILE.pdf...]\n"
    "\n"
    "Loads a viewer plug-in the way the Folvane viewer does (entry point, setup,\n"
    "handshake, export, import-and-register, init), prints a binding report,\n"
    "opens the PDF files given (the last one in front), runs the session (a\n"
    "script, or a person at the terminal) and unloads the plug-in (term).\n"
    "\n"
    "Options:\n"
    "  --plugin PATH               a plug-in module to load (required); repeated, the\n"
    "                              modules load in order, each with its own extension\n"
    "                              id: main, setup and handshake for each, then\n"
    "                              export for all, import-and-register for all and\n"
    "                              init for all; term runs in reverse order\n"
    "  --handshake-version V       the handshake version to offer (default 0x20000)\n"
    "  --serve-table NAME=V        serve table NAME up to version V, reporting V\n"
    "  --serve-table NAME=unversioned\n"
    "                              serve table NAME at any version, reporting none\n"
    "  --withhold-table NAME       do not serve table NAME at all\n"
    "  --fail-allocation N         make the Nth host allocation of the run fail: a\n"
    "                              block of the allocator comes back null, a suite\n"
    "                              is refused, any other object (atom, callback,\n"
    "                              stream, text, path, dialog, item, handler,\n"
    "                              window...) raises 0x48530003, out of memory\n"
    "  --raise OPERATION[:N[:CODE]]\n"
    "                              make the Nth call (default 1) of a host operation\n"
    "                              raise CODE (default 0x48530004, whose message\n"
    "                              names the operation and the call); OPERATION is\n"
    "                              TABLE.NAME or SUITE.NAME, as --count-calls and\n"
    "                              --list-operations print them\n"
    "                              (\"SupportExtraTable.TextCreateEmpty\",\n"
    "                              \"KIV Item Suite.GetWideText\"); may be repeated.\n"
    "                              Never raised: the frame operations, MemFree,\n"
    "                              EndSuiteAcquisition, StreamClose, TextDestroy,\n"
    "                              UnlinkWindowFromDocument, UnregisterPrefsPanel,\n"
    "                              RemoveHandler and every Release... and\n"
    "                              Destroy... operation\n"
    "  --withhold-suite NAME       the suite broker refuses suite NAME\n"
    "  --count-calls               at the end, list the calls made of each host\n"
    "                              operation (* marks one that never raises)\n"
    "  --prefs FILE                the preference store (default: $FOLVHOST_PREFS,\n"
    "                              else ~/.config/folvhost/preferences.ini)\n"
    "  --strings                   after start-up, list every string of the plug-in's\n"
    "                              dictionaries as a person would read it, in the\n"
    "                              language the plug-in chose (FOLV_LANG and the\n"
    "                              HVPrivate/UnixLanguageStartup preference decide)\n"
    "  --script FILE               run a session script (docs/session-script.md):\n"
    "                              its steps choose menu items, press buttons and\n"
    "                              edit documents, and it answers every dialog and\n"
    "                              alert; one it does not expect fails the run\n"
    "  --interactive               show the viewer, its dialogs and alerts on this\n"
    "                              terminal and read what you do\n"
    "  --dialog-pictures DIR       save a PNG of every dialog as shown into DIR\n"
    "  --transcript                print what a user would have seen and done\n"
    "  --follow                    print it as it happens\n"
    "  --quiet                     print neither the binding report nor the figures\n"
    "  --preferences               after start-up, open the viewer's Preferences at\n"
    "                              the plug-in's page (answered by --script or\n"
    "                              --interactive) and print the stored section\n"
    "                              UnixPostwickPrefs\n"
    "  --list-tables               print the names of the tables the host serves\n"
    "  --list-operations           print every host operation (* never raises)\n"
    "  --help                      show this help\n"
    "\n"
    "At the end folvhost prints the run's figures: the host allocations and the\n"
    "host operation calls it made, start-up included, and the host blocks still\n"
    "outstanding; then what the plug-in still holds of the host's other objects.\n"
    "\n"
    "Versions and codes are numbers in C notation (0x40005, 262149).\n"
    "Exit status: 0 when every plug-in loaded, 1 when one refused or the run failed,\n"
    "2 for bad usage.\n";

// Compares exactly, case included. The --serve-table and --withhold-table options ask here first
// because Host::setPolicy looks the name up with at(), which throws for a table the host does not
// have.
bool knownTable(const std::string& name) {
    for (const std::string& t : fh::Host::tableNames())
        if (t == name) return true;
    return false;
}

// Reads one unsigned number that must fill the whole string and be at most max. *out is written
// only on success, so a caller's default survives a bad argument.
bool parseNumber(const char* text, uint64_t max, uint64_t* out) {
    // errno is cleared first because strtoull sets it on overflow but leaves it alone on success;
    // a stale value would make a good number look bad.
    char* end = nullptr;
    errno = 0;
    // Base 0 takes the C notations: 0x40005 and 262149 give the same value, and a leading 0 means
    // octal, so 010 is 8.
    unsigned long long v = std::strtoull(text, &end, 0);
    // An empty string leaves end at text, and "12x" leaves *end at 'x'; both are refused. The
    // minus test is needed because strtoull accepts a sign and wraps the value, so "-1" would come
    // back as the largest 64-bit number.
    if (errno || end == text || *end || v > max || text[0] == '-') return false;
    *out = v;
    return true;
}

// OPERATION[:N[:CODE]]; operation names hold no colon.
bool parseRaise(const std::string& arg, std::string* operation, uint64_t* nth, HSErrorCode* code) {
    // With "SupportTable.MemAlloc:3:0x48530003" the first colon ends the operation, the second
    // ends the count: nth becomes 3 and code 0x48530003. The outputs get their defaults before the
    // rest is parsed, so after a false return they may be partly filled and should not be used.
    size_t colon = arg.find(':');
    *operation = arg.substr(0, colon);
    *nth = 1;
    *code = kHSErrInjected;
    // No colon at all: substr(0, npos) above has already taken the whole argument as the
    // operation, and the defaults stand.
    if (colon == std::string::npos) return true;
    std::string rest = arg.substr(colon + 1);
    size_t second = rest.find(':');
    // The count has to be present once a colon is: "X:" and "X::5" both hand parseNumber an empty
    // string and fail. Zero is refused because calls are numbered from 1.
    if (!parseNumber(rest.substr(0, second).c_str(), UINT64_MAX, nth) || *nth == 0) return false;
    if (second == std::string::npos) return true;
    uint64_t c = 0;
    // The code is read as an unsigned 32-bit number, so one with the top bit set can be written in
    // hexadecimal, and then cast through uint32_t to the signed-or-not type HSErrorCode has. Zero
    // is refused as a code.
    if (!parseNumber(rest.substr(second + 1).c_str(), 0xFFFFFFFFu, &c) || c == 0) return false;
    *code = static_cast<HSErrorCode>(static_cast<uint32_t>(c));
    return true;
}

// The count is right-aligned in eight columns, and the star column is filled with a blank when
// unused, so that the names line up.
void printOperation(uint64_t calls, const std::string& name) {
    std::printf("  %8llu %c %s\n", static_cast<unsigned long long>(calls),
                fh::Host::neverRaises(name) ? '*' : ' ', name.c_str());
}

// What a fault sweep needs to know of a run: how far it can go and what
// it must come back to.
void printFigures(fh::Host& host, bool perOperation) {
    // callCounts() holds just the operations that were called at least once, in the order of
    // operationNames(), so two runs can be compared line by line.
    if (perOperation) {
        std::printf("calls per operation (* never raises):\n");
        for (const auto& [name, calls] : host.callCounts()) printOperation(calls, name);
    }
    std::printf("host: %llu allocations, %llu operation calls, %zu blocks outstanding\n",
                static_cast<unsigned long long>(host.allocationCount()),
                static_cast<unsigned long long>(host.operationCalls()), host.outstandingBlocks());
    // These objects are counted apart from the allocator's blocks, so a run can show zero blocks
    // outstanding above and still hold texts, paths, cabinets or menu references.
    std::printf("held: %zu texts, %zu paths, %zu cabinets, %zu menu references\n", fh::liveTexts(),
                fh::livePaths(host), fh::liveCabinets(), fh::menuReferencesHeld(host));
}

// Returns the exit status instead of exiting, so that main can write return usageError(...) and
// its Host is still destroyed on the way out.
int usageError(const std::string& message) {
    std::fprintf(stderr, "folvhost: %s\nTry 'folvhost --help'.\n", message.c_str());
    return 2;
}

}  // namespace

// Runs in a fixed order: parse the options, some of which act on the host at once; attach a
// driver; read the preferences; load the plug-ins; open documents and run the session; unload;
// report. Bad usage, a bad script and unreadable preferences end in 2 before any plug-in is
// loaded. Later trouble is recorded with failRun and the run goes on to unload, so term still runs
// and the figures are still taken.
int main(int argc, char** argv) {
    // The values are what getopt_long returns for each option. They start at 1 and stay well below
    // '?', which getopt_long returns for an error and which has to reach the default case.
    enum {
        kPlugin = 1, kHandshake, kServe, kWithhold, kFailAlloc, kRaise, kWithholdSuite,
        kCountCalls, kPrefs, kStrings, kScript, kInteractive, kPictures, kTranscript,
        kPreferences, kList, kListOperations, kHelp, kFollow, kQuiet
    };
    // The fourth field ties a name to its enum value, so the order of the rows does not matter.
    // The row of nulls ends the table for getopt_long.
    static const option options[] = {
        {"plugin", required_argument, nullptr, kPlugin},
        {"handshake-version", required_argument, nullptr, kHandshake},
        {"serve-table", required_argument, nullptr, kServe},
        {"withhold-table", required_argument, nullptr, kWithhold},
        {"fail-allocation", required_argument, nullptr, kFailAlloc},
        {"raise", required_argument, nullptr, kRaise},
        {"withhold-suite", required_argument, nullptr, kWithholdSuite},
        {"count-calls", no_argument, nullptr, kCountCalls},
        {"prefs", required_argument, nullptr, kPrefs},
        {"strings", no_argument, nullptr, kStrings},
        {"script", required_argument, nullptr, kScript},
        {"interactive", no_argument, nullptr, kInteractive},
        {"dialog-pictures", required_argument, nullptr, kPictures},
        {"transcript", no_argument, nullptr, kTranscript},
        {"follow", no_argument, nullptr, kFollow},
        {"quiet", no_argument, nullptr, kQuiet},
        {"preferences", no_argument, nullptr, kPreferences},
        {"list-tables", no_argument, nullptr, kList},
        {"list-operations", no_argument, nullptr, kListOperations},
        {"help", no_argument, nullptr, kHelp},
        {nullptr, 0, nullptr, 0},
    };

    // The host encoding is the charset of the user's locale; only the
    // charset is taken, so that numbers keep their C form.
    std::setlocale(LC_CTYPE, "");
    // Created before the options are read because several of them, such as --serve-table, --raise
    // and --withhold-suite, configure it directly while the loop runs.
    fh::Host host;
    std::vector<std::string> plugins;
    // Held in 64 bits because parseNumber writes that type; the limit of 0xFFFFFFFF given to it
    // below makes the later cast to uint32_t lossless.
    uint64_t handshake = kPIHandshakeVersion;
    uint64_t failAt = 0;
    std::string prefs = fh::Host::defaultPreferenceFile();
    bool strings = false;
    std::string scriptPath;
    bool interactive = false;
    bool transcript = false;
    bool preferences = false;
    bool countCalls = false;
    bool quiet = false;
    int opt;
    // Silences getopt's own message, so that the default case prints the one error line a user
    // sees.
    opterr = 0;
    while ((opt = getopt_long(argc, argv, "", options, nullptr)) != -1) {
        switch (opt) {
        // The order on the command line is kept: it is the load order, and it decides which
        // extension id each module gets.
        case kPlugin: plugins.push_back(optarg); break;
        case kHandshake:
            if (!parseNumber(optarg, 0xFFFFFFFFu, &handshake))
                return usageError(std::string("bad handshake version '") + optarg + "'");
            break;
        // NAME=V is split at the first equals sign: "CoreTable=0x40005" sets the AtVersion policy
        // with 0x40005, "CoreTable=unversioned" sets WithoutVersion. A second option for the same
        // table replaces the first policy.
        case kServe: {
            const char* eq = std::strchr(optarg, '=');
            if (!eq) return usageError("--serve-table wants NAME=VERSION");
            std::string name(optarg, eq - optarg);
            if (!knownTable(name)) return usageError("unknown table '" + name + "'");
            fh::TablePolicy p;
            uint64_t v = 0;
            if (std::strcmp(eq + 1, "unversioned") == 0) {
                p.mode = fh::Serve::WithoutVersion;
            } else if (parseNumber(eq + 1, 0xFFFFFFFEu, &v)) {
                p.mode = fh::Serve::AtVersion;
                p.version = static_cast<HFTVersion>(v);
            } else {
                return usageError(std::string("bad version '") + (eq + 1) + "'");
            }
            host.setPolicy(name, p);
            break;
        }
        case kWithhold:
            if (!knownTable(optarg)) return usageError(std::string("unknown table '") + optarg + "'");
            host.setPolicy(optarg, {fh::Serve::Withheld, 0});
            break;
        case kFailAlloc:
            // Zero has to be refused here: to failAllocation it means that no failure is wanted,
            // and failAt uses it the same way below.
            if (!parseNumber(optarg, UINT64_MAX, &failAt) || failAt == 0)
                return usageError(std::string("bad allocation number '") + optarg + "'");
            break;
        case kRaise: {
            std::string operation;
            uint64_t nth = 0;
            HSErrorCode code = 0;
            if (!parseRaise(optarg, &operation, &nth, &code))
                return usageError(std::string("--raise wants OPERATION[:N[:CODE]], not '") + optarg +
                                  "'");
            const auto& names = fh::Host::operationNames();
            // The name is looked up before raiseOnCall, which returns false both for an unknown
            // operation and for one that never raises. With unknown names already out, a false
            // below can only mean the latter, and the two mistakes get their own messages.
            if (std::find(names.begin(), names.end(), operation) == names.end())
                return usageError("unknown operation '" + operation + "' (see --list-operations)");
            // Takes effect while the options are being read, so calls are counted from before the
            // first plug-in starts.
            if (!host.raiseOnCall(operation, nth, code))
                return usageError("'" + operation + "' never raises");
            break;
        }
        case kWithholdSuite: {
            const auto& names = fh::Host::suiteNames();
            if (std::find(names.begin(), names.end(), optarg) == names.end())
                return usageError(std::string("unknown suite '") + optarg + "'");
            host.withholdSuite(optarg);
            break;
        }
        case kCountCalls: countCalls = true; break;
        case kPrefs: prefs = optarg; break;
        case kStrings: strings = true; break;
        case kScript: scriptPath = optarg; break;
        case kInteractive: interactive = true; break;
        case kPictures: host.setPictureFolder(optarg); break;
        case kTranscript: transcript = true; break;
        case kFollow: host.transcript().follow(&std::cout); break;
        case kQuiet: quiet = true; break;
        case kPreferences: preferences = true; break;
        // The listing options and --help leave from inside the loop, so they need no --plugin.
        // Options to their left have been checked and applied by then; those to their right are
        // never looked at.
        case kList:
            for (const std::string& t : fh::Host::tableNames()) std::printf("%s\n", t.c_str());
            return 0;
        case kListOperations:
            for (const std::string& name : fh::Host::operationNames())
                std::printf("%c %s\n", fh::Host::neverRaises(name) ? '*' : ' ', name.c_str());
            return 0;
        case kHelp: std::fputs(kUsage, stdout); return 0;
        default:
            // After a failed parse optind points past the offending argument, so the one before it
            // is the one to show.
            return usageError(std::string("unknown option '") + argv[optind - 1] + "'");
        }
    }
    // What getopt_long did not take as options begins at optind. These are the files to open, in
    // order, so the last one ends up in front.
    std::vector<std::string> documents(argv + optind, argv + argc);
    // Checked after the loop, not in it, because --plugin may stand anywhere on the command line.
    if (plugins.empty()) return usageError("--plugin PATH is required");
    if (!scriptPath.empty() && interactive)
        return usageError("--script and --interactive exclude each other");

    // Kept beside the host's own reference because the steps, the removals and the count of unused
    // dialog blocks are reached through ScriptDriver, not through the UIDriver the host hands out.
    std::shared_ptr<fh::ScriptDriver> scriptDriver;
    if (!scriptPath.empty()) {
        std::ifstream in(scriptPath);
        if (!in) return usageError("cannot read the script " + scriptPath);
        try {
            scriptDriver = std::make_shared<fh::ScriptDriver>(fh::parseScript(in), &host.transcript());
        } catch (const fh::ScriptError& e) {
            std::fprintf(stderr, "folvhost: %s: %s\n", scriptPath.c_str(), e.what());
            return 2;
        }
        host.setDriver(scriptDriver);
        // The script's removals are applied before loadAll, so the plug-ins already start in a
        // viewer without those menu items and buttons. A name that is not there is treated as a
        // mistake in the script and ends the run with 2.
        for (const std::string& name : scriptDriver->removed().menuItems)
            if (!fh::removeMenuItem(host, name))
                return usageError(scriptPath + ": the File menu has no item \"" + name + "\" to remove");
        for (const std::string& name : scriptDriver->removed().buttons)
            if (!fh::removeToolButton(host, name))
                return usageError(scriptPath + ": the toolbar has no button \"" + name + "\" to remove");
    } else if (interactive) {
        host.setDriver(std::make_shared<fh::TerminalDriver>(std::cin, std::cout));
    }

    std::string prefsError;
    // Done before loading, so that a plug-in reading a preference during start-up finds the stored
    // value.
    if (!host.usePreferenceFile(prefs, &prefsError)) {
        std::fprintf(stderr, "folvhost: cannot read the preferences %s: %s\n", prefs.c_str(),
                     prefsError.c_str());
        return 2;
    }
    // Problems found in the preferences are only reported; unlike an unreadable file they do not
    // stop the run.
    if (std::string problems = fh::preferenceProblems(host); !problems.empty())
        std::fprintf(stderr, "folvhost: %s", problems.c_str());
    // Armed last before loading, because failAllocation counts from the moment it is called.
    if (failAt) host.failAllocation(failAt);
    // A refused plug-in does not stop the others; the run still ends in 1.
    bool allLoaded = host.loadAll(plugins, static_cast<uint32_t>(handshake));
    // With --quiet the report of a refused plug-in is still printed, since it holds the reason for
    // the refusal.
    for (size_t i = 0; i < host.pluginCount(); ++i)
        if (!quiet || !host.report(i).loaded) {
            if (i) std::fputs("\n", stdout);
            std::fputs(fh::formatReport(host.report(i)).c_str(), stdout);
        }
    // True only when not a single plug-in loaded; with one survivor the session goes on. There is
    // nothing to terminate here, so the run ends without unload().
    if (!host.isLoaded()) {
        if (transcript) std::printf("transcript:\n%s", host.transcript().text().c_str());
        printFigures(host, countCalls);
        return 1;
    }
    if (strings) std::fputs(fh::formatStrings(host).c_str(), stdout);
    bool opened = true;
    for (const std::string& file : documents) {
        std::string error;
        // The first file that fails stops the opening of the rest and, through opened, the
        // Preferences dialog and the session. It does not return, so that the plug-ins still get
        // their term.
        if (!fh::openDocument(host, file, {}, &error)) {
            std::fprintf(stderr, "folvhost: cannot open %s\n", error.c_str());
            host.failRun("cannot open " + file);
            opened = false;
            break;
        }
        host.transcript().add("open: " + fh::describeActiveView(host));
    }
    if (opened && preferences) {
        // Returns when the dialog has been closed, so the section printed next shows what the
        // user's answers left in the store.
        host.showPreferences("Postwick");
        std::printf("[UnixPostwickPrefs]\n%s", host.preferenceSection("UnixPostwickPrefs").c_str());
    }
    if (opened && scriptDriver) scriptDriver->runViewerSteps();
    // With --preferences and no documents, the dialog was the whole interactive session and the
    // viewer loop is skipped. The cast relies on interactive meaning that the driver set above is
    // a TerminalDriver, which the exclusion of --script together with --interactive guarantees.
    if (opened && interactive && (!preferences || !documents.empty()))
        static_cast<fh::TerminalDriver*>(host.driver())->runViewer();
    // A script that expected more dialogs than were shown fails the run. This is tested after the
    // viewer steps, which may use up blocks, and skipped when the run has already failed for
    // another reason.
    if (scriptDriver && scriptDriver->remaining() > 0 && !host.runFailed())
        host.failRun("script: " + std::to_string(scriptDriver->remaining()) +
                     " dialog block(s) were never shown");
    // Taken before unload() so that the line below can show both figures: what was outstanding
    // before term and what remained after it.
    size_t blocksBefore = host.outstandingBlocks();
    std::fflush(stdout);
    host.transcript().follow(nullptr);
    host.unload();
    if (!quiet)
        std::printf("unloaded: term ran; %zu host blocks outstanding (%zu before term)\n",
                    host.outstandingBlocks(), blocksBefore);
    if (transcript) std::printf("transcript:\n%s", host.transcript().text().c_str());
    if (!quiet) printFigures(host, countCalls);
    // Asked after unload(), because the terminate notification and term run plug-in code that can
    // also make the run fail.
    if (host.runFailed()) {
        std::printf("run failed: %s\n", host.failure().c_str());
        return 1;
    }
    // A run whose session went well still ends in 1 when one of several plug-ins was refused.
    return allLoaded ? 0 : 1;
}
