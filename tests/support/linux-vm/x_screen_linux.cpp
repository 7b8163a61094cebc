// x-screen: does to the X server on $DISPLAY what a person does to a screen
// and its input devices, and says where the pointer is.
//
//   x-screen primary [OUTPUT|none]
//     Makes OUTPUT (by default the first RandR output) the primary one (an X
//     server may start without any), as xrandr --output OUTPUT --primary does;
//     "none": no output is primary (xrandr --noprimary).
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
//
//   x-screen pointer [X Y [SECONDS]]
//     Prints where the pointer is ("X Y", XQueryPointer on the root window).
//     With X and Y, waits (5 s unless SECONDS is given) until it is there:
//     status 0 once it is, 1 (and where it is) when it never got there.
//
//   x-screen devices
//     One line per XInput 2 slave device: "ID<tab>NAME<tab>NODE<tab>MATRIX",
//     NODE its "Device Node" property ("-" without one) and MATRIX its
//     "Coordinate Transformation Matrix", nine numbers ("-" without one).
//
//   x-screen watch
//     Prints, as they happen, "added ID N" when X adds an input device and
//     "matrix ID N" when a device's "Coordinate Transformation Matrix" is
//     set, N being the CLOCK_MONOTONIC time in nanoseconds at which the event
//     was read. Ends when the X server goes away.
//
//   x-screen matrix DEVICE OUTPUT|identity|M0,M1,...,M8
//     Sets the "Coordinate Transformation Matrix" of the device of that name
//     (or XInput 2 id), as a user would with xinput: to OUTPUT's rectangle
//     inside the root window (as xinput map-to-output computes it), to the
//     identity, or to the nine numbers given.
#include "whole_io_linux.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/Xrandr.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>
#include <string>
#include <vector>

namespace {

// The RandR output of that name (the first one for an empty name), or None.
RROutput outputNamed(Display* display, XRRScreenResources* resources, const std::string& name)
{
    for (int i = 0; resources != nullptr && i < resources->noutput; ++i) {
        if (name.empty())
            return resources->outputs[i];
        XRROutputInfo* info = XRRGetOutputInfo(display, resources, resources->outputs[i]);
        const bool found = info != nullptr && name == std::string(info->name, static_cast<size_t>(info->nameLen));
        if (info != nullptr)
            XRRFreeOutputInfo(info);
        if (found)
            return resources->outputs[i];
    }
    return None;
}

int makePrimary(Display* display, const std::string& name)
{
    const Window root = DefaultRootWindow(display);
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, root);
    const RROutput output = name == "none" ? None : outputNamed(display, resources, name);
    int status = 1;
    if (output != None || name == "none") {
        XRRSetOutputPrimary(display, root, output);
        XSync(display, False);
        if (XRRGetOutputPrimary(display, root) == output)
            status = 0;
    }
    if (status != 0)
        std::fprintf(stderr, "x-screen: the X server took no primary output %s\n", name.c_str());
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

bool pointerAt(Display* display, int& x, int& y)
{
    Window rootReturn, child;
    int windowX = 0, windowY = 0;
    unsigned mask = 0;
    return XQueryPointer(display, DefaultRootWindow(display), &rootReturn, &child, &x, &y, &windowX, &windowY,
                         &mask) != 0;
}

int reportPointer(Display* display, int argc, char** argv)
{
    int x = 0, y = 0;
    if (argc == 2) {
        if (!pointerAt(display, x, y))
            return 1;
        std::printf("%d %d\n", x, y);
        return 0;
    }
    const int wantX = std::atoi(argv[2]), wantY = std::atoi(argv[3]);
    const double seconds = argc > 4 ? std::atof(argv[4]) : 5.0;
    const long long end = monotonicNanoseconds() + static_cast<long long>(seconds * 1e9);
    for (;;) {
        if (pointerAt(display, x, y) && x == wantX && y == wantY)
            return 0;
        if (monotonicNanoseconds() >= end)
            break;
        usleep(20000);
    }
    std::printf("%d %d\n", x, y);
    return 1;
}

// A device property as text: a string, or numbers joined by spaces; "-" when
// the device has none.
std::string propertyText(Display* display, int device, const char* name)
{
    const Atom property = XInternAtom(display, name, True);
    if (property == None)
        return "-";
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XIGetProperty(display, device, property, 0, 64, False, AnyPropertyType, &type, &format, &count, &after,
                      &data) != Success ||
        type == None) {
        return "-";
    }
    std::string text;
    const Atom floatType = XInternAtom(display, "FLOAT", True);
    if (type == XA_STRING && format == 8) {
        text.assign(reinterpret_cast<char*>(data), count);
    } else if (type == floatType && format == 32) {
        for (unsigned long i = 0; i < count; ++i) {
            char number[32];
            std::snprintf(number, sizeof number, "%s%g", i == 0 ? "" : " ", reinterpret_cast<float*>(data)[i]);
            text += number;
        }
    } else {
        text = "?";
    }
    XFree(data);
    return text;
}

int listDevices(Display* display)
{
    int count = 0;
    XIDeviceInfo* devices = XIQueryDevice(display, XIAllDevices, &count);
    for (int i = 0; i < count; ++i) {
        if (devices[i].use != XISlavePointer && devices[i].use != XISlaveKeyboard && devices[i].use != XIFloatingSlave)
            continue;
        std::printf("%d\t%s\t%s\t%s\n", devices[i].deviceid, devices[i].name,
                    propertyText(display, devices[i].deviceid, "Device Node").c_str(),
                    propertyText(display, devices[i].deviceid, "Coordinate Transformation Matrix").c_str());
    }
    XIFreeDeviceInfo(devices);
    return 0;
}

// The matrix xinput map-to-output sets: the output's CRTC rectangle inside
// the root window.
bool outputMatrix(Display* display, const std::string& name, float (&matrix)[9])
{
    const Window root = DefaultRootWindow(display);
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, root);
    const RROutput output = outputNamed(display, resources, name);
    bool found = false;
    if (output != None) {
        XRROutputInfo* info = XRRGetOutputInfo(display, resources, output);
        if (info != nullptr && info->crtc != None) {
            if (XRRCrtcInfo* crtc = XRRGetCrtcInfo(display, resources, info->crtc)) {
                const float rootWidth = static_cast<float>(DisplayWidth(display, DefaultScreen(display)));
                const float rootHeight = static_cast<float>(DisplayHeight(display, DefaultScreen(display)));
                const float values[9] = {crtc->width / rootWidth, 0, crtc->x / rootWidth, 0,
                                         crtc->height / rootHeight, crtc->y / rootHeight, 0, 0, 1};
                std::memcpy(matrix, values, sizeof matrix);
                found = true;
                XRRFreeCrtcInfo(crtc);
            }
        }
        if (info != nullptr)
            XRRFreeOutputInfo(info);
    }
    if (resources != nullptr)
        XRRFreeScreenResources(resources);
    return found;
}

int setMatrix(Display* display, const std::string& device, const std::string& value)
{
    float matrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    if (value != "identity" &&
        std::sscanf(value.c_str(), "%f,%f,%f,%f,%f,%f,%f,%f,%f", &matrix[0], &matrix[1], &matrix[2], &matrix[3],
                    &matrix[4], &matrix[5], &matrix[6], &matrix[7], &matrix[8]) != 9 &&
        !outputMatrix(display, value, matrix)) {
        std::fprintf(stderr, "x-screen: %s is neither an output that shows something nor a matrix\n", value.c_str());
        return 1;
    }
    int count = 0, id = -1;
    XIDeviceInfo* devices = XIQueryDevice(display, XIAllDevices, &count);
    for (int i = 0; i < count; ++i) {
        if (device == devices[i].name || device == std::to_string(devices[i].deviceid))
            id = devices[i].deviceid;
    }
    XIFreeDeviceInfo(devices);
    if (id < 0) {
        std::fprintf(stderr, "x-screen: no input device %s\n", device.c_str());
        return 1;
    }
    // The property holds 32-bit floats; XIChangeProperty takes them as the
    // 32-bit items of format 32.
    const Atom property = XInternAtom(display, "Coordinate Transformation Matrix", False);
    const Atom floatType = XInternAtom(display, "FLOAT", False);
    XIChangeProperty(display, id, property, floatType, 32, XIPropModeReplace, reinterpret_cast<unsigned char*>(matrix),
                     9);
    XSync(display, False);
    return 0;
}

int watchDevices(Display* display)
{
    setvbuf(stdout, nullptr, _IOLBF, 0);
    int opcode = 0, event = 0, error = 0, major = 2, minor = 0;
    if (!XQueryExtension(display, "XInputExtension", &opcode, &event, &error) ||
        XIQueryVersion(display, &major, &minor) != Success) {
        std::fprintf(stderr, "x-screen: the X server has no XInput 2\n");
        return 1;
    }
    const Atom matrix = XInternAtom(display, "Coordinate Transformation Matrix", False);
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_HierarchyChanged);
    XISetMask(bits, XI_PropertyEvent);
    XIEventMask mask = {XIAllDevices, static_cast<int>(sizeof bits), bits};
    XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
    XSync(display, False);
    std::printf("watching\n");
    for (;;) {
        XEvent e;
        XNextEvent(display, &e);
        const long long now = monotonicNanoseconds();
        XGenericEventCookie* cookie = &e.xcookie;
        if (cookie->type != GenericEvent || cookie->extension != opcode || !XGetEventData(display, cookie))
            continue;
        if (cookie->evtype == XI_HierarchyChanged) {
            const XIHierarchyEvent* hierarchy = static_cast<const XIHierarchyEvent*>(cookie->data);
            for (int i = 0; i < hierarchy->num_info; ++i) {
                if (hierarchy->info[i].flags & XISlaveAdded)
                    std::printf("added %d %lld\n", hierarchy->info[i].deviceid, now);
            }
        } else if (cookie->evtype == XI_PropertyEvent) {
            const XIPropertyEvent* property = static_cast<const XIPropertyEvent*>(cookie->data);
            if (property->property == matrix)
                std::printf("matrix %d %lld\n", property->deviceid, now);
        }
        XFreeEventData(display, cookie);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string command = argc > 1 ? argv[1] : "";
    const bool known = (command == "primary" && argc <= 3) || (command == "sizes" && argc == 2) ||
                       (command == "side-by-side" && argc == 4) ||
                       (command == "pointer" && (argc == 2 || argc == 4 || argc == 5)) ||
                       (command == "devices" && argc == 2) || (command == "watch" && argc == 2) ||
                       (command == "matrix" && argc == 4);
    if (!known) {
        std::fprintf(stderr, "usage: x-screen primary [OUTPUT] | sizes | side-by-side RFB-SOCKET WxH | pointer [X Y "
                             "[SECONDS]] | devices | watch | matrix DEVICE OUTPUT|identity|M0,...,M8\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "x-screen: cannot open the X display\n");
        return 1;
    }
    int status = 1;
    if (command == "primary")
        status = makePrimary(display, argc == 3 ? argv[2] : "");
    else if (command == "sizes")
        status = changeSizes(display);
    else if (command == "side-by-side")
        status = sideBySide(display, argv[2], argv[3]);
    else if (command == "pointer")
        status = reportPointer(display, argc, argv);
    else if (command == "devices")
        status = listDevices(display);
    else if (command == "watch")
        status = watchDevices(display);
    else
        status = setMatrix(display, argv[2], argv[3]);
    XCloseDisplay(display);
    return status;
}
