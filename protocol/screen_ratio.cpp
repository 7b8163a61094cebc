#include "screen_ratio.h"

#include <cmath>
#include <limits>

// Largest i < width that divides both sides. Every candidate from 1 up to
// width - 1 is tried and the last one that divides both wins, so the width
// itself never counts: a square screen of 1024 gives 2:2, not 1:1.
//
// A width below 2 (the screen query failed) leaves no candidate at all; the
// divisor is then 1 and the sizes are used as they are, which the halving
// below keeps within a byte. Nothing divides by zero and nothing loops.
static int32_t largestDivisorBelowWidth(int32_t width, int32_t height)
{
    int32_t divisor = 1;
    for (int32_t i = 1; i < width; ++i) {
        if (width % i == 0 && height % i == 0)
            divisor = i;
    }
    return divisor;
}

AspectRatioPair aspectRatioFromScreenSize(int32_t screenWidth, int32_t screenHeight)
{
    const int32_t divisor = largestDivisorBelowWidth(screenWidth, screenHeight);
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
// that is not a finite number inside the int range has no integer reading; such
// a query is treated like a failed one and gives the pair 0:0.
static bool usableScreenSize(float value)
{
    return std::isfinite(value) && value > -2147483648.0f && value < 2147483648.0f;
}

AspectRatioPairF aspectRatioFromScreenSizeF(float screenWidth, float screenHeight)
{
    if (!usableScreenSize(screenWidth) || !usableScreenSize(screenHeight))
        return {0.0f, 0.0f};

    const int32_t widthInt = static_cast<int32_t>(screenWidth);
    const int32_t heightInt = static_cast<int32_t>(screenHeight);
    int32_t divisor = 1;
    // The bound is tested in floating point, the divisibility on the truncated sizes.
    for (int32_t i = 1; static_cast<float>(i) < screenWidth; ++i) {
        if (widthInt % i == 0 && heightInt % i == 0)
            divisor = i;
    }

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
    // Parts are within 0..255 after halving; anything else (a negative size from
    // a broken query) is cut to its low byte like the integer form's parts.
    if (!std::isfinite(part))
        return 0;
    return static_cast<uint8_t>(static_cast<int32_t>(part) & 0xFF);
}
