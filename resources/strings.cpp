#include "resources/strings.h"

#include <glib.h>

#include <cstring>

#include "plugin/host_calls.h"

void* gResourceHandle = nullptr;

namespace {

constexpr const char* kAccessSuiteName = "Tamsel Access Suite";
constexpr int32_t kAccessSuiteVersion = 3;
HFT gAccessSuite = nullptr;

}  // namespace

HSBool mdInit() {
    mdCommonInit();
    return 1;
}

void mdTerm() {}

HSBool mdCommonInit() {
    // Until language libraries exist every language reads the module's own
    // resources.
    gResourceHandle = gHandle;
    return 1;
}

void* mdGetLocaleDependentResourceHandle() { return gResourceHandle; }
void mdSetLocaleDependentResourceHandle(void* handle) { gResourceHandle = handle; }

void AcquireZStringSuites() {
    HSSuiteBroker broker = DialogHost::GetSuiteBroker();
    if (!broker || gAccessSuite) return;
    HFT suite = nullptr;
    if (DialogHost::AcquireSuite(broker, kAccessSuiteName, kAccessSuiteVersion, &suite) == 0)
        gAccessSuite = suite;
}

void ReleaseZStringSuites() {
    if (gAccessSuite) {
        HSSuiteBroker broker = DialogHost::GetSuiteBroker();
        if (broker) DialogHost::ReleaseSuite(broker, kAccessSuiteName, kAccessSuiteVersion);
    }
    gAccessSuite = nullptr;
}

HFT ZStringAccessSuite() { return gAccessSuite; }

char* unix_locale_from_utf8(const char* utf8) {
    if (!utf8) return nullptr;
    gsize written = 0;
    gchar* converted = g_locale_from_utf8(utf8, -1, nullptr, &written, nullptr);
    const char* bytes = converted ? converted : utf8;
    size_t length = converted ? written : std::strlen(utf8);
    auto* copy = static_cast<char*>(Support::MemAlloc(static_cast<uint32_t>(length + 1)));
    if (copy) {
        std::memcpy(copy, bytes, length);
        copy[length] = 0;
    }
    g_free(converted);
    return copy;
}
