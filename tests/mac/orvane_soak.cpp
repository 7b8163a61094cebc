// Endurance of Orvane on the stand-in, against the real program: CYCLES
// attach/detach cycles of a receiver (the two models in turn) while a second
// receiver stays attached the whole time; then receivers that never answer.
//
// It says, and fails on: a cycle that did not end in a verified
// configuration, a detach whose notification was not taken from its iterator,
// the steady receiver disturbed, resident memory or open descriptors at the
// last cycle above those at cycle 10 (beyond an allowance for memory), an exit
// other than the clean end, and any finding of the stand-in's accounting at
// exit (leaked or over-released objects, stale iterators).
//
//   orvane_soak PATH-TO-Orvane [CYCLES] [--rss-allowance KB]
#include "tests/mac/measure_support.h"
#include "tests/support/mac/device_channel.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

long openDescriptors(pid_t pid)
{
    DIR* dir = opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
    if (!dir)
        return -1;
    long count = 0;
    while (struct dirent* entry = readdir(dir)) {
        if (entry->d_name[0] != '.')
            ++count;
    }
    closedir(dir);
    return count;
}

ServiceDescription receiverNamed(const std::string& name, int model)
{
    ServiceDescription service;
    service.name = name;
    service.plug = channelNewPlug();
    service.hasVendor = service.hasProduct = true;
    service.vendor = model == 0 ? 0x2B1D : 0x3A52;
    service.product = model == 0 ? 0x0517 : 0x4C19;
    return service;
}

bool verified(const std::string& folder, const std::string& name)
{
    ReceiverState r;
    return channelReadReceiver(folder, name, r) && r.readBacks == 2 && r.mode == 2 && r.width == 4 && r.height == 3;
}

bool handled(const std::string& folder, const ServiceDescription& service)
{
    return channelStatusLists(folder, service.name, service.plug);
}

bool goneAndTaken(const std::string& folder, const std::string& name)
{
    unsigned waiting = 1;
    return !channelStatusLists(folder, name, "") && channelStatusWaiting(folder, waiting) && waiting == 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fputs("usage: orvane_soak PATH-TO-Orvane [CYCLES] [--rss-allowance KB]\n", stderr);
        return 2;
    }
    int cycles = 1000;
    long allowanceKb = 64;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--rss-allowance") == 0 && i + 1 < argc)
            allowanceKb = std::atol(argv[++i]);
        else
            cycles = std::atoi(argv[i]);
    }
    if (cycles < 10) {
        std::fputs("orvane_soak: at least 10 cycles\n", stderr);
        return 2;
    }

    const std::string folder = channelMakeTemporary("soak");
    if (folder.empty())
        return 1;
    setenv("ORVANE_STANDIN_CHECK", (folder + "/check").c_str(), 1);

    const ServiceDescription steady = receiverNamed("steady", 1);
    channelAttach(folder, steady, ReceiverState());

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, (folder + "/out").c_str(), O_WRONLY | O_CREAT, 0644);
    char* childArgv[] = {argv[1], nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[1], &actions, nullptr, childArgv, environ) != 0) {
        std::perror("orvane_soak: cannot start the agent");
        return 1;
    }
    posix_spawn_file_actions_destroy(&actions);
    if (!waitFor([&] { return handled(folder, steady); }, 10000)) {
        std::fputs("orvane_soak: the agent did not start (is another agent holding its lock?)\n", stderr);
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return 1;
    }
    const bool steadyConfigured = verified(folder, "steady");

    int failures = 0, stale = 0;
    long rss10 = -1, fds10 = -1, rssLast = -1, fdsLast = -1;
    std::vector<double> times;
    const double soakStart = nowMs();
    for (int cycle = 1; cycle <= cycles; ++cycle) {
        const ServiceDescription pen = receiverNamed("pen", cycle % 2);
        const double start = nowMs();
        channelAttach(folder, pen, ReceiverState());
        if (!waitFor([&] { return verified(folder, "pen"); }, 5000)) {
            ++failures;
            std::fprintf(stderr, "orvane_soak: cycle %d: the receiver was not verified\n", cycle);
        }
        times.push_back(nowMs() - start);
        waitFor([&] { return handled(folder, pen); }, 5000);
        channelRemoveService(folder, "pen");
        if (!waitFor([&] { return goneAndTaken(folder, "pen"); }, 5000)) {
            ++stale;
            std::fprintf(stderr, "orvane_soak: cycle %d: the removal was not taken from its iterator\n", cycle);
        }
        if (cycle == 10 || cycle == cycles) {
            usleep(100000);  // the agent idle again
            (cycle == 10 ? rss10 : rssLast) = statusField(pid, "VmRSS");
            (cycle == 10 ? fds10 : fdsLast) = openDescriptors(pid);
        }
    }
    const double soakMs = nowMs() - soakStart;
    ReceiverState steadyAfter;
    channelReadReceiver(folder, "steady", steadyAfter);
    const bool steadyUndisturbed = steadyConfigured && steadyAfter.received.size() == 2 && steadyAfter.readBacks == 2;

    // Receivers that never answer: how long each holds the agent (from its
    // attach until the agent is idle again), and how long a receiver plugged
    // in while it does waits for its verified configuration.
    struct Hung {
        const char* fault;
        double holdMs = -1, nextMs = -1;
    } hung[] = {{"silent"}, {"silent-read-back"}};
    for (Hung& h : hung) {
        ServiceDescription service = receiverNamed(std::string("hung-") + h.fault, 0);
        serviceSetFault(service, h.fault, true);
        double start = nowMs();
        channelAttach(folder, service, ReceiverState());
        if (waitFor([&] { return handled(folder, service); }, 10000))
            h.holdMs = nowMs() - start;
        channelRemoveService(folder, service.name);
        waitFor([&] { return goneAndTaken(folder, service.name); }, 5000);

        service.plug = channelNewPlug();
        channelAttach(folder, service, ReceiverState());
        usleep(20000);  // the agent is inside the hung exchange
        const ServiceDescription next = receiverNamed("next", 1);
        start = nowMs();
        channelAttach(folder, next, ReceiverState());
        if (waitFor([&] { return verified(folder, "next"); }, 10000))
            h.nextMs = nowMs() - start;
        waitFor([&] { return handled(folder, next); }, 5000);
        channelRemoveService(folder, service.name);
        channelRemoveService(folder, "next");
        waitFor([&] { return goneAndTaken(folder, service.name) && goneAndTaken(folder, "next"); }, 5000);
    }

    const bool alive = kill(pid, 0) == 0;
    kill(pid, SIGINT);
    int status = 0;
    waitpid(pid, &status, 0);
    const bool cleanEnd = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    std::string check;
    channelReadFile(folder + "/check", check);
    std::string out;
    channelReadFile(folder + "/out", out);

    std::sort(times.begin(), times.end());
    std::printf("cycles: %d in %.1f s (attach to verified: median %.2f ms, max %.2f ms)\n", cycles, soakMs / 1000,
                times[times.size() / 2], times.back());
    std::printf("cycles not verified: %d; removals not taken from their iterator: %d\n", failures, stale);
    std::printf("receiver attached throughout: %s\n", steadyUndisturbed ? "configured once, not disturbed" : "DISTURBED");
    std::printf("resident memory: %ld kB at cycle 10, %ld kB at cycle %d\n", rss10, rssLast, cycles);
    std::printf("open descriptors: %ld at cycle 10, %ld at cycle %d\n", fds10, fdsLast, cycles);
    for (const Hung& h : hung)
        std::printf("receiver that never answers (%s): holds the agent %.0f ms; one plugged in meanwhile verified "
                    "after %.0f ms\n",
                    h.fault, h.holdMs, h.nextMs);
    std::printf("agent alive at the end: %s; exit after SIGINT: %s\n", alive ? "yes" : "no",
                cleanEnd ? "status 0" : "NOT CLEAN");
    std::printf("stand-in accounting at exit: %s", check.empty() ? "(none written)\n" : check.c_str());

    const std::string expectedOut =
        "set Aspect Ratio Failed\nset Digitaizer Report Failed\n"
        "set Aspect Ratio Failed\nset Digitaizer Report Failed\n"
        "getReport Failedset Aspect Ratio Failed\ngetReport Failedset Digitaizer Report Failed\n"
        "getReport Failedset Aspect Ratio Failed\ngetReport Failedset Digitaizer Report Failed\n"
        "SignalHandler.\n";
    bool ok = failures == 0 && stale == 0 && steadyUndisturbed && alive && cleanEnd && check == "clean\n" &&
              fdsLast == fds10 && out == expectedOut;
    for (const Hung& h : hung)
        ok = ok && h.holdMs >= 0 && h.nextMs >= 0;
    if (out != expectedOut)
        std::printf("the agent printed:\n%s", out.c_str());
    if (allowanceKb >= 0 && rssLast - rss10 > allowanceKb) {
        std::printf("resident memory grew by %ld kB (allowance %ld kB)\n", rssLast - rss10, allowanceKb);
        ok = false;
    }
    std::filesystem::remove_all(folder);
    std::printf("%s\n", ok ? "soak: passed" : "soak: FAILED");
    return ok ? 0 : 1;
}
