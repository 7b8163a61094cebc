// The aspect-ratio rule (protocol/screen_ratio.h) over every integer and
// float size. Input: two 32-bit integers, two floats and a float for the
// report byte, little-endian (missing bytes read as 0).
//
// Both forms end (a hang shows as a libFuzzer timeout) with parts from 0 to
// 255, and never NaN; a negative size gives 0:0; the report byte is defined
// for every float and is the part's integer value for a part of the rule. For
// widths up to 4096 the divisor is the one that trying every candidate in
// turn finds, as the rule was first written.
#include "fuzz_support.h"

#include "protocol/screen_ratio.h"

#include <cmath>

static AspectRatioPair triedInTurn(int32_t width, int32_t height)
{
    int32_t divisor = 1;
    for (int32_t i = 1; i < width; ++i) {
        if (width % i == 0 && height % i == 0)
            divisor = i;
    }
    int32_t w = width / divisor, h = height / divisor;
    while (w > 255 || h > 255) {
        w /= 2;
        h /= 2;
    }
    return {w, h};
}

static AspectRatioPairF triedInTurnF(float width, float height)
{
    const int32_t widthInt = int32_t(width), heightInt = int32_t(height);
    int32_t divisor = 1;
    for (int32_t i = 1; float(i) < width; ++i) {
        if (widthInt % i == 0 && heightInt % i == 0)
            divisor = i;
    }
    float w = width / float(divisor), h = height / float(divisor);
    while (w > 255.0f || h > 255.0f) {
        w *= 0.5f;
        h *= 0.5f;
    }
    return {w, h};
}

static float readFloat(FuzzReader& in)
{
    const uint32_t bits = fuzzUint32(in);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

static void checkPair(const AspectRatioPair& pair)
{
    FUZZ_CHECK(pair.width >= 0 && pair.width <= 255);
    FUZZ_CHECK(pair.height >= 0 && pair.height <= 255);
}

static void checkPairF(const AspectRatioPairF& pair)
{
    FUZZ_CHECK(pair.width >= 0.0f && pair.width <= 255.0f);  // false for NaN
    FUZZ_CHECK(pair.height >= 0.0f && pair.height <= 255.0f);
    FUZZ_CHECK(aspectRatioByte(pair.width) == uint8_t(std::trunc(pair.width)));
    FUZZ_CHECK(aspectRatioByte(pair.height) == uint8_t(std::trunc(pair.height)));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzReader in{data, size};
    const int32_t width = int32_t(fuzzUint32(in));
    const int32_t height = int32_t(fuzzUint32(in));
    const float widthF = readFloat(in);
    const float heightF = readFloat(in);
    const float part = readFloat(in);

    const AspectRatioPair pair = aspectRatioFromScreenSize(width, height);
    checkPair(pair);
    if (width < 0 || height < 0)
        FUZZ_CHECK(pair.width == 0 && pair.height == 0);

    const AspectRatioPairF pairF = aspectRatioFromScreenSizeF(widthF, heightF);
    checkPairF(pairF);
    if (!(widthF >= 0.0f && heightF >= 0.0f))
        FUZZ_CHECK(pairF.width == 0.0f && pairF.height == 0.0f);

    aspectRatioByte(part);  // UndefinedBehaviorSanitizer watches the conversion
    if (part >= 0.0f && part < 256.0f)
        FUZZ_CHECK(aspectRatioByte(part) == uint8_t(part));

    // The same sizes, cut to widths up to 4096, against the rule as first
    // written (whose trials take too long for larger widths).
    const int32_t smallWidth = int32_t(uint32_t(width) % 4097);
    const int32_t someHeight = int32_t(uint32_t(height) & 0x7FFFFFFF);
    const AspectRatioPair small = aspectRatioFromScreenSize(smallWidth, someHeight);
    const AspectRatioPair tried = triedInTurn(smallWidth, someHeight);
    FUZZ_CHECK(small.width == tried.width && small.height == tried.height);

    if (std::isfinite(widthF) && std::isfinite(heightF)) {
        const float smallWidthF = std::fmod(std::fabs(widthF), 4097.0f);
        const float someHeightF = std::fabs(heightF) < 2147483648.0f ? std::fabs(heightF) : 0.0f;
        const AspectRatioPairF smallF = aspectRatioFromScreenSizeF(smallWidthF, someHeightF);
        const AspectRatioPairF triedF = triedInTurnF(smallWidthF, someHeightF);
        FUZZ_CHECK(std::memcmp(&smallF, &triedF, sizeof smallF) == 0);
    }
    return 0;
}
