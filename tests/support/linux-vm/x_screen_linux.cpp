// x-screen: does to the X server on $DISPLAY what a person does to a screen.
//
//   x-screen primary
//     Makes the first RandR output the primary one (an X server starts
//     without any), for the agent's screen test.
//
//   x-screen sizes
//     Reads one size per line from standard input ("1280x1024") and gives
//     the screen that size with RandR, as xrandr -s does, over one connection.
//     After each change it prints the CLOCK_MONOTONIC time, in nanoseconds,
//     taken just before the request went out ("changed 1280x1024 at N"), or a
//     line saying why it could not. Ends at the end of the input.
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <cstdio>
#include <cstring>
#include <time.h>

namespace {

int makePrimary(Display* display)
{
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
        std::fprintf(stderr, "x-screen: the X server took no primary output\n");
    if (resources != nullptr)
        XRRFreeScreenResources(resources);
    return status;
}

long long monotonicNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000000000LL + now.tv_nsec;
}

int changeSizes(Display* display)
{
    setvbuf(stdout, nullptr, _IOLBF, 0);
    const Window root = DefaultRootWindow(display);
    char line[64];
    int status = 0;
    while (std::fgets(line, sizeof line, stdin) != nullptr) {
        int width = 0, height = 0;
        if (std::sscanf(line, "%dx%d", &width, &height) != 2) {
            std::printf("x-screen: \"%s\" is not WIDTHxHEIGHT\n", std::strtok(line, "\n"));
            status = 1;
            continue;
        }
        XRRScreenConfiguration* config = XRRGetScreenInfo(display, root);
        int count = 0;
        XRRScreenSize* sizes = config != nullptr ? XRRConfigSizes(config, &count) : nullptr;
        int index = -1;
        for (int i = 0; i < count; ++i) {
            if (sizes[i].width == width && sizes[i].height == height)
                index = i;
        }
        if (index < 0) {
            std::printf("x-screen: the X server offers no size %dx%d\n", width, height);
            status = 1;
        } else {
            Rotation rotation = 0;
            XRRConfigCurrentConfiguration(config, &rotation);
            const long long before = monotonicNanoseconds();
            const Status done = XRRSetScreenConfig(display, config, root, index, rotation, CurrentTime);
            XSync(display, False);
            if (done == RRSetConfigSuccess) {
                std::printf("changed %dx%d at %lld\n", width, height, before);
            } else {
                std::printf("x-screen: the X server refused %dx%d\n", width, height);
                status = 1;
            }
        }
        if (config != nullptr)
            XRRFreeScreenConfigInfo(config);
    }
    return status;
}

}  // namespace

int main(int argc, char** argv)
{
    const bool primary = argc == 2 && std::strcmp(argv[1], "primary") == 0;
    const bool sizes = argc == 2 && std::strcmp(argv[1], "sizes") == 0;
    if (!primary && !sizes) {
        std::fprintf(stderr, "usage: x-screen primary | sizes\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "x-screen: cannot open the X display\n");
        return 1;
    }
    const int status = primary ? makePrimary(display) : changeSizes(display);
    XCloseDisplay(display);
    return status;
}
