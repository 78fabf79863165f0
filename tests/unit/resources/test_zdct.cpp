// SPDX-License-Identifier: MIT
// The ZDCT dictionary format: the bucket function, the writer against an
// encoding written out by hand, and the reader's refusal of every kind of
// malformed dictionary.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "resources/zdct.h"

namespace {

using Strings = std::vector<std::pair<std::string, std::u16string>>;
using Bytes = std::vector<unsigned char>;

// A dictionary spelled out field by field, so that a test can break any
// one field.
struct Raw {
    std::string magic{zdct::kMagic};
    // Follows the magic directly. Changing the middle byte to 0x06 is enough for the reader to
    // refuse the dictionary.
    Bytes format{0x01, 0x05, 0x00};
    std::optional<uint32_t> bucketCount;  // default: values.size()
    // Running totals into lengths, one per bucket. {4, 6} gives the first bucket lengths 0 to 3,
    // two strings, and the second lengths 4 and 5, one string.
    std::vector<uint32_t> ends;
    // Pairs of key length and value length, both in bytes, so a value of two UTF-16 units counts
    // 4.
    std::vector<uint32_t> lengths;
    // The bucket value of each bucket, strictly ascending.
    std::vector<uint16_t> values;
    std::string strings;

    Bytes bytes() const {
        Bytes out(magic.begin(), magic.end());
        out.insert(out.end(), format.begin(), format.end());
        auto put32 = [&](uint32_t v) {
            // Most significant byte first: 17 becomes 00 00 00 11.
            for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<unsigned char>(v >> s));
        };
        put32(bucketCount.value_or(static_cast<uint32_t>(values.size())));
        for (uint32_t e : ends) put32(e);
        for (uint32_t l : lengths) put32(l);
        for (uint16_t v : values) {
            // Also big-endian: 284 is 0x011C and goes out as 01 1C.
            out.push_back(static_cast<unsigned char>(v >> 8));
            out.push_back(static_cast<unsigned char>(v));
        }
        out.insert(out.end(), strings.begin(), strings.end());
        return out;
    }
};

// Two keys that share bucket 183 and one in bucket 284, in the order the
// writer lays them out.
const Strings kStrings = {
    {"IDS_FULL_NAME", u""},
    {"IDS_CANTLOAD_MAPI", u"A"},
    {"IDS_MAPIERR_NOT_SUPPORTED", u"\u00c4\n"},
};

Raw validRaw() {
    Raw r;
    r.ends = {4, 6};
    r.lengths = {17, 2, 25, 4, 13, 0};
    r.values = {183, 284};
    // Keys and values alternate with no separators: bytes 0-16 are the first key, 17-18 its value,
    // 19-43 the second key, 44-47 its value, and 48-60 the last key, whose value is empty. The
    // explicit sizes are needed because a literal that begins with a NUL would otherwise give an
    // empty string.
    r.strings = std::string("IDS_CANTLOAD_MAPI") + std::string("\0A", 2) +
                "IDS_MAPIERR_NOT_SUPPORTED" + std::string("\0\xc4\0\n", 4) + "IDS_FULL_NAME";
    return r;
}

// An empty optional means refused. Tests that go on using the dictionary keep its bytes in a local
// for as long.
std::optional<zdct::Dictionary> parse(const Bytes& b) {
    return zdct::Dictionary::parse(b.data(), b.size());
}

TEST(ZdctBucketValue, KnownKeys) {
    // These values are part of the format; other writers depend on them.
    EXPECT_EQ(zdct::bucketValue("IDS_CANTLOAD_MAPI"), 183);
    EXPECT_EQ(zdct::bucketValue("IDS_MAPIERR_NOT_SUPPORTED"), 183);
    EXPECT_EQ(zdct::bucketValue("IDS_FULL_NAME"), 284);
    EXPECT_EQ(zdct::bucketValue("/ControlsStrings/OK"), 767);
    // The empty_key case below builds on this: an empty key in bucket 0 is in its right bucket, so
    // its emptiness is the reason for refusal.
    EXPECT_EQ(zdct::bucketValue(""), 0);
}

TEST(ZdctWriter, MatchesTheFormatByteForByte) {
    // IDS_FULL_NAME comes first in the input but last in the bytes: buckets are ordered by value,
    // 183 before 284, and just within a bucket does the input's order count.
    EXPECT_EQ(zdct::write(kStrings), validRaw().bytes());
}

TEST(ZdctWriter, EmptyDictionaryIsJustTheHeader) {
    Bytes b = zdct::write({});
    // With no buckets, nothing follows the count, and a lookup has to cope with having no bucket
    // to search.
    EXPECT_EQ(b.size(), zdct::kHeaderSize);
    auto d = parse(b);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->bucketCount(), 0u);
    EXPECT_FALSE(d->find("IDS_FULL_NAME"));
}

TEST(ZdctWriter, RefusesBadKeys) {
    // An empty key, a key outside ASCII, and a duplicate whose two uses are not adjacent, so
    // comparing neighbours in the input would miss it.
    const Strings cases[] = {
        {{"", u"x"}},
        {{"IDS_\xc3\x84", u"x"}},
        {{"IDS_A", u"x"}, {"IDS_B", u"y"}, {"IDS_A", u"z"}},
    };
    for (const Strings& c : cases) {
        EXPECT_THROW(zdct::write(c), std::invalid_argument) << c.back().first;
    }
}

TEST(ZdctReader, ReadsBackWhatWasWritten) {
    // The values cover an empty text, both kinds of line break, and a character beyond U+FFFF,
    // which takes two UTF-16 units.
    Strings strings = {
        {"IDS_CANTLOAD_MAPI", u"Folvane is unable to connect to your email program."},
        {"IDS_MAPIERR_NOT_SUPPORTED", u"first in input, second in its bucket"},
        {"IDS_ABOUT_LEGAL_STUFF2", u""},
        {"IDS_LINES", u"one\ntwo\r\nthree"},
        {"IDS_WIDE", u"\u00fc \u20ac \U0001F4E7 %s %1 &E"},
        {"/Dialogs/Postwick/Unix/ComposeEmail/To", u"&To"},
    };
    Bytes b = zdct::write(strings);
    auto d = parse(b);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->stringCount(), strings.size());
    // Six strings in five buckets, since the first two keys share bucket 183.
    EXPECT_EQ(d->bucketCount(), 5u);
    // An empty value must be found as an empty string, which differs from the empty optional that
    // a missing key gives.
    for (const auto& [key, value] : strings) EXPECT_EQ(d->find(key), value) << key;
    EXPECT_FALSE(d->find("IDS_MISSING"));
    EXPECT_FALSE(d->find("ids_cantload_mapi"));  // keys are compared exactly
    EXPECT_FALSE(d->find("IDS_CANTLOAD_MAP"));

    std::vector<zdct::Entry> entries = d->entries();
    ASSERT_EQ(entries.size(), strings.size());
    uint32_t counted = 0;
    for (uint32_t i = 0; i < d->bucketCount(); ++i) {
        if (i > 0) {
            EXPECT_LT(d->bucketValueAt(i - 1), d->bucketValueAt(i));
        }
        counted += d->stringsInBucket(i);
    }
    // The buckets' sizes add up to the total, so no string is lost or counted in two buckets.
    EXPECT_EQ(counted, strings.size());
    for (const auto& e : entries) EXPECT_EQ(d->bucketValueAt(e.bucket), zdct::bucketValue(e.key));
    // A bucket keeps the input's order.
    auto at = [&](std::string_view key) {
        for (size_t i = 0; i < entries.size(); ++i)
            if (entries[i].key == key) return i;
        return entries.size();
    };
    // Neighbours, though two other buckets could lie between them if strings were not grouped by
    // bucket.
    EXPECT_EQ(at("IDS_MAPIERR_NOT_SUPPORTED"), at("IDS_CANTLOAD_MAPI") + 1);
}

TEST(ZdctReader, RefusesEveryTruncation) {
    Bytes whole = validRaw().bytes();
    ASSERT_TRUE(parse(whole));
    for (size_t n = 0; n < whole.size(); ++n) {
        // A fresh copy of exactly n bytes, so a read beyond the cut also leaves the allocation.
        Bytes part(whole.begin(), whole.begin() + static_cast<long>(n));
        EXPECT_FALSE(parse(part)) << n << " of " << whole.size() << " bytes";
    }
    EXPECT_FALSE(zdct::Dictionary::parse(nullptr, 0));
}

struct Malformed {
    const char* what;
    // Edits a fresh validRaw() for each case, so the changes do not add up.
    std::function<void(Raw&)> breakIt;
};

void PrintTo(const Malformed& m, std::ostream* os) { *os << m.what; }

class ZdctMalformed : public ::testing::TestWithParam<Malformed> {};

TEST_P(ZdctMalformed, IsRefused) {
    Raw r = validRaw();
    GetParam().breakIt(r);
    // Under AddressSanitizer a read past the buffer fails here too.
    Bytes b = r.bytes();
    EXPECT_FALSE(parse(b));
}

// Cases keep the other fields consistent where they can, so that the intended check has to do the
// refusing. For key_in_the_wrong_bucket, index 48 is the first letter of IDS_FULL_NAME: the
// changed key is still ASCII and of the same length, but no longer belongs in bucket 284.
INSTANTIATE_TEST_SUITE_P(
    Cases, ZdctMalformed,
    ::testing::Values(
        Malformed{"bad_magic", [](Raw& r) { r.magic[0] = 'z'; }},
        Malformed{"other_format_bytes",
                  [](Raw& r) {
                      r.format = {0x01, 0x06, 0x00};
                  }},
        Malformed{"bucket_count_huge", [](Raw& r) { r.bucketCount = 0xFFFFFFFF; }},
        Malformed{"bucket_count_one_more", [](Raw& r) { r.bucketCount = 3; }},
        Malformed{"bucket_count_one_less", [](Raw& r) { r.bucketCount = 1; }},
        Malformed{"ends_descending",
                  [](Raw& r) {
                      r.ends = {6, 4};
                  }},
        Malformed{"empty_bucket",
                  [](Raw& r) {
                      // An end of 0 gives the first bucket no strings, while the last end still
                      // matches the lengths.
                      r.ends = {0, 6};
                  }},
        Malformed{"odd_end",
                  [](Raw& r) {
                      // An end of 3 would split a key's length from its value's length.
                      r.ends = {3, 6};
                  }},
        Malformed{"ends_past_the_lengths",
                  [](Raw& r) {
                      // Even and ascending, so neither of those checks catches it; the range check
                      // must, without overflowing.
                      r.ends = {4, 0xFFFFFFFE};
                  }},
        Malformed{"key_length_past_the_end", [](Raw& r) { r.lengths[4] = 0xFFFFFFF0; }},
        Malformed{"value_length_past_the_end", [](Raw& r) { r.lengths[3] = 0xFFFFFFF0; }},
        Malformed{"odd_value_length",
                  [](Raw& r) {
                      r.lengths[1] = 1;
                      // Removes one byte of the value too, so the lengths still add up to the
                      // strings' size and the odd length alone is wrong.
                      r.strings.erase(17, 1);
                  }},
        Malformed{"empty_key",
                  [](Raw& r) {
                      // Alone in bucket 0, where an empty key would hash to.
                      r.ends = {2};
                      r.lengths = {0, 2};
                      r.values = {0};
                      r.strings = std::string("\0A", 2);
                  }},
        Malformed{"bytes_after_the_strings", [](Raw& r) { r.strings += '\0'; }},
        Malformed{"strings_shorter_than_lengths", [](Raw& r) { r.strings.pop_back(); }},
        Malformed{"bucket_values_descending",
                  [](Raw& r) {
                      r.values = {284, 183};
                  }},
        Malformed{"bucket_values_equal",
                  [](Raw& r) {
                      r.values = {183, 183};
                  }},
        Malformed{"bucket_value_too_large",
                  [](Raw& r) {
                      // 1308 is still ascending and equals 284 modulo 1024, so a reader that
                      // reduced the value first would accept it.
                      r.values = {183, 1024 + 284};
                  }},
        Malformed{"key_in_the_wrong_bucket", [](Raw& r) { r.strings[48] = 'J'; }},
        Malformed{"key_not_ascii", [](Raw& r) { r.strings[0] = '\xc9'; }}),
    [](const auto& info) { return std::string(info.param.what); });

}  // namespace
