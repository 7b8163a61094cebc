// The main display of the stand-in: its size is read from the channel folder at
// every call, so a test can change it while the agent runs. Without a folder or
// a display file the display is 1024 x 768.
#include <CoreGraphics/CoreGraphics.h>

#include "device_channel.h"

namespace {
const CGDirectDisplayID kMainDisplay = 0x042c0f01;
}

CGDirectDisplayID CGMainDisplayID(void) { return kMainDisplay; }

CGRect CGDisplayBounds(CGDirectDisplayID display)
{
    CGRect bounds = {{0, 0}, {0, 0}};
    if (display != kMainDisplay)
        return bounds;
    double width = 1024, height = 768;
    const std::string folder = channelFolder();
    if (!folder.empty())
        channelReadDisplay(folder, width, height);
    bounds.size.width = static_cast<CGFloat>(width);
    bounds.size.height = static_cast<CGFloat>(height);
    return bounds;
}
