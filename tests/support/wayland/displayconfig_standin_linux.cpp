// displayconfig-standin: GNOME's display configuration on the session bus as
// far as a client that wants the primary monitor sees it: mutter's
// org.gnome.Mutter.DisplayConfig, answering GetCurrentState from a table and
// emitting MonitorsChanged, including answers mutter does not give on request
// (a reply of another shape, an error, none at all).
//
//   displayconfig-standin [--address=ADDRESS] TABLE
//     Connects to the bus at ADDRESS (default: the session bus,
//     $DBUS_SESSION_BUS_ADDRESS), takes the name org.gnome.Mutter.DisplayConfig
//     and serves /org/gnome/Mutter/DisplayConfig from TABLE (the format is in
//     output_table.h; order is KDE's and ignored here). Prints
//     "displayconfig-standin: ready" once the name is taken.
//
//   GetCurrentState() -> (u serial,
//                         a((ssss)a(siiddada{sv})a{sv}) monitors,
//                         a(iiduba(ssss)a{sv}) logical_monitors,
//                         a{sv} properties)
//     serial: 1, one more after each reload.
//     monitors: every output in table order, disabled ones too:
//       (connector=name, vendor=make, product=model, serial),
//       its modes (id "WxH@R.RRR", width, height, refresh, preferred scale 1,
//       supported scales [1], {"is-current": true} on the current mode and
//       {"is-preferred": true} on the preferred one), {"is-builtin": false,
//       "display-name": desc}.
//     logical_monitors: one per enabled output that mirrors no other, in
//       table order: x, y, scale, transform, primary, its monitor and those
//       that mirror it, {}.
//     properties: {"layout-mode": uint32 2, "legacy-ui-scaling-factor": 1}
//       (what mutter 43 --headless gives).
//   With "reply wrong-shape" in the table the reply is
//     (u, a((ssss)a(siiddada{sv})a{sv}), a(iiduba(ssss)), a{sv}): the logical
//     monitors without their property dictionary. "reply error" answers
//     org.freedesktop.DBus.Error.Failed; "reply silent" never answers.
//
//   Signals
//     SIGHUP   read TABLE again, then emit MonitorsChanged and print
//              "displayconfig-standin: reloaded N monitors", or print
//              "displayconfig-standin: reload refused: line N: ..." and keep
//              the previous table.
//     SIGTERM, SIGINT  leave the bus, exit 0. The bus going away ends it too.
#include "output_table.h"

#include <systemd/sd-bus.h>
#include <systemd/sd-event.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char kName[] = "org.gnome.Mutter.DisplayConfig";
const char kPath[] = "/org/gnome/Mutter/DisplayConfig";

const char* gTablePath = nullptr;
OutputTable gTable;
uint32_t gSerial = 1;
sd_bus* gBus = nullptr;
std::vector<sd_bus_message*> gUnanswered;  // calls that "reply silent" keeps waiting

bool readTable(OutputTable& table, std::string& error)
{
    return readOutputTableFile(gTablePath, table, error);
}

int appendMonitorId(sd_bus_message* m, const TableOutput& o)
{
    return sd_bus_message_append(m, "(ssss)", o.name.c_str(), o.make.c_str(), o.model.c_str(), o.serial.c_str());
}

// One mode with its properties (present only when true, as mutter sends them).
int appendMode(sd_bus_message* m, const TableMode& mode)
{
    int r = sd_bus_message_open_container(m, 'r', "siiddada{sv}");
    if (r >= 0)
        r = sd_bus_message_append(m, "siidd", modeId(mode).c_str(), mode.width, mode.height, mode.refreshHz, 1.0);
    if (r >= 0)
        r = sd_bus_message_append(m, "ad", 1, 1.0);
    if (r >= 0)
        r = sd_bus_message_open_container(m, 'a', "{sv}");
    if (r >= 0 && mode.current)
        r = sd_bus_message_append(m, "{sv}", "is-current", "b", 1);
    if (r >= 0 && mode.preferred)
        r = sd_bus_message_append(m, "{sv}", "is-preferred", "b", 1);
    if (r >= 0)
        r = sd_bus_message_close_container(m);
    if (r >= 0)
        r = sd_bus_message_close_container(m);
    return r;
}

int appendMonitors(sd_bus_message* m)
{
    int r = sd_bus_message_open_container(m, 'a', "((ssss)a(siiddada{sv})a{sv})");
    for (const TableOutput& o : gTable.outputs) {
        if (r >= 0)
            r = sd_bus_message_open_container(m, 'r', "(ssss)a(siiddada{sv})a{sv}");
        if (r >= 0)
            r = appendMonitorId(m, o);
        if (r >= 0)
            r = sd_bus_message_open_container(m, 'a', "(siiddada{sv})");
        for (size_t i = 0; r >= 0 && i < o.modes.size(); ++i)
            r = appendMode(m, o.modes[i]);
        if (r >= 0)
            r = sd_bus_message_close_container(m);
        if (r >= 0)
            r = sd_bus_message_append(m, "a{sv}", 2, "is-builtin", "b", 0, "display-name", "s", o.description.c_str());
        if (r >= 0)
            r = sd_bus_message_close_container(m);
    }
    if (r >= 0)
        r = sd_bus_message_close_container(m);
    return r;
}

int appendLogicalMonitors(sd_bus_message* m, bool withProperties)
{
    const char* const contents = withProperties ? "iiduba(ssss)a{sv}" : "iiduba(ssss)";
    const std::string array = std::string("(") + contents + ")";
    int r = sd_bus_message_open_container(m, 'a', array.c_str());
    for (const TableOutput& o : gTable.outputs) {
        if (o.disabled || !o.mirrorOf.empty())
            continue;
        if (r >= 0)
            r = sd_bus_message_open_container(m, 'r', contents);
        if (r >= 0)
            r = sd_bus_message_append(m, "iidub", o.x, o.y, o.scale, static_cast<uint32_t>(o.transform), o.primary ? 1 : 0);
        if (r >= 0)
            r = sd_bus_message_open_container(m, 'a', "(ssss)");
        if (r >= 0)
            r = appendMonitorId(m, o);
        for (const TableOutput& mirror : gTable.outputs) {
            if (r >= 0 && !mirror.disabled && mirror.mirrorOf == o.name)
                r = appendMonitorId(m, mirror);
        }
        if (r >= 0)
            r = sd_bus_message_close_container(m);
        if (r >= 0 && withProperties)
            r = sd_bus_message_append(m, "a{sv}", 0);
        if (r >= 0)
            r = sd_bus_message_close_container(m);
    }
    if (r >= 0)
        r = sd_bus_message_close_container(m);
    return r;
}

const char kIntrospection[] =
    "<!DOCTYPE node PUBLIC \"-//freedesktop//DTD D-BUS Object Introspection 1.0//EN\"\n"
    " \"http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd\">\n"
    "<node>\n"
    " <interface name=\"org.freedesktop.DBus.Introspectable\">\n"
    "  <method name=\"Introspect\"><arg name=\"xml\" type=\"s\" direction=\"out\"/></method>\n"
    " </interface>\n"
    " <interface name=\"org.gnome.Mutter.DisplayConfig\">\n"
    "  <method name=\"GetCurrentState\">\n"
    "   <arg name=\"serial\" type=\"u\" direction=\"out\"/>\n"
    "   <arg name=\"monitors\" type=\"a((ssss)a(siiddada{sv})a{sv})\" direction=\"out\"/>\n"
    "   <arg name=\"logical_monitors\" type=\"a(iiduba(ssss)a{sv})\" direction=\"out\"/>\n"
    "   <arg name=\"properties\" type=\"a{sv}\" direction=\"out\"/>\n"
    "  </method>\n"
    "  <signal name=\"MonitorsChanged\"/>\n"
    " </interface>\n"
    "</node>\n";

int answerGetCurrentState(sd_bus_message* call)
{
    if (gTable.reply == TableReply::Error)
        return sd_bus_reply_method_errorf(call, SD_BUS_ERROR_FAILED, "the display configuration is not available");
    if (gTable.reply == TableReply::Silent) {
        gUnanswered.push_back(sd_bus_message_ref(call));
        return 1;
    }
    sd_bus_message* reply = nullptr;
    int r = sd_bus_message_new_method_return(call, &reply);
    if (r >= 0)
        r = sd_bus_message_append(reply, "u", gSerial);
    if (r >= 0)
        r = appendMonitors(reply);
    if (r >= 0)
        r = appendLogicalMonitors(reply, gTable.reply != TableReply::WrongShape);
    if (r >= 0)
        r = sd_bus_message_append(reply, "a{sv}", 2, "layout-mode", "u", 2u, "legacy-ui-scaling-factor", "i", 1);
    if (r >= 0)
        r = sd_bus_send(nullptr, reply, nullptr);
    sd_bus_message_unref(reply);
    return r;
}

// The object is served by hand rather than through a vtable: sd-bus holds a
// vtable method's reply to its declared signature, and the wrong-shape reply
// must get out.
int ourObjectCall(sd_bus_message* call, void*, sd_bus_error*)
{
    uint8_t type = 0;
    if (sd_bus_message_get_type(call, &type) < 0 || type != SD_BUS_MESSAGE_METHOD_CALL)
        return 0;
    int r;
    if (sd_bus_message_is_method_call(call, kName, "GetCurrentState")) {
        r = answerGetCurrentState(call);
    } else if (sd_bus_message_is_method_call(call, "org.freedesktop.DBus.Introspectable", "Introspect")) {
        r = sd_bus_reply_method_return(call, "s", kIntrospection);
    } else {
        r = sd_bus_reply_method_errorf(call, SD_BUS_ERROR_UNKNOWN_METHOD, "no method %s.%s here",
                                       sd_bus_message_get_interface(call), sd_bus_message_get_member(call));
    }
    if (r < 0)
        std::fprintf(stderr, "displayconfig-standin: cannot answer %s: %s\n", sd_bus_message_get_member(call),
                     std::strerror(-r));
    return 1;
}

int ourReload(sd_event_source*, const signalfd_siginfo*, void*)
{
    OutputTable table;
    std::string error;
    if (!readTable(table, error)) {
        std::printf("displayconfig-standin: reload refused: %s\n", error.c_str());
        return 0;
    }
    gTable = table;
    ++gSerial;
    int r = sd_bus_emit_signal(gBus, kPath, kName, "MonitorsChanged", "");
    if (r >= 0)
        r = sd_bus_flush(gBus);
    if (r < 0)
        std::fprintf(stderr, "displayconfig-standin: cannot emit MonitorsChanged: %s\n", std::strerror(-r));
    std::printf("displayconfig-standin: reloaded %zu monitors\n", gTable.outputs.size());
    return 0;
}

int ourStop(sd_event_source* source, const signalfd_siginfo*, void*)
{
    return sd_event_exit(sd_event_source_get_event(source), 0);
}

} // namespace

int main(int argc, char** argv)
{
    setvbuf(stdout, nullptr, _IOLBF, 0);
    const char* address = nullptr;
    if (argc == 3 && std::strncmp(argv[1], "--address=", 10) == 0)
        address = argv[1] + 10;
    if (argc != 2 + (address != nullptr ? 1 : 0) || argv[argc - 1][0] == '-') {
        std::fprintf(stderr, "usage: displayconfig-standin [--address=ADDRESS] TABLE\n");
        return 2;
    }
    gTablePath = argv[argc - 1];
    std::string error;
    if (!readTable(gTable, error)) {
        std::fprintf(stderr, "displayconfig-standin: %s: %s\n", gTablePath, error.c_str());
        return 2;
    }

    sigset_t signals;
    sigemptyset(&signals);
    for (int number : {SIGHUP, SIGTERM, SIGINT})
        sigaddset(&signals, number);
    sigprocmask(SIG_BLOCK, &signals, nullptr);
    sd_event* event = nullptr;
    int r = sd_event_new(&event);
    if (r >= 0)
        r = sd_event_add_signal(event, nullptr, SIGHUP, ourReload, nullptr);
    if (r >= 0)
        r = sd_event_add_signal(event, nullptr, SIGTERM, ourStop, nullptr);
    if (r >= 0)
        r = sd_event_add_signal(event, nullptr, SIGINT, ourStop, nullptr);

    if (r >= 0 && address != nullptr) {
        r = sd_bus_new(&gBus);
        if (r >= 0)
            r = sd_bus_set_address(gBus, address);
        if (r >= 0)
            r = sd_bus_set_bus_client(gBus, 1);
        if (r >= 0)
            r = sd_bus_start(gBus);
    } else if (r >= 0) {
        r = sd_bus_open_user(&gBus);
    }
    const char* step = "connect to the bus";
    if (r >= 0) {
        step = "serve /org/gnome/Mutter/DisplayConfig";
        r = sd_bus_add_object(gBus, nullptr, kPath, ourObjectCall, nullptr);
    }
    if (r >= 0) {
        step = "take the name org.gnome.Mutter.DisplayConfig";
        r = sd_bus_request_name(gBus, kName, 0);
    }
    if (r >= 0) {
        step = "attach the bus";
        r = sd_bus_attach_event(gBus, event, SD_EVENT_PRIORITY_NORMAL);
        if (r >= 0)
            r = sd_bus_set_exit_on_disconnect(gBus, 1);  // the bus gone ends the stand-in
    }
    if (r < 0) {
        std::fprintf(stderr, "displayconfig-standin: cannot %s: %s\n", step, std::strerror(-r));
        sd_bus_unref(gBus);
        sd_event_unref(event);
        return 1;
    }
    std::printf("displayconfig-standin: ready\n");
    r = sd_event_loop(event);
    for (sd_bus_message* call : gUnanswered)
        sd_bus_message_unref(call);
    sd_bus_flush_close_unref(gBus);
    sd_event_unref(event);
    return r < 0 ? 1 : 0;
}
