#include "protocol/screen_ratio.h"

#include <gtest/gtest.h>

namespace {

struct ScreenRow {
    int32_t width, height;
    int32_t pairWidth, pairHeight;    // integer halving (Windows)
    float exactWidth, exactHeight;    // single-precision halving (Mac)
    uint8_t byteWidth, byteHeight;    // what the Mac report carries
};

const ScreenRow kScreens[] = {
    {1024, 768, 4, 3, 4, 3, 4, 3},
    {1280, 1024, 5, 4, 5, 4, 5, 4},
    {1920, 1080, 16, 9, 16, 9, 16, 9},
    {1024, 600, 128, 75, 128, 75, 128, 75},
    {1366, 768, 170, 96, 170.75f, 96, 170, 96},
    {1280, 854, 160, 106, 160, 106.75f, 160, 106},
    {1024, 1024, 2, 2, 2, 2, 2, 2},
    {1023, 1023, 3, 3, 3, 3, 3, 3},
    {768, 1024, 3, 4, 3, 4, 3, 4},
    {600, 1200, 2, 4, 2, 4, 2, 4},
    {1200, 600, 2, 1, 2, 1, 2, 1},
    {1021, 768, 255, 192, 127.625f, 96, 127, 96},
    {511, 1, 255, 0, 127.75f, 0.25f, 127, 0},      // one halving apart
    {2560, 3, 160, 0, 160, 0.1875f, 160, 0},      // a part may end as 0
    {7680, 4320, 16, 9, 16, 9, 16, 9},           // 8K
};

TEST(AspectRatio, ScreenTable)
{
    for (const ScreenRow& row : kScreens) {
        SCOPED_TRACE(testing::Message() << row.width << "x" << row.height);
        const AspectRatioPair pair = aspectRatioFromScreenSize(row.width, row.height);
        EXPECT_EQ(pair.width, row.pairWidth);
        EXPECT_EQ(pair.height, row.pairHeight);

        const AspectRatioPairF exact = aspectRatioFromScreenSizeF(float(row.width), float(row.height));
        EXPECT_FLOAT_EQ(exact.width, row.exactWidth);
        EXPECT_FLOAT_EQ(exact.height, row.exactHeight);
        EXPECT_EQ(aspectRatioByte(exact.width), row.byteWidth);
        EXPECT_EQ(aspectRatioByte(exact.height), row.byteHeight);
    }
}

// A failed screen query gives a width below 2: no candidate divisor exists. The
// sizes are then used undivided and halved into range; nothing divides by zero
// or loops without end, and both parts always fit a byte.
TEST(AspectRatio, FailedScreenQueryStaysInRange)
{
    const int32_t sizes[][2] = {{0, 0}, {1, 768}, {0, 1080}, {-1, 768}, {1, 100000}, {-5, -7}};
    for (const auto& s : sizes) {
        SCOPED_TRACE(testing::Message() << s[0] << "x" << s[1]);
        const AspectRatioPair pair = aspectRatioFromScreenSize(s[0], s[1]);
        EXPECT_LE(pair.width, 255);
        EXPECT_LE(pair.height, 255);
        const AspectRatioPairF f = aspectRatioFromScreenSizeF(float(s[0]), float(s[1]));
        EXPECT_LE(f.width, 255.0f);
        EXPECT_LE(f.height, 255.0f);
    }
    EXPECT_EQ(aspectRatioFromScreenSize(0, 768).height, 192);  // 768 halved twice
    const AspectRatioPairF broken = aspectRatioFromScreenSizeF(1.0f / 0.0f, 768.0f);
    EXPECT_EQ(broken.width, 0.0f);
    EXPECT_EQ(broken.height, 0.0f);
}

}  // namespace
