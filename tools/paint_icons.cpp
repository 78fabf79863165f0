// SPDX-License-Identifier: MIT
// Draws the plug-in's two 20 x 20 images from simple shapes and writes them
// as PNG files into a folder:
//   C_Send_Lg_N.png               an envelope with an arrow: send
//   Postwick_Logo_goziromazi.png  a postmark-like disc with the letter P
// The logo's file name is chosen so that its string hash is the logo's
// resource id, -1029175103.
//
//   pw_paint_icons FOLDER [--scale N]
//
// --scale N draws the same pixels N times larger, to look at them.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tools/png.h"

namespace {

// Draws two small icons by testing sample points against shapes and blending the result into a
// canvas. A Shape is a predicate on a point in pixel units, with y growing downwards; the helper
// functions build such predicates for rectangles, lines, polygons, discs and rings. Canvas turns
// the share of a pixel's samples inside a shape into its coverage, and fill or erase applies that
// to the stored pixels, so the order of the calls decides what lies on top. Both drawings are
// converted to plain RGBA bytes, encoded as PNG and written by main.
constexpr int kSize = 20;
constexpr int kSamples = 8;  // per pixel and axis

struct Color {
    double r, g, b;
};

// Splits 0xRRGGBB into fractions: 0x3F4E63 gives 63/255, 78/255 and 99/255.
Color hex(unsigned v) {
    return {((v >> 16) & 255) / 255.0, ((v >> 8) & 255) / 255.0, (v & 255) / 255.0};
}

using Shape = std::function<bool(double x, double y)>;

// Premultiplied colour and alpha per pixel.
class Canvas {
public:
    Canvas() : px_(kSize * kSize) {}

    // Paints shape over what is there.
    void fill(const Shape& shape, Color c, double alpha = 1.0) {
        // The usual "over" blend for premultiplied colour. Painting at a = 0.5 on a clear pixel
        // stores half the colour and alpha 0.5; a second such coat brings alpha to 0.5 + 0.5 * 0.5
        // = 0.75.
        each(shape, [&](Pixel& p, double cover) {
            double a = alpha * cover;
            p.r = c.r * a + p.r * (1 - a);
            p.g = c.g * a + p.g * (1 - a);
            p.b = c.b * a + p.b * (1 - a);
            p.a = a + p.a * (1 - a);
        });
    }

    // Makes shape transparent again.
    void erase(const Shape& shape) {
        // Colour shrinks along with alpha, because the stored colour is premultiplied and would
        // otherwise come out too bright in image().
        each(shape, [&](Pixel& p, double cover) {
            p.r *= 1 - cover;
            p.g *= 1 - cover;
            p.b *= 1 - cover;
            p.a *= 1 - cover;
        });
    }

    // Enlarges by repeating pixels, without drawing again: at scale 3, output columns 0 to 2 all
    // read canvas column 0. The scale must be at least 1, since it is a divisor.
    png::Image image(int scale) const {
        png::Image img;
        img.width = img.height = kSize * scale;
        img.rgba.resize(static_cast<size_t>(img.width) * img.height * 4);
        for (int y = 0; y < img.height; ++y)
            for (int x = 0; x < img.width; ++x) {
                const Pixel& p = px_[(y / scale) * kSize + x / scale];
                uint8_t* out = &img.rgba[(static_cast<size_t>(y) * img.width + x) * 4];
                // PNG wants colour that is not premultiplied, so alpha is divided out again. A
                // fully clear pixel has no colour to recover and skips the division by zero.
                auto channel = [&](double premultiplied) {
                    double v = p.a > 0 ? premultiplied / p.a : 0;
                    return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255));
                };
                out[0] = channel(p.r);
                out[1] = channel(p.g);
                out[2] = channel(p.b);
                out[3] = static_cast<uint8_t>(std::lround(std::clamp(p.a, 0.0, 1.0) * 255));
                // Alpha can round to 0 while some colour is left; clearing it makes invisible
                // pixels identical.
                if (out[3] == 0) out[0] = out[1] = out[2] = 0;
            }
        return img;
    }

private:
    struct Pixel {
        double r = 0, g = 0, b = 0, a = 0;
    };

    template <class Op>
    void each(const Shape& shape, Op op) {
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) {
                // Samples sit at the centres of an 8 x 8 grid inside the pixel, at offsets 1/16,
                // 3/16 and so on up to 15/16. With 32 of the 64 inside, the coverage is 0.5, which
                // gives smooth edges.
                int inside = 0;
                for (int sy = 0; sy < kSamples; ++sy)
                    for (int sx = 0; sx < kSamples; ++sx)
                        inside += shape(x + (sx + 0.5) / kSamples, y + (sy + 0.5) / kSamples);
                if (inside) op(px_[y * kSize + x], double(inside) / (kSamples * kSamples));
            }
    }

    std::vector<Pixel> px_;
};

struct Point {
    double x, y;
};

// Projects p onto the line through a and b and clamps the position t to the segment, so that
// beyond an end the distance is to that end point. The points a and b must differ, or the division
// is 0/0.
double segmentDistance(Point p, Point a, Point b) {
    double dx = b.x - a.x, dy = b.y - a.y;
    double t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
    return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

Shape roundedRect(double left, double top, double right, double bottom, double radius) {
    return [=](double x, double y) {
        // How far the point lies beyond the inner rectangle whose corners are the centres of the
        // rounding arcs. Along a straight side one of qx and qy is 0, so the radius test cuts only
        // at the corners: with radius 1.6, the outer corner has 1.6² + 1.6² = 5.12 against 2.56
        // and falls outside.
        double qx = std::max({left + radius - x, x - (right - radius), 0.0});
        double qy = std::max({top + radius - y, y - (bottom - radius), 0.0});
        return x >= left && x <= right && y >= top && y <= bottom &&
               qx * qx + qy * qy <= radius * radius;
    };
}

// Being a distance test, this gives round ends and joints that reach width / 2 beyond the end
// points.
Shape polyline(std::vector<Point> points, double width) {
    return [=](double x, double y) {
        for (size_t i = 0; i + 1 < points.size(); ++i)
            if (segmentDistance({x, y}, points[i], points[i + 1]) <= width / 2) return true;
        return false;
    };
}

// Counts the edges crossed by a ray running right from the point; an odd number means inside.
// Comparing with > at both ends counts a vertex shared by a rising pair of edges once, and skips
// level edges, whose height of 0 would be a divisor.
bool insidePolygon(const std::vector<Point>& poly, double x, double y) {
    bool in = false;
    for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++)
        if ((poly[i].y > y) != (poly[j].y > y) &&
            x < (poly[j].x - poly[i].x) * (y - poly[i].y) / (poly[j].y - poly[i].y) + poly[i].x)
            in = !in;
    return in;
}

// The polygon grown by margin on every side.
Shape polygon(std::vector<Point> poly, double margin = 0) {
    return [=](double x, double y) {
        if (insidePolygon(poly, x, y)) return true;
        for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++)
            if (segmentDistance({x, y}, poly[j], poly[i]) <= margin) return true;
        return false;
    };
}

Shape disc(Point c, double radius) {
    return [=](double x, double y) { return std::hypot(x - c.x, y - c.y) <= radius; };
}

// Keeps the points within width / 2 of the circle line. Raising fromX cuts off what lies to its
// left, which turns the ring into an arc.
Shape ring(Point c, double radius, double width, double fromX = -1e9) {
    return [=](double x, double y) {
        return x >= fromX && std::abs(std::hypot(x - c.x, y - c.y) - radius) <= width / 2;
    };
}

Canvas sendIcon() {
    Canvas c;
    const Color outline = hex(0x3F4E63), paper = hex(0xFBF8EF), flap = hex(0xE6DFCC),
                arrow = hex(0x2F9E44), arrowEdge = hex(0x1E6B2D);
    // The paper is inset by 1.1 on each side, which leaves that much of the outline showing as a
    // border.
    c.fill(roundedRect(0.6, 1.6, 17.0, 14.0, 1.6), outline);
    c.fill(roundedRect(1.7, 2.7, 15.9, 12.9, 0.8), paper);
    // The flap's shadow and its folds.
    c.fill(polygon({{1.9, 2.9}, {15.7, 2.9}, {8.8, 8.6}}), flap);
    c.fill(polyline({{1.8, 2.9}, {8.8, 8.9}, {15.8, 2.9}}, 1.1), outline);
    c.fill(polyline({{1.8, 12.8}, {6.6, 8.0}}, 0.8), outline, 0.55);
    c.fill(polyline({{15.8, 12.8}, {11.0, 8.0}}, 0.8), outline, 0.55);

    // The arrow stands free of the envelope behind it.
    std::vector<Point> arrowShape = {{8.4, 13.3},  {13.4, 13.3}, {13.4, 10.6}, {19.4, 15.0},
                                     {13.4, 19.4}, {13.4, 16.7}, {8.4, 16.7}};
    // Must follow the envelope and precede the arrow: it clears a gap 1.2 wide around the arrow's
    // outline, through to transparency.
    c.erase(polygon(arrowShape, 1.2));
    c.fill(polygon(arrowShape, 0.0), arrowEdge);
    c.fill(
        [&](double x, double y) {
            // The inside of the arrow, one edge width in.
            if (!insidePolygon(arrowShape, x, y)) return false;
            // Points nearer than 0.8 to an edge stay in the darker colour painted just before.
            for (size_t i = 0, j = arrowShape.size() - 1; i < arrowShape.size(); j = i++)
                if (segmentDistance({x, y}, arrowShape[j], arrowShape[i]) < 0.8) return false;
            return true;
        },
        arrow);
    return c;
}

Canvas logo() {
    Canvas c;
    const Color blue = hex(0x2B5C9E), white = hex(0xFFFFFF), red = hex(0xC8392B);
    c.fill(disc({10, 10}, 9.4), blue);
    c.fill(ring({10, 10}, 7.9, 0.7), white, 0.8);
    // The letter P: a stem and a bowl.
    c.fill(polyline({{7.7, 5.0}, {7.7, 15.0}}, 2.0), white);
    c.fill(polyline({{7.7, 5.0}, {10.0, 5.0}}, 1.8), white);
    c.fill(polyline({{7.7, 10.6}, {10.0, 10.6}}, 1.8), white);
    // The right half of a ring, joined to the two bars: its centre line meets x = 10 at 7.8 - 2.8
    // = 5.0 and 7.8 + 2.8 = 10.6, the heights of those bars.
    c.fill(ring({10.0, 7.8}, 2.8, 1.8, 10.0), white);
    // A stamp's red corner mark.
    c.fill(disc({15.2, 15.2}, 1.5), red);
    return c;
}

bool write(const std::string& path, const png::Image& image) {
    std::vector<uint8_t> bytes = png::encode(image);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so the test below also sees errors that appear only then.
    out.close();
    if (!out) {
        std::fprintf(stderr, "pw_paint_icons: cannot write %s\n", path.c_str());
        return false;
    }
    std::printf("%s: %zu bytes\n", path.c_str(), bytes.size());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::string folder;
    int scale = 1;
    bool usable = true;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Text that is not a number becomes 0 and fails the range test below. A --scale without a
        // value falls through to the last branch, since it starts with a dash.
        if (a == "--scale" && i + 1 < argc) scale = std::atoi(argv[++i]);
        else if (folder.empty() && !a.empty() && a[0] != '-') folder = a;
        else usable = false;
    }
    if (!usable || folder.empty() || scale < 1 || scale > 64) {
        std::fprintf(stderr, "usage: pw_paint_icons FOLDER [--scale N]\n");
        return 2;
    }
    bool ok = write(folder + "/C_Send_Lg_N.png", sendIcon().image(scale));
    // The call stands before && so that the second image is written even when the first failed.
    ok = write(folder + "/Postwick_Logo_goziromazi.png", logo().image(scale)) && ok;
    return ok ? 0 : 1;
}
