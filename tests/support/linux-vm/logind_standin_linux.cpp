// logind-standin: inside the test VM, logind's part on the system bus as far
// as kestrin-agent sees it.
//
//   logind-standin
//     Takes the name org.freedesktop.login1 on the system bus, then reads
//     commands from standard input, one per line: "sleep" emits
//     PrepareForSleep(true) from /org/freedesktop/login1, "wake" emits
//     PrepareForSleep(false). After each it prints the CLOCK_MONOTONIC time,
//     in nanoseconds, taken just before the signal went out ("wake at N").
//     Ends at the end of the input.
#include <systemd/sd-bus.h>

#include <cstdio>
#include <cstring>
#include <time.h>

int main()
{
    setvbuf(stdout, nullptr, _IOLBF, 0);
    sd_bus* bus = nullptr;
    int r = sd_bus_open_system(&bus);
    if (r >= 0)
        r = sd_bus_request_name(bus, "org.freedesktop.login1", 0);
    if (r < 0) {
        std::fprintf(stderr, "logind-standin: cannot take org.freedesktop.login1: %s\n", std::strerror(-r));
        sd_bus_unref(bus);
        return 1;
    }
    std::printf("logind-standin: ready\n");
    char line[32];
    while (std::fgets(line, sizeof line, stdin) != nullptr) {
        const bool sleeping = std::strncmp(line, "sleep", 5) == 0;
        if (!sleeping && std::strncmp(line, "wake", 4) != 0) {
            std::printf("logind-standin: unknown command %s", line);
            continue;
        }
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        r = sd_bus_emit_signal(bus, "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep",
                               "b", sleeping ? 1 : 0);
        if (r >= 0)
            r = sd_bus_flush(bus);
        if (r < 0) {
            std::fprintf(stderr, "logind-standin: cannot emit PrepareForSleep: %s\n", std::strerror(-r));
            sd_bus_unref(bus);
            return 1;
        }
        std::printf("%s at %lld\n", sleeping ? "sleep" : "wake", now.tv_sec * 1000000000LL + now.tv_nsec);
    }
    sd_bus_flush_close_unref(bus);
    return 0;
}
