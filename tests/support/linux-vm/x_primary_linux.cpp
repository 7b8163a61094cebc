// x-primary: makes the first RandR output of the X server on $DISPLAY the
// primary one (an X server starts without any), for the agent's screen test.
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <cstdio>

int main()
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "x-primary: cannot open the X display\n");
        return 1;
    }
    const Window root = DefaultRootWindow(display);
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, root);
    int status = 1;
    if (resources != nullptr && resources->noutput > 0) {
        XRRSetOutputPrimary(display, root, resources->outputs[0]);
        XSync(display, False);
        if (XRRGetOutputPrimary(display, root) == resources->outputs[0])
            status = 0;
    }
    if (status != 0)
        std::fprintf(stderr, "x-primary: the X server took no primary output\n");
    if (resources != nullptr)
        XRRFreeScreenResources(resources);
    XCloseDisplay(display);
    return status;
}
