// DialogHostTable: the suite broker that hands out the dialog toolkit's
// suites and the string access suite by name and version.
#include <cstring>

#include "host/state.h"

// Only the address of the one instance matters: acquiring and releasing compare the caller's
// handle with it, and nothing here reads the member.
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

// Every suite the broker knows, at the version it serves (requests for
// that version or an older one are answered).
const SuiteInfo kSuites[] = {
    {"KIV Basic Suite", 8}, {"KIV Host Suite", 6}, {"KIV Dialog Suite", 9},
    {"KIV Item Suite", 9}, {"KIV List Suite", 4}, {"KIV Entry Suite", 6},
    {"KIV Image Suite", 2}, {"KIV Drawer Suite", 5}, {"KIV Notifier Suite", 2},
    {"KIV Tracker Suite", 1}, {"KIV Hierarchy List Suite", 5}, {"KIV List Entry Suite", 4},
    {"UIT CheckBox Suite", 3}, {"UIT Environ Suite", 1}, {"UIT Event Suite", 2},
    {"UIT GroupBox Suite", 2}, {"UIT HierarchyListBox Suite", 3}, {"UIT ID Suite", 1},
    {"UIT Image Suite", 2}, {"UIT Item Suite", 3}, {"UIT Multi Column List View Suite", 3},
    {"UIT Pane Suite", 2}, {"UIT PicturePushButton Suite", 3}, {"UIT PictureStatic Suite", 2},
    {"UIT PopupList Suite", 2}, {"UIT PushButton Suite", 2}, {"UIT RadioButtonGroup Suite", 1},
    {"UIT RadioButton Suite", 2}, {"UIT ScrollingView Suite", 2}, {"UIT Slider Suite", 2},
    {"UIT TabGroup Suite", 2}, {"UIT Tab Suite", 2}, {"UIT TextControl Suite", 3},
    {"UIT TextEditPopup Suite", 2}, {"UIT Version Suite", 2}, {"UIT VisualObject Suite", 1},
    {"UIT Window Suite", 3}, {"KIV UIT Conversion Suite", 2}, {"KIV Icon Suite", 2},
    {"Tamsel Access Suite", 3},
};

// A null name finds nothing, just as an unknown one does, so callers need a single check for both.
const SuiteInfo* findSuite(const char* name) {
    if (!name) return nullptr;
    for (const SuiteInfo& s : kSuites)
        if (std::strcmp(s.name, name) == 0) return &s;
    return nullptr;
}

// Broker results: 0 for success, otherwise a host error code.
HSSuiteBroker GetSuiteBroker() { return &theBroker; }

// The result is cleared before anything is checked, so a refused request leaves a null table and
// not a stale one. The count goes up only after the last check, so a refusal never has to be
// undone.
int32_t AcquireSuite(HSSuiteBroker broker, const char* name, int32_t version, HFT* suite) {
    if (suite) *suite = nullptr;
    if (broker != &theBroker || !suite) return kHSErrBadParameter;
    const SuiteInfo* info = findSuite(name);
    // A suite listed at 9 answers versions 1 to 9; 0 and 10 are refused.
    if (!info || version < 1 || version > info->version) return kHSErrBadParameter;
    auto& s = S();
    auto it = s.suites.find(name);
    // A withheld suite gets the same answer as one that has no table.
    if (it == s.suites.end() || s.suitesWithheld.count(name)) return kHSErrBadParameter;
    if (allocationRefused("a suite")) return kHSErrNoMemory;
    // A name not held yet starts from zero. The count is kept by name alone, and the caller gets
    // the registered table itself, not a copy.
    ++s.suitesHeld[name];
    *suite = it->second.slots.data();
    return 0;
}

// The version is checked only against the range served: a suite acquired at version 2 may be
// released at version 1.
int32_t ReleaseSuite(HSSuiteBroker broker, const char* name, int32_t version) {
    if (broker != &theBroker) return kHSErrBadParameter;
    const SuiteInfo* info = findSuite(name);
    if (!info || version < 1 || version > info->version) return kHSErrBadParameter;
    auto& s = S();
    auto it = s.suitesHeld.find(name);
    if (it == s.suitesHeld.end() || it->second == 0) return kHSErrBadParameter;
    // An entry goes when its count reaches zero, so the map names only suites still held.
    if (--it->second == 0) s.suitesHeld.erase(it);
    return 0;
}

}  // namespace

// The list is built at the first call and the same vector is returned from then on, in table
// order.
const std::vector<std::string>& Host::suiteNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> v;
        for (const SuiteInfo& info : kSuites) v.push_back(info.name);
        return v;
    }();
    return names;
}

// Indexing creates the entry of each suite, which AcquireSuite needs: a name without one is
// refused even if the broker lists it.
void registerDialogHostTable(Host::State& s) {
    for (const SuiteInfo& info : kSuites) s.suites[info.name].name = info.name;
    const char* t = "DialogHostTable";
    setOp<HFTSig::DialogHost::GetSuiteBroker>(s, t, HFTSel::DialogHost::GetSuiteBroker,
                                              GetSuiteBroker);
    setOp<HFTSig::DialogHost::AcquireSuite>(s, t, HFTSel::DialogHost::AcquireSuite,
                                            AcquireSuite);
    setOp<HFTSig::DialogHost::ReleaseSuite>(s, t, HFTSel::DialogHost::ReleaseSuite,
                                            ReleaseSuite);
}

}  // namespace fh
