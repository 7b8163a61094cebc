// The table of screens that the Wayland and DisplayConfig stand-ins serve.
// One text form describes a desktop session's outputs once; the Wayland
// stand-in reads what a compositor advertises from it, the DisplayConfig
// stand-in what mutter answers on the session bus.
//
// One statement a line; '#' starts a comment (outside quotes), blank lines
// are ignored. Words are separated by blanks; a value may be written in
// double quotes to hold blanks ("Dell Inc. 27"), without escapes.
//
//   output NAME [KEY=VALUE | FLAG]...
//     An output (a connector). Keys, each at most once except mode:
//       desc=TEXT        description (wl_output 4, xdg_output 2+); default ""
//       make=TEXT        wl_output make, DisplayConfig vendor; default ""
//       model=TEXT       wl_output model, DisplayConfig product; default ""
//       serial=TEXT      DisplayConfig serial; default ""
//       pos=X,Y          logical position; default 0,0
//       mm=WxH           physical size in millimetres; default 0x0
//       mode=WxH[@HZ][*][+]
//                        a mode in pixels, refresh in Hz (default 60, may
//                        have decimals: 59.94); '*' marks it current, '+'
//                        preferred. Repeatable, in the order sent; none
//                        marked current is allowed, so is 0x0.
//       transform=N      any 32-bit integer (0-7 are the real ones)
//       scale=S          decimal; wl_output gets it rounded up to an integer,
//                        DisplayConfig as it is; default 1
//       size=WxH         xdg_output logical size; default: the current mode
//                        (else the first, else 0x0), width and height swapped
//                        for an odd transform 0-7, divided by the scale
//     Flags (DisplayConfig only):
//       primary          its logical monitor is the primary one
//       mirror=NAME      shares NAME's logical monitor instead of its own
//       disabled         connected but in no logical monitor (and not
//                        advertised on Wayland)
//
//   order [NAME]...
//     Offer kde_output_order_v1 with this list (may be empty, may name
//     outputs that do not exist). Without an order line it is not offered.
//
//   reply normal | wrong-shape | error | silent
//     How the DisplayConfig stand-in answers GetCurrentState: as mutter
//     does (default); with a reply of another signature; with the error
//     org.freedesktop.DBus.Error.Failed; or not at all.
//
// A table without output lines is a session without outputs.
#pragma once

#include <string>
#include <vector>

struct TableMode {
    int width = 0;
    int height = 0;
    double refreshHz = 60.0;
    bool current = false;
    bool preferred = false;
};

struct TableOutput {
    std::string name;
    std::string description;
    std::string make;
    std::string model;
    std::string serial;
    int x = 0;
    int y = 0;
    int mmWidth = 0;
    int mmHeight = 0;
    std::vector<TableMode> modes;
    int transform = 0;
    double scale = 1.0;
    bool sizeGiven = false;
    int logicalWidth = 0;  // as given, or computed by parseOutputTable
    int logicalHeight = 0;
    bool primary = false;
    std::string mirrorOf;
    bool disabled = false;
};

enum class TableReply { Normal, WrongShape, Error, Silent };

struct OutputTable {
    std::vector<TableOutput> outputs;
    bool orderOffered = false;
    std::vector<std::string> order;
    TableReply reply = TableReply::Normal;
};

// Reads a whole table. On a fault, returns false with "line N: what" in
// error and leaves table as it was.
bool parseOutputTable(const std::string& text, OutputTable& table, std::string& error);

// Reads the table file at `path` and parses it; false with the reason
// ("cannot be read: ..." or the parser's) in `error`.
bool readOutputTableFile(const char* path, OutputTable& table, std::string& error);

// The mode marked current, else nullptr.
const TableMode* currentMode(const TableOutput& output);

// wl_output's integer scale for the table's decimal one (rounded up).
int integerScale(double scale);

// The refresh in mHz as wl_output carries it.
int refreshMilliHertz(double hz);

// The DisplayConfig mode ID mutter writes: "1920x1080@60.000".
std::string modeId(const TableMode& mode);
