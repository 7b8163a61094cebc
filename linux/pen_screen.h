// The pen's screen: which monitor the pen writes on, so that the desktop's
// mapping of the pen and the proportions the receiver holds agree on it.
// No platform header: the agent and the mapping backends use these rules.
#pragma once

#include "linux/screen_outputs.h"

#include <cstdint>
#include <string>
#include <vector>

// Why a monitor is the pen's screen.
enum class PenScreenReason {
    kMain,         // the main monitor (no --output, no mapping of the user's, or theirs names no monitor shown)
    kOption,       // --output NAME
    kUserMapping,  // a mapping the user made with the desktop's own settings
};

struct PenScreenChoice {
    PenScreenReason reason = PenScreenReason::kMain;
    ScreenOutput output;  // the monitor (a copy of one of the outputs, or the main one)
    // Non-empty when a monitor asked for is not there: "--output HDMI-A-1
    // names no monitor shown (DP-1, DP-2); the pen stays on the main monitor
    // until it appears".
    std::string note;
};

// In this order: --output `option` (non-empty) when an output of that name is
// shown; a mapping the user made (`userWhat` non-empty, naming it for the
// note: "GNOME's tablet setting") to `userOutput` when shown (empty: a
// monitor it names is not shown); else `main`.
PenScreenChoice choosePenScreen(const std::vector<ScreenOutput>& outputs, const ScreenOutput& main,
                                const std::string& option, const std::string& userOutput,
                                const std::string& userWhat);

// "DP-1, 1920x1080 at 1920,0" (the size as the monitor shows it, turned).
std::string describePenScreen(const ScreenOutput& output);

// --- X: the "Coordinate Transformation Matrix" of an absolute device ---

struct TransformMatrix {
    float m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
};

// The matrix that fits the device's whole range onto the rectangle at x,y of
// width x height inside a root window of rootWidth x rootHeight, as
// `xinput map-to-output` sets it. The identity when the rectangle is the
// whole root window.
TransformMatrix matrixForRectangle(int32_t x, int32_t y, int32_t width, int32_t height, int32_t rootWidth,
                                   int32_t rootHeight);
bool matrixIsIdentity(const TransformMatrix& matrix);
// Equal within what a float property keeps (1e-4).
bool matricesEqual(const TransformMatrix& a, const TransformMatrix& b);
// Text for the record: nine numbers, and back.
std::string matrixText(const TransformMatrix& matrix);
bool matrixFromText(const std::string& text, TransformMatrix& matrix);

// --- sway ---

// The identifier sway gives an input device: "vendor:product:name", the
// numbers in decimal, the name without its leading and trailing blanks and
// each blank and byte outside printable ASCII in it as '_'.
std::string swayInputIdentifier(uint16_t vendor, uint16_t product, const std::string& name);

// The output a sway configuration maps the device to (map_to_output), from
// the configuration's text as sway's get_config gives it: an `input` block or
// line for the identifier, for `type:TYPE` (`type` is sway's type of the
// device, "tablet_tool", "pointer"; empty: none) or for `*`, the most
// specific one winning, the last of each. Lines joined by a backslash, `set`
// variables and quotes are read as sway reads them. False when none maps it.
bool swayConfigMapping(const std::string& config, const std::string& identifier, const std::string& type,
                       std::string& output);

// --- GNOME ---

// The tablet's settings path in the schema org.gnome.desktop.peripherals.tablet:
// "/org/gnome/desktop/peripherals/tablets/2b1d:0517/".
std::string gnomeTabletPath(uint16_t vendor, uint16_t product);
