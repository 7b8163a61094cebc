// Built without Xlib/XRandR: the size can only come from --screen.
#include "linux/screen_linux.h"

bool queryScreenSize(int32_t&, int32_t&, std::string&, std::string& reason)
{
    reason = "this kestrin-agent was built without X11 support";
    return false;
}
