// SPDX-License-Identifier: MIT
// A PNG encoder for 8-bit RGBA images, with its own zlib stream writer
// (LZ77 with the fixed Huffman codes), so that drawing our icons needs no
// library.
#ifndef POSTWICK_TOOLS_PNG_H
#define POSTWICK_TOOLS_PNG_H

#include <cstdint>
#include <string>
#include <vector>

namespace png {

struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;  // rows top to bottom, 4 bytes a pixel, not premultiplied
};

// A zlib stream (RFC 1950) holding data.
std::vector<uint8_t> zlibCompress(const std::vector<uint8_t>& data);
uint32_t crc32(const uint8_t* data, size_t size, uint32_t crc = 0);
uint32_t adler32(const uint8_t* data, size_t size);

// The PNG file: IHDR (colour type 6, depth 8), gAMA (1/2.2), cHRM (sRGB
// primaries), pHYs (72 pixels an inch), IDAT, IEND.
std::vector<uint8_t> encode(const Image& image);

}  // namespace png

#endif
