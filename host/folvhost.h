// SPDX-License-Identifier: MIT
// The stand-in viewer host: serves the plug-in every table it binds and
// drives it through its life cycle. One Host is alive at a time; the
// procedures it serves reach it through Host::current().
#ifndef POSTWICK_HOST_FOLVHOST_H
#define POSTWICK_HOST_FOLVHOST_H

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/ui.h"
#include "plugin/hft.h"

namespace fh {

// How a table is served.
enum class Serve {
    AsAsked,         // at whatever version is requested (the default)
    AtVersion,       // up to a fixed version, which is also what it reports
    WithoutVersion,  // at any version, reporting none
    Withheld,        // not at all
};

struct TablePolicy {
    Serve mode = Serve::AsAsked;
    HFTVersion version = 0;
};

// One table request the plug-in made, as the binding report shows it.
struct TableRequest {
    std::string table;
    std::string through;  // "CoreTable" or "ToolTable"
    HFTVersion asked = 0;
    bool answered = false;
    HFTVersion served = 0;  // kHFTNoVersion when served without a version
    std::string step;       // life-cycle step during which it was made
};

struct CallbackRecord {
    HSProc proc;
    uint32_t extensionID;
};

struct LoadReport {
    std::string path;
    bool loaded = false;     // the whole start-up sequence succeeded
    std::string failedStep;  // empty when loaded
    std::string reason;      // why the plug-in refused, for a person
    uint32_t offeredHandshake = 0;
    uint32_t acceptedHandshake = 0;
    uint32_t extensionID = 0;
    std::string registeredName;
    std::vector<TableRequest> requests;
    std::vector<std::string> callbacks;  // life-cycle callbacks registered
    int callbacksMade = 0;               // through CreateCallback, up to init
    int callbacksWithOtherID = 0;        // of those, made with another id
};

class Host {
public:
    Host();
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    static Host& current();  // aborts when no host is alive

    // Tables.
    void setPolicy(const std::string& table, TablePolicy policy);
    HFT table(const std::string& name) const;  // null for an unknown name
    static const std::vector<std::string>& tableNames();

    // Memory served through SupportTable.
    size_t outstandingBlocks() const;
    // Host allocations so far: every block of the allocator and every
    // object a host operation made for the plug-in (atoms that were new,
    // callbacks, suites acquired, streams, icon bundles, texts, paths,
    // dialogs, items, handlers, cursors, viewer windows).
    uint64_t allocationCount() const;
    // Makes the nth host allocation from now fail (1: the next one); 0
    // clears. A block comes back null, a suite is refused with
    // kHSErrNoMemory, any other operation raises kHSErrNoMemory.
    void failAllocation(uint64_t nth);

    // The operations the host serves, named "TABLE.OPERATION": the table's
    // registered name or the suite's name, a dot, the operation's name
    // ("SupportTable.MemAlloc", "KIV Item Suite.GetWideText").
    static const std::vector<std::string>& operationNames();
    // Operations that by contract never raise; their calls are counted
    // all the same. The frame operations, MemFree, EndSuiteAcquisition,
    // and those that release, destroy, close, unlink, unregister or remove
    // what the plug-in holds.
    static bool neverRaises(const std::string& operation);
    // Makes the nth call from now of an operation (1: the next one) raise
    // code; kHSErrInjected's message names the operation and the call.
    // False for an unknown operation or one that never raises.
    bool raiseOnCall(const std::string& operation, uint64_t nth, HSErrorCode code = kHSErrInjected);
    // Calls made through the served tables and suites so far: in all, of
    // one operation, and of each operation called at least once, in the
    // order of operationNames().
    uint64_t operationCalls() const;
    uint64_t callCount(const std::string& operation) const;
    std::vector<std::pair<std::string, uint64_t>> callCounts() const;

    // Exception state, for tests of the frame discipline.
    size_t framesPushed() const;

    // Callbacks made through CreateCallback, in order.
    const std::vector<CallbackRecord>& callbacks() const;

    // Dialog toolkit suites currently acquired (acquisitions minus releases).
    int suitesHeld() const;
    // Makes the suite broker refuse a suite.
    void withholdSuite(const std::string& name);
    // Every suite the broker knows.
    static const std::vector<std::string>& suiteNames();

    // Life cycle. load() dlopens the module and runs main, setup,
    // handshake, export, import-and-register and init; start() does the
    // same from an entry point already in the process. Both return
    // report().loaded; a refused plug-in is unloaded at once.
    bool load(const std::string& path, uint32_t handshakeVersion = kPIHandshakeVersion);
    bool start(PIMainProc main, void* moduleHandle,
               uint32_t handshakeVersion = kPIHandshakeVersion);
    // Loads several modules as the viewer loads its plug-ins folder, each
    // with its own extension id: main, setup and handshake for each in
    // turn, then export for all, import-and-register for all and init for
    // all, so that a plug-in finds at its init the tables that any other
    // exported. A refused plug-in is reported and the others go on. True
    // when every one loaded; report(i) says how each went.
    bool loadAll(const std::vector<std::string>& paths,
                 uint32_t handshakeVersion = kPIHandshakeVersion);
    // Sends the will-terminate notification and calls term of every
    // loaded plug-in, the last loaded first.
    void unload();
    bool isLoaded() const;  // some plug-in is loaded
    // The first (or only) plug-in's report and module.
    const LoadReport& report() const;
    void* moduleHandle() const;
    size_t pluginCount() const;
    const LoadReport& report(size_t plugin) const;

    // Preferences. The store is in memory until a file is used; a missing
    // file is an empty store that is created when something is set.
    bool usePreferenceFile(const std::string& path, std::string* error = nullptr);
    // FOLVHOST_PREFS, else none: a store that lives in memory for the run,
    // so that a run touches no one's own preferences unless asked to.
    static std::string defaultPreferenceFile();
    void setPreference(const std::string& section, const std::string& key,
                       const std::string& value);
    std::string preferenceSection(const std::string& section) const;  // "key=value\n"...
    // The stored value, or the default when there is none.
    std::string preference(const std::string& section, const std::string& key,
                           const std::string& dflt = "") const;

    // The user interface: the driver that answers dialogs (none: every
    // dialog fails the run), the transcript of what was shown and done,
    // and a folder that receives a picture of every dialog as shown.
    void setDriver(std::shared_ptr<UIDriver> driver);
    UIDriver* driver() const;
    Transcript& transcript();
    void setPictureFolder(const std::string& folder);
    const std::string& pictureFolder() const;
    // True once a driver gave up on a dialog it did not expect.
    bool runFailed() const;
    void failRun(const std::string& reason);
    const std::string& failure() const;

    // Opens the viewer's Preferences dialog at the panel registered under
    // that name (empty: the first panel), as the Preferences menu item does;
    // returns when the user closed it. The dialog is answered by the driver.
    void showPreferences(const std::string& panelName);

    // Sends a viewer notification to every registered procedure.
    void notify(int32_t type);

    struct State;
    State& state() { return *state_; }

private:
    std::unique_ptr<State> state_;
};

// The binding report, as folvhost prints it.
std::string formatReport(const LoadReport& report);
std::string hexVersion(HFTVersion v);
// Every string of the plug-in's dictionaries, in the language it chose.
std::string formatStrings(Host& host);

}  // namespace fh

#endif
