// SPDX-License-Identifier: MIT
// A scratch folder for tests that send through KMail: a KMail on $PATH
// that writes the words it was started with, one a line, each after a
// prefix, into the file "record" of the folder; the plug-in's private
// temporary folder inside it. Restores $PATH and the variables it set.
#ifndef POSTWICK_TESTS_UNIT_RECORDING_KMAIL_H
#define POSTWICK_TESTS_UNIT_RECORDING_KMAIL_H

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "delivery/process_start.h"
#include "tests/unit/saved_environment.h"

class RecordingKMail {
public:
    // False when the folder could not be made.
    bool make(const char* wordPrefix = "") {
        char dir[] = "/tmp/pwkmail.XXXXXX";
        if (!mkdtemp(dir)) return false;
        folder = dir;
        std::filesystem::create_directories(folder + "/bin");
        env.set("PATH", folder + "/bin");
        std::ofstream(folder + "/bin/kmail")
            << "#!/bin/sh\n{ for w in \"$@\"; do printf '" << wordPrefix
            << "%s\\n' \"$w\"; done; } > \"$PW_RECORD.tmp\"\n"
               "/bin/mv \"$PW_RECORD.tmp\" \"$PW_RECORD\"\n";
        chmod((folder + "/bin/kmail").c_str(), 0755);
        env.set("PW_RECORD", folder + "/record");
        env.set("FOLVHOST_TMPDIR", folder + "/private");
        return true;
    }
    void remove() {
        if (folder.empty()) return;
        env.restore();
        std::filesystem::remove_all(folder);
        folder.clear();
    }
    // What KMail wrote, waiting for it up to waitMs; empty when it was not
    // started. The record is removed, for the next send.
    std::string recorded(int waitMs = 5000) const {
        const std::string file = folder + "/record";
        for (int waited = 0; waited < waitMs && !std::filesystem::exists(file); waited += 5)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::ifstream in(file);
        std::stringstream s;
        s << in.rdbuf();
        std::filesystem::remove(file);
        return s.str();
    }
    // Collects every client the plug-in started.
    static void settle() {
        while (pwStartedProcessCount() > 0) {
            pwCollectEndedProcesses(nullptr, nullptr);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    std::string folder;

private:
    SavedEnvironment env;
};

#endif
