// The main screen's size in pixels, from the X server on $DISPLAY.
#pragma once

#include <cstdint>
#include <string>

// True with the size and where it came from ("RandR primary output HDMI-1 on
// :0"); false with the reason the size cannot be known.
bool queryScreenSize(int32_t& width, int32_t& height, std::string& source, std::string& reason);
