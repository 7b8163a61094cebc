// GNOME's own account of its monitors: org.gnome.Mutter.DisplayConfig on the
// session bus (GetCurrentState, and its MonitorsChanged signal), through
// sd-bus. Only the primary flag is taken from it; the Wayland source matches
// the primary monitor's connector to its outputs.
#pragma once

#include "linux/screen_outputs.h"

#include <poll.h>

#include <string>
#include <vector>

// Connects to the session bus and, when mutter's DisplayConfig is on it,
// reads its state and asks for MonitorsChanged. False (and nothing said)
// when there is no session bus or no such name; a reply that cannot be read
// gets one line and leaves the table empty.
bool openDisplayConfig();

// GNOME's outputs as its last readable state gives them (empty when none).
const std::vector<ScreenOutput>& displayConfigOutputs();

// The session bus's descriptor for poll() (0 or 1 of them) and its timeout
// while a reply is awaited.
int displayConfigPrepareWait(pollfd* fd, int& timeoutMs);

// Handles what arrived; true when GNOME's table changed. A reply that cannot
// be read, or a lost bus, gets one line and the last table read is kept.
bool displayConfigTakeEvents();

void closeDisplayConfig();
