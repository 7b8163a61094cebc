// Screen size through Xlib and XRandR: the RandR primary output's mode size
// (rotation included), else the root window of the default screen. The
// connection stays open while the agent runs, so that RandR can tell it when
// the screen changes.
#include "linux/screen_linux.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <cstdlib>

namespace {

Display* gDisplay = nullptr;
std::string gDisplayName;
int gRandrEventBase = -1;
bool gXRequestFailed = false;
bool gXServerGone = false;

// Xlib's default answer to a protocol error (an output or CRTC that went
// away between two requests, say) is to end the process; here it only means
// that the answer is not usable.
int ourXErrorHandler(Display*, XErrorEvent*)
{
    gXRequestFailed = true;
    return 0;
}

// A lost connection: Xlib calls this, then the display's exit handler, whose
// default would end the process with status 1 (and a user unit restarting it
// in a loop). Both only take note; the agent ends on its own terms.
int ourXIOErrorHandler(Display*)
{
    gXServerGone = true;
    return 0;
}

void ourXIOErrorExit(Display*, void*)
{
    gXServerGone = true;
}

bool randrAvailable()
{
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    if (!XRRQueryExtension(gDisplay, &eventBase, &errorBase) || !XRRQueryVersion(gDisplay, &major, &minor))
        return false;
    gRandrEventBase = eventBase;
    return major > 1 || (major == 1 && minor >= 3);
}

bool primaryOutputSize(Window root, int32_t& width, int32_t& height, std::string& name)
{
    if (gRandrEventBase < 0)
        return false;
    const RROutput primary = XRRGetOutputPrimary(gDisplay, root);
    if (primary == None)
        return false;
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(gDisplay, root);
    if (resources == nullptr)
        return false;
    bool found = false;
    if (XRROutputInfo* output = XRRGetOutputInfo(gDisplay, resources, primary)) {
        if (output->crtc != None) {
            if (XRRCrtcInfo* crtc = XRRGetCrtcInfo(gDisplay, resources, output->crtc)) {
                if (crtc->width > 0 && crtc->height > 0) {
                    width = static_cast<int32_t>(crtc->width);
                    height = static_cast<int32_t>(crtc->height);
                    name.assign(output->name, static_cast<size_t>(output->nameLen));
                    found = true;
                }
                XRRFreeCrtcInfo(crtc);
            }
        }
        XRRFreeOutputInfo(output);
    }
    XRRFreeScreenResources(resources);
    return found;
}

}  // namespace

bool openScreen(std::string& reason)
{
    const char* displayName = std::getenv("DISPLAY");
    if (displayName == nullptr || displayName[0] == '\0') {
        reason = "DISPLAY is not set";
        return false;
    }
    gDisplayName = displayName;
    XSetErrorHandler(ourXErrorHandler);
    XSetIOErrorHandler(ourXIOErrorHandler);
    gDisplay = XOpenDisplay(displayName);
    if (gDisplay == nullptr) {
        reason = "cannot open the X display \"" + gDisplayName + "\"";
        return false;
    }
    XSetIOErrorExitHandler(gDisplay, ourXIOErrorExit, nullptr);
    gXServerGone = false;
    if (!randrAvailable())
        gRandrEventBase = -1;
    return true;
}

bool queryScreenSize(int32_t& width, int32_t& height, std::string& source, std::string& reason)
{
    if (gDisplay == nullptr) {
        reason = "the X display \"" + gDisplayName + "\" is not open";
        return false;
    }
    const Window root = DefaultRootWindow(gDisplay);
    std::string output;
    gXRequestFailed = false;
    bool found = primaryOutputSize(root, width, height, output);
    XSync(gDisplay, False);
    if (gXRequestFailed || gXServerGone)
        found = false;
    if (found) {
        source = "RandR primary output " + output + " on " + gDisplayName;
        return true;
    }
    // The root window's geometry is asked for, not taken from what Xlib kept
    // at connection time: the screen may have changed since.
    Window rootReturn;
    int x = 0, y = 0;
    unsigned rootWidth = 0, rootHeight = 0, border = 0, depth = 0;
    gXRequestFailed = false;
    found = XGetGeometry(gDisplay, root, &rootReturn, &x, &y, &rootWidth, &rootHeight, &border, &depth) != 0 &&
            !gXRequestFailed && !gXServerGone && rootWidth > 0 && rootHeight > 0;
    if (!found) {
        reason = gXServerGone ? "the X server on " + gDisplayName + " went away"
                              : "the X display \"" + gDisplayName + "\" reports no screen size";
        return false;
    }
    width = static_cast<int32_t>(rootWidth);
    height = static_cast<int32_t>(rootHeight);
    source = "root window on " + gDisplayName;
    return true;
}

bool watchScreenChanges(std::string& reason)
{
    if (gDisplay == nullptr || gRandrEventBase < 0) {
        reason = "the X server on " + gDisplayName + " has no RandR 1.3";
        return false;
    }
    XRRSelectInput(gDisplay, DefaultRootWindow(gDisplay),
                   RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
    XSync(gDisplay, False);
    return !gXServerGone;
}

int screenDescriptor()
{
    return gDisplay != nullptr ? ConnectionNumber(gDisplay) : -1;
}

bool screenEventsWaiting()
{
    return gDisplay != nullptr && !gXServerGone && XEventsQueued(gDisplay, QueuedAlready) > 0;
}

ScreenEvents takeScreenEvents()
{
    if (gDisplay == nullptr)
        return kScreenQuiet;
    bool changed = false;
    // XPending reads what arrived; on a closed connection it ends in the I/O
    // error handlers above, which return.
    while (!gXServerGone && XPending(gDisplay) > 0) {
        XEvent event;
        XNextEvent(gDisplay, &event);
        if (event.type == gRandrEventBase + RRScreenChangeNotify) {
            XRRUpdateConfiguration(&event);
            changed = true;
        } else if (event.type == gRandrEventBase + RRNotify) {
            changed = true;
        }
    }
    return gXServerGone ? kScreenGone : changed ? kScreenChanged : kScreenQuiet;
}

const char* screenName()
{
    return gDisplayName.c_str();
}

void closeScreen()
{
    // After a lost connection Xlib's state is left as it is (closing would
    // talk to the server again): the process is about to end.
    if (gDisplay != nullptr && !gXServerGone) {
        XCloseDisplay(gDisplay);
        gDisplay = nullptr;
    }
}
