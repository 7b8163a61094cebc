// wayland-outputs: prints, one line each, every event a compositor sends
// about its outputs, to check what a compositor (or wayland-standin) says.
//
//   wayland-outputs [--watch]
//     Connects to $WAYLAND_DISPLAY, binds every wl_output (version up to 4),
//     zxdg_output_manager_v1 (up to 3) and kde_output_order_v1, asks for an
//     xdg_output for each output, and prints what arrives:
//       global ID INTERFACE VERSION      (the version bound)
//       global_remove ID
//       output ID geometry X Y MMW MMH SUBPIXEL "MAKE" "MODEL" TRANSFORM
//       output ID mode FLAGS W H MHZ     (FLAGS: 1 current, 2 preferred)
//       output ID scale|name|description|done ...
//       xdg ID logical_position X Y | logical_size W H | name | description | done
//       order output "NAME" | order done
//     where ID is the wl_output's global name. Without --watch it ends
//     after two round trips; with it, it prints until the connection ends,
//     then "ended: REASON", status 0.
#include "kde-output-order-v1-client-protocol.h"
#include "xdg-output-unstable-v1-client-protocol.h"

#include <wayland-client.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// Each bound wl_output is kept in a singly linked list headed by gOutputs, with the newest first;
// xdg stays null until an xdg_output has been asked for it.
struct Output {
    uint32_t id = 0;
    wl_output* output = nullptr;
    zxdg_output_v1* xdg = nullptr;
    Output* next = nullptr;
};

// These globals are shared by the registry callbacks and by main, which destroys whatever they
// hold once the event loop ends.
wl_registry* gRegistry = nullptr;
zxdg_output_manager_v1* gXdgManager = nullptr;
kde_output_order_v1* gOrder = nullptr;
Output* gOutputs = nullptr;

// Every wl_output and xdg_output listener gets its Output as user data, so both kinds of line
// print the wl_output's global name as ID.
uint32_t idOf(void* data)
{
    return static_cast<Output*>(data)->id;
}

void ourGeometry(void* data, wl_output*, int32_t x, int32_t y, int32_t mmWidth, int32_t mmHeight, int32_t subpixel,
                 const char* make, const char* model, int32_t transform)
{
    std::printf("output %u geometry %d %d %d %d %d \"%s\" \"%s\" %d\n", idOf(data), x, y, mmWidth, mmHeight, subpixel,
                make, model, transform);
}

void ourMode(void* data, wl_output*, uint32_t flags, int32_t width, int32_t height, int32_t refresh)
{
    std::printf("output %u mode %u %d %d %d\n", idOf(data), flags, width, height, refresh);
}

void ourDone(void* data, wl_output*)
{
    std::printf("output %u done\n", idOf(data));
}

void ourScale(void* data, wl_output*, int32_t factor)
{
    std::printf("output %u scale %d\n", idOf(data), factor);
}

void ourName(void* data, wl_output*, const char* name)
{
    std::printf("output %u name \"%s\"\n", idOf(data), name);
}

void ourDescription(void* data, wl_output*, const char* description)
{
    std::printf("output %u description \"%s\"\n", idOf(data), description);
}

// The entries follow the wl_output event order. A compositor sends scale and done only from
// version 2, and name and description only from version 4, so a lower bound version prints fewer
// lines.
const wl_output_listener kOutputListener = {ourGeometry, ourMode, ourDone, ourScale, ourName, ourDescription};

void ourLogicalPosition(void* data, zxdg_output_v1*, int32_t x, int32_t y)
{
    std::printf("xdg %u logical_position %d %d\n", idOf(data), x, y);
}

void ourLogicalSize(void* data, zxdg_output_v1*, int32_t width, int32_t height)
{
    std::printf("xdg %u logical_size %d %d\n", idOf(data), width, height);
}

void ourXdgDone(void* data, zxdg_output_v1*)
{
    std::printf("xdg %u done\n", idOf(data));
}

void ourXdgName(void* data, zxdg_output_v1*, const char* name)
{
    std::printf("xdg %u name \"%s\"\n", idOf(data), name);
}

void ourXdgDescription(void* data, zxdg_output_v1*, const char* description)
{
    std::printf("xdg %u description \"%s\"\n", idOf(data), description);
}

const zxdg_output_v1_listener kXdgListener = {ourLogicalPosition, ourLogicalSize, ourXdgDone, ourXdgName,
                                              ourXdgDescription};

// Order events carry no user data: the names are printed as sent, not matched to any Output.
void ourOrderOutput(void*, kde_output_order_v1*, const char* name)
{
    std::printf("order output \"%s\"\n", name);
}

void ourOrderDone(void*, kde_output_order_v1*)
{
    std::printf("order done\n");
}

const kde_output_order_v1_listener kOrderListener = {ourOrderOutput, ourOrderDone};

// This is called when an output arrives and again for every listed output when the manager
// arrives, because the registry may announce them in either order. The xdg check keeps an output
// from getting a second xdg_output.
void askXdg(Output* output)
{
    if (gXdgManager == nullptr || output->xdg != nullptr)
        return;
    output->xdg = zxdg_output_manager_v1_get_xdg_output(gXdgManager, output->output);
    zxdg_output_v1_add_listener(output->xdg, &kXdgListener, output);
}

// This caps the bound version at what the client supports: an offer of 3 for wl_output binds 3, an
// offer of 6 binds 4.
uint32_t lower(uint32_t a, uint32_t b)
{
    return a < b ? a : b;
}

// Only wl_output, the first zxdg_output_manager_v1 and the first kde_output_order_v1 are bound.
// Any other global, or a second manager or order global, reaches the final else and prints
// nothing.
void ourGlobal(void*, wl_registry* registry, uint32_t id, const char* interface, uint32_t version)
{
    if (std::strcmp(interface, wl_output_interface.name) == 0) {
        Output* output = new Output;
        output->id = id;
        version = lower(version, 4);
        output->output = static_cast<wl_output*>(wl_registry_bind(registry, id, &wl_output_interface, version));
        wl_output_add_listener(output->output, &kOutputListener, output);
        output->next = gOutputs;
        gOutputs = output;
        askXdg(output);
    } else if (std::strcmp(interface, zxdg_output_manager_v1_interface.name) == 0 && gXdgManager == nullptr) {
        version = lower(version, 3);
        gXdgManager = static_cast<zxdg_output_manager_v1*>(
            wl_registry_bind(registry, id, &zxdg_output_manager_v1_interface, version));
        for (Output* output = gOutputs; output != nullptr; output = output->next)
            askXdg(output);
    } else if (std::strcmp(interface, kde_output_order_v1_interface.name) == 0 && gOrder == nullptr) {
        // The version is set to 1 so that the printed line shows the version actually bound.
        version = 1;
        gOrder = static_cast<kde_output_order_v1*>(wl_registry_bind(registry, id, &kde_output_order_v1_interface, 1));
        kde_output_order_v1_add_listener(gOrder, &kOrderListener, nullptr);
    } else {
        return;
    }
    std::printf("global %u %s %u\n", id, interface, version);
}

// A removal is printed for any name, bound or not. The matching Output stays in the list and its
// proxies stay alive until exit.
void ourGlobalRemove(void*, wl_registry*, uint32_t id)
{
    std::printf("global_remove %u\n", id);
}

const wl_registry_listener kRegistryListener = {ourGlobal, ourGlobalRemove};

} // namespace

int main(int argc, char** argv)
{
    // Line buffering makes each event line reach a pipe as soon as it is printed, which matters
    // while --watch runs without end.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    const bool watch = argc == 2 && std::strcmp(argv[1], "--watch") == 0;
    if (argc > 2 || (argc == 2 && !watch)) {
        std::fprintf(stderr, "usage: wayland-outputs [--watch]\n");
        return 2;
    }
    // A null name makes libwayland use $WAYLAND_DISPLAY.
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "wayland-outputs: cannot connect to the compositor: %s\n", std::strerror(errno));
        return 1;
    }
    gRegistry = wl_display_get_registry(display);
    wl_registry_add_listener(gRegistry, &kRegistryListener, nullptr);
    int status = 0;
    // The first round trip delivers the globals. The binds and get_xdg_output requests made during
    // it are answered by events that the second round trip delivers. If the first fails, the
    // second is skipped.
    if (wl_display_roundtrip(display) < 0 || wl_display_roundtrip(display) < 0)
        status = 1;
    // In watch mode, the end of the connection is the expected way out, so the status is 0 even
    // when the connection failed or ended in an error.
    if (watch) {
        while (wl_display_dispatch(display) >= 0) {
        }
        const int error = wl_display_get_error(display);
        std::printf("ended: %s\n", std::strerror(error));
        status = 0;
    } else if (status != 0) {
        std::fprintf(stderr, "wayland-outputs: the connection failed: %s\n", std::strerror(wl_display_get_error(display)));
    }
    // Each xdg_output is destroyed before the wl_output it was created for.
    while (gOutputs != nullptr) {
        Output* output = gOutputs;
        gOutputs = output->next;
        if (output->xdg != nullptr)
            zxdg_output_v1_destroy(output->xdg);
        wl_output_destroy(output->output);
        delete output;
    }
    if (gXdgManager != nullptr)
        zxdg_output_manager_v1_destroy(gXdgManager);
    if (gOrder != nullptr)
        kde_output_order_v1_destroy(gOrder);
    wl_registry_destroy(gRegistry);
    wl_display_disconnect(display);
    return status;
}
