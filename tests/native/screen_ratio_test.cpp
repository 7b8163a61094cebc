#include "protocol/screen_ratio.h"

#include <gtest/gtest.h>

#include <limits>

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
        EXPECT_GE(pair.width, 0);
        EXPECT_LE(pair.width, 255);
        EXPECT_GE(pair.height, 0);
        EXPECT_LE(pair.height, 255);
        const AspectRatioPairF f = aspectRatioFromScreenSizeF(float(s[0]), float(s[1]));
        EXPECT_GE(f.width, 0.0f);
        EXPECT_LE(f.width, 255.0f);
        EXPECT_GE(f.height, 0.0f);
        EXPECT_LE(f.height, 255.0f);
    }
    EXPECT_EQ(aspectRatioFromScreenSize(0, 768).height, 192);  // 768 halved twice
    const AspectRatioPairF broken = aspectRatioFromScreenSizeF(1.0f / 0.0f, 768.0f);
    EXPECT_EQ(broken.width, 0.0f);
    EXPECT_EQ(broken.height, 0.0f);
}

// Sizes no screen query returns. A negative size is taken as a failed query
// and gives 0:0 (it used to come out as a part outside a byte: 1x-1000 gave
// 1:-1000). The largest sizes end in range without trying 2^31 candidates.
// Real but extreme sizes keep their 0 part.
struct OddSizeRow {
    int32_t width, height;
    int32_t pairWidth, pairHeight;
};

const OddSizeRow kOddSizes[] = {
    {1, -1000, 0, 0},
    {-1000, 1, 0, 0},
    {-1, 768, 0, 0},
    {-5, -7, 0, 0},
    {INT32_MIN, INT32_MIN, 0, 0},
    {1366, INT32_MIN, 0, 0},
    {0, 0, 0, 0},
    {1, 768, 0, 192},
    {256, 1, 128, 0},
    {128, 54079, 0, 211},
    {INT32_MAX, INT32_MAX, 255, 255},           // a prime: no divisor below it
    {INT32_MAX, INT32_MAX - 1, 255, 255},
    {2147483646, 1073741823, 2, 1},              // the width twice the height
    {1073741824, 1073741824, 2, 2},              // 2^30: divided by 2^29
    {65536, 0, 2, 0},
};

TEST(AspectRatio, SizesNoScreenHas)
{
    for (const OddSizeRow& row : kOddSizes) {
        SCOPED_TRACE(testing::Message() << row.width << "x" << row.height);
        const AspectRatioPair pair = aspectRatioFromScreenSize(row.width, row.height);
        EXPECT_EQ(pair.width, row.pairWidth);
        EXPECT_EQ(pair.height, row.pairHeight);
    }
}

// The float form: a size that is negative, not a number, infinite or beyond
// the int range gives 0:0; the largest usable sizes reach the same parts as
// trying every candidate would (checked against that once, and by the
// screen_ratio fuzz target for smaller sizes).
struct OddSizeRowF {
    float width, height;
    float pairWidth, pairHeight;
};

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

const OddSizeRowF kOddSizesF[] = {
    {1, -1000, 0, 0},
    {-1000, 1, 0, 0},
    {-0.5f, 768, 0, 0},
    {kNaN, 768, 0, 0},
    {1366, kNaN, 0, 0},
    {-kInf, 768, 0, 0},
    {1366, kInf, 0, 0},
    {2147483648.0f, 768, 0, 0},                  // 2^31: beyond the int range
    {3e38f, 3e38f, 0, 0},
    {2147483520.0f, 3, 170.666656f, 2.38418579e-07f},  // the largest usable width
    {2147483520.0f, 2147483520.0f, 2, 2},        // divided by 2^30 - 64
    {16777218.0f, 16777218.0f, 2, 2},            // 2^24 + 2: the candidate 2^24 + 1 rounds down
    {0.5f, 768, 0.125f, 192},                    // no candidate: used undivided
    {1.5f, 3, 1.5f, 3},
    {1021.5f, 768, 127.6875f, 96},               // 1021 counts: it is below 1021.5
    {256, 1, 128, 0.5f},
};

TEST(AspectRatio, SizesNoScreenHasFloat)
{
    for (const OddSizeRowF& row : kOddSizesF) {
        SCOPED_TRACE(testing::Message() << row.width << "x" << row.height);
        const AspectRatioPairF pair = aspectRatioFromScreenSizeF(row.width, row.height);
        EXPECT_FLOAT_EQ(pair.width, row.pairWidth);
        EXPECT_FLOAT_EQ(pair.height, row.pairHeight);
    }
}

// The report byte of a part: truncated toward zero, low byte kept, for every
// float. Beyond the int range the value is a multiple of 256 and gives 0, as
// do the infinities and NaN (a cast would be undefined there).
TEST(AspectRatio, ReportByteOfAnyFloat)
{
    const struct {
        float part;
        uint8_t byte;
    } rows[] = {
        {0.0f, 0},
        {-0.0f, 0},
        {0.99f, 0},
        {127.625f, 127},
        {255.0f, 255},
        {255.99f, 255},
        {256.0f, 0},
        {300.5f, 44},
        {-0.5f, 0},
        {-1.0f, 255},
        {-1000.0f, 24},                          // -1000 is ...fc18
        {2147483520.0f, 128},                    // the largest float in the int range: 0x7fffff80
        {-2147483520.0f, 128},
        {2147483648.0f, 0},
        {-2147483648.0f, 0},
        {1e10f, 0},
        {-1e10f, 0},
        {3.4e38f, 0},
        {kInf, 0},
        {-kInf, 0},
        {kNaN, 0},
        {-kNaN, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.part);
        EXPECT_EQ(aspectRatioByte(row.part), row.byte);
    }
}

}  // namespace
