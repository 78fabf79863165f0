// SPDX-License-Identifier: MIT
// Pictures of dialogs read back as a PNG, the way any viewer would read
// them, and compared pixel for pixel with the pictures of the guides.
#ifndef POSTWICK_TESTS_DIALOG_PICTURES_H
#define POSTWICK_TESTS_DIALOG_PICTURES_H

#include <cairo.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/layout/dialog_picture.h"
#include "host/layout/layout_engine.h"

namespace dialog_pictures {

// Decodes PNG bytes held in memory into cairo image surfaces and compares two of them pixel by
// pixel. samePicture wraps the drawn bytes and the file loaded by committedPicture in a Picture
// each, and Picture feeds its bytes to cairo through readBytes. Validity and size are checked
// before pixels are read, because at() is then called on both with the same coordinates.
// appendBytes goes the other way, as a cairo write callback that collects output in a vector.
struct SurfaceDeleter {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;

// Borrows the bytes, so it must not outlive them. Picture needs it just inside its constructor:
// cairo has decoded the stream when the create call returns.
struct Reader {
    const std::vector<uint8_t>& bytes;
    size_t pos = 0;
};

inline cairo_status_t readBytes(void* closure, unsigned char* data, unsigned int length) {
    auto* r = static_cast<Reader*>(closure);
    // pos never passes the size, so the subtraction cannot wrap. With 10 bytes, pos 8 and length
    // 4, 4 > 2 is a read error and pos stays 8.
    if (length > r->bytes.size() - r->pos) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(data, r->bytes.data() + r->pos, length);
    r->pos += length;
    return CAIRO_STATUS_SUCCESS;
}

inline cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::vector<uint8_t>*>(closure)->insert(
        static_cast<std::vector<uint8_t>*>(closure)->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

// The picture read back as a PNG, the way any viewer would read it.
struct Picture {
    Surface surface;

    explicit Picture(const std::vector<uint8_t>& png) {
        Reader r{png};
        surface.reset(cairo_image_surface_create_from_png_stream(readBytes, &r));
    }
    // cairo returns a surface in an error state, not null, for a stream it cannot decode.
    bool valid() const { return cairo_surface_status(surface.get()) == CAIRO_STATUS_SUCCESS; }
    int width() const { return cairo_image_surface_get_width(surface.get()); }
    int height() const { return cairo_image_surface_get_height(surface.get()); }
    // 0xRRGGBB at a point of the dialog's content (below the title bar).
    uint32_t at(int x, int y) const {
        // Content row 0 lies under the title bar; a y of -kTitleBarHeight is the picture's top
        // row.
        y += fh::layout::kTitleBarHeight;
        EXPECT_TRUE(x >= 0 && y >= 0 && x < width() && y < height()) << x << "," << y;
        // The expectation above records a failure but does not return, so this keeps the read
        // inside the image.
        if (x < 0 || y < 0 || x >= width() || y >= height()) return 0;
        const unsigned char* row = cairo_image_surface_get_data(surface.get()) +
                                   y * cairo_image_surface_get_stride(surface.get());
        uint32_t argb;
        std::memcpy(&argb, row + 4 * x, 4);
        return argb & 0xFFFFFF;
    }
    // Pixels of a content rectangle that differ from a colour.
    int countOtherThan(const fh::layout::Rect& r, uint32_t rgb) const {
        int n = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) n += at(x, y) != rgb;
        return n;
    }
};

inline std::vector<uint8_t> committedPicture(const std::string& name) {
    std::ifstream in(std::string(PW_SOURCE_DIR) + "/docs/pictures/" + name, std::ios::binary);
    // A missing file gives an empty vector, which samePicture then reports as no PNG.
    EXPECT_TRUE(in) << name;
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Pixel for pixel; otherwise what differs, for the failure message.
inline ::testing::AssertionResult samePicture(const std::vector<uint8_t>& drawn,
                                              const std::string& name) {
    Picture got(drawn), want(committedPicture(name));
    if (!got.valid() || !want.valid()) return ::testing::AssertionFailure() << "not a PNG";
    if (got.width() != want.width() || got.height() != want.height())
        return ::testing::AssertionFailure()
               << "drawn " << got.width() << " x " << got.height() << ", " << name << " is "
               << want.width() << " x " << want.height();
    int differ = 0, firstX = -1, firstY = -1;
    // Starts above the content so that the title bar is compared too.
    for (int y = -fh::layout::kTitleBarHeight; y + fh::layout::kTitleBarHeight < got.height(); ++y)
        for (int x = 0; x < got.width(); ++x)
            if (got.at(x, y) != want.at(x, y) && differ++ == 0)
                firstX = x, firstY = y + fh::layout::kTitleBarHeight;
    if (differ == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << differ << " pixels differ from " << name << ", the first at " << firstX << ","
           << firstY << "; after changing the drawing or a layout, "
           << "redraw the pictures with: ninja dialog_pictures";
}

}  // namespace dialog_pictures

#endif
