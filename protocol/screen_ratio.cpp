#include "screen_ratio.h"

#include <cmath>

// The rule divides both sides by the largest i, from 1 up to a last candidate
// just below the width, that divides both; the width itself never counts, so a
// square screen of 1024 gives 2:2, not 1:1. When no candidate exists (a width
// below 2: the screen query failed) the divisor is 1 and the sizes are used as
// they are.
//
// Trying every candidate in turn would take up to 2^31 steps for the largest
// sizes, seconds of the agent's time. The same divisor comes from the greatest
// common divisor instead. Every common divisor divides it; when it is not
// above the last candidate it is the answer. Otherwise it is the width itself
// (any other divisor of the width is at most half of it, and the last
// candidate is never below half the width), and the answer is the width's
// largest divisor below itself: the width over its smallest prime factor.
static uint32_t greatestCommonDivisor(uint32_t a, uint32_t b)
{
    while (b != 0) {
        const uint32_t rest = a % b;
        a = b;
        b = rest;
    }
    return a;
}

static uint32_t largestDivisorBelowItself(uint32_t n)
{
    for (uint32_t p = 2; p <= n / p; ++p) {
        if (n % p == 0)
            return n / p;
    }
    return 1;  // n is prime
}

// width and height are at least 0; last is below 1 or at least half the width.
static int32_t largestCommonDivisorUpTo(int32_t width, int32_t height, int32_t last)
{
    if (last < 1)
        return 1;
    const uint32_t common = greatestCommonDivisor(uint32_t(width), uint32_t(height));
    if (common <= uint32_t(last))
        return int32_t(common);
    return int32_t(largestDivisorBelowItself(uint32_t(width)));
}

// A negative size is none that a screen query returns; such a query is taken
// as failed and gives the pair 0:0. Every other size ends in parts from 0 to
// 255: the divided sizes are not negative, and halving brings them into range.

AspectRatioPair aspectRatioFromScreenSize(int32_t screenWidth, int32_t screenHeight)
{
    if (screenWidth < 0 || screenHeight < 0)
        return {0, 0};
    const int32_t divisor = largestCommonDivisorUpTo(screenWidth, screenHeight, screenWidth - 1);
    int32_t w = screenWidth / divisor;
    int32_t h = screenHeight / divisor;
    // Both parts are halved together, whichever one is too large.
    while (w > 255 || h > 255) {
        w /= 2;
        h /= 2;
    }
    return {w, h};
}

// The float form reads its sizes as integers for the divisibility tests. A size
// that is not a finite number from 0 up to the int range has no integer
// reading; such a query is taken as failed and gives the pair 0:0.
static bool usableScreenSize(float value)
{
    return std::isfinite(value) && value >= 0.0f && value < 2147483648.0f;
}

AspectRatioPairF aspectRatioFromScreenSizeF(float screenWidth, float screenHeight)
{
    if (!usableScreenSize(screenWidth) || !usableScreenSize(screenHeight))
        return {0.0f, 0.0f};

    const int32_t widthInt = static_cast<int32_t>(screenWidth);
    const int32_t heightInt = static_cast<int32_t>(screenHeight);
    // The bound is tested in floating point, the divisibility on the truncated
    // sizes: the candidates are the i whose float value is below the width.
    // Up to 2^24 that is every integer below it; beyond, the conversion of i
    // rounds, and the top few integers below the width (at most 64 of them)
    // drop out as well.
    int32_t last = widthInt;
    while (last > 0 && static_cast<float>(last) >= screenWidth)
        --last;
    const int32_t divisor = largestCommonDivisorUpTo(widthInt, heightInt, last);

    float w = screenWidth / static_cast<float>(divisor);
    float h = screenHeight / static_cast<float>(divisor);
    while (w > 255.0f || h > 255.0f) {
        w *= 0.5f;
        h *= 0.5f;
    }
    return {w, h};
}

uint8_t aspectRatioByte(float part)
{
    // The parts of the rule are within 0..255. Any other value is truncated and
    // cut to its low byte all the same. A float of magnitude 2^31 or more is a
    // whole multiple of 256, so its low byte is 0; that is also taken for the
    // infinities and NaN. Only values inside the int range are converted.
    if (!(std::fabs(part) < 2147483648.0f))
        return 0;
    return static_cast<uint8_t>(static_cast<int32_t>(part) & 0xFF);
}
