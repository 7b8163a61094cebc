// Figures for Orvane on the stand-in: the time from plugging a receiver in to
// the agent's verified configuration of it (median and spread over N plugs),
// and the agent's resident memory and context switches while it idles.
//
//   orvane_perf PATH-TO-Orvane [N] [IDLE-SECONDS]
#include "tests/support/mac/device_channel.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

double nowMs()
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

long statusField(pid_t pid, const std::string& field)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.compare(0, field.size() + 1, field + ":") == 0)
            return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
    }
    return -1;
}

bool waitFor(const std::function<bool()>& condition, double timeoutMs)
{
    const double end = nowMs() + timeoutMs;
    while (nowMs() < end) {
        if (condition())
            return true;
        usleep(200);
    }
    return condition();
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fputs("usage: orvane_perf PATH-TO-Orvane [N] [IDLE-SECONDS]\n", stderr);
        return 2;
    }
    const int plugs = argc > 2 ? std::atoi(argv[2]) : 50;
    const int idleSeconds = argc > 3 ? std::atoi(argv[3]) : 3;

    char pattern[] = "/tmp/orvane-perf-XXXXXX";
    if (!mkdtemp(pattern))
        return 1;
    const std::string folder = pattern;
    channelPrepare(folder);
    setenv("ORVANE_DEVICES", folder.c_str(), 1);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, (folder + "/out").c_str(), O_WRONLY | O_CREAT, 0644);
    char* childArgv[] = {argv[1], nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[1], &actions, nullptr, childArgv, environ) != 0) {
        std::perror("orvane_perf: cannot start the agent");
        return 1;
    }
    posix_spawn_file_actions_destroy(&actions);
    if (!waitFor([&] { return channelStatusIdleCount(folder) > 0; }, 10000)) {
        std::fputs("orvane_perf: the agent did not start (is another agent holding its lock?)\n", stderr);
        kill(pid, SIGKILL);
        return 1;
    }

    std::vector<double> times;
    for (int i = 0; i < plugs; ++i) {
        ServiceDescription service;
        service.name = "r" + std::to_string(i % 2);
        service.hasVendor = service.hasProduct = true;
        service.vendor = 0x2B1D;
        service.product = 0x0517;
        const double start = nowMs();
        channelAttach(folder, service, ReceiverState());
        bool done = waitFor(
            [&] {
                ReceiverState r;
                return channelReadReceiver(folder, service.name, r) && r.mode == 2 && r.readBacks == 2;
            },
            5000);
        times.push_back(nowMs() - start);
        if (!done) {
            std::fprintf(stderr, "orvane_perf: receiver %d was not configured\n", i);
            break;
        }
        channelRemoveService(folder, service.name);
        waitFor([&] { return !channelStatusLists(folder, service.name, ""); }, 5000);
    }
    std::sort(times.begin(), times.end());

    usleep(200000);  // let the last removal settle
    const long rss = statusField(pid, "VmRSS");
    const long switchesBefore = statusField(pid, "voluntary_ctxt_switches");
    const long involuntaryBefore = statusField(pid, "nonvoluntary_ctxt_switches");
    sleep(static_cast<unsigned>(idleSeconds));
    const long switchesAfter = statusField(pid, "voluntary_ctxt_switches");
    const long involuntaryAfter = statusField(pid, "nonvoluntary_ctxt_switches");

    kill(pid, SIGINT);
    int status = 0;
    waitpid(pid, &status, 0);

    if (!times.empty()) {
        std::printf("attach to verified configuration, %zu plugs: median %.2f ms, min %.2f ms, max %.2f ms\n",
                    times.size(), times[times.size() / 2], times.front(), times.back());
    }
    std::printf("resident memory while idle: %ld kB\n", rss);
    std::printf("context switches over %d idle seconds: %ld voluntary, %ld involuntary\n", idleSeconds,
                switchesAfter - switchesBefore, involuntaryAfter - involuntaryBefore);
    std::printf("agent exit status after SIGINT: %d\n", WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    std::filesystem::remove_all(folder);
    if (switchesAfter != switchesBefore) {
        std::fputs("orvane_perf: the agent woke while idle\n", stderr);
        return 1;
    }
    return times.size() == static_cast<size_t>(plugs) ? 0 : 1;
}
