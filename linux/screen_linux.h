// Where the main screen's size comes from, and how its changes reach the
// agent's poll() loop: one small interface, one backend per kind of session
// (Wayland, X, the console's DRM devices), chosen at run time.
#pragma once

#include <poll.h>

#include <cstdint>
#include <string>

enum ScreenEvents {
    kScreenQuiet,    // nothing that concerns the size
    kScreenChanged,  // the outputs changed: ask for the size again
    kScreenGone,     // the display server closed the connection (the session ended)
};

// The most descriptors one backend puts in the poll() (Wayland: the
// compositor's socket and GNOME's session bus).
constexpr int kScreenMaxDescriptors = 2;

struct ScreenBackend {
    const char* kind;  // "Wayland", "X", "console"
    // Connects to the source. False, with the reason for the agent's line,
    // when the source is not there or does not answer.
    bool (*open)(std::string& reason);
    // The main screen's size and where it came from ("Wayland output DP-1
    // (at 0,0) on wayland-0"); false with the reason when the source has no
    // usable main screen (no output, no current mode, a 0x0 mode, ...).
    bool (*query)(int32_t& width, int32_t& height, std::string& source, std::string& reason);
    // Asks the source for its changes; false with the reason when it cannot
    // send them.
    bool (*watch)(std::string& reason);
    // Before poll(): the backend's descriptors (returns how many) and, when
    // it must act before poll would return, a smaller timeout (0: at once).
    int (*prepareWait)(pollfd* fds, int& timeoutMs);
    // After poll(), always once per prepareWait (with the revents poll gave,
    // all 0 when poll failed): reads and handles what arrived.
    ScreenEvents (*takeEvents)(const pollfd* fds, int count);
    // The source in words, for the agent's lines: "the Wayland compositor on
    // wayland-0", "the X server on :0", "the console (DRM)".
    std::string (*describe)();
    void (*close)();
};

extern const ScreenBackend gWaylandScreen;  // screen_wayland_linux.cpp
extern const ScreenBackend gX11Screen;      // screen_x11_linux.cpp
extern const ScreenBackend gConsoleScreen;  // screen_console_linux.cpp

// The udev event source the agent listens to ("udev" where udevd runs,
// "kernel" elsewhere); main_linux.cpp.
const char* udevEventSource();
