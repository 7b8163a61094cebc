// The aspect-ratio rule: the main screen's width and height reduced to a pair of
// numbers that each fit in one byte of a configuration report.
//
// The rule is written once here. The two agents differ only in how they halve a
// pair that is still too large: the Windows agent halves integers and drops the
// remainder at every step, the Mac agent multiplies by 0.5 in single precision
// and keeps the fraction until the report is built.
//
// Both parts always end from 0 to 255. A part may be 0 for a valid but extreme
// size (256x1 gives 128:0), as the agents' rule has it. A negative size, which
// no screen query returns, is taken as a failed query and gives 0:0; so does,
// in the float form, a size that is not a finite number below 2^31.
#pragma once

#include <cstdint>

struct AspectRatioPair {
    int32_t width;
    int32_t height;
};

struct AspectRatioPairF {
    float width;
    float height;
};

// Integer form (Windows agent): screen size in pixels as GetSystemMetrics gives it.
AspectRatioPair aspectRatioFromScreenSize(int32_t screenWidth, int32_t screenHeight);

// Single-precision form (Mac agent): screen size as the display bounds give it.
AspectRatioPairF aspectRatioFromScreenSizeF(float screenWidth, float screenHeight);

// The byte that goes into a report for one part of a single-precision pair:
// truncated toward zero, low byte kept. Defined for every float: beyond the int
// range (where every float is a multiple of 256), for the infinities and for
// NaN it is 0.
uint8_t aspectRatioByte(float part);
