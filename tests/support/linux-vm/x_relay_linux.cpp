// x-relay: inside the test VM, the X server (or Wayland compositor) of the
// build machine.
//
//   x-relay SOCKET [PORTS]
//     Listens on the Unix socket SOCKET (/tmp/.X11-unix/X0 makes it display
//     :0). The VM has no network: each of its virtio-serial ports PORTS.0,
//     PORTS.1, ... (x11.0, x11.1, ... by default) carries one connection to
//     the server, opened when QEMU started, and every client that connects
//     gets the next unused port; the bytes go both ways unchanged. A client
//     that passes no descriptors (an X client, a Wayland client that only
//     reads outputs) works through it. SIGTERM ends the relay.
//
//   x-relay --record SOCKET
//     Listens on SOCKET and writes "connection N" on standard output for each
//     client, which it then closes: a display nobody may use.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace {

struct Relay {
    int client;
    int port;
};

std::vector<Relay> gRelays;
int gNextPort = 0;
std::string gPortPrefix = "x11";
bool gRecord = false;
int gConnections = 0;

[[noreturn]] void die(const char* what)
{
    std::fprintf(stderr, "x-relay: %s: %s\n", what, std::strerror(errno));
    std::exit(2);
}

// /dev/vportXpY of the port named x11.N; the names appear a little after
// the ports, so this waits for up to 5 s.
std::string findPort(int number)
{
    const std::string want = gPortPrefix + "." + std::to_string(number);
    for (int attempt = 0; attempt < 500; ++attempt) {
        if (DIR* dir = opendir("/sys/class/virtio-ports")) {
            while (dirent* entry = readdir(dir)) {
                if (entry->d_name[0] == '.')
                    continue;
                const std::string base = std::string("/sys/class/virtio-ports/") + entry->d_name;
                char name[64] = {};
                const int fd = open((base + "/name").c_str(), O_RDONLY | O_CLOEXEC);
                if (fd < 0)
                    continue;
                const ssize_t n = read(fd, name, sizeof name - 1);
                close(fd);
                if (n > 0 && std::strncmp(name, want.c_str(), want.size()) == 0 &&
                    (name[want.size()] == '\n' || name[want.size()] == 0)) {
                    const std::string device = std::string("/dev/") + entry->d_name;
                    closedir(dir);
                    return device;
                }
            }
            closedir(dir);
        }
        usleep(10000);
    }
    return {};
}

void closeRelay(size_t index)
{
    close(gRelays[index].client);
    close(gRelays[index].port);
    gRelays.erase(gRelays.begin() + static_cast<long>(index));
}

// Moves what one side has to the other; false when that side has closed.
bool pass(int from, int to)
{
    char buffer[65536];
    const ssize_t n = read(from, buffer, sizeof buffer);
    if (n <= 0)
        return false;
    for (ssize_t done = 0; done < n;) {
        const ssize_t w = write(to, buffer + done, static_cast<size_t>(n - done));
        if (w <= 0)
            return false;
        done += w;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && args[0] == "--record") {
        gRecord = true;
        args.erase(args.begin());
    }
    if (args.size() == 2 && !gRecord)
        gPortPrefix = args[1];
    else if (args.size() != 1) {
        std::fprintf(stderr, "usage: x-relay SOCKET [PORTS] | x-relay --record SOCKET\n");
        return 2;
    }
    setvbuf(stdout, nullptr, _IOLBF, 0);
    sigset_t handled;
    sigemptyset(&handled);
    sigaddset(&handled, SIGTERM);
    sigaddset(&handled, SIGINT);
    sigprocmask(SIG_BLOCK, &handled, nullptr);
    signal(SIGPIPE, SIG_IGN);
    const int signals = signalfd(-1, &handled, SFD_CLOEXEC);

    const std::string path = args[0];
    mkdir(path.substr(0, path.rfind('/')).c_str(), 01777);
    unlink(path.c_str());
    const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    if (signals < 0 || listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        chmod(path.c_str(), 0777) != 0 || listen(listener, 16) != 0)
        die("cannot listen");

    for (;;) {
        std::vector<pollfd> fds = {{signals, POLLIN, 0}, {listener, POLLIN, 0}};
        for (const Relay& r : gRelays) {
            fds.push_back({r.client, POLLIN, 0});
            fds.push_back({r.port, POLLIN, 0});
        }
        if (poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            die("poll");
        }
        if (fds[0].revents & POLLIN) {
            signalfd_siginfo info;
            if (read(signals, &info, sizeof info) == static_cast<ssize_t>(sizeof info))
                break;
        }
        // From the last to the first, so that closing one leaves the indexes
        // of those not yet looked at as they were.
        for (size_t i = gRelays.size(); i-- > 0;) {
            const pollfd& client = fds[2 + 2 * i];
            const pollfd& port = fds[3 + 2 * i];
            bool open = true;
            if (client.revents != 0)
                open = pass(gRelays[i].client, gRelays[i].port);
            if (open && port.revents != 0)
                open = pass(gRelays[i].port, gRelays[i].client);
            if (!open)
                closeRelay(i);
        }
        if (fds[1].revents & POLLIN) {
            const int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            if (gRecord) {
                std::printf("connection %d\n", ++gConnections);
                close(client);
                continue;
            }
            const std::string port = findPort(gNextPort);
            const int portFd = port.empty() ? -1 : open(port.c_str(), O_RDWR | O_CLOEXEC);
            if (portFd < 0) {
                std::fprintf(stderr, "x-relay: no port %s.%d for another client\n", gPortPrefix.c_str(), gNextPort);
                close(client);
                continue;
            }
            ++gNextPort;
            gRelays.push_back({client, portFd});
        }
    }
    while (!gRelays.empty())
        closeRelay(0);
    close(listener);
    unlink(path.c_str());
    return 0;
}
