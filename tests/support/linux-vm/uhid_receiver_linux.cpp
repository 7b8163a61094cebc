// kestrin-uhid: the test tool that runs inside the VM.
//
//   kestrin-uhid plug VID PID STATEFILE [mouse-interface]
//     Plugs in a virtual receiver through /dev/uhid (hex vendor and product
//     numbers) whose firmware is the receiver model. The model's state starts
//     from STATEFILE when it exists (its text form: settings, "fault NAME"
//     lines) and is written back there, whole, after every request, before
//     the reply goes out: once the agent's ioctl returns, the file shows it.
//     SIGTERM or SIGINT unplugs the receiver and ends the tool. With
//     "mouse-interface" it is a plain mouse interface of the receiver instead,
//     without the configuration report.
//
//   kestrin-uhid measure VID PID COUNT
//     Plugs a receiver in and out COUNT times while an agent runs, and prints
//     how long it took from the kernel's hidraw "add" event to the agent
//     closing the node after checking the read-back.
//
//   kestrin-uhid as-user UID GID PROGRAM [ARGUMENT...]
//     Runs PROGRAM with that user and group and no supplementary groups.
#include "tests/support/receiver/receiver_model.h"

#include <linux/uhid.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <algorithm>
#include <sched.h>
#include <grp.h>
#include <linux/netlink.h>
#include <poll.h>
#include <string>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

// One vendor-defined collection with feature report 0x80 of 32 data bytes.
const uint8_t kDescriptor[] = {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x85, 0x80, 0x09, 0x02, 0x15,
                               0x00, 0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, 0x20, 0xB1, 0x02, 0xC0};
// Another interface of the same receiver: a mouse with three buttons and no
// configuration report.
const uint8_t kMouseDescriptor[] = {0x05, 0x01, 0x09, 0x02, 0xA1, 0x01, 0x09, 0x01, 0xA1, 0x00, 0x05, 0x09,
                                    0x19, 0x01, 0x29, 0x03, 0x15, 0x00, 0x25, 0x01, 0x95, 0x03, 0x75, 0x01,
                                    0x81, 0x02, 0x95, 0x01, 0x75, 0x05, 0x81, 0x01, 0xC0, 0xC0};
bool gMouseInterface = false;

ReceiverState gReceiver;
std::string gStatePath;

[[noreturn]] void die(const char* what)
{
    std::fprintf(stderr, "kestrin-uhid: %s: %s\n", what, std::strerror(errno));
    std::exit(2);
}

bool readFile(const std::string& path, std::string& text)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char chunk[4096];
    ssize_t n;
    while ((n = read(fd, chunk, sizeof chunk)) > 0)
        text.append(chunk, static_cast<size_t>(n));
    close(fd);
    return n == 0;
}

void saveState()
{
    if (gStatePath.empty())
        return;
    const std::string text = receiverToText(gReceiver);
    const std::string temporary = gStatePath + ".new";
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()) || close(fd) != 0 ||
        rename(temporary.c_str(), gStatePath.c_str()) != 0)
        die("cannot write the receiver's state");
}

void sendEvent(int fd, const uhid_event& event)
{
    if (write(fd, &event, sizeof event) != static_cast<ssize_t>(sizeof event))
        die("write to /dev/uhid");
}

void ourSetReport(int fd, const uhid_event& request)
{
    const auto& r = request.u.set_report;
    const bool ok = r.rtype == UHID_FEATURE_REPORT && r.size <= UHID_DATA_MAX &&
                    receiverAcceptReport(gReceiver, r.data, r.size);
    saveState();
    uhid_event reply;
    std::memset(&reply, 0, sizeof reply);
    reply.type = UHID_SET_REPORT_REPLY;
    reply.u.set_report_reply.id = r.id;
    reply.u.set_report_reply.err = ok ? 0 : EIO;
    sendEvent(fd, reply);
}

void ourGetReport(int fd, const uhid_event& request)
{
    const auto& r = request.u.get_report;
    uhid_event reply;
    std::memset(&reply, 0, sizeof reply);
    reply.type = UHID_GET_REPORT_REPLY;
    reply.u.get_report_reply.id = r.id;
    const bool ok = r.rtype == UHID_FEATURE_REPORT && r.rnum == kReportId &&
                    receiverReadBack(gReceiver, reply.u.get_report_reply.data, kReportLength);
    saveState();
    reply.u.get_report_reply.err = ok ? 0 : EIO;
    reply.u.get_report_reply.size = ok ? kReportLength : 0;
    sendEvent(fd, reply);
}

void createReceiver(int fd, const char* vid, const char* pid)
{
    uhid_event create;
    std::memset(&create, 0, sizeof create);
    create.type = UHID_CREATE2;
    std::snprintf(reinterpret_cast<char*>(create.u.create2.name), sizeof create.u.create2.name,
                  "Kestrin virtual receiver %s:%s", vid, pid);
    create.u.create2.bus = 0x03;  // USB
    create.u.create2.vendor = static_cast<uint32_t>(std::strtoul(vid, nullptr, 16));
    create.u.create2.product = static_cast<uint32_t>(std::strtoul(pid, nullptr, 16));
    if (gMouseInterface) {
        create.u.create2.rd_size = sizeof kMouseDescriptor;
        std::memcpy(create.u.create2.rd_data, kMouseDescriptor, sizeof kMouseDescriptor);
    } else {
        create.u.create2.rd_size = sizeof kDescriptor;
        std::memcpy(create.u.create2.rd_data, kDescriptor, sizeof kDescriptor);
    }
    sendEvent(fd, create);
}

void destroyReceiver(int fd)
{
    uhid_event destroy;
    std::memset(&destroy, 0, sizeof destroy);
    destroy.type = UHID_DESTROY;
    sendEvent(fd, destroy);
}

// Answers one request from /dev/uhid; returns the event type handled.
uint32_t serveOneEvent(int fd)
{
    uhid_event event;
    if (read(fd, &event, sizeof event) < 0)
        die("read /dev/uhid");
    if (event.type == UHID_SET_REPORT)
        ourSetReport(fd, event);
    else if (event.type == UHID_GET_REPORT)
        ourGetReport(fd, event);
    return event.type;
}

int plug(const char* vid, const char* pid, const char* statePath)
{
    gStatePath = statePath;
    std::string text;
    if (readFile(gStatePath, text) && !receiverFromText(text, gReceiver)) {
        std::fprintf(stderr, "kestrin-uhid: %s is not a receiver state\n", statePath);
        return 2;
    }
    saveState();

    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    sigprocmask(SIG_BLOCK, &stop, nullptr);
    const int signals = signalfd(-1, &stop, SFD_CLOEXEC);

    const int fd = open("/dev/uhid", O_RDWR | O_CLOEXEC);
    if (fd < 0 || signals < 0)
        die("open /dev/uhid");
    createReceiver(fd, vid, pid);

    pollfd fds[2] = {{fd, POLLIN, 0}, {signals, POLLIN, 0}};
    for (;;) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            die("poll");
        }
        if (fds[1].revents & POLLIN)
            break;
        if (fds[0].revents & POLLIN)
            serveOneEvent(fd);
    }
    destroyReceiver(fd);
    close(fd);
    return 0;
}

// A kernel uevent for a hidraw node with that action, and when it was read.
bool readHidrawUevent(int sock, const char* action, timespec& when)
{
    char buffer[8192];
    const ssize_t n = recv(sock, buffer, sizeof buffer - 1, 0);
    clock_gettime(CLOCK_MONOTONIC, &when);
    if (n <= 0)
        return false;
    buffer[n] = 0;
    const std::string head = std::string(action) + "@";
    if (std::strncmp(buffer, head.c_str(), head.size()) != 0)
        return false;
    for (ssize_t i = 0; i < n; i += static_cast<ssize_t>(std::strlen(buffer + i)) + 1) {
        if (std::strcmp(buffer + i, "SUBSYSTEM=hidraw") == 0)
            return true;
    }
    return false;
}

double millisecondsBetween(const timespec& a, const timespec& b)
{
    return (b.tv_sec - a.tv_sec) * 1e3 + (b.tv_nsec - a.tv_nsec) / 1e6;
}

int measure(const char* vid, const char* pid, int count)
{
    const int sock = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_KOBJECT_UEVENT);
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = 1;  // the kernel's own events
    if (sock < 0 || bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        die("uevent socket");
    // On the VM's one CPU this process must run as soon as the event is
    // queued, ahead of the agent, for the time it reads to be the event's.
    sched_param priority{};
    priority.sched_priority = 1;
    if (sched_setscheduler(0, SCHED_FIFO, &priority) != 0)
        die("SCHED_FIFO");
    const int fd = open("/dev/uhid", O_RDWR | O_CLOEXEC);
    if (fd < 0)
        die("open /dev/uhid");

    std::vector<double> times;
    for (int run = 0; run < count; ++run) {
        gReceiver = ReceiverState{};
        createReceiver(fd, vid, pid);
        timespec added{}, confirmed{};
        bool sawAdd = false;
        pollfd fds[2] = {{sock, POLLIN, 0}, {fd, POLLIN, 0}};
        for (;;) {
            if (poll(fds, 2, 5000) <= 0) {
                std::fprintf(stderr, "kestrin-uhid: no read-back within 5 s of plugging in\n");
                return 1;
            }
            if ((fds[0].revents & POLLIN) && readHidrawUevent(sock, "add", added))
                sawAdd = true;
            // The agent closes the node once it has checked the read-back.
            if ((fds[1].revents & POLLIN) && serveOneEvent(fd) == UHID_CLOSE && gReceiver.readBacks > 0) {
                clock_gettime(CLOCK_MONOTONIC, &confirmed);
                break;
            }
        }
        while (!sawAdd) {  // the event may still be queued behind the requests
            if (poll(fds, 1, 1000) <= 0)
                die("no hidraw add event");
            sawAdd = readHidrawUevent(sock, "add", added);
        }
        if (gReceiver.mode != kOutputModeDigitizer) {
            std::fprintf(stderr, "kestrin-uhid: the receiver was not set to digitizer mode\n");
            return 1;
        }
        times.push_back(millisecondsBetween(added, confirmed));
        destroyReceiver(fd);
        timespec removed;
        for (;;) {
            if (poll(fds, 1, 5000) <= 0)
                die("no hidraw remove event");
            if (readHidrawUevent(sock, "remove", removed))
                break;
        }
    }
    std::sort(times.begin(), times.end());
    std::printf("hidraw add to verified configuration, %d plug-ins: min %.2f ms, median %.2f ms, max %.2f ms\n",
                count, times.front(), times[times.size() / 2], times.back());
    close(fd);
    close(sock);
    return 0;
}

int asUser(char** argv)
{
    const uid_t uid = static_cast<uid_t>(std::strtoul(argv[0], nullptr, 10));
    const gid_t gid = static_cast<gid_t>(std::strtoul(argv[1], nullptr, 10));
    if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0)
        die("cannot change user");
    execv(argv[2], argv + 2);
    die(argv[2]);
}

}  // namespace

int main(int argc, char** argv)
{
    if ((argc == 5 || (argc == 6 && std::strcmp(argv[5], "mouse-interface") == 0)) &&
        std::strcmp(argv[1], "plug") == 0) {
        gMouseInterface = argc == 6;
        return plug(argv[2], argv[3], argv[4]);
    }
    if (argc == 5 && std::strcmp(argv[1], "measure") == 0 && std::atoi(argv[4]) > 0)
        return measure(argv[2], argv[3], std::atoi(argv[4]));
    if (argc >= 5 && std::strcmp(argv[1], "as-user") == 0)
        return asUser(argv + 2);
    std::fprintf(stderr, "usage: kestrin-uhid plug VID PID STATEFILE [mouse-interface] | measure VID PID COUNT | as-user UID GID PROGRAM [ARGUMENT...]\n");
    return 2;
}
