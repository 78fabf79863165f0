// SPDX-License-Identifier: MIT
// folvhost: loads viewer plug-ins as the viewer would: the command line
// is read, the run set up, the session run and its figures reported.
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "host/cabinets/cabinets.h"
#include "host/documents/documents.h"
#include "host/files/file_system.h"
#include "host/folvhost.h"
#include "host/program/folvhost_options.h"
#include "host/program/viewer_language.h"
#include "host/preferences/preferences.h"
#include "host/session/session_script.h"
#include "host/text/text.h"
#include "host/viewer/commands.h"

namespace {

void printOperation(uint64_t calls, const std::string& name) {
    std::printf("  %8llu %c %s\n", static_cast<unsigned long long>(calls),
                fh::Host::neverRaises(name) ? '*' : ' ', name.c_str());
}

// What a fault sweep needs to know of a run: how far it can go and what
// it must come back to.
void printFigures(fh::Host& host, bool perOperation) {
    if (perOperation) {
        std::printf("calls per operation (* never raises):\n");
        for (const auto& [name, calls] : host.callCounts()) printOperation(calls, name);
    }
    std::printf("host: %llu allocations, %llu operation calls, %zu blocks outstanding\n",
                static_cast<unsigned long long>(host.allocationCount()),
                static_cast<unsigned long long>(host.operationCalls()), host.outstandingBlocks());
    std::printf("held: %zu texts, %zu paths, %zu cabinets, %zu menu references\n", fh::liveTexts(),
                fh::livePaths(host), fh::liveCabinets(), fh::menuReferencesHeld(host));
}

int usageError(const std::string& message) {
    std::fprintf(stderr, "folvhost: %s\nTry 'folvhost --help'.\n", message.c_str());
    return 2;
}

// A whole file, or the system's reason why it cannot be read.
bool readWhole(const std::string& path, std::string* text, std::string* why) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        *why = std::strerror(errno);
        return false;
    }
    char buffer[8192];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text->append(buffer, n);
    bool failed = std::ferror(f);
    int err = errno;
    std::fclose(f);
    if (failed) *why = std::strerror(err);
    return !failed;
}

// Before the plug-ins start: the driver that answers the dialogs, what the
// script takes away, and the preference store. An exit status when the
// run cannot start.
std::optional<int> setUp(fh::Host& host, const fh::cli::Settings& s,
                         std::shared_ptr<fh::ScriptDriver>* scriptDriver) {
    if (s.follow) host.transcript().follow(&std::cout);
    if (!s.scriptPath.empty()) {
        std::string text, why;
        if (!readWhole(s.scriptPath, &text, &why)) {
            std::fprintf(stderr, "folvhost: cannot read the session script %s: %s\n",
                         s.scriptPath.c_str(), why.c_str());
            return 2;
        }
        std::istringstream in(text);
        try {
            *scriptDriver =
                std::make_shared<fh::ScriptDriver>(fh::parseScript(in), &host.transcript());
        } catch (const fh::ScriptError& e) {
            std::fprintf(stderr, "folvhost: %s: %s\n", s.scriptPath.c_str(), e.what());
            return 2;
        }
        host.setDriver(*scriptDriver);
        for (const std::string& name : (*scriptDriver)->removed().menuItems)
            if (!fh::removeMenuItem(host, name))
                return usageError(s.scriptPath + ": the File menu has no item \"" + name +
                                  "\" to remove");
        for (const std::string& name : (*scriptDriver)->removed().buttons)
            if (!fh::removeToolButton(host, name))
                return usageError(s.scriptPath + ": the toolbar has no button \"" + name +
                                  "\" to remove");
    } else if (s.interactive) {
        host.setDriver(std::make_shared<fh::TerminalDriver>(STDIN_FILENO, std::cout));
        if (s.prefs.empty())
            std::fputs(
                "folvhost: the preferences live in memory for this run; --prefs FILE keeps them\n",
                stderr);
    }
    if (!s.prefs.empty()) {
        std::string prefsError;
        if (!host.usePreferenceFile(s.prefs, &prefsError)) {
            std::fprintf(stderr, "folvhost: cannot read the preferences %s: %s\n", s.prefs.c_str(),
                         prefsError.c_str());
            return 2;
        }
        if (std::string problems = fh::preferenceProblems(host); !problems.empty())
            std::fprintf(stderr, "folvhost: %s", problems.c_str());
    }
    return std::nullopt;
}

// The session once the plug-ins have started: the documents, the
// Preferences of --preferences, then the script's steps or the person.
void runSession(fh::Host& host, const fh::cli::Settings& s, fh::ScriptDriver* scriptDriver) {
    if (s.strings) std::fputs(fh::formatStrings(host).c_str(), stdout);
    for (const std::string& file : s.documents) {
        std::string error;
        if (!fh::openDocument(host, file, {}, &error)) {
            std::fprintf(stderr, "folvhost: cannot open %s\n", error.c_str());
            host.failRun("a document could not be opened");
            return;
        }
        host.transcript().add("open: " + fh::describeActiveView(host));
    }
    if (s.preferences) {
        host.showPreferences("Postwick");
        std::printf("[UnixPostwickPrefs]\n%s", host.preferenceSection("UnixPostwickPrefs").c_str());
    }
    if (scriptDriver) scriptDriver->runViewerSteps();
    if (s.interactive && (!s.preferences || !s.documents.empty()))
        static_cast<fh::TerminalDriver*>(host.driver())->runViewer();
    if (scriptDriver && scriptDriver->remaining() > 0 && !host.runFailed())
        host.failRun("script: " + std::to_string(scriptDriver->remaining()) +
                     " dialog block(s) were never shown");
}

// Unloads the plug-ins and prints what the run left: the exit status.
int finish(fh::Host& host, const fh::cli::Settings& s, bool allLoaded) {
    size_t blocksBefore = host.outstandingBlocks();
    std::fflush(stdout);
    host.transcript().follow(nullptr);
    host.unload();
    if (!s.quiet)
        std::printf("unloaded: term ran; %zu host blocks outstanding (%zu before term)\n",
                    host.outstandingBlocks(), blocksBefore);
    if (s.transcript) std::printf("transcript:\n%s", host.transcript().text().c_str());
    if (!s.quiet) printFigures(host, s.countCalls);
    if (host.runFailed()) {
        std::printf("run failed: %s\n", host.failure().c_str());
        return 1;
    }
    return allLoaded ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    // The host encoding is the charset of the user's locale; only the
    // charset is taken, so that numbers keep their C form.
    std::setlocale(LC_CTYPE, "");
    fh::settleViewerLanguage();
    fh::Host host;
    fh::cli::Settings settings;
    settings.prefs = fh::Host::defaultPreferenceFile();
    try {
        if (std::optional<int> status = fh::cli::parse(argc, argv, host, &settings)) return *status;
    } catch (const fh::cli::UsageError& e) {
        return usageError(e.what());
    }
    std::shared_ptr<fh::ScriptDriver> scriptDriver;
    if (std::optional<int> status = setUp(host, settings, &scriptDriver)) return *status;

    if (settings.failAt) host.failAllocation(settings.failAt);
    // A refused plug-in does not stop the others; the run still ends in 1.
    bool allLoaded = host.loadAll(settings.plugins, static_cast<uint32_t>(settings.handshake));
    for (size_t i = 0; i < host.pluginCount(); ++i)
        if (!settings.quiet || !host.report(i).loaded) {
            if (i) std::fputs("\n", stdout);
            std::fputs(fh::formatReport(host.report(i)).c_str(), stdout);
        }
    if (!host.isLoaded()) {
        if (settings.transcript) std::printf("transcript:\n%s", host.transcript().text().c_str());
        printFigures(host, settings.countCalls);
        return 1;
    }
    runSession(host, settings, scriptDriver.get());
    return finish(host, settings, allLoaded);
}
