// The Windows screen query: the primary display's size in pixels.
#include "Framework/Sendrel/sendrel.h"

AspectRatioPair getSmallestScreenAspectRatio()
{
    const int width = GetSystemMetrics(SM_CXSCREEN);
    const int height = GetSystemMetrics(SM_CYSCREEN);
    return aspectRatioFromScreenSize(width, height);
}
