// kestrin-agent: keeps every attached pen receiver configured on Linux.
//
// One instance per user (flock on a lock file, released by the kernel when
// the process ends, however it ends). At start it learns the main screen
// (from --screen, else the Wayland compositor, the X server or the console's
// DRM devices, screen_linux.h), configures every listed receiver already
// attached, then sleeps in poll() on its descriptors: the hot-plug monitor, a
// signalfd for SIGINT/SIGTERM, the screen source's own (the compositor's
// socket and GNOME's session bus, the X connection, or udev's drm events) and
// the system bus (logind's wake-up signal). No timer, no polling. Every
// attached receiver is configured again when the screen's aspect-ratio pair
// changes and when the machine wakes.
#include "linux/agent_config.h"
#include "linux/hidraw_linux.h"
#include "linux/screen_linux.h"
#include "linux/screen_outputs.h"
#include "linux/wake_linux.h"
#include "protocol/screen_ratio.h"
#include "protocol/reports.h"

#include <libudev.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

constexpr int kExitAlreadyRunning = 1;
constexpr int kExitConfiguration = 2;

AgentOptions gOptions;
std::vector<std::wstring> gSupportedDevices;
AspectRatioPair gAspectRatio{0, 0};
int32_t gScreenWidth = 0;
int32_t gScreenHeight = 0;
const ScreenBackend* gScreen = nullptr;  // the source followed, or none
std::string gLastScreenProblem;          // said once, not again for every change that keeps it
bool gFollowWakeUps = false;
udev* gUdev = nullptr;
udev_monitor* gMonitor = nullptr;
int gSignalFd = -1;
int gLockFd = -1;

void printUsage()
{
    std::printf(
        "usage: kestrin-agent [--screen WIDTHxHEIGHT] [--no-follow] [--devices FILE]\n"
        "       kestrin-agent --list [--devices FILE]\n"
        "Configures every attached Kestrin pen receiver (digitizer mode, the main screen's\n"
        "aspect ratio) at start and whenever one is plugged in, and configures them all again\n"
        "when the screen's aspect ratio changes and when the machine wakes from sleep.\n"
        "  --screen WxH   the main screen's size in pixels; a size given here is kept. Default: the\n"
        "                 main output of the Wayland compositor on $WAYLAND_DISPLAY, else of the X\n"
        "                 server on $DISPLAY, else the console's (DRM), followed while the agent runs\n"
        "  --no-follow    configure only at start and on plug-in: not on screen changes, not after sleep\n"
        "  --list         show every attached receiver and the settings it reports, change nothing\n"
        "  --devices FILE the model list to use instead of %s\n"
        "                 (one device ID string such as vid_2b1d&pid_0517 per line, # starts a comment;\n"
        "                 when the file does not exist the built-in list is used)\n",
        kSystemDeviceListPath);
}

// Exits with status 1 when another instance of this user holds the lock.
void acquireSingleInstanceLock()
{
    bool fallback = false;
    const std::string path = lockFilePath(std::getenv("XDG_RUNTIME_DIR"), getuid(), fallback);
    if (fallback)
        std::fprintf(stderr, "kestrin-agent: XDG_RUNTIME_DIR is not set; using the lock file %s\n", path.c_str());
    gLockFd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    struct stat info;
    if (gLockFd < 0 || fstat(gLockFd, &info) != 0) {
        std::fprintf(stderr, "kestrin-agent: cannot open the lock file %s: %s\n", path.c_str(), std::strerror(errno));
        std::exit(kExitAlreadyRunning);
    }
    if (info.st_uid != getuid()) {
        std::fprintf(stderr, "kestrin-agent: the lock file %s belongs to another user; not starting\n", path.c_str());
        std::exit(kExitAlreadyRunning);
    }
    if (flock(gLockFd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK)
            std::fprintf(stderr, "kestrin-agent: another kestrin-agent is already running for this user (%s)\n",
                         path.c_str());
        else
            std::fprintf(stderr, "kestrin-agent: cannot lock %s: %s\n", path.c_str(), std::strerror(errno));
        std::exit(kExitAlreadyRunning);
    }
    // For people who look: the holder's process ID.
    const std::string pid = std::to_string(getpid()) + "\n";
    if (ftruncate(gLockFd, 0) == 0 && write(gLockFd, pid.data(), pid.size()) < 0) {
        // The lock is what matters; the text is only informative.
    }
}

const ScreenBackend* backendOf(ScreenSourceKind kind)
{
    switch (kind) {
    case ScreenSourceKind::kWayland:
        return &gWaylandScreen;
    case ScreenSourceKind::kX:
        return &gX11Screen;
    case ScreenSourceKind::kConsole:
        break;
    }
    return &gConsoleScreen;
}

// The source in the line that moves on to it.
std::string sourceWords(ScreenSourceKind kind)
{
    switch (kind) {
    case ScreenSourceKind::kWayland:
        return std::string("Wayland (WAYLAND_DISPLAY=") + std::getenv("WAYLAND_DISPLAY") + ")";
    case ScreenSourceKind::kX:
        return std::string("X (DISPLAY=") + std::getenv("DISPLAY") + ")";
    case ScreenSourceKind::kConsole:
        break;
    }
    return "the console (DRM)";
}

[[noreturn]] void screenUnknown(const std::string& reason)
{
    std::fprintf(stderr,
                 "kestrin-agent: cannot know the main screen's size (%s); give it with "
                 "--screen WIDTHxHEIGHT, for example --screen 1920x1080\n",
                 reason.c_str());
    std::exit(kExitConfiguration);
}

// At start: the size given, else the first source that answers, in the
// order Wayland, X, the console (screenSourceOrder). A source that is not
// there or does not answer gets one line and the next one is tried. The
// source is kept when the agent follows the screen; one that answers but
// shows no usable main screen yet is kept too, and receivers wait for it.
void takeScreenSize()
{
    int32_t width = gOptions.screenWidth;
    int32_t height = gOptions.screenHeight;
    std::string source = "--screen";
    if (!gOptions.haveScreen) {
        const char* waylandDisplay = std::getenv("WAYLAND_DISPLAY");
        const char* xDisplay = std::getenv("DISPLAY");
        const std::vector<ScreenSourceKind> order = screenSourceOrder(waylandDisplay, xDisplay);
        std::string reason;
        const ScreenBackend* found = nullptr;
        for (size_t i = 0; i < order.size() && found == nullptr; ++i) {
            const ScreenBackend* backend = backendOf(order[i]);
            const bool last = i + 1 == order.size();
            if (!backend->open(reason)) {
                if (!last)
                    std::fprintf(stderr, "kestrin-agent: %s; trying %s\n", reason.c_str(),
                                 sourceWords(order[i + 1]).c_str());
                continue;
            }
            if (backend->query(width, height, source, reason)) {
                found = backend;
                break;
            }
            std::string watchReason;
            if (gOptions.follow && backend->watch(watchReason)) {
                gScreen = backend;
                std::printf("kestrin-agent: no main screen yet (%s); receivers are configured once %s shows one\n",
                            reason.c_str(), backend->describe().c_str());
                gLastScreenProblem = reason;
                return;
            }
            backend->close();
            if (!last)
                std::fprintf(stderr, "kestrin-agent: %s; trying %s\n", reason.c_str(),
                             sourceWords(order[i + 1]).c_str());
        }
        if (found == nullptr) {
            if (order.size() == 1)
                reason = "neither WAYLAND_DISPLAY nor DISPLAY is set, and " + reason;
            screenUnknown(reason);
        }
        gScreen = found;
    }
    gAspectRatio = aspectRatioFromScreenSize(width, height);
    gScreenWidth = width;
    gScreenHeight = height;
    std::printf("kestrin-agent: screen %dx%d (%s), aspect ratio %d:%d\n", width, height, source.c_str(),
                gAspectRatio.width, gAspectRatio.height);
    if (!aspectRatioUsable(gAspectRatio)) {
        std::fprintf(stderr,
                     "kestrin-agent: a receiver cannot take the aspect ratio %d:%d; give the screen's size with "
                     "--screen WIDTHxHEIGHT\n",
                     gAspectRatio.width, gAspectRatio.height);
        std::exit(kExitConfiguration);
    }
    if (gScreen == nullptr)
        return;
    std::string reason;
    if (gOptions.follow && gScreen->watch(reason))
        return;
    if (gOptions.follow)
        std::printf("kestrin-agent: %s; the screen's size is not followed\n", reason.c_str());
    gScreen->close();
    gScreen = nullptr;
}

void loadSupportedDevices()
{
    const std::string& path = gOptions.deviceListPath;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 && (errno == ENOENT || errno == ENOTDIR)) {
        gSupportedDevices = builtInDeviceIds();
        std::printf("kestrin-agent: %s does not exist; using the built-in list of %zu models\n", path.c_str(),
                    gSupportedDevices.size());
        return;
    }
    std::string text;
    ssize_t n = 0;
    int error = errno;
    if (fd >= 0) {
        char chunk[4096];
        while ((n = read(fd, chunk, sizeof chunk)) > 0)
            text.append(chunk, static_cast<size_t>(n));
        error = errno;
        close(fd);
    }
    if (fd < 0 || n < 0) {
        // It exists, so it is meant to replace the built-in list: guessing
        // would configure models the administrator may have left out.
        std::fprintf(stderr, "kestrin-agent: cannot read the model list %s: %s\n", path.c_str(),
                     std::strerror(error));
        std::exit(kExitConfiguration);
    }
    std::vector<std::string> warnings;
    gSupportedDevices = parseDeviceList(text, warnings);
    for (const std::string& w : warnings)
        std::fprintf(stderr, "kestrin-agent: %s: %s\n", path.c_str(), w.c_str());
    std::printf("kestrin-agent: %zu models listed in %s\n", gSupportedDevices.size(), path.c_str());
    if (gSupportedDevices.empty())
        std::fprintf(stderr, "kestrin-agent: %s lists no model; no receiver will be configured\n", path.c_str());
}

// A hidraw device's node, its HID parent and the device ID text of its
// HID_ID; false when one of them is missing or the HID_ID is not readable.
bool hidrawIdentity(udev_device* device, const char*& devnode, udev_device*& hid, std::wstring& idText)
{
    devnode = udev_device_get_devnode(device);
    hid = udev_device_get_parent_with_subsystem_devtype(device, "hid", nullptr);
    const char* hidId = hid != nullptr ? udev_device_get_property_value(hid, "HID_ID") : nullptr;
    return devnode != nullptr && hidId != nullptr && deviceIdTextFromHidId(hidId, idText);
}

// A hidraw device, from the start-up walk or a hot-plug event.
void considerHidrawDevice(udev_device* device)
{
    const char* devnode = nullptr;
    udev_device* hid = nullptr;
    std::wstring idText;
    if (!hidrawIdentity(device, devnode, hid, idText))
        return;
    if (findMatchingDeviceId(gSupportedDevices, idText) < 0)
        return;
    if (!aspectRatioUsable(gAspectRatio)) {
        std::printf("kestrin-agent: %s (%s) waits: the main screen's size is not known yet\n", devnode,
                    narrow(idText).c_str());
        return;
    }
    configureHidrawNode(devnode, narrow(idText), kOutputModeDigitizer, static_cast<uint8_t>(gAspectRatio.width),
                        static_cast<uint8_t>(gAspectRatio.height));
}

// Calls `visit` for every hidraw device attached now.
template <typename Visit>
void forEachHidrawDevice(Visit visit)
{
    udev_enumerate* enumerate = udev_enumerate_new(gUdev);
    if (enumerate == nullptr)
        return;
    udev_enumerate_add_match_subsystem(enumerate, "hidraw");
    udev_enumerate_scan_devices(enumerate);
    udev_list_entry* entry;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumerate))
    {
        if (udev_device* device = udev_device_new_from_syspath(gUdev, udev_list_entry_get_name(entry))) {
            visit(device);
            udev_device_unref(device);
        }
    }
    udev_enumerate_unref(enumerate);
}

// One receiver after the other, on this thread. A receiver that never
// answers holds the others up for as long as the kernel waits on each of its
// three requests (5 s each with uhid and with USB control transfers); those
// that arrive meanwhile queue in the monitor's socket and are configured
// afterwards. Moving the exchanges to threads would save that wait only when
// such a broken receiver is attached, at the price of ordering the exchanges
// per node by hand.
void configureAttachedReceivers()
{
    forEachHidrawDevice(considerHidrawDevice);
}

// The screen's configuration changed: a new pair configures every attached
// receiver again; the same pair sends nothing. A source that has no usable
// main screen now gets one line (not repeated while the problem stays), and
// the receivers keep their pair.
void followScreenChange()
{
    int32_t width = 0, height = 0;
    std::string source, reason;
    const bool known = aspectRatioUsable(gAspectRatio);
    if (!gScreen->query(width, height, source, reason)) {
        if (reason == gLastScreenProblem)
            return;
        gLastScreenProblem = reason;
        if (known)
            std::fprintf(stderr, "kestrin-agent: the screen changed, but %s; the receivers keep %d:%d\n",
                         reason.c_str(), gAspectRatio.width, gAspectRatio.height);
        else
            std::fprintf(stderr, "kestrin-agent: the screen changed, but %s; the receivers still wait\n",
                         reason.c_str());
        return;
    }
    gLastScreenProblem.clear();
    if (width == gScreenWidth && height == gScreenHeight)
        return;  // another part of the configuration changed, not the size
    gScreenWidth = width;
    gScreenHeight = height;
    const AspectRatioPair pair = aspectRatioFromScreenSize(width, height);
    if (!aspectRatioUsable(pair)) {
        std::fprintf(stderr,
                     "kestrin-agent: screen now %dx%d (%s), aspect ratio %d:%d, which a receiver cannot take; "
                     "the receivers keep %d:%d\n",
                     width, height, source.c_str(), pair.width, pair.height, gAspectRatio.width, gAspectRatio.height);
        return;
    }
    if (pair.width == gAspectRatio.width && pair.height == gAspectRatio.height) {
        std::printf("kestrin-agent: screen now %dx%d (%s), aspect ratio %d:%d as before; nothing to send\n", width,
                    height, source.c_str(), pair.width, pair.height);
        return;
    }
    gAspectRatio = pair;
    std::printf("kestrin-agent: screen now %dx%d (%s), aspect ratio %d:%d; configuring the attached receivers%s\n",
                width, height, source.c_str(), pair.width, pair.height, known ? " again" : "");
    configureAttachedReceivers();
}

// The receiver's report descriptor as sysfs shows it to everyone: whether
// the node carries the configuration report can be known without opening it.
bool sysfsDescriptorDeclaresReport(udev_device* hid, bool& declares)
{
    const char* syspath = udev_device_get_syspath(hid);
    if (syspath == nullptr)
        return false;
    const std::string path = std::string(syspath) + "/report_descriptor";
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    uint8_t descriptor[4096];
    size_t length = 0;
    ssize_t n;
    while (length < sizeof descriptor && (n = read(fd, descriptor + length, sizeof descriptor - length)) > 0)
        length += static_cast<size_t>(n);
    close(fd);
    declares = descriptorDeclaresReportId(descriptor, length, kReportId);
    return true;
}

// --list: every node of a listed model and every node with the configuration
// report, with the settings each reports. Nothing is sent.
int listReceivers()
{
    loadSupportedDevices();
    gUdev = udev_new();
    if (gUdev == nullptr) {
        std::fprintf(stderr, "kestrin-agent: cannot read the attached devices (libudev)\n");
        return kExitConfiguration;
    }
    size_t shown = 0;
    forEachHidrawDevice([&shown](udev_device* device) {
        const char* devnode = nullptr;
        udev_device* hid = nullptr;
        std::wstring idText;
        if (!hidrawIdentity(device, devnode, hid, idText))
            return;
        const bool listed = findMatchingDeviceId(gSupportedDevices, idText) >= 0;
        bool declares = false;
        const bool known = sysfsDescriptorDeclaresReport(hid, declares);
        if (!listed && !(known && declares))
            return;
        ++shown;
        showHidrawNode(devnode, narrow(idText), listed, !known || declares);
    });
    if (shown == 0)
        std::printf("kestrin-agent: no receiver attached (no node of a listed model, none with report 0x%02x)\n",
                    unsigned(kReportId));
    udev_unref(gUdev);
    return 0;
}

void ourHotplugEvent()
{
    udev_device* device = udev_monitor_receive_device(gMonitor);
    if (device == nullptr)
        return;
    const char* action = udev_device_get_action(device);
    if (action != nullptr && std::strcmp(action, "add") == 0)
        considerHidrawDevice(device);
    udev_device_unref(device);
}

}  // namespace

// Where udevd runs, its own events come after it has set the node's owner and
// access rights; the kernel's would race with that. Without udevd only the
// kernel's events exist (udevd's source would stay silent).
const char* udevEventSource()
{
    return access("/run/udev/control", F_OK) == 0 ? "udev" : "kernel";
}

int main(int argc, char** argv)
{
    setvbuf(stdout, nullptr, _IOLBF, 0);
    std::string error;
    if (!parseAgentArguments(argc, argv, gOptions, error)) {
        std::fprintf(stderr, "kestrin-agent: %s (see kestrin-agent --help)\n", error.c_str());
        return kExitConfiguration;
    }
    if (gOptions.help) {
        printUsage();
        return 0;
    }
    if (gOptions.list)
        return listReceivers();

    // Signals arrive as readable data on gSignalFd, never as handlers.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigprocmask(SIG_BLOCK, &stopSignals, nullptr);
    gSignalFd = signalfd(-1, &stopSignals, SFD_CLOEXEC);
    if (gSignalFd < 0) {
        std::fprintf(stderr, "kestrin-agent: signalfd: %s\n", std::strerror(errno));
        return kExitConfiguration;
    }

    acquireSingleInstanceLock();
    takeScreenSize();
    loadSupportedDevices();

    gUdev = udev_new();
    const char* source = udevEventSource();
    gMonitor = gUdev != nullptr ? udev_monitor_new_from_netlink(gUdev, source) : nullptr;
    if (gMonitor == nullptr || udev_monitor_filter_add_match_subsystem_devtype(gMonitor, "hidraw", nullptr) < 0 ||
        udev_monitor_enable_receiving(gMonitor) < 0) {
        std::fprintf(stderr, "kestrin-agent: cannot watch for receivers being plugged in (%s events)\n", source);
        return kExitConfiguration;
    }
    if (gOptions.follow) {
        std::string note;
        gFollowWakeUps = watchWakeUps(note);
        if (!note.empty())
            std::printf("kestrin-agent: %s; receivers are not configured again after sleep\n", note.c_str());
    }
    // The monitor listens before the walk, so a receiver plugged in meanwhile
    // is not missed (at worst it is configured twice).
    configureAttachedReceivers();
    std::printf("kestrin-agent: ready, waiting for receivers (%s events)\n", source);

    enum { kMonitor, kSignals, kBus, kScreenFirst };
    pollfd fds[kScreenFirst + kScreenMaxDescriptors] = {};
    fds[kMonitor] = {udev_monitor_get_fd(gMonitor), POLLIN, 0};
    fds[kSignals] = {gSignalFd, POLLIN, 0};
    int status = 0;
    for (;;) {
        fds[kBus] = {gFollowWakeUps ? wakeDescriptor() : -1, gFollowWakeUps ? wakePollEvents() : short(0), 0};
        int timeout = gFollowWakeUps ? wakePollTimeout() : -1;
        const int screenCount = gScreen != nullptr ? gScreen->prepareWait(fds + kScreenFirst, timeout) : 0;
        const int ready = poll(fds, kScreenFirst + screenCount, timeout);
        const int pollError = errno;
        if (ready < 0) {
            for (pollfd& fd : fds)
                fd.revents = 0;
        }
        // Called after every prepareWait, whatever poll did (the Wayland
        // connection has a read prepared).
        const ScreenEvents screen =
            gScreen != nullptr ? gScreen->takeEvents(fds + kScreenFirst, screenCount) : kScreenQuiet;
        if (ready < 0) {
            if (pollError == EINTR)
                continue;
            std::fprintf(stderr, "kestrin-agent: poll: %s\n", std::strerror(pollError));
            status = kExitConfiguration;
            break;
        }
        if (fds[kSignals].revents & POLLIN) {
            signalfd_siginfo info;
            if (read(gSignalFd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
                std::printf("kestrin-agent: %s received, stopping\n", info.ssi_signo == SIGINT ? "SIGINT" : "SIGTERM");
                break;
            }
        }
        if (fds[kMonitor].revents & POLLIN)
            ourHotplugEvent();
        if (gFollowWakeUps && (fds[kBus].revents != 0 || ready == 0)) {
            // sd-bus wants to be called on its timeout as well as on input.
            std::string reason;
            const WakeEvents wake = takeWakeEvents(reason);
            if (wake == kWakeGone) {
                gFollowWakeUps = false;
                std::printf("kestrin-agent: the system bus connection ended (%s); receivers are not configured "
                            "again after sleep\n",
                            reason.c_str());
            } else if (wake == kWakeWoke) {
                std::printf("kestrin-agent: the machine woke from sleep; configuring the attached receivers again\n");
                configureAttachedReceivers();
            }
        }
        if (screen == kScreenGone) {
            // The session is over; a user unit must not start the agent again.
            std::printf("kestrin-agent: %s went away (the session ended); stopping\n", gScreen->describe().c_str());
            break;
        }
        if (screen == kScreenChanged)
            followScreenChange();
    }
    stopWatchingWakeUps();
    if (gScreen != nullptr)
        gScreen->close();
    udev_monitor_unref(gMonitor);
    udev_unref(gUdev);
    close(gSignalFd);
    close(gLockFd);
    return status;
}
