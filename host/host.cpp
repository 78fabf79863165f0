// The stand-in host: its tables, their serving policy, and the plug-in's
// life cycle as the viewer runs it.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "host/dictionaries.h"
#include "host/layout/dialog_picture.h"
#include "host/resources.h"
#include "host/state.h"
#include "host/viewer/commands.h"

namespace fh {
namespace {

Host* gCurrent = nullptr;
constexpr uint32_t kFirstExtensionID = 0x1001;

// The last request made during the current step that the host did not
// answer, if any.
const TableRequest* lastUnanswered(const LoadReport& r, const std::string& step) {
    for (auto it = r.requests.rbegin(); it != r.requests.rend(); ++it)
        if (it->step == step && !it->answered) return &*it;
    return nullptr;
}

// Forgets what the plug-in left with the host and closes its module: what
// it registered points into code and data that are about to go.
void releasePlugin(Host::State& s) {
    s.notifications.clear();
    forgetTableServers();
    forgetPluginCommands();
    releaseIconBundles();
    forgetPreferencePanels();
    forgetDictionaries();
    if (s.module && s.ownsModule) dlclose(s.module);
    s.module = nullptr;
    s.ownsModule = false;
}

}  // namespace

std::string hexVersion(HFTVersion v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%X", v);
    return buf;
}

HFT lookUpTable(HSAtom name, HFTVersion version, const char* through) {
    auto& s = S();
    const char* tableName = name < s.atoms.size() && name ? s.atoms[name].c_str() : nullptr;
    // A plug-in's provider is asked before anything with a destructor is
    // alive here: it runs plug-in code.
    HFT pluginAnswer = nullptr;
    bool hostTable = tableName && s.tables.count(tableName);
    bool pluginServed = tableName && !hostTable && lookUpServedTable(tableName, version, &pluginAnswer);
    TableRequest req;
    req.table = tableName ? tableName : "(unknown atom)";
    req.through = through;
    req.asked = version;
    req.step = s.step;
    HFT answer = nullptr;
    auto it = tableName ? s.tables.find(tableName) : s.tables.end();
    if (it != s.tables.end()) {
        ServedTable& t = it->second;
        switch (t.policy.mode) {
        case Serve::AsAsked:
            t.lastAnswered = version;
            req.served = version;
            answer = t.slots.data();
            break;
        case Serve::AtVersion:
            if (version <= t.policy.version) {
                req.served = t.policy.version;
                answer = t.slots.data();
            }
            break;
        case Serve::WithoutVersion:
            req.served = kHFTNoVersion;
            answer = t.slots.data();
            break;
        case Serve::Withheld: break;
        }
    } else if (pluginServed) {
        answer = pluginAnswer;
        req.served = version;
    }
    req.answered = answer != nullptr;
    s.report.requests.push_back(std::move(req));
    return answer;
}

const std::vector<std::string>& Host::tableNames() {
    static const std::vector<std::string> names = {
#define PW_NAME_(shortName, regName, ops, ...) regName,
        HFT_ALL_TABLES(PW_NAME_)
#undef PW_NAME_
    };
    return names;
}

Host::Host() : state_(std::make_unique<State>()) {
    if (gCurrent) {
        contractBroken("a second host was created while one is alive");
    }
    gCurrent = this;
    for (const std::string& name : tableNames()) state_->tables[name].name = name;
    registerCoreTable(*state_);
    registerSupportTable(*state_);
    registerViewerTable(*state_);
    registerAlerts(*state_);
    registerDialogHostTable(*state_);
    registerToolTable(*state_);
    registerFileSystemOps(*state_);
    registerTextOps(*state_);
    registerCabinetOps(*state_);
    registerPreferenceOps(*state_);
    registerResourceOps(*state_);
    registerToolkit(*state_);
    registerDocuments(*state_);
    registerCommands(*state_);
    registerTableServers(*state_);
    registerUnwrittenOperations(*state_);
    installTrampolines(*state_);
    for (auto& [name, t] : state_->tables) {
        if (t.slots.empty()) t.slots.assign(1, nullptr);
        state_->byPointer[t.slots.data()] = &t;
    }
}

Host::State::~State() {
    // A part that goes is no longer found while the earlier ones go.
    while (!parts.empty()) {
        auto last = std::move(parts.back());
        parts.pop_back();
        partsByType.erase(last.first);
    }
}

Host::~Host() {
    if (state_->loaded) unload();
    if (state_->module && state_->ownsModule) dlclose(state_->module);
    gCurrent = nullptr;
    // Pictures of dialogs leave font caches behind for the whole process.
    layout::releaseDrawingCaches();
}

Host& Host::current() {
    if (!gCurrent) {
        contractBroken("a host procedure was called with no host alive");
    }
    return *gCurrent;
}

void Host::setPolicy(const std::string& table, TablePolicy policy) {
    state_->tables.at(table).policy = policy;
}

HFT Host::table(const std::string& name) const {
    auto it = state_->tables.find(name);
    return it == state_->tables.end() ? nullptr : it->second.slots.data();
}

size_t Host::outstandingBlocks() const { return state_->blocks.size(); }
uint64_t Host::allocationCount() const { return state_->allocations; }
void Host::failAllocation(uint64_t nth) {
    state_->failAt = nth ? state_->allocations + nth : 0;
}
size_t Host::framesPushed() const { return state_->frames.size(); }
const std::vector<CallbackRecord>& Host::callbacks() const { return state_->callbacks; }
int Host::suitesHeld() const {
    int n = 0;
    for (auto& [name, count] : state_->suitesHeld) n += count;
    return n;
}
void Host::withholdSuite(const std::string& name) { state_->suitesWithheld.insert(name); }
bool Host::isLoaded() const { return state_->loaded; }
const LoadReport& Host::report() const { return state_->report; }
void* Host::moduleHandle() const { return state_->module; }

void Host::setDriver(std::shared_ptr<UIDriver> driver) { state_->driver = std::move(driver); }
UIDriver* Host::driver() const { return state_->driver.get(); }
Transcript& Host::transcript() { return state_->transcript; }
void Host::setPictureFolder(const std::string& folder) { state_->pictureFolder = folder; }
const std::string& Host::pictureFolder() const { return state_->pictureFolder; }
bool Host::runFailed() const { return !state_->failure.empty(); }
void Host::failRun(const std::string& reason) {
    if (state_->failure.empty()) state_->failure = reason.empty() ? "the run failed" : reason;
}
const std::string& Host::failure() const { return state_->failure; }

void Host::notify(int32_t type) {
    // Copied: a procedure may register further ones.
    std::vector<Notification> list = state_->notifications;
    for (const Notification& n : list)
        if (n.type == type) n.proc(n.clientData);
}

bool Host::load(const std::string& path, uint32_t handshakeVersion) {
    LoadReport& r = state_->report;
    r = LoadReport{};
    r.path = path;
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        r.failedStep = "dlopen";
        r.reason = dlerror();
        return false;
    }
    auto main = reinterpret_cast<PIMainProc>(dlsym(module, "main"));
    if (!main) {
        r.failedStep = "dlopen";
        r.reason = "the module exports no entry point main";
        dlclose(module);
        return false;
    }
    state_->ownsModule = true;
    return start(main, module, handshakeVersion);
}

bool Host::start(PIMainProc main, void* moduleHandle, uint32_t handshakeVersion) {
    State& s = *state_;
    LoadReport& r = s.report;
    std::string path = r.path;
    r = LoadReport{};
    r.path = path;
    r.offeredHandshake = handshakeVersion;
    r.extensionID = kFirstExtensionID;
    s.module = moduleHandle;
    s.raiseStep.clear();

    auto refuse = [&](const std::string& step, const std::string& reason) {
        r.failedStep = step;
        r.reason = reason;
        const TableRequest* missing = lastUnanswered(r, step);
        if (missing)
            r.reason += ": " + missing->table + " was asked for at version " +
                        hexVersion(missing->asked) + " through " + missing->through +
                        " and is not served";
        else if (s.raiseStep == step)
            r.reason += " after the host raised " + s.raiseText;
        s.step.clear();
        s.callbacks.clear();
        releasePlugin(s);
        return false;
    };

    s.step = "main";
    uint32_t accepted = 0;
    PISetupSDKProc setup = nullptr;
    int entered = main(handshakeVersion, &accepted, &setup, moduleHandle);
    r.acceptedHandshake = accepted;
    if (!entered || !setup) return refuse("main", "the entry point declined to load");

    s.step = "PISetupSDK";
    PISetupRecord rec{accepted, r.extensionID, table("CoreTable"), nullptr};
    if (!HSBoolTrue(setup(accepted, &rec))) {
        if (!lastUnanswered(r, "PISetupSDK") && s.raiseStep != "PISetupSDK")
            return refuse("PISetupSDK", "the plug-in refused handshake version " +
                                            hexVersion(accepted));
        return refuse("PISetupSDK", "PISetupSDK returned false");
    }
    if (!rec.handshakeCallback)
        return refuse("PISetupSDK", "PISetupSDK left the handshake callback empty");

    s.step = "PIHandshake";
    PIHandshakeRecord hs{};
    hs.handshakeVersion = accepted;
    auto handshake = reinterpret_cast<PIHandshakeProc>(rec.handshakeCallback);
    if (!HSBoolTrue(handshake(accepted, &hs)))
        return refuse("PIHandshake", "PIHandshake returned false");
    const char* name = hs.extensionName && hs.extensionName < s.atoms.size()
                           ? s.atoms[hs.extensionName].c_str()
                           : nullptr;
    if (!name) return refuse("PIHandshake", "PIHandshake registered no name");
    if (!hs.exportHFTsCallback || !hs.importReplaceAndRegisterCallback || !hs.initCallback ||
        !hs.unloadCallback)
        return refuse("PIHandshake", "PIHandshake left a life-cycle callback empty");
    r.registeredName = name;
    r.callbacks = {"export", "import-and-register", "init", "term"};

    struct Step {
        const char* name;
        HSProc proc;
    };
    const Step steps[] = {
        {"export", hs.exportHFTsCallback},
        {"import-and-register", hs.importReplaceAndRegisterCallback},
        {"init", hs.initCallback},
    };
    for (const Step& step : steps) {
        s.step = step.name;
        if (!HSBoolTrue(reinterpret_cast<PILifeCycleProc>(step.proc)()))
            return refuse(step.name, std::string(step.name) + " returned false");
    }
    for (const CallbackRecord& c : s.callbacks) {
        ++r.callbacksMade;
        if (c.extensionID != r.extensionID) ++r.callbacksWithOtherID;
    }
    s.step = "running";
    s.term = reinterpret_cast<PILifeCycleProc>(hs.unloadCallback);
    s.loaded = true;
    r.loaded = true;
    return true;
}

void Host::unload() {
    State& s = *state_;
    if (!s.loaded) return;
    s.step = "term";
    notify(kHVNotifyAppWillTerminate);
    s.term();
    s.loaded = false;
    s.term = nullptr;
    s.step.clear();
    releasePlugin(s);
}

std::string formatReport(const LoadReport& r) {
    std::ostringstream out;
    out << "plug-in: " << (r.path.empty() ? "(in process)" : r.path) << "\n";
    out << "handshake: offered " << hexVersion(r.offeredHandshake) << ", accepted "
        << hexVersion(r.acceptedHandshake) << "\n";
    if (!r.requests.empty()) {
        out << "tables requested:\n";
        for (const TableRequest& q : r.requests) {
            char line[160];
            std::string served = !q.answered                 ? "not served"
                                 : q.served == kHFTNoVersion ? "served without a version"
                                                             : "served " + hexVersion(q.served);
            std::snprintf(line, sizeof line, "  %-18s asked %-11s %-27s (through %s, %s)\n",
                          q.table.c_str(), hexVersion(q.asked).c_str(), served.c_str(),
                          q.through.c_str(), q.step.c_str());
            out << line;
        }
    }
    if (!r.registeredName.empty()) {
        out << "registered: \"" << r.registeredName << "\", extension id "
            << hexVersion(r.extensionID) << "\n";
        out << "callbacks:";
        for (const std::string& c : r.callbacks) out << " " << c;
        out << " (" << r.callbacksMade << " made through CreateCallback";
        if (r.callbacksWithOtherID)
            out << ", " << r.callbacksWithOtherID << " with another extension id";
        else if (r.callbacksMade)
            out << ", all with extension id " << hexVersion(r.extensionID);
        out << ")\n";
    }
    if (r.loaded) out << "loaded: export, import-and-register and init succeeded\n";
    else out << "refused at " << r.failedStep << ": " << r.reason << "\n";
    return out.str();
}

}  // namespace fh
