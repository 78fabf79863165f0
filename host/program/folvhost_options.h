// SPDX-License-Identifier: MIT
// folvhost's command line: one table of options, from which the help is
// printed and the arguments are read.
#ifndef POSTWICK_HOST_PROGRAM_FOLVHOST_OPTIONS_H
#define POSTWICK_HOST_PROGRAM_FOLVHOST_OPTIONS_H

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/folvhost.h"

namespace fh::cli {

// What a run is asked to do, as the options left it.
struct Settings {
    std::vector<std::string> plugins;  // modules, in the order they load
    bool pluginsNamed = false;         // by --plugin or --plugin-folder
    uint64_t handshake = kPIHandshakeVersion;
    uint64_t failAt = 0;
    std::string prefs;  // empty: the preferences live in memory for the run
    std::string scriptPath;
    bool strings = false;
    bool interactive = false;
    bool transcript = false;
    bool follow = false;
    bool preferences = false;
    bool countCalls = false;
    bool quiet = false;
    std::vector<std::string> documents;
};

// A command line folvhost cannot run, with what is wrong: exit status 2.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads the command line into settings, applying the serving and fault
// options to the host. An exit status when the run ends here (--help,
// --version, the lists), nothing when it goes on; throws UsageError.
std::optional<int> parse(int argc, char** argv, Host& host, Settings* settings);

// The plug-in modules of a folder, as the viewer takes them from its
// plug-ins folder: each file NAME.so, in the byte order of the names. A
// language library beside them (NAME.DEU) is no module. Throws UsageError
// when the folder cannot be read.
std::vector<std::string> modulesOf(const std::string& folder);

// The installed plug-ins folder: the library folder's folvane/plug_ins
// under the prefix that folvhost's own program sits in (PREFIX/bin).
std::string installedPluginsFolder();

// The help: the options of the table, the environment, the operations
// that never raise and the exit status.
std::string help();

}  // namespace fh::cli

#endif
