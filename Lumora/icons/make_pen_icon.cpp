// Draws Lumora's pen icon and writes it as .ico files with 64, 48, 32 and 16
// pixel images, 32 bits per pixel (BGRA, with the 1-bit mask after it).
//   make_pen_icon LARGE.ico SMALL.ico
// The small icon is the same pen drawn plainer (no clip), for 16-pixel use.
// Built and run on the build machine; plain standard C++.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

struct Rgba {
    double r, g, b, a;
};

// The pen lies on the diagonal from the tip (lower left) to the cap (upper
// right). Coordinates are in [0,1], y downwards.
constexpr double kTipX = 0.13, kTipY = 0.87, kEndX = 0.86, kEndY = 0.14;
constexpr double kRadius = 0.115;

Rgba penColour(double x, double y, bool withClip)
{
    const double ax = kEndX - kTipX, ay = kEndY - kTipY;
    const double length = std::sqrt(ax * ax + ay * ay);
    const double ux = ax / length, uy = ay / length;
    const double px = x - kTipX, py = y - kTipY;
    const double t = (px * ux + py * uy) / length;  // 0 at the tip, 1 at the cap
    const double d = (px * -uy + py * ux);           // across the pen
    const double ad = std::fabs(d);
    const double shade = 1.0 - 0.45 * (d / kRadius + 1.0) / 2.0;  // light from one side

    // Clip along the upper side of the barrel.
    if (withClip && t > 0.60 && t < 0.93 && d > -kRadius - 0.05 && d < -kRadius + 0.01)
        return {0.78 * shade, 0.80 * shade, 0.84 * shade, 1};
    if (t < 0 || t > 1.0 + kRadius / length)
        return {0, 0, 0, 0};
    const double coneEnd = 0.30;
    if (t < coneEnd) {
        const double radius = kRadius * t / coneEnd;
        if (ad > radius)
            return {0, 0, 0, 0};
        if (t < 0.11)
            return {0.10, 0.10, 0.12, 1};                              // the writing tip
        return {0.86 * shade, 0.84 * shade, 0.80 * shade, 1};          // the cone
    }
    if (t > 1.0) {                                                     // round cap
        const double ex = x - kEndX, ey = y - kEndY;
        if (ex * ex + ey * ey > kRadius * kRadius)
            return {0, 0, 0, 0};
    } else if (ad > kRadius) {
        return {0, 0, 0, 0};
    }
    if (t < 0.37)
        return {0.80 * shade, 0.82 * shade, 0.86 * shade, 1};          // metal band
    if (ad > kRadius - 0.022)
        return {0.05, 0.12, 0.30, 1};                                  // outline
    return {0.14 * shade, 0.32 * shade, 0.78 * shade, 1};              // barrel
}

// One image, supersampled 4x4 per pixel; rows top to bottom.
std::vector<uint8_t> drawPen(int size, bool withClip)
{
    std::vector<uint8_t> bgra(size_t(size) * size * 4);
    const int n = 4;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            Rgba sum{0, 0, 0, 0};
            for (int sy = 0; sy < n; ++sy)
                for (int sx = 0; sx < n; ++sx) {
                    const Rgba c = penColour((x + (sx + 0.5) / n) / size, (y + (sy + 0.5) / n) / size, withClip);
                    sum.r += c.r * c.a;
                    sum.g += c.g * c.a;
                    sum.b += c.b * c.a;
                    sum.a += c.a;
                }
            uint8_t* p = &bgra[(size_t(y) * size + x) * 4];
            const double a = sum.a / (n * n);
            const auto channel = [&](double v) { return uint8_t(std::lround(std::clamp(sum.a > 0 ? v / sum.a : 0.0, 0.0, 1.0) * 255)); };
            p[0] = channel(sum.b);
            p[1] = channel(sum.g);
            p[2] = channel(sum.r);
            p[3] = uint8_t(std::lround(a * 255));
        }
    }
    return bgra;
}

void put16(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

void put32(std::vector<uint8_t>& out, uint32_t v)
{
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// The icon image as a bitmap: header with doubled height, BGRA rows bottom
// up, then the AND mask (1 where fully transparent), rows padded to 4 bytes.
std::vector<uint8_t> iconImage(int size, bool withClip)
{
    const std::vector<uint8_t> bgra = drawPen(size, withClip);
    const int maskStride = ((size + 31) / 32) * 4;
    std::vector<uint8_t> out;
    put32(out, 40);
    put32(out, uint32_t(size));
    put32(out, uint32_t(size * 2));
    put16(out, 1);
    put16(out, 32);
    put32(out, 0);
    put32(out, uint32_t(size * size * 4 + maskStride * size));
    put32(out, 0);
    put32(out, 0);
    put32(out, 0);
    put32(out, 0);
    for (int y = size - 1; y >= 0; --y)
        out.insert(out.end(), bgra.begin() + size_t(y) * size * 4, bgra.begin() + size_t(y + 1) * size * 4);
    for (int y = size - 1; y >= 0; --y) {
        std::vector<uint8_t> row(maskStride, 0);
        for (int x = 0; x < size; ++x)
            if (bgra[(size_t(y) * size + x) * 4 + 3] == 0)
                row[x / 8] |= uint8_t(0x80 >> (x % 8));
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

bool writeIcon(const char* fileName, bool withClip)
{
    const int sizes[] = {64, 48, 32, 16};
    const int count = 4;
    std::vector<std::vector<uint8_t>> images;
    for (int size : sizes)
        images.push_back(iconImage(size, withClip));

    std::vector<uint8_t> out;
    put16(out, 0);
    put16(out, 1);  // icon
    put16(out, count);
    uint32_t offset = 6 + 16 * count;
    for (int i = 0; i < count; ++i) {
        out.push_back(uint8_t(sizes[i]));
        out.push_back(uint8_t(sizes[i]));
        out.push_back(0);  // no palette
        out.push_back(0);
        put16(out, 1);   // planes
        put16(out, 32);  // bits per pixel
        put32(out, uint32_t(images[i].size()));
        put32(out, offset);
        offset += uint32_t(images[i].size());
    }
    for (const auto& image : images)
        out.insert(out.end(), image.begin(), image.end());

    FILE* file = std::fopen(fileName, "wb");
    if (!file)
        return false;
    const bool written = std::fwrite(out.data(), 1, out.size(), file) == out.size();
    return std::fclose(file) == 0 && written;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_pen_icon LARGE.ico SMALL.ico\n");
        return 2;
    }
    if (!writeIcon(argv[1], true) || !writeIcon(argv[2], false)) {
        std::fprintf(stderr, "make_pen_icon: cannot write the icon files\n");
        return 1;
    }
    return 0;
}
