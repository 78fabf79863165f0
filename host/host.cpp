// SPDX-License-Identifier: MIT
// The stand-in host: its tables, their serving policy, and the plug-in's
// life cycle as the viewer runs it.
#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "host/resources/dictionaries.h"
#include "host/layout/dialog_picture.h"
#include "host/resources/resources.h"
#include "host/state.h"
#include "host/viewer/commands.h"
#include "resources/module_check.h"

namespace fh {
namespace {

// Set by the constructor and cleared by the destructor; Host::current() reads it. It lets
// procedures that are called through plain function pointers, with no host argument, find their
// host.
Host* gCurrent = nullptr;
// Slot i gets this plus i, so the first plug-in is 0x1001 and the second 0x1002.
constexpr uint32_t kFirstExtensionID = 0x1001;

// The last request made during the current step that the host did not
// answer, if any.
const TableRequest* lastUnanswered(const LoadReport& r, const std::string& step) {
    // Searched from the back because the newest unanswered request is the likeliest cause of a
    // refusal. The pointer returned leads into r.requests and is good until another request is
    // added.
    for (auto it = r.requests.rbegin(); it != r.requests.rend(); ++it)
        if (it->step == step && !it->answered) return &*it;
    return nullptr;
}

// Can be called again on the same slot: the first call clears the handle, and later ones do
// nothing more. A module handed to Host::start is not owned, so its handle is dropped without a
// dlclose.
void closeModule(PluginSlot& p) {
    if (p.module && p.ownsModule) dlclose(p.module);
    p.module = nullptr;
    p.ownsModule = false;
    p.closeAtEnd = false;
}

// Forgets what the plug-ins left with the host: it points into code and
// data that are about to go.
void forgetWhatPluginsLeft(Host::State& s) {
    s.notifications.clear();
    forgetTableServers();
    forgetPluginCommands();
    releaseIconBundles();
    forgetPreferencePanels();
    forgetDictionaries();
}

// ... and closes their modules, the last loaded first.
void releaseAll(Host::State& s) {
    // Must come before the modules are closed: the notifications, servers, commands and panels
    // hold pointers into them.
    forgetWhatPluginsLeft(s);
    for (auto it = s.plugins.rbegin(); it != s.plugins.rend(); ++it) closeModule(**it);
}

// Alive means starting or loaded. A slot that was refused, failed to open or has not been entered
// yet does not count.
bool othersAlive(const Host::State& s, const PluginSlot& p) {
    for (const auto& q : s.plugins)
        if (q.get() != &p && (q->starting || q->loaded)) return true;
    return false;
}

// A plug-in that refused. Alone, it goes with everything it left. Among
// others, the host forgets what it can tell was this one's (its
// notifications, callbacks and table servers) and keeps its module mapped
// until the end, since the menus, icons, panels and dictionaries are not
// kept per plug-in.
void releaseRefused(Host::State& s, PluginSlot& p) {
    // With nobody else alive, whatever is registered can be dropped wholesale. A module kept
    // mapped by an earlier refusal is not closed here but later, by resetSlots, releaseAll or the
    // destructor.
    if (!othersAlive(s, p)) {
        // The plug-ins after it have not started yet: their modules stay.
        s.callbacks.clear();
        forgetWhatPluginsLeft(s);
        closeModule(p);
        return;
    }
    uint32_t id = p.report.extensionID;
    // Sorting out by extension id works because each slot has its own; entries under other ids
    // stay for the plug-ins still running.
    std::erase_if(s.notifications, [id](const Notification& n) { return n.extensionID == id; });
    std::erase_if(s.callbacks, [id](const CallbackRecord& c) { return c.extensionID == id; });
    forgetTableServersOf(id);
    p.closeAtEnd = true;
}

// Ends a plug-in's start-up: fills in the report, takes the slot out of the remaining steps and
// releases what it left. It returns false so that enter can return its result directly.
bool refuse(Host::State& s, PluginSlot& p, const std::string& step, const std::string& reason) {
    LoadReport& r = p.report;
    r.failedStep = step;
    r.reason = reason;
    // A table that was not served is named as the cause first, for example "init returned false:
    // ToolTable was asked for at version 0x40005 through CoreTable and is not served". An error
    // the host raised is named only when no such request exists and it was raised in this same
    // step.
    const TableRequest* missing = lastUnanswered(r, step);
    if (missing)
        r.reason += ": " + missing->table + " was asked for at version " +
                    hexVersion(missing->asked) + " through " + missing->through +
                    " and is not served";
    else if (s.raiseStep == step) r.reason += " after the host raised " + s.raiseText;
    // Cleared before releaseRefused, and startSlots skips a slot without this flag in the steps
    // that follow.
    p.starting = false;
    s.step.clear();
    s.running = nullptr;
    releaseRefused(s, p);
    return false;
}

// Runs one step of a plug-in, counting the callbacks it made meanwhile.
template <class Body>
bool inStep(Host::State& s, PluginSlot& p, const char* step, Body body) {
    // While the body runs, running and step tell lookUpTable whose report a request belongs to and
    // in which step it was made. They are left set on return; refuse and the end of startSlots
    // clear them.
    s.running = &p;
    s.step = step;
    // Forgets an error raised in an earlier step, so that refuse does not blame it for this one.
    s.raiseStep.clear();
    // Callbacks are only appended during a step, so those from this index on are the ones it made.
    // They are counted only when the step succeeded.
    size_t before = s.callbacks.size();
    bool ok = body();
    if (ok) {
        // One made with another plug-in's id is that one's: its code ran
        // meanwhile, as a table provider runs during a look-up.
        for (size_t i = before; i < s.callbacks.size(); ++i) {
            // Starts as the running plug-in and changes only if a slot owns the callback's id.
            // While 0x1002 runs, a callback with id 0x1001 is credited to the first slot; one with
            // an id no slot has, say 0x2000, stays with the running plug-in and is the case
            // counted as another id.
            PluginSlot* maker = &p;
            for (auto& q : s.plugins)
                if (q->report.extensionID == s.callbacks[i].extensionID) maker = q.get();
            ++maker->report.callbacksMade;
            if (s.callbacks[i].extensionID != maker->report.extensionID)
                ++maker->report.callbacksWithOtherID;
        }
    }
    return ok;
}

// main, PISetupSDK and PIHandshake of one plug-in.
bool enter(Host& host, Host::State& s, PluginSlot& p, uint32_t handshakeVersion) {
    // Takes one plug-in through three calls, each using what the last one gave: main returns the
    // setup procedure and the accepted version, setup fills in the handshake callback, and the
    // handshake fills in the name and the life-cycle callbacks. A failure at any point ends in
    // refuse under that step's name.
    LoadReport& r = p.report;
    r.offeredHandshake = handshakeVersion;
    p.starting = true;
    PISetupSDKProc setup = nullptr;
    uint32_t accepted = 0;
    if (!inStep(s, p, "main", [&] {
            // Both the return value and the setup pointer are needed; a main that reports success
            // but leaves setup null is refused, since the next step calls through it.
            int entered = p.main(handshakeVersion, &accepted, &setup, p.module);
            r.acceptedHandshake = accepted;
            return entered && setup;
        }))
        return refuse(s, p, "main", "the entry point declined to load");

    // The core table is passed straight from the host, whatever its serving policy: the policy
    // applies to requests made through lookUpTable. The last field starts null so that a setup
    // which does not fill it can be noticed.
    PISetupRecord rec{accepted, r.extensionID, host.table("CoreTable"), nullptr};
    if (!inStep(s, p, "PISetupSDK", [&] { return HSBoolTrue(setup(accepted, &rec)); })) {
        // The refused version is given as the reason only when nothing else explains the failure:
        // no table went unanswered and the host raised no error in this step. Otherwise the plain
        // text is used and refuse adds the cause.
        if (!lastUnanswered(r, "PISetupSDK") && s.raiseStep != "PISetupSDK")
            return refuse(s, p, "PISetupSDK",
                          "the plug-in refused handshake version " + hexVersion(accepted));
        return refuse(s, p, "PISetupSDK", "PISetupSDK returned false");
    }
    if (!rec.handshakeCallback)
        return refuse(s, p, "PISetupSDK", "PISetupSDK left the handshake callback empty");

    PIHandshakeRecord& hs = p.handshake;
    // Emptied first, so that a field the plug-in leaves untouched reads as zero in the checks
    // below.
    hs = PIHandshakeRecord{};
    hs.handshakeVersion = accepted;
    auto handshake = reinterpret_cast<PIHandshakeProc>(rec.handshakeCallback);
    if (!inStep(s, p, "PIHandshake", [&] { return HSBoolTrue(handshake(accepted, &hs)); }))
        return refuse(s, p, "PIHandshake", "PIHandshake returned false");
    // Atom 0 stands for no name, and a number beyond the atom list was never given out; both lead
    // to the refusal below.
    const char* name = hs.extensionName && hs.extensionName < s.atoms.size()
                           ? s.atoms[hs.extensionName].c_str()
                           : nullptr;
    if (!name) return refuse(s, p, "PIHandshake", "PIHandshake registered no name");
    // Checked once here so that startSlots and unload can call these four procedures without
    // testing them again.
    if (!hs.exportHFTsCallback || !hs.importReplaceAndRegisterCallback || !hs.initCallback ||
        !hs.unloadCallback)
        return refuse(s, p, "PIHandshake", "PIHandshake left a life-cycle callback empty");
    r.registeredName = name;
    r.callbacks = {"export", "import-and-register", "init", "term"};
    return true;
}

// The start-up of every slot that has an entry point: each one entered in
// turn, then each life-cycle step for all that are still starting.
bool startSlots(Host& host, Host::State& s, uint32_t handshakeVersion) {
    // The result of enter is not needed: a refused plug-in has lost its starting flag. A slot
    // without an entry point is one whose module could not be opened, and its report already says
    // why.
    for (auto& p : s.plugins)
        if (p->main) enter(host, s, *p, handshakeVersion);
    struct Step {
        const char* name;
        HSProc PIHandshakeRecord::*proc;
    };
    // Pairs the name shown in reports with the handshake field to call, so that one loop serves
    // the three steps.
    static const Step steps[] = {
        {"export", &PIHandshakeRecord::exportHFTsCallback},
        {"import-and-register", &PIHandshakeRecord::importReplaceAndRegisterCallback},
        {"init", &PIHandshakeRecord::initCallback},
    };
    // The steps form the outer loop. With plug-ins A and B the order is A export, B export, A
    // import, B import, A init, B init, so A finds B's tables at its import although B was listed
    // later.
    for (const Step& step : steps)
        for (auto& p : s.plugins) {
            // Skips plug-ins refused earlier, also in a previous step of this loop: one that fails
            // its import never gets its init.
            if (!p->starting) continue;
            auto proc = reinterpret_cast<PILifeCycleProc>(p->handshake.*step.proc);
            if (!inStep(s, *p, step.name, [&] { return HSBoolTrue(proc()); }))
                refuse(s, *p, step.name, std::string(step.name) + " returned false");
        }
    bool all = true;
    for (auto& p : s.plugins) {
        // Only those that came through the three steps still have the flag. It turns into loaded
        // here, and the term procedure is stored for unload().
        if (p->starting) {
            p->starting = false;
            p->loaded = true;
            p->report.loaded = true;
            p->term = reinterpret_cast<PILifeCycleProc>(p->handshake.unloadCallback);
        }
        // A slot that never opened counts too, so one missing module makes the result false even
        // if the others run.
        all = all && p->loaded;
    }
    s.running = nullptr;
    s.step.clear();
    // Later table requests are recorded under the step "running" when at least one plug-in loaded;
    // otherwise the step stays empty.
    for (auto& p : s.plugins)
        if (p->loaded) s.step = "running";
    return all;
}

// Makes the slots anew for n plug-ins, the first one kept in place.
void resetSlots(Host::State& s, size_t n) {
    // Slots are about to be overwritten, and a live plug-in would lose its term; unload() has to
    // come first.
    for (auto& p : s.plugins)
        if (p->starting || p->loaded)
            contractBroken("plug-ins were loaded while others are still loaded");
    // Closes modules that were kept after a refusal; for a slot already closed this does nothing.
    for (auto& p : s.plugins) closeModule(*p);
    // Relies on the state having a slot from the start, since the first one is emptied by
    // assignment instead of being replaced.
    s.plugins.resize(1);
    *s.plugins.front() = PluginSlot{};
    while (s.plugins.size() < n) s.plugins.push_back(std::make_unique<PluginSlot>());
    // Ids follow the position in the list, so a module that fails to open still uses up its id and
    // those after it keep theirs.
    for (size_t i = 0; i < n; ++i)
        s.plugins[i]->report.extensionID = kFirstExtensionID + static_cast<uint32_t>(i);
}

// The requests of one table, in the order they were made: the report
// shows each table once, with the versions asked when there were more.
struct TableLine {
    std::vector<const TableRequest*> requests;
};

// Groups by table name, keeping the order in which each table was first asked for. A line is
// created with its first request, so front() and back() are valid on each one. The pointers lead
// into the vector passed in, which has to outlive the result.
std::vector<TableLine> tableLines(const std::vector<TableRequest>& requests) {
    std::vector<TableLine> lines;
    for (const TableRequest& q : requests) {
        auto same = std::find_if(lines.begin(), lines.end(), [&](const TableLine& l) {
            return l.requests.front()->table == q.table;
        });
        if (same == lines.end()) lines.push_back({{&q}});
        else same->requests.push_back(&q);
    }
    return lines;
}

// Says nothing for a single request. Two at 0x40005 give "; asked 2 times"; one at 0x40005 and one
// at 0x20000 give "; asked 2 times, at 0x40005 0x20000".
std::string asked(const TableLine& t) {
    if (t.requests.size() == 1) return "";
    bool oneVersion = std::all_of(t.requests.begin(), t.requests.end(), [&](const TableRequest* q) {
        return q->asked == t.requests.front()->asked;
    });
    std::string out = "; asked " + std::to_string(t.requests.size()) + " times";
    if (!oneVersion) {
        out += ", at";
        for (const TableRequest* q : t.requests) out += " " + hexVersion(q->asked);
    }
    return out;
}

}  // namespace

std::string hexVersion(HFTVersion v) {
    // Room for the prefix, eight hexadecimal digits and the ending zero takes 11 characters. There
    // is no padding, so 262149 becomes 0x40005.
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%X", v);
    return buf;
}

// Answers one request for a table and records it, answered or not; the report and the reason in
// refuse are built from these records. The result is null when the table is unknown, withheld or
// too new for its policy.
HFT lookUpTable(HSAtom name, HFTVersion version, const char* through) {
    auto& s = S();
    // Atom 0 and numbers beyond the list give no name; such a request is recorded as "(unknown
    // atom)" and gets null.
    const char* tableName = name < s.atoms.size() && name ? s.atoms[name].c_str() : nullptr;
    // A plug-in's provider is asked before anything with a destructor is
    // alive here: it runs plug-in code.
    HFT pluginAnswer = nullptr;
    // A name the host has is the host's alone: plug-in servers are not asked for it, even when its
    // policy withholds it.
    bool hostTable = tableName && s.tables.count(tableName);
    bool pluginServed =
        tableName && !hostTable && lookUpServedTable(tableName, version, &pluginAnswer);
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
            // Remembers the version last granted, since under this policy the table has no fixed
            // one of its own.
            t.lastAnswered = version;
            req.served = version;
            answer = t.slots.data();
            break;
        case Serve::AtVersion:
            // With the policy at 0x40000, a request for 0x30000 is granted and reported as
            // 0x40000, while one for 0x40005 is left unanswered.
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
    // Goes by the pointer alone, so a provider that hands back null counts as not having answered.
    req.answered = answer != nullptr;
    (s.running ? s.running->report : s.report).requests.push_back(std::move(req));
    return answer;
}

const std::vector<std::string>& Host::tableNames() {
    // Built once from the same macro list that defines the tables, so a table added there appears
    // here, in the constructor and in the command-line checks.
    static const std::vector<std::string> names = {
#define FH_NAME_(shortName, regName, ops, ...) regName,
        HFT_ALL_TABLES(FH_NAME_)
#undef FH_NAME_
    };
    return names;
}

Host::Host() : state_(std::make_unique<State>()) {
    // The served procedures find their host through one pointer, so two hosts at a time could not
    // be told apart.
    if (gCurrent) {
        contractBroken("a second host was created while one is alive");
    }
    gCurrent = this;
    // Creates an entry for each table first, so that the registrations below find it, and one that
    // nothing fills still exists.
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
    registerDocumentObjects(*state_);
    registerCommands(*state_);
    registerTableServers(*state_);
    registerScriptTable(*state_);
    registerUnwrittenOperations(*state_);
    installTrampolines(*state_);
    for (auto& [name, t] : state_->tables) {
        // A table without operations gets one null slot. Otherwise data() could be null, which
        // lookUpTable takes for not served, and such tables would share one key in byPointer.
        if (t.slots.empty()) t.slots.assign(1, nullptr);
        // The address of the slots is what a plug-in holds as its table, and this maps it back.
        // The slots must not grow from here on, since a reallocation would change the address.
        state_->byPointer[t.slots.data()] = &t;
    }
}

Host::State::~State() {
    // A part that goes is no longer found while the earlier ones go.
    while (!parts_.empty()) {
        // Holds the part until the end of the loop body, so its destructor runs after both entries
        // are gone and while the parts added before it still exist.
        auto last = std::move(parts_.back());
        parts_.pop_back();
        partsByType_.erase(last.first);
    }
}

Host::~Host() {
    // Runs plug-in code, which reaches the host through current(); that is why gCurrent is cleared
    // after it and after the modules are closed.
    if (isLoaded()) unload();
    // Catches modules kept from a refusal when nothing was loaded and unload() had nothing to do.
    for (auto it = state_->plugins.rbegin(); it != state_->plugins.rend(); ++it) closeModule(**it);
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
    // Throws std::out_of_range for a name not in tableNames(). The policy is read at each look-up,
    // so a change affects later requests and takes back no table already handed out.
    state_->tables.at(table).policy = policy;
}

HFT Host::table(const std::string& name) const {
    auto it = state_->tables.find(name);
    return it == state_->tables.end() ? nullptr : it->second.slots.data();
}

size_t Host::outstandingBlocks() const { return state_->blocks.size(); }
uint64_t Host::allocationCount() const { return state_->allocations; }
// Turns "from now" into an absolute count: with 10 allocations made, 1 sets the mark at 11. Zero
// is kept as the value for no failure.
void Host::failAllocation(uint64_t nth) { state_->failAt = nth ? state_->allocations + nth : 0; }
size_t Host::framesPushed() const { return state_->frames.size(); }
const std::vector<CallbackRecord>& Host::callbacks() const { return state_->callbacks; }
int Host::suitesHeld() const {
    int n = 0;
    for (auto& [name, count] : state_->suitesHeld) n += count;
    return n;
}
void Host::withholdSuite(const std::string& name) { state_->suitesWithheld.insert(name); }
bool Host::isLoaded() const {
    for (const auto& p : state_->plugins)
        if (p->loaded) return true;
    return false;
}
const LoadReport& Host::report() const { return state_->report; }
void* Host::moduleHandle() const { return state_->plugins.front()->module; }
size_t Host::pluginCount() const { return state_->plugins.size(); }
const LoadReport& Host::report(size_t plugin) const { return state_->plugins.at(plugin)->report; }

void Host::setDriver(std::shared_ptr<UIDriver> driver) { state_->driver = std::move(driver); }
UIDriver* Host::driver() const { return state_->driver.get(); }
Transcript& Host::transcript() { return state_->transcript; }
void Host::setPictureFolder(const std::string& folder) { state_->pictureFolder = folder; }
const std::string& Host::pictureFolder() const { return state_->pictureFolder; }
bool Host::runFailed() const { return !state_->failure.empty(); }
void Host::failRun(const std::string& reason) {
    // The first reason is kept, since later ones often follow from it. An empty reason is replaced
    // because runFailed() tells failure by the text not being empty.
    if (state_->failure.empty()) state_->failure = reason.empty() ? "the run failed" : reason;
}
const std::string& Host::failure() const { return state_->failure; }

void Host::notify(int32_t type) {
    // Copied: a procedure may register further ones.
    std::vector<Notification> list = state_->notifications;
    // The procedures run in the order they were registered. One registered during this loop is
    // first reached by the next notification.
    for (const Notification& n : list)
        if (n.type == type) n.proc(n.clientData);
}

bool Host::load(const std::string& path, uint32_t handshakeVersion) {
    loadAll({path}, handshakeVersion);
    return report().loaded;
}

bool Host::loadAll(const std::vector<std::string>& paths, uint32_t handshakeVersion) {
    State& s = *state_;
    // At least one slot is kept even for an empty list, because report() and moduleHandle() read
    // the first one.
    resetSlots(s, std::max<size_t>(paths.size(), 1));
    // Opens the modules before any entry point runs. One that fails gets its reason and keeps a
    // null main, by which startSlots passes it over.
    for (size_t i = 0; i < paths.size(); ++i) {
        PluginSlot& p = *s.plugins[i];
        p.report.path = paths[i];
        // A file cut short makes the system loader fault inside dlopen; a
        // missing one is left to dlopen to report.
        char why[256];
        struct stat st;
        // Only a path with a slash is checked, because dlopen searches the library path for a bare
        // name and the file it finds need not be the one stat would see.
        if (paths[i].find('/') != std::string::npos && stat(paths[i].c_str(), &st) == 0 &&
            !pwmodule::isLoadable(paths[i].c_str(), why, sizeof why)) {
            p.report.failedStep = "dlopen";
            p.report.reason = paths[i] + ": " + why;
            continue;
        }
        // RTLD_NOW makes an unresolved symbol fail here, with a message, instead of at some later
        // call. RTLD_LOCAL keeps one module's symbols from serving another, which matters when
        // each exports its own main.
        void* module = dlopen(paths[i].c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            p.report.failedStep = "dlopen";
            p.report.reason = dlerror();
            continue;
        }
        auto main = reinterpret_cast<PIMainProc>(dlsym(module, "main"));
        if (!main) {
            p.report.failedStep = "dlopen";
            p.report.reason = "the module exports no entry point main";
            // The slot does not own the module yet, so closeModule would not close it.
            dlclose(module);
            continue;
        }
        p.module = module;
        p.ownsModule = true;
        p.main = main;
    }
    return startSlots(*this, s, handshakeVersion) && !paths.empty();
}

bool Host::start(PIMainProc main, void* moduleHandle, uint32_t handshakeVersion) {
    State& s = *state_;
    // Saved because resetSlots empties the first slot, path included; it is put back into the new
    // report below.
    std::string path = s.report.path;
    resetSlots(s, 1);
    PluginSlot& p = *s.plugins.front();
    p.report.path = path;
    // ownsModule stays false, so the caller keeps the responsibility for closing this handle.
    p.module = moduleHandle;
    p.main = main;
    startSlots(*this, s, handshakeVersion);
    return p.report.loaded;
}

void Host::unload() {
    State& s = *state_;
    // Makes a second call harmless: neither the notification nor any term is sent twice.
    if (!isLoaded()) return;
    s.step = "term";
    // Sent before the first term, while the loaded plug-ins are all still in working order.
    notify(kHVNotifyAppWillTerminate);
    for (auto it = s.plugins.rbegin(); it != s.plugins.rend(); ++it) {
        PluginSlot& p = **it;
        if (!p.loaded) continue;
        // Table requests made inside term go into this plug-in's own report.
        s.running = &p;
        p.term();
        p.loaded = false;
        p.term = nullptr;
    }
    s.running = nullptr;
    s.step.clear();
    // Waits until the last term has returned, since a plug-in may still use a table that another
    // one serves and needs that module mapped.
    releaseAll(s);
}

std::string formatReport(const LoadReport& r) {
    std::ostringstream out;
    out << "plug-in: " << (r.path.empty() ? "(in process)" : r.path) << "\n";
    // A module that could not be opened was never offered a handshake.
    if (r.failedStep != "dlopen")
        out << "handshake: offered " << hexVersion(r.offeredHandshake) << ", accepted "
            << hexVersion(r.acceptedHandshake) << "\n";
    if (!r.requests.empty()) {
        out << "tables requested:\n";
        // One line for each table. The version asked is that of the first request, the outcome
        // that of the last, so a table refused at first and granted on a second try reads as
        // served.
        for (const TableLine& t : tableLines(r.requests)) {
            const TableRequest& first = *t.requests.front();
            const TableRequest& last = *t.requests.back();
            char line[160];
            std::string served = !last.answered ? "not served"
                                 : last.served == kHFTNoVersion
                                     ? "served without a version"
                                     : "served " + hexVersion(last.served);
            std::string where = first.through + ", " + first.step;
            // Names the first and last place when they differ; those in between show only in the
            // number of times asked.
            if (last.through != first.through || last.step != first.step)
                where += "; then " + last.through + ", " + last.step;
            // Cuts an overlong line at 159 characters. The closing bracket and the repeat count
            // are written after it, so they are never the part cut off.
            std::snprintf(line, sizeof line, "  %-18s asked %-11s %-27s (through %s",
                          first.table.c_str(), hexVersion(first.asked).c_str(), served.c_str(),
                          where.c_str());
            out << line << asked(t) << ")\n";
        }
    }
    // The name is set when the handshake succeeds, so a plug-in refused earlier has no
    // registration or callback lines.
    if (!r.registeredName.empty()) {
        out << "registered: \"" << r.registeredName << "\", extension id "
            << hexVersion(r.extensionID) << "\n";
        out << "callbacks:";
        for (const std::string& c : r.callbacks) out << " " << c;
        out << " (" << r.callbacksMade << " made through CreateCallback";
        if (r.callbacksWithOtherID)
            out << ", " << r.callbacksWithOtherID << " with another extension id";
        else if (r.callbacksMade) out << ", all with extension id " << hexVersion(r.extensionID);
        out << ")\n";
    }
    if (r.loaded) out << "loaded: export, import-and-register and init succeeded\n";
    else out << "refused at " << r.failedStep << ": " << r.reason << "\n";
    return out.str();
}

}  // namespace fh
