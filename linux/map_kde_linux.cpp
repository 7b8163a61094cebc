// Mapping the pen with KDE Plasma's own interface: not built yet, so never
// chosen (open says nothing).
#include "linux/pen_map_linux.h"

namespace {

bool openNone(std::string&)
{
    return false;
}

bool lookupNone(const PenReceiver&, const std::vector<ScreenOutput>&, DesktopMapping&, std::string&)
{
    return false;
}

bool mapNone(const PenReceiver&, const ScreenOutput&, const std::vector<ScreenOutput>&, std::string&)
{
    return false;
}

void forgetNone(const PenReceiver&) {}

int prepareWaitNone(pollfd*, int&)
{
    return 0;
}

MapEvents takeEventsNone(const pollfd*, int)
{
    return kMapQuiet;
}

void closeNone() {}

}  // namespace

const PenMapBackend gKdePenMap = {"KDE Plasma",       openNone,       lookupNone, mapNone, forgetNone,
                                 prepareWaitNone, takeEventsNone, closeNone};
