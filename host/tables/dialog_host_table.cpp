// SPDX-License-Identifier: MIT
// DialogHostTable: the suite broker that hands out the dialog toolkit's
// suites and the string access suite by name and version.
#include <cstring>

#include "host/state.h"

struct HSSuiteBrokerRec {
    int unused;
};

namespace fh {
namespace {

HSSuiteBrokerRec theBroker{0};

struct SuiteInfo {
    const char* name;
    int32_t version;
};

// Every suite of the contract, served at the version the plug-in asks
// for (requests for that version or an older one are answered).
const SuiteInfo kSuites[] = {
#define FH_SUITE_INFO_(shortName, suiteName, ops, version) {suiteName, version},
    HFT_ALL_SUITES(FH_SUITE_INFO_)
#undef FH_SUITE_INFO_
};

const SuiteInfo* findSuite(const char* name) {
    if (!name) return nullptr;
    for (const SuiteInfo& s : kSuites)
        if (std::strcmp(s.name, name) == 0) return &s;
    return nullptr;
}

// Broker results: 0 for success, otherwise a host error code.
HSSuiteBroker GetSuiteBroker() { return &theBroker; }

int32_t AcquireSuite(HSSuiteBroker broker, const char* name, int32_t version, HFT* suite) {
    if (suite) *suite = nullptr;
    if (broker != &theBroker || !suite) return kHSErrBadParameter;
    const SuiteInfo* info = findSuite(name);
    if (!info || version < 1 || version > info->version) return kHSErrBadParameter;
    auto& s = S();
    auto it = s.suites.find(name);
    if (it == s.suites.end() || s.suitesWithheld.count(name)) return kHSErrBadParameter;
    if (allocationRefused("a suite")) return kHSErrNoMemory;
    ++s.suitesHeld[name];
    *suite = it->second.slots.data();
    return 0;
}

int32_t ReleaseSuite(HSSuiteBroker broker, const char* name, int32_t version) {
    if (broker != &theBroker) return kHSErrBadParameter;
    const SuiteInfo* info = findSuite(name);
    if (!info || version < 1 || version > info->version) return kHSErrBadParameter;
    auto& s = S();
    auto it = s.suitesHeld.find(name);
    if (it == s.suitesHeld.end() || it->second == 0) return kHSErrBadParameter;
    if (--it->second == 0) s.suitesHeld.erase(it);
    return 0;
}

}  // namespace

const std::vector<std::string>& Host::suiteNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> v;
        for (const SuiteInfo& info : kSuites) v.push_back(info.name);
        return v;
    }();
    return names;
}

void registerDialogHostTable(Host::State& s) {
    for (const SuiteInfo& info : kSuites) s.suites[info.name].name = info.name;
    FH_SERVE(s, DialogHost, GetSuiteBroker);
    FH_SERVE(s, DialogHost, AcquireSuite);
    FH_SERVE(s, DialogHost, ReleaseSuite);
}

}  // namespace fh
