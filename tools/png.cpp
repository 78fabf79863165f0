// SPDX-License-Identifier: MIT
#include "tools/png.h"

#include <array>
#include <cstdlib>
#include <stdexcept>

namespace png {

namespace {

// Encodes RGBA pixels as a PNG file, with its own compression and checksums. encode() filters each
// row, passes the filtered bytes through zlibCompress and wraps the result in chunks. zlibCompress
// finds repeats and sends literals and matches through the helpers below to a BitWriter, which
// appends to the caller's vector and holds up to seven unfinished bits. Those bits reach the
// vector only through flush(), so it must run before whole bytes are appended directly.
class BitWriter {
public:
    explicit BitWriter(std::vector<uint8_t>& out) : out_(out) {}
    // Deflate packs values from their least significant bit.
    void put(uint32_t value, int count) {
        for (int i = 0; i < count; ++i) {
            acc_ |= ((value >> i) & 1u) << used_;
            if (++used_ == 8) flush();
        }
    }
    // Huffman codes go in from their most significant bit.
    void putCode(uint32_t code, int length) {
        for (int i = length - 1; i >= 0; --i) put(code >> i, 1);
    }
    // Pads an unfinished byte with zero bits. On a byte boundary it adds nothing, so an extra call
    // does no harm.
    void flush() {
        if (used_ == 0) return;
        out_.push_back(static_cast<uint8_t>(acc_));
        acc_ = 0;
        used_ = 0;
    }

private:
    std::vector<uint8_t>& out_;
    uint32_t acc_ = 0;
    int used_ = 0;
};

constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                      15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                      67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t kDistanceBase[30] = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                        6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// The fixed code of Deflate, with 7 to 9 bits per symbol. The literal 65 becomes 0x30 + 65 = 0x71
// in 8 bits, and the end mark 256 becomes seven zero bits.
void putLiteralOrLength(BitWriter& bits, int symbol) {
    if (symbol < 144) bits.putCode(0x30 + symbol, 8);
    else if (symbol < 256) bits.putCode(0x190 + symbol - 144, 9);
    else if (symbol < 280) bits.putCode(symbol - 256, 7);
    else bits.putCode(0xC0 + symbol - 280, 8);
}

// Picks the largest base not above the value and sends the remainder as extra bits. Length 14 uses
// base 13 at index 9, so symbol 266 and one extra bit of 1; distance 100 uses base 97 at index 13,
// with 3 in five extra bits. Length must be 3 to 258 and distance 1 to 32768, or the searches run
// off the tables or the remainder does not fit.
void putMatch(BitWriter& bits, int length, int distance) {
    int l = 28;
    while (kLengthBase[l] > length) --l;
    putLiteralOrLength(bits, 257 + l);
    bits.put(length - kLengthBase[l], kLengthExtra[l]);
    int d = 29;
    while (kDistanceBase[d] > distance) --d;
    bits.putCode(d, 5);
    bits.put(distance - kDistanceBase[d], kDistanceExtra[d]);
}

void putBigEndian(std::vector<uint8_t>& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

void putChunk(std::vector<uint8_t>& file, const char type[5], const std::vector<uint8_t>& data) {
    putBigEndian(file, static_cast<uint32_t>(data.size()));
    // The checksum covers the type and the data but not the length, so the start is taken after
    // the length is written.
    size_t start = file.size();
    file.insert(file.end(), type, type + 4);
    file.insert(file.end(), data.begin(), data.end());
    putBigEndian(file, crc32(file.data() + start, file.size() - start));
}

// Predicts from the left (a), upper (b) and upper-left (c) bytes by taking the one nearest to a +
// b - c. Ties go to a, then b; a decoder repeats this choice, so the order of the tests matters.
int paeth(int a, int b, int c) {
    int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

}  // namespace

// Inverting on entry and exit lets a result be passed back in as crc to continue over the next
// piece of data. The table is built once, on the first call.
uint32_t crc32(const uint8_t* data, size_t size, uint32_t crc) {
    static const auto table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    crc = ~crc;
    for (size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

uint32_t adler32(const uint8_t* data, size_t size) {
    uint32_t a = 1, b = 0;
    for (size_t i = 0; i < size; ++i) {
        // Reducing at each step keeps both sums below 65521, so they cannot overflow and fit the
        // 16-bit halves of the result.
        a = (a + data[i]) % 65521;
        b = (b + a) % 65521;
    }
    return b << 16 | a;
}

std::vector<uint8_t> zlibCompress(const std::vector<uint8_t>& data) {
    std::vector<uint8_t> out = {0x78, 0x9C};
    BitWriter bits(out);
    bits.put(1, 1);  // the last block
    bits.put(1, 2);  // fixed Huffman codes

    // Greedy matching over hash chains of three-byte prefixes.
    constexpr int kWindow = 32768, kMaxChain = 512;
    // head holds the latest position for each hash and previous the one before it with the same
    // hash; -1 ends a chain.
    std::vector<int> head(1 << 15, -1), previous(data.size(), -1);
    auto hashAt = [&](size_t i) {
        return ((data[i] << 10) ^ (data[i + 1] << 5) ^ data[i + 2]) & 0x7FFF;
    };
    auto insert = [&](size_t i) {
        // The last two positions have no full three-byte prefix to hash.
        if (i + 2 >= data.size()) return;
        int h = hashAt(i);
        previous[i] = head[h];
        head[h] = static_cast<int>(i);
    };
    for (size_t i = 0; i < data.size();) {
        int bestLength = 0, bestDistance = 0;
        if (i + 2 < data.size()) {
            int chain = 0;
            // Walks from the nearest candidate to older ones, so the first one outside the window
            // ends the search. The chain limit bounds the time spent on repetitive data.
            for (int j = head[hashAt(i)];
                 j >= 0 && static_cast<int>(i) - j <= kWindow && chain < kMaxChain;
                 j = previous[j], ++chain) {
                int length = 0;
                // The real bytes are compared, so a hash collision costs only time. A match may
                // run past i into bytes it produces itself: ten equal bytes become one literal and
                // a match of length 9 at distance 1.
                while (length < 258 && i + length < data.size() &&
                       data[j + length] == data[i + length])
                    ++length;
                // With > rather than >=, equal lengths keep the nearer match, whose distance needs
                // no more extra bits.
                if (length > bestLength)
                    bestLength = length, bestDistance = static_cast<int>(i) - j;
            }
        }
        if (bestLength >= 3) {
            putMatch(bits, bestLength, bestDistance);
            // Positions inside the match are entered too, so that later matches can start there.
            for (int k = 0; k < bestLength; ++k) insert(i + k);
            i += bestLength;
        } else {
            putLiteralOrLength(bits, data[i]);
            insert(i);
            ++i;
        }
    }
    putLiteralOrLength(bits, 256);
    bits.flush();
    // The checksum is of the uncompressed data and starts on a whole byte, hence the flush before
    // it.
    putBigEndian(out, adler32(data.data(), data.size()));
    return out;
}

std::vector<uint8_t> encode(const Image& image) {
    if (image.width <= 0 || image.height <= 0 ||
        image.rgba.size() != static_cast<size_t>(image.width) * image.height * 4)
        throw std::invalid_argument("image size and pixel data disagree");

    // Each row gets the filter that leaves the smallest sum of magnitudes,
    // the usual guess at what compresses best.
    const size_t stride = static_cast<size_t>(image.width) * 4;
    std::vector<uint8_t> filtered;
    std::vector<uint8_t> zero(stride, 0);
    for (int y = 0; y < image.height; ++y) {
        const uint8_t* row = image.rgba.data() + y * stride;
        // The first row is predicted as if a row of zeros lay above it.
        const uint8_t* up = y ? row - stride : zero.data();
        std::vector<uint8_t> best;
        long bestCost = -1;
        for (uint8_t type = 0; type < 5; ++type) {
            std::vector<uint8_t> line = {type};
            long cost = 0;
            for (size_t x = 0; x < stride; ++x) {
                // Neighbours are taken four bytes back, so red is compared with red and alpha with
                // alpha; left of the first pixel they count as 0.
                int a = x >= 4 ? row[x - 4] : 0, b = up[x], c = x >= 4 ? up[x - 4] : 0;
                int predicted = type == 0   ? 0
                                : type == 1 ? a
                                : type == 2 ? b
                                : type == 3 ? (a + b) / 2
                                            : paeth(a, b, c);
                // The difference wraps modulo 256, which the decoder undoes by adding. A byte of 3
                // predicted as 10 gives 249, which counts as a magnitude of 7.
                auto v = static_cast<uint8_t>(row[x] - predicted);
                line.push_back(v);
                cost += v < 128 ? v : 256 - v;
            }
            // On equal cost the lower filter type stays.
            if (bestCost < 0 || cost < bestCost) bestCost = cost, best = line;
        }
        filtered.insert(filtered.end(), best.begin(), best.end());
    }

    std::vector<uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> ihdr;
    putBigEndian(ihdr, static_cast<uint32_t>(image.width));
    putBigEndian(ihdr, static_cast<uint32_t>(image.height));
    ihdr.insert(ihdr.end(),
                {8, 6, 0, 0, 0});  // depth, RGBA, deflate, adaptive filters, no interlace
    putChunk(file, "IHDR", ihdr);
    std::vector<uint8_t> gama;
    // gAMA and cHRM values are stored times 100000, so 31270 below means 0.3127. Both chunks must
    // come before IDAT.
    putBigEndian(gama, 45455);  // 1/2.2
    putChunk(file, "gAMA", gama);
    std::vector<uint8_t> chrm;
    for (uint32_t v : {31270u, 32900u, 64000u, 33000u, 30000u, 60000u, 15000u, 6000u})
        putBigEndian(chrm, v);
    putChunk(file, "cHRM", chrm);
    std::vector<uint8_t> phys;
    putBigEndian(phys, 2835);  // pixels a metre, 72 an inch
    putBigEndian(phys, 2835);
    phys.push_back(1);
    putChunk(file, "pHYs", phys);
    putChunk(file, "IDAT", zlibCompress(filtered));
    putChunk(file, "IEND", {});
    return file;
}

}  // namespace png
