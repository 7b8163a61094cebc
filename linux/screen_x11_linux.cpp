// Screen size through Xlib and XRandR: the RandR primary output's mode size
// (rotation included), else the root window of the default screen.
#include "linux/screen_linux.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <cstdlib>

// Xlib's default answer to a protocol error (an output or CRTC that went
// away between two requests, say) is to end the process; here it only means
// that the answer is not usable.
static bool gXRequestFailed = false;

static int ourXErrorHandler(Display*, XErrorEvent*)
{
    gXRequestFailed = true;
    return 0;
}

static bool primaryOutputSize(Display* display, Window root, int32_t& width, int32_t& height, std::string& name)
{
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    if (!XRRQueryExtension(display, &eventBase, &errorBase) || !XRRQueryVersion(display, &major, &minor) ||
        (major == 1 && minor < 3))
        return false;
    const RROutput primary = XRRGetOutputPrimary(display, root);
    if (primary == None)
        return false;
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, root);
    if (resources == nullptr)
        return false;
    bool found = false;
    if (XRROutputInfo* output = XRRGetOutputInfo(display, resources, primary)) {
        if (output->crtc != None) {
            if (XRRCrtcInfo* crtc = XRRGetCrtcInfo(display, resources, output->crtc)) {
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

bool queryScreenSize(int32_t& width, int32_t& height, std::string& source, std::string& reason)
{
    const char* displayName = std::getenv("DISPLAY");
    if (displayName == nullptr || displayName[0] == '\0') {
        reason = "DISPLAY is not set";
        return false;
    }
    Display* display = XOpenDisplay(displayName);
    if (display == nullptr) {
        reason = std::string("cannot open the X display \"") + displayName + "\"";
        return false;
    }
    const int screen = DefaultScreen(display);
    const Window root = RootWindow(display, screen);
    std::string output;
    gXRequestFailed = false;
    XErrorHandler previous = XSetErrorHandler(ourXErrorHandler);
    bool found = primaryOutputSize(display, root, width, height, output);
    XSync(display, False);
    XSetErrorHandler(previous);
    if (gXRequestFailed)
        found = false;
    if (found) {
        source = "RandR primary output " + output + " on " + displayName;
    } else {
        width = DisplayWidth(display, screen);
        height = DisplayHeight(display, screen);
        found = width > 0 && height > 0;
        source = std::string("root window on ") + displayName;
        if (!found)
            reason = std::string("the X display \"") + displayName + "\" reports no screen size";
    }
    XCloseDisplay(display);
    return found;
}
