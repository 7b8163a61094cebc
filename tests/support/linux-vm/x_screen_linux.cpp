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
//
//   x-screen side-by-side RFB-SOCKET WxH
//     Gives Xtigervnc (started with -rfbunixpath RFB-SOCKET) two monitors of
//     WxH side by side, as a VNC viewer with two monitors asks for them
//     (SetDesktopSize): the first RandR output on the right, the second at
//     0,0, neither primary. Returns once RandR shows both.
#include "whole_io_linux.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>
#include <string>
#include <vector>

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

void put16(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

void put32(std::vector<uint8_t>& out, uint32_t v)
{
    put16(out, v >> 16);
    put16(out, v & 0xffff);
}

// The RFB handshake without authentication (RFB 3.8, security type None),
// then SetEncodings (with ExtendedDesktopSize, which SetDesktopSize needs)
// and SetDesktopSize with two screens. The connection is returned (-1 when
// the server did not take the request): the server may drop a request from
// a client that is gone before it is handled.
int askForTwoScreens(const char* socketPath, int width, int height)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        std::fprintf(stderr, "x-screen: cannot connect to %s\n", socketPath);
        if (fd >= 0)
            close(fd);
        return -1;
    }
    char version[12];
    uint8_t count = 0;
    bool ok = readAll(fd, version, sizeof version) &&
              writeAll(fd, {'R', 'F', 'B', ' ', '0', '0', '3', '.', '0', '0', '8', '\n'}) && readAll(fd, &count, 1) &&
              count > 0;
    std::vector<uint8_t> types(count);
    ok = ok && readAll(fd, types.data(), types.size());
    bool none = false;
    for (uint8_t t : types)
        none = none || t == 1;
    uint8_t result[4] = {1, 1, 1, 1};
    ok = ok && none && writeAll(fd, {1}) && readAll(fd, result, 4) && result[0] == 0 && result[1] == 0 &&
         result[2] == 0 && result[3] == 0 && writeAll(fd, {1});
    uint8_t init[24];
    ok = ok && readAll(fd, init, sizeof init);
    const uint32_t nameLength =
        ok ? (uint32_t(init[20]) << 24 | uint32_t(init[21]) << 16 | uint32_t(init[22]) << 8 | init[23]) : 0;
    std::vector<uint8_t> name(nameLength);
    ok = ok && nameLength < 4096 && readAll(fd, name.data(), name.size());
    std::vector<uint8_t> message = {2, 0};  // SetEncodings: Raw, ExtendedDesktopSize (-308)
    put16(message, 2);
    put32(message, 0);
    put32(message, static_cast<uint32_t>(-308));
    message.insert(message.end(), {251, 0});  // SetDesktopSize
    put16(message, static_cast<uint32_t>(2 * width));
    put16(message, static_cast<uint32_t>(height));
    message.insert(message.end(), {2, 0});
    const int x[2] = {width, 0};  // screen 0 (the first output) on the right
    for (int screen = 0; screen < 2; ++screen) {
        put32(message, static_cast<uint32_t>(screen));
        put16(message, static_cast<uint32_t>(x[screen]));
        put16(message, 0);
        put16(message, static_cast<uint32_t>(width));
        put16(message, static_cast<uint32_t>(height));
        put32(message, 0);
    }
    ok = ok && writeAll(fd, message);
    if (ok)
        return fd;
    std::fprintf(stderr, "x-screen: the VNC server at %s did not take the two screens\n", socketPath);
    close(fd);
    return -1;
}

// Connected outputs with a CRTC, as "name@x,y" in the server's order.
std::vector<std::string> shownOutputs(Display* display)
{
    std::vector<std::string> shown;
    const Window root = DefaultRootWindow(display);
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, root);
    for (int i = 0; resources != nullptr && i < resources->noutput; ++i) {
        XRROutputInfo* info = XRRGetOutputInfo(display, resources, resources->outputs[i]);
        if (info != nullptr && info->connection == RR_Connected && info->crtc != None) {
            if (XRRCrtcInfo* crtc = XRRGetCrtcInfo(display, resources, info->crtc)) {
                shown.push_back(std::string(info->name, static_cast<size_t>(info->nameLen)) + "@" +
                                std::to_string(crtc->x) + "," + std::to_string(crtc->y));
                XRRFreeCrtcInfo(crtc);
            }
        }
        if (info != nullptr)
            XRRFreeOutputInfo(info);
    }
    if (resources != nullptr)
        XRRFreeScreenResources(resources);
    return shown;
}

int sideBySide(Display* display, const char* socketPath, const char* size)
{
    int width = 0, height = 0;
    if (std::sscanf(size, "%dx%d", &width, &height) != 2 || width <= 0 || height <= 0) {
        std::fprintf(stderr, "x-screen: \"%s\" is not WIDTHxHEIGHT\n", size);
        return 2;
    }
    const int connection = askForTwoScreens(socketPath, width, height);
    if (connection < 0)
        return 1;
    int status = 1;
    for (int attempt = 0; attempt < 1000 && status != 0; ++attempt) {
        const std::vector<std::string> shown = shownOutputs(display);
        if (shown.size() == 2 && shown[1].substr(shown[1].find('@')) == "@0,0") {
            std::printf("outputs %s %s\n", shown[0].c_str(), shown[1].c_str());
            status = 0;
        } else {
            usleep(10000);
        }
    }
    close(connection);
    if (status != 0)
        std::fprintf(stderr, "x-screen: RandR does not show two outputs side by side\n");
    return status;
}

}  // namespace

int main(int argc, char** argv)
{
    const bool primary = argc == 2 && std::strcmp(argv[1], "primary") == 0;
    const bool sizes = argc == 2 && std::strcmp(argv[1], "sizes") == 0;
    const bool twoScreens = argc == 4 && std::strcmp(argv[1], "side-by-side") == 0;
    if (!primary && !sizes && !twoScreens) {
        std::fprintf(stderr, "usage: x-screen primary | sizes | side-by-side RFB-SOCKET WxH\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "x-screen: cannot open the X display\n");
        return 1;
    }
    const int status = primary ? makePrimary(display)
                       : sizes ? changeSizes(display)
                               : sideBySide(display, argv[2], argv[3]);
    XCloseDisplay(display);
    return status;
}
