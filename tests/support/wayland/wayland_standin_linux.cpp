// wayland-standin: a Wayland server that offers outputs and nothing else,
// for testing a client that learns the screens from a compositor: what any
// compositor advertises (wl_output, zxdg_output_manager_v1) and KDE's order
// of outputs (kde_output_order_v1), read from a table file, including what
// no real compositor produces on request (no outputs, no current mode, a
// 0x0 mode, transform 9).
//
//   wayland-standin [--wl-output=V] [--xdg-output=V] [--resend-done] SOCKET TABLE
//     Listens on the Unix socket SOCKET (a path; a stale socket there is
//     replaced, a live one refused) and serves the outputs of TABLE (the
//     format is in output_table.h; outputs marked disabled are left out;
//     primary, mirror, serial and reply are DisplayConfig's and ignored here).
//     Clients connect with WAYLAND_DISPLAY=SOCKET (an absolute path).
//       --wl-output=V   wl_output global version, 1-4 (default 4). Version 4
//                       sends name and description; 2 and up scale and done.
//       --xdg-output=V  zxdg_output_manager_v1 version, 1-3, or 0 for none
//                       (default 3). Version 2 and up sends name and
//                       description; version 3 sends no xdg_output.done, the
//                       wl_output's done closes the xdg events instead.
//       --resend-done   on SIGHUP, also send done to outputs that did not
//                       change, as compositors do.
//     Prints "wayland-standin: ready" once clients can connect.
//
//   Signals
//     SIGHUP   read TABLE again. An output whose values changed gets the
//              events of what changed, then done (xdg_output.done too for
//              xdg_output 1-2); outputs not in the table any more get
//              wl_registry.global_remove; new ones become globals; a changed
//              order list is sent again (output events, then done); the
//              order global comes or goes with the order line. Then prints
//              "wayland-standin: reloaded N outputs", or "wayland-standin:
//              reload refused: line N: ..." keeping the previous table.
//     SIGTERM, SIGINT  close every client connection, remove SOCKET, exit 0.
//
// Nothing it sends carries a file descriptor, so the connection may be
// relayed as plain bytes (into a VM).
#include "output_table.h"

#include "kde-output-order-v1-server-protocol.h"
#include "xdg-output-unstable-v1-server-protocol.h"

#include <wayland-server-core.h>
#include <wayland-server-protocol.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace {

struct Output {
    TableOutput row;
    wl_global* global = nullptr;
    bool gone = false;  // removed from the table: its resources get no more events
    wl_list outputResources;
    wl_list xdgResources;
};

wl_display* gDisplay = nullptr;
const char* gTablePath = nullptr;
int gWlOutputVersion = 4;
int gXdgOutputVersion = 3;
bool gResendDone = false;
OutputTable gTable;
std::vector<Output*> gOutputs;  // advertised, in table order
std::vector<Output*> gGone;     // kept while clients may still hold their objects
wl_global* gOrderGlobal = nullptr;
wl_list gOrderResources;

bool readTable(OutputTable& table, std::string& error)
{
    return readOutputTableFile(gTablePath, table, error);
}

void ourUnlink(wl_resource* resource)
{
    wl_list_remove(wl_resource_get_link(resource));
}

void ourDestroyRequest(wl_client*, wl_resource* resource)
{
    wl_resource_destroy(resource);
}

// --- wl_output ---

void sendGeometry(wl_resource* resource, const TableOutput& o)
{
    wl_output_send_geometry(resource, o.x, o.y, o.mmWidth, o.mmHeight, WL_OUTPUT_SUBPIXEL_UNKNOWN, o.make.c_str(),
                            o.model.c_str(), o.transform);
}

void sendModes(wl_resource* resource, const TableOutput& o)
{
    for (const TableMode& mode : o.modes) {
        const uint32_t flags = (mode.current ? WL_OUTPUT_MODE_CURRENT : 0) | (mode.preferred ? WL_OUTPUT_MODE_PREFERRED : 0);
        wl_output_send_mode(resource, flags, mode.width, mode.height, refreshMilliHertz(mode.refreshHz));
    }
}

void sendDone(wl_resource* resource)
{
    if (wl_resource_get_version(resource) >= WL_OUTPUT_DONE_SINCE_VERSION)
        wl_output_send_done(resource);
}

const struct wl_output_interface kOutputImplementation = {ourDestroyRequest};

void ourBindOutput(wl_client* client, void* data, uint32_t version, uint32_t id)
{
    Output* output = static_cast<Output*>(data);
    wl_resource* resource = wl_resource_create(client, &wl_output_interface, static_cast<int>(version), id);
    if (resource == nullptr) {
        wl_client_post_no_memory(client);
        return;
    }
    wl_resource_set_implementation(resource, &kOutputImplementation, output, ourUnlink);
    wl_list_insert(&output->outputResources, wl_resource_get_link(resource));
    if (output->gone)
        return;
    const TableOutput& o = output->row;
    sendGeometry(resource, o);
    sendModes(resource, o);
    if (version >= WL_OUTPUT_SCALE_SINCE_VERSION)
        wl_output_send_scale(resource, integerScale(o.scale));
    if (version >= WL_OUTPUT_NAME_SINCE_VERSION) {
        wl_output_send_name(resource, o.name.c_str());
        wl_output_send_description(resource, o.description.c_str());
    }
    sendDone(resource);
}

// --- zxdg_output_manager_v1 ---

void sendXdgValues(wl_resource* resource, const TableOutput& o)
{
    zxdg_output_v1_send_logical_position(resource, o.x, o.y);
    zxdg_output_v1_send_logical_size(resource, o.logicalWidth, o.logicalHeight);
    if (wl_resource_get_version(resource) >= ZXDG_OUTPUT_V1_NAME_SINCE_VERSION) {
        zxdg_output_v1_send_name(resource, o.name.c_str());
        zxdg_output_v1_send_description(resource, o.description.c_str());
    }
}

void sendXdgDone(wl_resource* resource)
{
    // From version 3 on, wl_output.done closes the xdg_output's events.
    if (wl_resource_get_version(resource) < 3)
        zxdg_output_v1_send_done(resource);
}

const struct zxdg_output_v1_interface kXdgOutputImplementation = {ourDestroyRequest};

void ourGetXdgOutput(wl_client* client, wl_resource* manager, uint32_t id, wl_resource* outputResource)
{
    Output* output = static_cast<Output*>(wl_resource_get_user_data(outputResource));
    wl_resource* resource = wl_resource_create(client, &zxdg_output_v1_interface, wl_resource_get_version(manager), id);
    if (resource == nullptr) {
        wl_client_post_no_memory(client);
        return;
    }
    wl_resource_set_implementation(resource, &kXdgOutputImplementation, output, ourUnlink);
    wl_list_insert(&output->xdgResources, wl_resource_get_link(resource));
    if (output->gone)
        return;
    sendXdgValues(resource, output->row);
    if (wl_resource_get_version(resource) >= 3)
        sendDone(outputResource);
    else
        sendXdgDone(resource);
}

const struct zxdg_output_manager_v1_interface kXdgManagerImplementation = {ourDestroyRequest, ourGetXdgOutput};

void ourBindXdgManager(wl_client* client, void*, uint32_t version, uint32_t id)
{
    wl_resource* resource = wl_resource_create(client, &zxdg_output_manager_v1_interface, static_cast<int>(version), id);
    if (resource == nullptr) {
        wl_client_post_no_memory(client);
        return;
    }
    wl_resource_set_implementation(resource, &kXdgManagerImplementation, nullptr, nullptr);
}

// --- kde_output_order_v1 ---

void sendOrder(wl_resource* resource)
{
    for (const std::string& name : gTable.order)
        kde_output_order_v1_send_output(resource, name.c_str());
    kde_output_order_v1_send_done(resource);
}

const struct kde_output_order_v1_interface kOrderImplementation = {ourDestroyRequest};

void ourBindOrder(wl_client* client, void*, uint32_t version, uint32_t id)
{
    wl_resource* resource = wl_resource_create(client, &kde_output_order_v1_interface, static_cast<int>(version), id);
    if (resource == nullptr) {
        wl_client_post_no_memory(client);
        return;
    }
    wl_resource_set_implementation(resource, &kOrderImplementation, nullptr, ourUnlink);
    wl_list_insert(&gOrderResources, wl_resource_get_link(resource));
    sendOrder(resource);
}

// --- the table ---

void advertise(const TableOutput& row)
{
    Output* output = new Output;
    output->row = row;
    wl_list_init(&output->outputResources);
    wl_list_init(&output->xdgResources);
    output->global = wl_global_create(gDisplay, &wl_output_interface, gWlOutputVersion, output, ourBindOutput);
    gOutputs.push_back(output);
}

void withdraw(Output* output)
{
    // Clients that bind it before they see global_remove get an object that
    // stays silent; the global is never destroyed, so that bind stays valid.
    wl_global_remove(output->global);
    output->gone = true;
    gGone.push_back(output);
}

bool sameModes(const TableOutput& a, const TableOutput& b)
{
    if (a.modes.size() != b.modes.size())
        return false;
    for (size_t i = 0; i < a.modes.size(); ++i) {
        const TableMode& m = a.modes[i];
        const TableMode& n = b.modes[i];
        if (m.width != n.width || m.height != n.height || refreshMilliHertz(m.refreshHz) != refreshMilliHertz(n.refreshHz) ||
            m.current != n.current || m.preferred != n.preferred)
            return false;
    }
    return true;
}

void update(Output* output, const TableOutput& now)
{
    const TableOutput was = output->row;
    output->row = now;
    const bool geometry = was.x != now.x || was.y != now.y || was.mmWidth != now.mmWidth ||
                          was.mmHeight != now.mmHeight || was.make != now.make || was.model != now.model ||
                          was.transform != now.transform;
    const bool modes = !sameModes(was, now);
    const bool scale = integerScale(was.scale) != integerScale(now.scale);
    const bool description = was.description != now.description;
    const bool position = was.x != now.x || was.y != now.y;
    const bool size = was.logicalWidth != now.logicalWidth || was.logicalHeight != now.logicalHeight;
    const bool changed = geometry || modes || scale || description || position || size;
    if (!changed && !gResendDone)
        return;
    wl_resource* resource;
    wl_resource_for_each(resource, &output->outputResources)
    {
        const int version = wl_resource_get_version(resource);
        if (geometry)
            sendGeometry(resource, now);
        if (modes)
            sendModes(resource, now);
        if (scale && version >= WL_OUTPUT_SCALE_SINCE_VERSION)
            wl_output_send_scale(resource, integerScale(now.scale));
        if (description && version >= WL_OUTPUT_DESCRIPTION_SINCE_VERSION)
            wl_output_send_description(resource, now.description.c_str());
    }
    wl_resource_for_each(resource, &output->xdgResources)
    {
        if (position)
            zxdg_output_v1_send_logical_position(resource, now.x, now.y);
        if (size)
            zxdg_output_v1_send_logical_size(resource, now.logicalWidth, now.logicalHeight);
        if (description && wl_resource_get_version(resource) >= ZXDG_OUTPUT_V1_DESCRIPTION_SINCE_VERSION)
            zxdg_output_v1_send_description(resource, now.description.c_str());
        sendXdgDone(resource);
    }
    wl_resource_for_each(resource, &output->outputResources) sendDone(resource);
}

void applyTable(const OutputTable& table)
{
    std::vector<Output*> kept;
    for (Output* output : gOutputs) {
        const TableOutput* now = nullptr;
        for (const TableOutput& o : table.outputs) {
            if (o.name == output->row.name && !o.disabled)
                now = &o;
        }
        if (now == nullptr) {
            withdraw(output);
        } else {
            update(output, *now);
            kept.push_back(output);
        }
    }
    gOutputs = kept;
    for (const TableOutput& o : table.outputs) {
        bool known = false;
        for (Output* output : gOutputs)
            known = known || output->row.name == o.name;
        if (!known && !o.disabled)
            advertise(o);
    }

    const bool orderChanged = table.orderOffered != gTable.orderOffered || table.order != gTable.order;
    gTable = table;
    if (table.orderOffered && gOrderGlobal == nullptr) {
        gOrderGlobal = wl_global_create(gDisplay, &kde_output_order_v1_interface, 1, nullptr, ourBindOrder);
    } else if (!table.orderOffered && gOrderGlobal != nullptr) {
        wl_global_remove(gOrderGlobal);  // never destroyed, as outputs
        gOrderGlobal = nullptr;
    } else if (orderChanged && gOrderGlobal != nullptr) {
        wl_resource* resource;
        wl_resource_for_each(resource, &gOrderResources) sendOrder(resource);
    }
}

int ourSignal(int number, void*)
{
    if (number != SIGHUP) {
        wl_display_terminate(gDisplay);
        return 0;
    }
    OutputTable table;
    std::string error;
    if (!readTable(table, error)) {
        std::printf("wayland-standin: reload refused: %s\n", error.c_str());
        return 0;
    }
    applyTable(table);
    wl_display_flush_clients(gDisplay);
    std::printf("wayland-standin: reloaded %zu outputs\n", gOutputs.size());
    return 0;
}

int listenOn(const char* path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (std::strlen(path) >= sizeof address.sun_path) {
        std::fprintf(stderr, "wayland-standin: the socket path %s is longer than %zu bytes\n", path,
                     sizeof address.sun_path - 1);
        return -1;
    }
    std::strcpy(address.sun_path, path);
    const int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int connected = probe >= 0 ? connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) : -1;
    const int connectError = errno;
    if (probe >= 0)
        close(probe);
    if (connected == 0) {
        std::fprintf(stderr, "wayland-standin: a server already listens on %s\n", path);
        return -1;
    }
    struct stat status {};
    if (connectError == ECONNREFUSED && lstat(path, &status) == 0 && S_ISSOCK(status.st_mode))
        unlink(path);  // left by a server that is gone
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 128) != 0) {
        std::fprintf(stderr, "wayland-standin: cannot listen on %s: %s\n", path, std::strerror(errno));
        if (fd >= 0)
            close(fd);
        return -1;
    }
    return fd;
}

bool readVersion(const char* arg, const char* prefix, int low, int high, int& version)
{
    const size_t length = std::strlen(prefix);
    if (std::strncmp(arg, prefix, length) != 0)
        return false;
    const char* value = arg + length;
    if (value[0] < '0' || value[0] > '9' || value[1] != '\0' || value[0] - '0' < low || value[0] - '0' > high) {
        std::fprintf(stderr, "wayland-standin: %s takes a version %d-%d\n", prefix, low, high);
        std::exit(2);
    }
    version = value[0] - '0';
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    setvbuf(stdout, nullptr, _IOLBF, 0);
    std::vector<const char*> places;
    for (int i = 1; i < argc; ++i) {
        if (readVersion(argv[i], "--wl-output=", 1, 4, gWlOutputVersion) ||
            readVersion(argv[i], "--xdg-output=", 0, 3, gXdgOutputVersion))
            continue;
        if (std::strcmp(argv[i], "--resend-done") == 0)
            gResendDone = true;
        else if (argv[i][0] != '-')
            places.push_back(argv[i]);
        else
            places.assign(3, nullptr);  // an unknown option: the usage
    }
    if (places.size() != 2) {
        std::fprintf(stderr, "usage: wayland-standin [--wl-output=1-4] [--xdg-output=0-3] [--resend-done] SOCKET TABLE\n");
        return 2;
    }
    const char* socketPath = places[0];
    gTablePath = places[1];
    OutputTable table;
    std::string error;
    if (!readTable(table, error)) {
        std::fprintf(stderr, "wayland-standin: %s: %s\n", gTablePath, error.c_str());
        return 2;
    }

    gDisplay = wl_display_create();
    wl_list_init(&gOrderResources);
    wl_event_loop* loop = wl_display_get_event_loop(gDisplay);
    std::vector<wl_event_source*> signalSources;
    for (int number : {SIGHUP, SIGTERM, SIGINT})
        signalSources.push_back(wl_event_loop_add_signal(loop, number, ourSignal, nullptr));
    if (gXdgOutputVersion > 0)
        wl_global_create(gDisplay, &zxdg_output_manager_v1_interface, gXdgOutputVersion, nullptr, ourBindXdgManager);
    applyTable(table);

    const int fd = listenOn(socketPath);
    if (fd < 0 || wl_display_add_socket_fd(gDisplay, fd) != 0) {
        for (wl_event_source* source : signalSources)
            wl_event_source_remove(source);
        wl_display_destroy(gDisplay);
        for (Output* output : gOutputs)
            delete output;
        return 1;
    }
    std::printf("wayland-standin: ready\n");
    wl_display_run(gDisplay);

    wl_display_destroy_clients(gDisplay);
    for (wl_event_source* source : signalSources)
        wl_event_source_remove(source);
    wl_display_destroy(gDisplay);
    unlink(socketPath);
    for (Output* output : gOutputs)
        delete output;
    for (Output* output : gGone)
        delete output;
    return 0;
}
