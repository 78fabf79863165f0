// SPDX-License-Identifier: MIT
// String dictionaries in the "ZString Binary Format" (resource type ZDCT):
// the bucket function, a writer and a validating reader. The format is
// described in docs/dictionary-format.md.
//
// The reader never trusts its input: a dictionary that breaks any rule of
// the format is rejected as a whole, and nothing outside the buffer is ever
// read.
#ifndef POSTWICK_RESOURCES_ZDCT_H
#define POSTWICK_RESOURCES_ZDCT_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zdct {

inline constexpr std::string_view kMagic = "ZString Binary Format";
inline constexpr unsigned char kFormatBytes[3] = {0x01, 0x05, 0x00};
// Magic, format bytes and the bucket count.
inline constexpr size_t kHeaderSize = 21 + 3 + 4;
// Bucket values have 10 bits.
inline constexpr uint16_t kBucketValueLimit = 1024;

// The bucket value of a key: its multiply-add hash with multiplier 47 in
// 32-bit arithmetic, bits 12 to 21.
uint16_t bucketValue(std::string_view key);

struct Entry {
    std::string_view key;  // points into the dictionary's buffer
    std::u16string value;
    uint32_t bucket;
};

// A validated view of a dictionary in a caller-owned buffer, which must
// outlive it.
class Dictionary {
public:
    // The dictionary in data[0, size), or nothing when it is malformed;
    // then why (when given) says how, in a short English phrase.
    static std::optional<Dictionary> parse(const void* data, size_t size,
                                           const char** why = nullptr);

    uint32_t bucketCount() const { return static_cast<uint32_t>(buckets_.size()); }
    uint32_t stringCount() const { return strings_; }
    uint16_t bucketValueAt(uint32_t bucket) const { return buckets_.at(bucket).value; }
    uint32_t stringsInBucket(uint32_t bucket) const { return buckets_.at(bucket).count; }

    // The value stored under key; keys are compared bytewise.
    std::optional<std::u16string> find(std::string_view key) const;
    // Every string in stored order: bucket by bucket.
    std::vector<Entry> entries() const;

private:
    struct Bucket {
        uint16_t value;
        uint32_t first;       // index of its first string
        uint32_t count;       // number of strings
        size_t stringOffset;  // where its first key starts
    };
    Dictionary(const unsigned char* data, size_t lengths) : data_(data), lengths_(lengths) {}
    uint32_t keyLength(uint32_t string) const;
    uint32_t valueLength(uint32_t string) const;
    std::u16string valueAt(size_t offset, uint32_t bytes) const;

    const unsigned char* data_;
    size_t lengths_;  // offset of the length pairs
    uint32_t strings_ = 0;
    std::vector<Bucket> buckets_;
};

// The dictionary holding these strings, grouped by bucket value in
// ascending order, each bucket keeping the order of the input. Throws
// std::invalid_argument for an empty, non-ASCII or repeated key.
std::vector<unsigned char> write(
    const std::vector<std::pair<std::string, std::u16string>>& strings);

}  // namespace zdct

#endif
