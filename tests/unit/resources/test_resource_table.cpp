// SPDX-License-Identifier: MIT
// The resource tables of the built modules, Postwick.so and Postwick.DEU,
// read the way a host reads them: through the exported access functions
// and data objects of a loaded module.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <link.h>

#include <optional>

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "resources/resource_table.h"
#include "resources/strings.h"
#include "resources/zdct.h"
#include "tests/unit/english_texts.h"
#include "shared/dictionary_source.h"
#include "shared/utf.h"
#include "unix/mail_clients.h"

namespace {

using FindFn = decltype(&_localFindResource);
using LoadFn = decltype(&_localLoadResource);
using SizeFn = decltype(&_localSizeOfResource);
using EnumFn = decltype(&_enumResourcesInType);

// Loads the two built modules with dlopen and checks their resource tables through the functions
// and data objects they export. The fixture opens both once for a suite, and SetUp ends a test
// whose module lacks a symbol before a null pointer is called. A resource is reached in steps: id
// and type give an entry, the entry names a data object, and dlsym turns that name into bytes,
// which dictionary() parses into keys and texts. The tests hold these against kTable, the source
// files and, for the German module, the English one.
std::string deuPath() {
    std::string plugin = PW_PLUGIN_PATH;
    return plugin.substr(0, plugin.find_last_of('/') + 1) + "Postwick.DEU";
}

// A loaded module and what it exports.
struct Module {
    // RTLD_LOCAL keeps the modules' exports, which have the same names, out of the global scope,
    // and dlsym on this handle finds this module's own. A failed open leaves the pointers null and
    // its reason in error; a missing symbol leaves error empty, so complete() must be asked before
    // a call.
    Module(const std::string& path, const char* dictionarySources)
        : handle(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)),
          dictionarySources(dictionarySources) {
        if (!handle) {
            error = dlerror();
            return;
        }
        find = reinterpret_cast<FindFn>(dlsym(handle, "_localFindResource"));
        load = reinterpret_cast<LoadFn>(dlsym(handle, "_localLoadResource"));
        size = reinterpret_cast<SizeFn>(dlsym(handle, "_localSizeOfResource"));
        enumerate = reinterpret_cast<EnumFn>(dlsym(handle, "_enumResourcesInType"));
        table = static_cast<const ResourceEntry*>(dlsym(handle, "_resourceData"));
    }
    ~Module() {
        if (handle) dlclose(handle);
    }
    // A copy would close the same handle a second time.
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    bool complete() const { return handle && find && load && size && enumerate && table; }

    // The bytes of a resource, through its data object.
    std::string bytes(long id, const char* type) const {
        // No entry gives an empty string, the same answer as for an object name that dlsym cannot
        // resolve. The name argument is null, so id and type alone decide.
        const ResourceEntry* e = find(handle, id, type, nullptr);
        if (!e) return {};
        const auto* data = static_cast<const char*>(dlsym(handle, load(handle, e)));
        return data ? std::string(data, size(handle, e)) : std::string();
    }

    // Missing or unparsable bytes give an empty map and no failure, so a test that compares two of
    // these maps has to rule out empty ones first. Keys and texts are copied into the map.
    std::map<std::string, std::u16string> dictionary(long id) const {
        std::string b = bytes(id, "ZDCT");
        std::map<std::string, std::u16string> strings;
        auto d = zdct::Dictionary::parse(b.data(), b.size());
        if (d)
            for (const auto& e : d->entries()) strings[std::string(e.key)] = e.value;
        return strings;
    }

    void* handle;
    const char* dictionarySources;  // the folder of its dictionaries' sources
    std::string error;
    FindFn find = nullptr;
    LoadFn load = nullptr;
    SizeFn size = nullptr;
    EnumFn enumerate = nullptr;
    const ResourceEntry* table = nullptr;
};

// Both modules stay loaded together for the whole suite, as in a viewer
// that runs in German.
class ResourceTables : public ::testing::Test {
protected:
    // GoogleTest runs this once for each suite, so FindResource and EnumResources, which inherit
    // it, open the modules again for themselves.
    static void SetUpTestSuite() {
        english = new Module(PW_PLUGIN_PATH, "resources/data");
        german = new Module(deuPath(), "lang/deu");
    }
    static void TearDownTestSuite() {
        delete german;
        delete english;
        german = english = nullptr;
    }
    // A fatal failure in SetUp makes GoogleTest skip the test body, which is why the tests may
    // call the function pointers unchecked.
    void SetUp() override {
        ASSERT_TRUE(english->complete()) << PW_PLUGIN_PATH << ": " << english->error;
        ASSERT_TRUE(german->complete()) << deuPath() << ": " << german->error;
    }

    static Module* english;
    static Module* german;
};

Module* ResourceTables::english = nullptr;
Module* ResourceTables::german = nullptr;

struct ExpectedEntry {
    int32_t id;
    const char* type;
    const char* data;
    const char* source;  // the file it is made from
};

// Row i describes entry i of both modules' tables, and the entry numbers in the FindCase list
// count these rows from 0, so moving a row affects them too. An id alone does not identify a
// resource: 10000 is a dictionary in row 0 and a layout in row 2.
constexpr ExpectedEntry kTable[kResourceCount] = {
    {10000, "ZDCT", "_RefValue00000006", "strings_10000.txt"},
    {10001, "ZDCT", "_RefValue00000007", "strings_10001.txt"},
    {10000, "EXVW", "_RefValue00000009", "address_book.layout"},
    {20001, "EXVW", "_RefValue0000000a", "email_prefs.layout"},
    {20002, "EXVW", "_RefValue0000000b", "compose_email.layout"},
    {10001, "EXVW", "_RefValue0000000c", "password.layout"},
    {-1029175103, "PNGI", "_RefValue00000010", "Postwick_Logo_goziromazi.png"},
    {-442532704, "PNGI", "_RefValue00000011", "C_Send_Lg_N.png"},
};

// Reads four bytes, highest first: hexadecimal 00 00 00 14 gives 20. Going through uint8_t
// prevents sign extension of bytes from 0x80 up where char is signed. The caller must keep at + 3
// inside the string.
uint32_t be32(const std::string& s, size_t at) {
    return uint32_t(uint8_t(s[at])) << 24 | uint32_t(uint8_t(s[at + 1])) << 16 |
           uint32_t(uint8_t(s[at + 2])) << 8 | uint8_t(s[at + 3]);
}

std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// What a resource must hold: a layout or image file as it is, a dictionary
// as its source compiles.
std::string expectedBytes(const Module& m, const ExpectedEntry& e) {
    const std::string source = std::string(PW_SOURCE_DIR) + "/";
    // Layouts and images come from resources/data for both modules, so the German one must carry
    // the same bytes as the English one here; just the dictionaries follow dictionarySources.
    if (std::strcmp(e.type, "ZDCT") != 0) return fileBytes(source + "resources/data/" + e.source);
    std::vector<std::pair<std::string, std::u16string>> strings;
    for (const dictsrc::String& s : dictsrc::read(source + m.dictionarySources + "/" + e.source))
        strings.emplace_back(s.key, s.text);
    std::vector<unsigned char> bytes = zdct::write(strings);
    return std::string(bytes.begin(), bytes.end());
}

// The size of an exported data object, from the module's symbol table.
size_t objectSize(const void* object) {
    // With RTLD_DL_SYMENT, dladdr1 also stores a pointer to the ELF symbol that covers the
    // address. Failure gives 0, which cannot pass for a match, since the test expects at least one
    // byte beyond a non-empty resource.
    Dl_info info;
    void* entry = nullptr;
    if (!dladdr1(object, &info, &entry, RTLD_DL_SYMENT) || !entry) return 0;
    return static_cast<const ElfW(Sym)*>(entry)->st_size;
}

TEST_F(ResourceTables, EntriesAndDataObjects) {
    for (const Module* m : {english, german}) {
        for (int i = 0; i < kResourceCount; ++i) {
            const ResourceEntry& e = m->table[i];
            SCOPED_TRACE(kTable[i].data);
            EXPECT_EQ(e.id, kTable[i].id);
            EXPECT_STREQ(e.type, kTable[i].type);
            EXPECT_STREQ(e.name, "");
            EXPECT_STREQ(m->load(m->handle, &e), kTable[i].data);
            EXPECT_EQ(m->size(m->handle, &e), e.size);
            const auto* object = static_cast<const char*>(dlsym(m->handle, e.data));
            ASSERT_NE(object, nullptr) << "not exported";
            EXPECT_GT(e.size, 0u);
            // One byte longer than the resource, and the resource's bytes.
            EXPECT_EQ(objectSize(object), e.size + 1);
            // The closing zero does not count towards e.size: the English dictionary of 552 bytes
            // lies in an object of 553, with the zero at object[552].
            EXPECT_EQ(object[e.size], '\0');
            std::string expected = expectedBytes(*m, kTable[i]);
            EXPECT_EQ(e.size, expected.size());
            EXPECT_TRUE(std::string(object, e.size) == expected)
                << "the bytes differ from " << kTable[i].source;
        }
        EXPECT_EQ(m->load(m->handle, nullptr), nullptr);
        EXPECT_EQ(m->size(m->handle, nullptr), 0u);
    }
    // The size of the small dictionary is fixed: its six strings are.
    EXPECT_EQ(english->table[0].size, 552u);
}

TEST_F(ResourceTables, EachModuleAnswersForItsOwnTable) {
    // The handle is null, so the answer depends on which module's function is called. Comparing
    // addresses shows that the German function searches its own table: had its reference to the
    // table been bound to the English one, g would equal e.
    const ResourceEntry* e = english->find(nullptr, 10001, "ZDCT", nullptr);
    const ResourceEntry* g = german->find(nullptr, 10001, "ZDCT", nullptr);
    EXPECT_EQ(e, &english->table[1]);
    EXPECT_EQ(g, &german->table[1]);
    EXPECT_NE(e, g);
    EXPECT_NE(english->bytes(10001, "ZDCT"), german->bytes(10001, "ZDCT"));
}

struct FindCase {
    const char* label;
    long id;
    const char* type;
    const char* name;
    int entry;  // -1: none
};

// GoogleTest finds this by argument type and prints the label instead of the parameter's raw
// bytes.
void PrintTo(const FindCase& c, std::ostream* os) { *os << c.label; }

class FindResource : public ResourceTables, public ::testing::WithParamInterface<FindCase> {};

TEST_P(FindResource, FirstMatchingEntry) {
    const FindCase& c = GetParam();
    for (const Module* m : {english, german}) {
        const ResourceEntry* found = m->find(m->handle, c.id, c.type, c.name);
        // Addresses are compared, so an equal entry at another position would fail. With id 10000
        // and no type, entries 0 and 2 both fit, and the earlier one must be returned.
        EXPECT_EQ(found, c.entry < 0 ? nullptr : &m->table[c.entry]);
    }
}

// The type is matched in full but without regard to case: zdct finds entry 0, while ZDC and ZDCTS
// find none. An empty name acts like a null one. In the last case 10000 + 4294967296 = 4294977296,
// whose low 32 bits are 10000 again, so a shortened id would match entry 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, FindResource,
    ::testing::Values(FindCase{"type_ignores_case", 10000, "zdct", nullptr, 0},
                      FindCase{"same_id_other_type", 10000, "EXVW", nullptr, 2},
                      FindCase{"no_type_takes_the_first", 10000, nullptr, nullptr, 0},
                      FindCase{"no_type_second_dictionary", 10001, nullptr, nullptr, 1},
                      FindCase{"layout_lower_case", 20002, "exvw", nullptr, 4},
                      FindCase{"id_of_another_type", 20001, "ZDCT", nullptr, -1},
                      FindCase{"send_image", -442532704, "PNGI", nullptr, 7},
                      FindCase{"logo_image", -1029175103, "pngi", nullptr, 6},
                      FindCase{"empty_name_matches", -442532704, "PNGI", "", 7},
                      FindCase{"other_name_does_not", -442532704, "PNGI", "C_Send_Lg_N.png", -1},
                      FindCase{"type_prefix", 10000, "ZDC", nullptr, -1},
                      FindCase{"type_longer", 10000, "ZDCTS", nullptr, -1},
                      FindCase{"unknown_id", 12345, nullptr, nullptr, -1},
                      // An id is not cut to 32 bits before it is compared.
                      FindCase{"id_past_32_bits", 10000L + (1L << 32), nullptr, nullptr, -1}),
    [](const auto& info) { return std::string(info.param.label); });

// A stopAt of 0 lets the walk run to its end, because no id in the table is 0. handle and type
// keep the values of the last call.
struct EnumRecord {
    std::vector<long> ids;
    int32_t stopAt = 0;  // answer 0 for this id
    int32_t answer = 1;  // otherwise
    void* handle = nullptr;
    std::string type;
};

// The id is stored before the answer is chosen, so the id that stops the walk is in the list as
// well.
int32_t record(void* handle, const char* type, long id, void* clientData) {
    auto* r = static_cast<EnumRecord*>(clientData);
    r->ids.push_back(id);
    r->handle = handle;
    r->type = type;
    return id == r->stopAt ? 0 : r->answer;
}

struct EnumCase {
    const char* label;
    const char* type;
    int32_t stopAt;
    int32_t answer;
    std::vector<long> ids;
    int32_t result;
};

void PrintTo(const EnumCase& c, std::ostream* os) { *os << c.label; }

class EnumResources : public ResourceTables, public ::testing::WithParamInterface<EnumCase> {};

TEST_P(EnumResources, CallsBackInTableOrder) {
    const EnumCase& c = GetParam();
    for (const Module* m : {english, german}) {
        EnumRecord r;
        r.stopAt = c.stopAt;
        r.answer = c.answer;
        // The address of a local takes the place of a module handle: the enumeration must pass it
        // on unchanged and find its table without it.
        int dummy = 0;
        EXPECT_EQ(m->enumerate(&dummy, c.type, record, &r), c.result);
        EXPECT_EQ(r.ids, c.ids);
        if (!r.ids.empty()) {
            EXPECT_EQ(r.handle, &dummy);
            EXPECT_EQ(r.type, c.type);
        }
    }
}

// The result is the callback's last answer, 7 in the second case, unless an answer of 0 stops the
// walk: then it is 1, as in stop_at_first, where the 5 is not reached. Without an entry of the
// type it is 0. Unlike in find, the case of the type counts, so exvw matches nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, EnumResources,
    ::testing::Values(EnumCase{"layouts", "EXVW", 0, 1, {10000, 20001, 20002, 10001}, 1},
                      EnumCase{
                          "last_answer_returned", "EXVW", 0, 7, {10000, 20001, 20002, 10001}, 7},
                      EnumCase{"stop_at_20001", "EXVW", 20001, 1, {10000, 20001}, 1},
                      EnumCase{"stop_at_first", "ZDCT", 10000, 5, {10000}, 1},
                      EnumCase{"dictionaries", "ZDCT", 0, 1, {10000, 10001}, 1},
                      EnumCase{"images", "PNGI", 0, 1, {-1029175103, -442532704}, 1},
                      EnumCase{"type_is_case_sensitive", "exvw", 0, 1, {}, 0},
                      EnumCase{"no_bundles", "BNDL", 0, 1, {}, 0}),
    [](const auto& info) { return std::string(info.param.label); });

// A null type is no wildcard here, although find treats it as one. It gives 0 like a null
// callback, and nothing is recorded.
TEST_F(ResourceTables, EnumWithoutTypeOrCallback) {
    EnumRecord r;
    EXPECT_EQ(english->enumerate(nullptr, nullptr, record, &r), 0);
    EXPECT_EQ(english->enumerate(nullptr, "EXVW", nullptr, &r), 0);
    EXPECT_TRUE(r.ids.empty());
}

TEST_F(ResourceTables, DictionaryShapes) {
    for (const Module* m : {english, german}) {
        std::string small = m->bytes(10000, "ZDCT"), large = m->bytes(10001, "ZDCT");
        auto d0 = zdct::Dictionary::parse(small.data(), small.size());
        auto d1 = zdct::Dictionary::parse(large.data(), large.size());
        ASSERT_TRUE(d0 && d1);
        // As many strings as the English sources hold: no count is typed.
        const std::string data = PW_SOURCE_DIR "/resources/data/";
        EXPECT_EQ(d0->stringCount(), dictsrc::read(data + "strings_10000.txt").size());
        EXPECT_EQ(d0->stringCount(), 6u);
        EXPECT_EQ(d0->bucketCount(), 6u);
        for (uint32_t b = 0; b < d0->bucketCount(); ++b) EXPECT_EQ(d0->stringsInBucket(b), 1u);
        EXPECT_EQ(d1->stringCount(), dictsrc::read(data + "strings_10001.txt").size());

        std::map<std::string, uint32_t> bucketOf;
        for (const auto& e : d1->entries()) bucketOf[std::string(e.key)] = e.bucket;
        // Both keys must be present before their buckets are compared: operator[] gives 0 for a
        // missing key, so two missing keys would look like a shared bucket.
        ASSERT_TRUE(bucketOf.count("IDS_MAPIERR_NOT_SUPPORTED") &&
                    bucketOf.count("IDS_CANTLOAD_MAPI"));
        EXPECT_EQ(bucketOf["IDS_MAPIERR_NOT_SUPPORTED"], bucketOf["IDS_CANTLOAD_MAPI"]);
    }
}

TEST_F(ResourceTables, EveryKeyInExactlyOneDictionary) {
    for (const Module* m : {english, german}) {
        auto d0 = m->dictionary(10000), d1 = m->dictionary(10001);
        for (const auto& [key, value] : d0) EXPECT_FALSE(d1.count(key)) << key;
        for (const char* key :
             {"IDS_UNRESOLVABLE_ADDRESS", "IDS_TOOLTIP_POSTWICK", "IDS_BUTTONLABEL_POSTWICK",
              "IDS_FULL_NAME", "IDS_ADDRESS_BOOK_NOT_SUPPORTED", "IDS_MENU_SEND"})
            EXPECT_TRUE(d0.count(key)) << key;
        // Every key the code names by index, and nothing else flat.
        std::set<std::string> indexKeys;
        // The + 3 skips the prefix: $$$IDS_MENU_SEND becomes IDS_MENU_SEND, the form used as a
        // dictionary key.
        for (int i = 0; i < kNumZStrings; ++i) indexKeys.insert(miZStrings[i] + 3);
        size_t flat = 0, paths = 0;
        for (const auto* d : {&d0, &d1})
            for (const auto& [key, value] : *d) {
                if (key[0] == '/') ++paths;
                else EXPECT_TRUE(indexKeys.count(key)) << key << " has no index";
                flat += key[0] != '/';
            }
        for (const std::string& key : indexKeys)
            EXPECT_TRUE(d0.count(key) + d1.count(key) == 1) << key;
        // This also catches a key listed under two indexes: the set holds it once, so flat would
        // fall below kNumZStrings.
        EXPECT_EQ(flat, static_cast<size_t>(kNumZStrings));
        // Each mail client's label, and the other dialogs' 20.
        EXPECT_EQ(paths, 20u + kNumUnixMailClients);
    }
}

TEST_F(ResourceTables, EnglishTextsWordForWordInTheirDictionary) {
    const std::map<int32_t, std::map<std::string, std::u16string>> dictionaries = {
        {10000, english->dictionary(10000)}, {10001, english->dictionary(10001)}};
    for (const EnglishText& t : kEnglishTexts) {
        SCOPED_TRACE(t.key);
        std::optional<std::u16string> units = utf::utf8ToUtf16(t.text);
        ASSERT_TRUE(units);
        const std::u16string& text = *units;
        const auto& d = dictionaries.at(t.dictionary);
        ASSERT_TRUE(d.count(t.key)) << "not in dictionary " << t.dictionary;
        EXPECT_TRUE(d.at(t.key) == text) << utf::utf16ToUtf8(d.at(t.key));
        // A negative index marks a text that is fetched by key alone.
        if (t.index >= 0) {
            EXPECT_STREQ(miZStrings[t.index] + 3, t.key) << "index " << t.index;
        }
    }
}

// What callers rely on in a translation: the placeholders they fill in and
// one mnemonic mark where the original has one.
std::string markers(const std::u16string& s) {
    // The multiset sorts its contents and keeps repeats, so a translation may move placeholders
    // but not drop or double one. Emai&l... and E-Mai&l... both give a single &. A % at the very
    // end is passed over.
    std::multiset<std::u16string> found;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == u'%' && i + 1 < s.size()) found.insert(s.substr(i, 2));
        if (s[i] == u'&') found.insert(u"&");
    }
    std::string all;
    for (const auto& f : found)
        for (char16_t c : f) all += static_cast<char>(c);
    return all;
}

TEST_F(ResourceTables, GermanHasTheSameKeysTranslated) {
    for (long id : {10000L, 10001L}) {
        auto en = english->dictionary(id), de = german->dictionary(id);
        // dictionary() returns an empty map on failure, and two empty maps would agree in all that
        // follows.
        ASSERT_FALSE(en.empty());
        std::set<std::string> enKeys, deKeys;
        for (const auto& [k, v] : en) enKeys.insert(k);
        for (const auto& [k, v] : de) deKeys.insert(k);
        EXPECT_EQ(enKeys, deKeys) << "dictionary " << id;
        for (const auto& [key, text] : en) {
            // The comparison of the key sets has reported a missing key; going on would make
            // de[key] insert an empty text and report it again.
            if (!de.count(key)) continue;
            EXPECT_EQ(markers(de[key]), markers(text)) << key;
            EXPECT_EQ(de[key].empty(), text.empty()) << key;
        }
    }
    auto de0 = german->dictionary(10000), de1 = german->dictionary(10001);
    EXPECT_EQ(de1["IDS_LANGUAGE"], u"DEU");
    EXPECT_EQ(de0["IDS_TOOLTIP_POSTWICK"], u"E-Mail");
    EXPECT_EQ(de1["/ControlsStrings/Cancel"], u"Abbrechen");
}

// The printf conversions of a text in order: a translation that swaps two
// of them would print a number as a string, or read past the arguments.
std::vector<std::u16string> conversions(const std::u16string& s) {
    // Order is kept, unlike in markers(). The extra ++i steps over the second unit, so %%d yields
    // %% and not %d as well. The bound i + 1 < size holds for an empty text, where size - 1 would
    // wrap.
    std::vector<std::u16string> found;
    for (size_t i = 0; i + 1 < s.size(); ++i)
        if (s[i] == u'%') found.push_back(s.substr(i, 2)), ++i;
    return found;
}

TEST_F(ResourceTables, EveryIndexHasAKeyAndTheSameConversionsInGerman) {
    auto en = english->dictionary(10001), de = german->dictionary(10001);
    auto en0 = english->dictionary(10000), de0 = german->dictionary(10000);
    en.insert(en0.begin(), en0.end());
    de.insert(de0.begin(), de0.end());
    for (int i = 0; i < kNumZStrings; ++i) {
        std::string key = miZStrings[i];
        // rfind at position 0 tests for a prefix; it has to hold before substr(3) cuts off the
        // $$$.
        ASSERT_EQ(key.rfind("$$$IDS_", 0), 0u) << "index " << i;
        key = key.substr(3);
        ASSERT_TRUE(en.count(key) && de.count(key)) << key;
        // Swapping %s and %d in a translation would satisfy markers() but fails here.
        EXPECT_EQ(conversions(de[key]), conversions(en[key])) << key;
    }
    EXPECT_EQ(conversions(u"%s in %s: %d%% of %1"),
              (std::vector<std::u16string>{u"%s", u"%s", u"%d", u"%%", u"%1"}));
}

TEST_F(ResourceTables, Images) {
    for (const Module* m : {english, german})
        for (long id : {-1029175103L, -442532704L}) {
            SCOPED_TRACE(id);
            std::string png = m->bytes(id, "PNGI");
            // The signature takes 8 bytes and the IHDR chunk 25: length 4, type 4, data 13,
            // checksum 4. The fixed offsets read below, up to 25, rely on this.
            ASSERT_GT(png.size(), 8u + 25u);
            EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
            // IHDR: 20 x 20, 8 bits, RGBA.
            EXPECT_EQ(png.substr(12, 4), "IHDR");
            EXPECT_EQ(be32(png, 16), 20u);
            EXPECT_EQ(be32(png, 20), 20u);
            EXPECT_EQ(png[24], 8);
            EXPECT_EQ(png[25], 6);
            std::vector<std::string> chunks;
            // Steps from chunk to chunk: 12 covers length, type and checksum, and be32 adds the
            // data. IHDR starts at 8 with 13 bytes of data, so the next chunk starts at 8 + 12 +
            // 13 = 33.
            for (size_t at = 8; at + 8 <= png.size(); at += 12 + be32(png, at))
                chunks.push_back(png.substr(at + 4, 4));
            EXPECT_EQ(chunks,
                      (std::vector<std::string>{"IHDR", "gAMA", "cHRM", "pHYs", "IDAT", "IEND"}));
        }
}

}  // namespace
