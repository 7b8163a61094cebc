// kestrin-agent: keeps every attached pen receiver configured on Linux.
//
// One instance per user (flock on a lock file, released by the kernel when
// the process ends, however it ends). At start it configures every listed
// receiver already attached, then sleeps in poll() on two descriptors: the
// hot-plug monitor and a signalfd for SIGINT/SIGTERM. No timer, no polling.
#include "linux/agent_config.h"
#include "linux/hidraw_linux.h"
#include "linux/screen_linux.h"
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
udev* gUdev = nullptr;
udev_monitor* gMonitor = nullptr;
int gSignalFd = -1;
int gLockFd = -1;

void printUsage()
{
    std::printf(
        "usage: kestrin-agent [--screen WIDTHxHEIGHT] [--devices FILE]\n"
        "Configures every attached Kestrin pen receiver (digitizer mode, the main screen's\n"
        "aspect ratio) at start and whenever one is plugged in.\n"
        "  --screen WxH   the main screen's size in pixels (default: asked from the X server on $DISPLAY)\n"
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

void takeScreenSize()
{
    int32_t width = gOptions.screenWidth;
    int32_t height = gOptions.screenHeight;
    std::string source = "--screen";
    if (!gOptions.haveScreen) {
        std::string reason;
        if (!queryScreenSize(width, height, source, reason)) {
            std::fprintf(stderr,
                         "kestrin-agent: cannot know the main screen's size (%s); give it with "
                         "--screen WIDTHxHEIGHT, for example --screen 1920x1080\n",
                         reason.c_str());
            std::exit(kExitConfiguration);
        }
    }
    gAspectRatio = aspectRatioFromScreenSize(width, height);
    std::printf("kestrin-agent: screen %dx%d (%s), aspect ratio %d:%d\n", width, height, source.c_str(),
                gAspectRatio.width, gAspectRatio.height);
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

// A hidraw device, from the start-up walk or a hot-plug event.
void considerHidrawDevice(udev_device* device)
{
    const char* devnode = udev_device_get_devnode(device);
    udev_device* hid = udev_device_get_parent_with_subsystem_devtype(device, "hid", nullptr);
    const char* hidId = hid != nullptr ? udev_device_get_property_value(hid, "HID_ID") : nullptr;
    std::wstring idText;
    if (devnode == nullptr || hidId == nullptr || !deviceIdTextFromHidId(hidId, idText))
        return;
    if (findMatchingDeviceId(gSupportedDevices, idText) < 0)
        return;
    configureHidrawNode(devnode, narrow(idText), kOutputModeDigitizer, static_cast<uint8_t>(gAspectRatio.width),
                        static_cast<uint8_t>(gAspectRatio.height));
}

void configureAttachedReceivers()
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
            considerHidrawDevice(device);
            udev_device_unref(device);
        }
    }
    udev_enumerate_unref(enumerate);
}

// Where udevd runs, its own events come after it has set the node's owner and
// access rights; the kernel's would race with that. Without udevd only the
// kernel's events exist (udevd's source would stay silent).
const char* chooseEventSource()
{
    return access("/run/udev/control", F_OK) == 0 ? "udev" : "kernel";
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
    const char* source = chooseEventSource();
    gMonitor = gUdev != nullptr ? udev_monitor_new_from_netlink(gUdev, source) : nullptr;
    if (gMonitor == nullptr || udev_monitor_filter_add_match_subsystem_devtype(gMonitor, "hidraw", nullptr) < 0 ||
        udev_monitor_enable_receiving(gMonitor) < 0) {
        std::fprintf(stderr, "kestrin-agent: cannot watch for receivers being plugged in (%s events)\n", source);
        return kExitConfiguration;
    }
    // The monitor listens before the walk, so a receiver plugged in meanwhile
    // is not missed (at worst it is configured twice).
    configureAttachedReceivers();
    std::printf("kestrin-agent: ready, waiting for receivers (%s events)\n", source);

    pollfd fds[2] = {{udev_monitor_get_fd(gMonitor), POLLIN, 0}, {gSignalFd, POLLIN, 0}};
    int status = 0;
    for (;;) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            std::fprintf(stderr, "kestrin-agent: poll: %s\n", std::strerror(errno));
            status = kExitConfiguration;
            break;
        }
        if (fds[1].revents & POLLIN) {
            signalfd_siginfo info;
            if (read(gSignalFd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
                std::printf("kestrin-agent: %s received, stopping\n", info.ssi_signo == SIGINT ? "SIGINT" : "SIGTERM");
                break;
            }
        }
        if (fds[0].revents & POLLIN)
            ourHotplugEvent();
    }
    udev_monitor_unref(gMonitor);
    udev_unref(gUdev);
    close(gSignalFd);
    close(gLockFd);
    return status;
}
