// The viewer's preference store: a key file with one group per section.
// Without a file the store lives in memory only.
#include <glib.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "host/state.h"

namespace fh {

namespace {

// Keeps preferences in a GLib key file held in memory and writes the whole file out after each
// change, if a path has been set. The operations registered at the end serve modules and reach the
// store of the current host through P(), while the Host methods use the state of their own object.
// Both ask for the part named "preferences", so that name must stay the same throughout.
struct KeyFileDeleter {
    void operator()(GKeyFile* k) const { g_key_file_free(k); }
};

struct PreferenceState {
    std::unique_ptr<GKeyFile, KeyFileDeleter> file{g_key_file_new()};
    std::string path;  // empty: not saved
    std::string lastError;
};

PreferenceState& P() { return part<PreferenceState>(Host::current().state(), "preferences"); }

// The value, or false when the section or key is missing.
bool lookUp(const char* section, const char* key, std::string* value) {
    // Null names are answered like a missing key, so the getters fall back to null or the default.
    if (!section || !key) return false;
    gchar* v = g_key_file_get_value(P().file.get(), section, key, nullptr);
    if (!v) return false;
    *value = v;
    // GLib hands over a string of its own, which is copied first and then released.
    g_free(v);
    return true;
}

bool save(PreferenceState& p) {
    // A store without a file counts as saved, so setting a preference in memory is no error.
    if (p.path.empty()) return true;
    GError* error = nullptr;
    gchar* dir = g_path_get_dirname(p.path.c_str());
    // Creates missing parent folders, open to the owner alone, so that a first save into a new
    // location can work.
    g_mkdir_with_parents(dir, 0700);
    g_free(dir);
    bool ok = g_key_file_save_to_file(p.file.get(), p.path.c_str(), &error);
    if (!ok) {
        p.lastError = error ? error->message : "cannot save the preferences";
        g_clear_error(&error);
    }
    return ok;
}

// Returns a fresh copy from hostAlloc, including the closing zero, or null when there is no value
// or no memory.
char* GetPrefString(const char* section, const char* key) {
    std::string value;
    if (!lookUp(section, key, &value)) return nullptr;
    auto* copy = static_cast<char*>(hostAlloc(static_cast<uint32_t>(value.size() + 1)));
    if (copy) std::memcpy(copy, value.c_str(), value.size() + 1);
    return copy;
}

int32_t GetPrefInt(const char* section, const char* key, int32_t dflt) {
    std::string value;
    if (!lookUp(section, key, &value)) return dflt;
    // Decimal, or hexadecimal with 0x: language codes read better that way.
    errno = 0;
    // Together with errno this shows whether the whole text was a number: end stays at the start
    // if nothing was read, and points at the leftover character in "12x".
    char* end = nullptr;
    long long v = std::strtoll(value.c_str(), &end, 0);
    if (errno || end == value.c_str() || *end || v < INT32_MIN || v > UINT32_MAX) return dflt;
    // The range admits both signed and unsigned 32-bit values, and the upper half wraps to
    // negative: 0xFFFFFFFF becomes -1, the same as a stored -1.
    return static_cast<int32_t>(static_cast<uint32_t>(v));
}

bool storeString(const char* section, const char* key, const char* value) {
    auto& p = P();
    g_key_file_set_value(p.file.get(), section, key, value);
    return save(p);
}

void SetPrefString(const char* section, const char* key, const char* value) {
    if (!section || !key || !value)
        raiseWithMessage(kHSErrBadParameter, "SetPrefString: null section, key or value");
    if (!storeString(section, key, value))
        raiseWithMessage(kHSErrBadParameter, "SetPrefString: the preferences could not be saved");
}

}  // namespace

bool Host::usePreferenceFile(const std::string& path, std::string* error) {
    auto& p = part<PreferenceState>(*state_, "preferences");
    // Loaded into a separate key file first, so a file that cannot be read or parsed leaves the
    // present store and path untouched.
    std::unique_ptr<GKeyFile, KeyFileDeleter> file{g_key_file_new()};
    GError* e = nullptr;
    if (!g_key_file_load_from_file(file.get(), path.c_str(), G_KEY_FILE_KEEP_COMMENTS, &e)) {
        // A file that does not exist yet is accepted: the store starts out empty and the first
        // save creates the file.
        bool missing = g_error_matches(e, G_FILE_ERROR, G_FILE_ERROR_NOENT);
        if (!missing && error) *error = e->message;
        g_clear_error(&e);
        if (!missing) return false;
    }
    // Replaces the previous contents; values set before this call are not merged in.
    p.file = std::move(file);
    p.path = path;
    return true;
}

std::string Host::defaultPreferenceFile() {
    // An empty variable counts as unset and falls through to the user's configuration folder.
    if (const char* env = std::getenv("FOLVHOST_PREFS"); env && *env) return env;
    return std::string(g_get_user_config_dir()) + "/folvhost/preferences.ini";
}

void Host::setPreference(const std::string& section, const std::string& key,
                         const std::string& value) {
    auto& p = part<PreferenceState>(*state_, "preferences");
    g_key_file_set_value(p.file.get(), section.c_str(), key.c_str(), value.c_str());
    save(p);
}

std::string Host::preferenceSection(const std::string& section) const {
    auto& p = part<PreferenceState>(*state_, "preferences");
    gsize n = 0;
    // Yields null for an unknown section, in which case the loop does not run and the result is
    // empty. Otherwise each key adds a line such as "size=12".
    gchar** keys = g_key_file_get_keys(p.file.get(), section.c_str(), &n, nullptr);
    std::string out;
    for (gsize i = 0; keys && i < n; ++i) {
        gchar* v = g_key_file_get_value(p.file.get(), section.c_str(), keys[i], nullptr);
        out += std::string(keys[i]) + "=" + (v ? v : "") + "\n";
        g_free(v);
    }
    g_strfreev(keys);
    return out;
}

std::string Host::preference(const std::string& section, const std::string& key,
                             const std::string& dflt) const {
    auto& p = part<PreferenceState>(*state_, "preferences");
    gchar* v = g_key_file_get_value(p.file.get(), section.c_str(), key.c_str(), nullptr);
    std::string value = v ? v : dflt;
    // g_free accepts null, so the missing case needs no branch.
    g_free(v);
    return value;
}

// Ties each function to its table and selector; the signature type given to setOp has to agree
// with the function's parameters.
void registerPreferenceOps(Host::State& s) {
    setOp<HFTSig::Viewer::GetPrefString>(s, "ViewerTable", HFTSel::Viewer::GetPrefString,
                                         GetPrefString);
    setOp<HFTSig::Viewer::GetPrefInt>(s, "ViewerTable", HFTSel::Viewer::GetPrefInt, GetPrefInt);
    setOp<HFTSig::ViewerUI::SetPrefString>(s, "ViewerUITable", HFTSel::ViewerUI::SetPrefString,
                                           SetPrefString);
}

}  // namespace fh
