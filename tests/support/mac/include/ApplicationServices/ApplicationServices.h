// Stand-in: the umbrella header; the agent needs only CoreGraphics from it.
#pragma once

#include <CoreFoundation/CoreFoundation.h>
#include <CoreGraphics/CoreGraphics.h>
