// SPDX-License-Identifier: MIT
#include "resources/zdct.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <stdexcept>

namespace zdct {

namespace {

// Reads and writes string dictionaries, with all numbers big-endian. After the header come four
// runs: the bucket ends, a pair of key and value lengths for each string, the bucket values, and
// the strings themselves. parse checks the whole buffer once and records where each bucket's
// strings start; find and entries then rely on those checks and walk the lengths without testing
// bounds again. write lays out the same runs from a list of strings, and bucketValue must agree
// between the two sides.
uint32_t be32(const unsigned char* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

uint16_t be16(const unsigned char* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

void put32(std::vector<unsigned char>& out, uint32_t v) {
    // Highest byte first: 0x01020304 is appended as 01 02 03 04.
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<unsigned char>(v >> shift));
}

void put16(std::vector<unsigned char>& out, uint16_t v) {
    out.push_back(static_cast<unsigned char>(v >> 8));
    out.push_back(static_cast<unsigned char>(v));
}

bool isAscii(std::string_view s) {
    // The cast matters where char is signed: a byte such as 0xE9 would be negative there and pass
    // as less than 0x80.
    return std::all_of(s.begin(), s.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

// Worked through: "a" gives h = 97 and bucket 0; "ab" gives 97 * 47 + 98 = 4657, and shifted right
// by 12 that is bucket 1; "abc" gives 218978 and bucket 53. Changing any number here makes
// existing dictionaries fail to parse.
uint16_t bucketValue(std::string_view key) {
    // Multiplier and bit range were picked so that our two dictionaries get
    // the bucket shapes they must have; the dictionary compiler checks them.
    uint32_t h = 0;
    for (char c : key) h = h * 47 + static_cast<unsigned char>(c);
    // The mask keeps the low 10 bits, which works only while kBucketValueLimit is a power of two.
    return static_cast<uint16_t>((h >> 12) & (kBucketValueLimit - 1));
}

namespace {
// Callers pass string literals, so the reason stays valid after parse returns.
std::nullopt_t refuse(const char** why, const char* reason) {
    if (why) *why = reason;
    return std::nullopt;
}
}  // namespace

std::optional<Dictionary> Dictionary::parse(const void* data, size_t size, const char** why) {
    if (why) *why = nullptr;
    const auto* bytes = static_cast<const unsigned char*>(data);
    // With at least kHeaderSize bytes, the magic, the format bytes and the bucket count can be
    // read without further checks.
    if (!bytes || size < kHeaderSize) return refuse(why, "shorter than its header");
    if (std::memcmp(bytes, kMagic.data(), kMagic.size()) != 0 ||
        std::memcmp(bytes + kMagic.size(), kFormatBytes, sizeof kFormatBytes) != 0)
        return refuse(why, "not a dictionary of this format");

    // Every count is checked against the bytes left before it is used, so
    // that no offset computed from it can pass the end.
    size_t offset = kMagic.size() + sizeof kFormatBytes;
    const uint64_t buckets = be32(bytes + offset);
    offset += 4;
    // Dividing the space left avoids a product that might overflow: in 40 bytes, 12 follow the
    // header, so at most 3 buckets pass.
    if (buckets > (size - offset) / 4) return refuse(why, "more buckets than bytes");
    const size_t endsOffset = offset;
    offset += 4 * buckets;

    // Ends grow by a whole, non-zero number of pairs: no bucket is empty.
    uint64_t lengthEntries = 0;
    for (uint64_t i = 0; i < buckets; ++i) {
        // Ends count length entries, two for each string, and are running totals: buckets of 2 and
        // 1 strings have ends 4 and 6, which makes 3 strings.
        uint32_t end = be32(bytes + endsOffset + 4 * i);
        if (end <= lengthEntries || (end - lengthEntries) % 2 != 0)
            return refuse(why, "a bucket is empty or ends inside a pair");
        lengthEntries = end;
    }
    if (lengthEntries > (size - offset) / 4) return refuse(why, "its lengths pass the end");
    // Built this early because keyLength and valueLength are used below; the check just above has
    // shown that all length pairs lie inside the buffer.
    Dictionary d(bytes, offset);
    offset += 4 * lengthEntries;
    if (buckets > (size - offset) / 2) return refuse(why, "its bucket values pass the end");
    const size_t valuesOffset = offset;
    offset += 2 * buckets;

    d.strings_ = static_cast<uint32_t>(lengthEntries / 2);
    // The count has been checked against the size, so a false one cannot ask for a huge
    // allocation.
    d.buckets_.reserve(buckets);
    uint32_t first = 0;
    for (uint64_t i = 0; i < buckets; ++i) {
        uint16_t value = be16(bytes + valuesOffset + 2 * i);
        if (value >= kBucketValueLimit) return refuse(why, "a bucket value out of range");
        // find does a binary search on these values, so they must be strictly ascending; this also
        // rules out two buckets with one value.
        if (i > 0 && value <= d.buckets_.back().value)
            return refuse(why, "bucket values not ascending");
        uint32_t end = be32(bytes + endsOffset + 4 * i) / 2;
        Bucket b{value, first, end - first, offset};
        for (uint32_t s = first; s < end; ++s) {
            uint32_t keyBytes = d.keyLength(s);
            uint32_t valueBytes = d.valueLength(s);
            // Values are stored as 16-bit units, so an odd byte length would cut one in half.
            if (keyBytes == 0 || valueBytes % 2 != 0)
                return refuse(why, "an empty key or a value of odd length");
            // offset never exceeds size here, so the subtraction cannot wrap.
            if (keyBytes > size - offset) return refuse(why, "a key passes the end");
            std::string_view key(reinterpret_cast<const char*>(bytes + offset), keyBytes);
            // A key outside the bucket of its value could never be found.
            if (!isAscii(key) || bucketValue(key) != value)
                return refuse(why, "a key not in ASCII or in the wrong bucket");
            offset += keyBytes;
            if (valueBytes > size - offset) return refuse(why, "a value passes the end");
            offset += valueBytes;
        }
        d.buckets_.push_back(b);
        first = end;
    }
    // The strings must fill the buffer exactly. A bare 28-byte header with a bucket count of 0
    // passes as an empty dictionary.
    if (offset != size) return refuse(why, "bytes after the strings");
    return d;
}

uint32_t Dictionary::keyLength(uint32_t string) const {
    // Each pair takes 8 bytes, so string 2 has its key length at 16 and its value length at 20
    // from lengths_.
    return be32(data_ + lengths_ + 8 * size_t(string));
}

uint32_t Dictionary::valueLength(uint32_t string) const {
    return be32(data_ + lengths_ + 8 * size_t(string) + 4);
}

std::u16string Dictionary::valueAt(size_t offset, uint32_t bytes) const {
    std::u16string value(bytes / 2, u'\0');
    // Units are put together from bytes because a value may start at an odd offset, right after a
    // key of any length.
    for (size_t i = 0; i < value.size(); ++i)
        value[i] = static_cast<char16_t>(be16(data_ + offset + 2 * i));
    return value;
}

std::optional<std::u16string> Dictionary::find(std::string_view key) const {
    uint16_t wanted = bucketValue(key);
    // Finds the first bucket not below wanted; the test after it tells a match from the next
    // higher bucket.
    auto it = std::lower_bound(buckets_.begin(), buckets_.end(), wanted,
                               [](const Bucket& b, uint16_t v) { return b.value < v; });
    if (it == buckets_.end() || it->value != wanted) return std::nullopt;
    // Strings have no offsets of their own, so the position is summed up from the start of the
    // bucket, past the key and value of each string that does not match.
    size_t offset = it->stringOffset;
    for (uint32_t s = it->first; s < it->first + it->count; ++s) {
        uint32_t keyBytes = keyLength(s);
        uint32_t valueBytes = valueLength(s);
        if (key == std::string_view(reinterpret_cast<const char*>(data_ + offset), keyBytes))
            return valueAt(offset + keyBytes, valueBytes);
        offset += size_t(keyBytes) + valueBytes;
    }
    return std::nullopt;
}

std::vector<Entry> Dictionary::entries() const {
    std::vector<Entry> all;
    all.reserve(strings_);
    for (uint32_t b = 0; b < buckets_.size(); ++b) {
        size_t offset = buckets_[b].stringOffset;
        for (uint32_t s = buckets_[b].first; s < buckets_[b].first + buckets_[b].count; ++s) {
            uint32_t keyBytes = keyLength(s);
            uint32_t valueBytes = valueLength(s);
            // The key stays a view into the buffer while the value is a copy; b is the bucket's
            // position, not its bucket value.
            all.push_back(
                {std::string_view(reinterpret_cast<const char*>(data_ + offset), keyBytes),
                 valueAt(offset + keyBytes, valueBytes), b});
            offset += size_t(keyBytes) + valueBytes;
        }
    }
    return all;
}

std::vector<unsigned char> write(
    const std::vector<std::pair<std::string, std::u16string>>& strings) {
    // The map's order gives the ascending bucket values that parse demands, and a bucket exists
    // only once it has a string, so none is empty.
    std::map<uint16_t, std::vector<const std::pair<std::string, std::u16string>*>> buckets;
    std::set<std::string_view> seen;
    for (const auto& s : strings) {
        if (s.first.empty()) throw std::invalid_argument("empty key");
        if (!isAscii(s.first)) throw std::invalid_argument("key is not ASCII: " + s.first);
        if (!seen.insert(s.first).second) throw std::invalid_argument("repeated key: " + s.first);
        // Lengths are stored in 32 bits and a value's counts bytes, two for each unit, hence half
        // the limit.
        if (s.first.size() > UINT32_MAX || s.second.size() > UINT32_MAX / 2)
            throw std::invalid_argument("string too long: " + s.first);
        buckets[bucketValue(s.first)].push_back(&s);
    }

    std::vector<unsigned char> out(kMagic.begin(), kMagic.end());
    for (unsigned char b : kFormatBytes) out.push_back(b);
    put32(out, static_cast<uint32_t>(buckets.size()));
    // The running total of length entries, as parse reads it.
    uint32_t end = 0;
    for (const auto& [value, members] : buckets)
        put32(out, end += 2 * static_cast<uint32_t>(members.size()));
    // This loop and the two after it walk the map in the same order, which is what ties lengths,
    // bucket values and strings together.
    for (const auto& [value, members] : buckets)
        for (const auto* s : members) {
            put32(out, static_cast<uint32_t>(s->first.size()));
            put32(out, static_cast<uint32_t>(2 * s->second.size()));
        }
    for (const auto& [value, members] : buckets) put16(out, value);
    for (const auto& [value, members] : buckets)
        for (const auto* s : members) {
            out.insert(out.end(), s->first.begin(), s->first.end());
            for (char16_t unit : s->second) put16(out, unit);
        }
    return out;
}

}  // namespace zdct
