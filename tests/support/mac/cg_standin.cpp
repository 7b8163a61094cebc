// The main display of the stand-in: its size is read from the channel folder at
// every call, so a test can change it while the agent runs. Without a folder or
// a display file the display is 1024 x 768.
//
// A new size written to the folder is a reconfiguration of the main display
// (a new mode): while callbacks are registered, the stand-in watches the
// folder from the run loop and calls each of them, first with
// kCGDisplayBeginConfigurationFlag and then with kCGDisplaySetModeFlag.
#include <CoreGraphics/CoreGraphics.h>

#include "cf_objects.h"
#include "device_channel.h"
#include "device_watch.h"
#include "standin_internal.h"

#include <unistd.h>

#include <vector>

namespace {

const CGDirectDisplayID kMainDisplay = 0x042c0f01;

struct DisplayCallback {
    CGDisplayReconfigurationCallBack callback;
    void* userInfo;
};

// Never destroyed: the report at process exit still reads them.
std::vector<DisplayCallback>& gCallbacks = *new std::vector<DisplayCallback>;
std::string& gWatchedFolder = *new std::string;
std::string& gLastDisplay = *new std::string;  // the display file as last seen
CFRunLoopSourceRef gSource = nullptr;          // the stand-in's own, never freed
int gWatchFd = -1;
unsigned gChanges = 0;

std::string displayText()
{
    std::string text;
    if (!gWatchedFolder.empty())
        channelReadFile(channelSystemFolder(gWatchedFolder) + "/display", text);
    return text;
}

int sourceFd(void*) { return gCallbacks.empty() ? -1 : gWatchFd; }

bool registered(const DisplayCallback& c)
{
    for (const DisplayCallback& r : gCallbacks) {
        if (r.callback == c.callback && r.userInfo == c.userInfo)
            return true;
    }
    return false;
}

void deliver(CGDisplayChangeSummaryFlags flags)
{
    // A callback may remove itself or another one meanwhile.
    const std::vector<DisplayCallback> callbacks = gCallbacks;
    for (const DisplayCallback& c : callbacks) {
        if (registered(c))
            c.callback(kMainDisplay, flags, c.userInfo);
    }
}

void sourcePerform(void*)
{
    if (gWatchFd >= 0)
        deviceWatchDrain(gWatchFd);
    const std::string now = displayText();
    if (now == gLastDisplay || gCallbacks.empty())
        return;
    gLastDisplay = now;
    ++gChanges;
    double width = 0, height = 0;
    if (channelReadDisplay(gWatchedFolder, width, height))
        channelLog(gWatchedFolder, "display " + std::to_string(static_cast<long>(width)) + " " +
                                       std::to_string(static_cast<long>(height)));
    deliver(kCGDisplayBeginConfigurationFlag);
    deliver(kCGDisplaySetModeFlag);
}

void startWatching()
{
    gWatchedFolder = channelFolder();
    if (!gSource) {
        gSource = standinCreateSource({sourceFd, sourcePerform}, nullptr);
        // Part of the framework, not an object of the program.
        standinUntrack(gSource);
        cfMakeImmortal(reinterpret_cast<CfBase*>(gSource));
    }
    if (gWatchFd >= 0)
        close(gWatchFd);
    gWatchFd = -1;
    if (!gWatchedFolder.empty() && channelPrepare(gWatchedFolder))
        gWatchFd = deviceWatchOpen(channelSystemFolder(gWatchedFolder));
    gLastDisplay = displayText();
    CFRunLoopAddSource(CFRunLoopGetMain(), gSource, kCFRunLoopDefaultMode);
}

void stopWatching()
{
    CFRunLoopRemoveSource(CFRunLoopGetMain(), gSource, kCFRunLoopDefaultMode);
    if (gWatchFd >= 0)
        close(gWatchFd);
    gWatchFd = -1;
}

}  // namespace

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

CGError CGDisplayRegisterReconfigurationCallback(CGDisplayReconfigurationCallBack callback, void* userInfo)
{
    if (!callback)
        return kCGErrorIllegalArgument;
    if (standinFrameworkFails("display"))
        return kCGErrorFailure;
    const DisplayCallback c = {callback, userInfo};
    if (registered(c))
        return kCGErrorSuccess;
    if (gCallbacks.empty())
        startWatching();
    gCallbacks.push_back(c);
    return kCGErrorSuccess;
}

CGError CGDisplayRemoveReconfigurationCallback(CGDisplayReconfigurationCallBack callback, void* userInfo)
{
    for (auto it = gCallbacks.begin(); it != gCallbacks.end(); ++it) {
        if (it->callback == callback && it->userInfo == userInfo) {
            gCallbacks.erase(it);
            if (gCallbacks.empty())
                stopWatching();
            return kCGErrorSuccess;
        }
    }
    standinNoteMisuse("CGDisplayRemoveReconfigurationCallback of a callback not registered");
    return kCGErrorIllegalArgument;
}

std::string standinDisplayStatus()
{
    return gCallbacks.empty() ? std::string() : "display " + std::to_string(gChanges) + "\n";
}

std::string standinDisplayReport()
{
    std::string report;
    for (size_t i = 0; i < gCallbacks.size(); ++i)
        report += "display reconfiguration callback never removed\n";
    return report;
}

void standinDisplayForget()
{
    if (!gCallbacks.empty()) {
        gCallbacks.clear();
        stopWatching();
    }
}
