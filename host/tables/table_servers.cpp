// SPDX-License-Identifier: MIT
// Tables that plug-ins offer one another: a plug-in registers a named
// server with a provider, makes tables for it and fills their entries;
// another plug-in's GetTableByName for that name reaches the provider.
#include <list>
#include <string>
#include <vector>

#include "host/state.h"

namespace fh {
namespace {

struct Server {
    std::string name;
    HSTableProviderProc provider;
    uint32_t owner;  // the extension id of the plug-in that made it, 0 if unknown
    // The tables made for it; their storage never moves while the host
    // lives, since a plug-in keeps the pointer it was given.
    std::list<std::vector<HSProc>> tables;
};

struct TableServers {
    std::list<Server> servers;  // a server's address is its handle
};

Server* liveServer(HSTableServer handle, const char* operation = runningOperation()) {
    for (Server& s : part<TableServers>().servers)
        if (reinterpret_cast<HSTableServer>(&s) == handle) return &s;
    contractBroken("%s of %p, which is not a live table server", operation,
                   static_cast<void*>(handle));
}

HSTableServer CreateTableServer(HSAtom name, HSProc provider, void*, void*) {
    auto& s = S();
    const char* text = atomText(name);
    if (!text || !provider) raiseWithReason(kHSErrBadParameter, "no name or no provider");
    const std::string n = text;
    if (s.tables.count(n))
        raiseWithReason(kHSErrBadParameter, "the viewer serves that name itself");
    auto& servers = part<TableServers>().servers;
    for (const Server& each : servers)
        if (each.name == n) raiseWithReason(kHSErrBadParameter, "the name is served already");
    chargeAllocation("a table server");
    uint32_t owner = s.running ? s.running->report.extensionID : 0;
    servers.push_back({n, reinterpret_cast<HSTableProviderProc>(provider), owner, {}});
    return reinterpret_cast<HSTableServer>(&servers.back());
}

HFT NewTable(HSTableServer handle, uint32_t entries) {
    Server* server = liveServer(handle);
    if (entries == 0 || entries > 0xFFFF)
        raiseWithReason(kHSErrBadParameter, "a bad number of entries");
    chargeAllocation("a table");
    // Slot 0 is never used; every entry is empty until it is filled.
    server->tables.emplace_back(entries + 1, nullptr);
    return server->tables.back().data();
}

void ReplaceTableEntry(HFT table, int32_t entry, HSProc proc) {
    for (Server& s : part<TableServers>().servers)
        for (std::vector<HSProc>& t : s.tables)
            if (t.data() == table) {
                if (entry < 1 || static_cast<size_t>(entry) >= t.size())
                    raiseWithReason(kHSErrBadParameter, "no such entry");
                t[entry] = proc;
                return;
            }
    contractBroken("%s of %p, which is not a table a plug-in made", runningOperation(),
                   static_cast<const void*>(table));
}

}  // namespace

bool lookUpServedTable(const char* name, HFTVersion version, HFT* answer) {
    for (Server& s : part<TableServers>().servers)
        if (s.name == name) {
            // The provider is the serving plug-in's procedure: it answers,
            // raising nothing, what it serves at that version.
            *answer = s.provider(reinterpret_cast<HSTableServer>(&s), version, nullptr);
            return true;
        }
    return false;
}

void forgetTableServers() { part<TableServers>().servers.clear(); }

void forgetTableServersOf(uint32_t extensionID) {
    part<TableServers>().servers.remove_if(
        [extensionID](const Server& s) { return s.owner == extensionID; });
}

void registerTableServers(Host::State& s) {
    FH_SERVE(s, Support, CreateTableServer);
    FH_SERVE(s, Support, NewTable);
    FH_SERVE(s, Support, ReplaceTableEntry);
}

}  // namespace fh
