// Built without Xlib/XRandR: the size can only come from --screen.
#include "linux/screen_linux.h"

bool openScreen(std::string& reason)
{
    reason = "this kestrin-agent was built without X11 support";
    return false;
}

bool queryScreenSize(int32_t&, int32_t&, std::string&, std::string& reason)
{
    reason = "this kestrin-agent was built without X11 support";
    return false;
}

bool watchScreenChanges(std::string& reason)
{
    reason = "this kestrin-agent was built without X11 support";
    return false;
}

int screenDescriptor()
{
    return -1;
}

bool screenEventsWaiting()
{
    return false;
}

ScreenEvents takeScreenEvents()
{
    return kScreenQuiet;
}

const char* screenName()
{
    return "";
}

void closeScreen() {}
