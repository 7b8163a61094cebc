// The Mac form of the screen query: the main display's bounds, reduced by the
// shared rule in single precision whatever width CGFloat has on the build.
#include "mac/Orvane/orvane.h"
#include "protocol/screen_ratio.h"

CGRect getSmallestScreenAspectRatio(void)
{
    CGRect bounds = CGDisplayBounds(CGMainDisplayID());
    const AspectRatioPairF pair = aspectRatioFromScreenSizeF(static_cast<float>(bounds.size.width),
                                                             static_cast<float>(bounds.size.height));
    bounds.size.width = pair.width;
    bounds.size.height = pair.height;
    return bounds;
}
