// The main screen's size in pixels, from the X server on $DISPLAY, and its
// changes while the agent runs (RandR events on the connection it keeps).
#pragma once

#include <cstdint>
#include <string>

// Opens the X display named by $DISPLAY and keeps it until closeScreen().
// False with the reason when there is none.
bool openScreen(std::string& reason);

// The size on the open display and where it came from ("RandR primary output
// HDMI-1 on :0"); false with the reason the size cannot be known.
bool queryScreenSize(int32_t& width, int32_t& height, std::string& source, std::string& reason);

// Asks the X server for screen-change events. False with the reason when it
// cannot send them (no RandR).
bool watchScreenChanges(std::string& reason);

// The connection's descriptor for poll(), -1 when no display is open.
int screenDescriptor();

// True when events already read from the connection wait to be handled (they
// would not make the descriptor readable again).
bool screenEventsWaiting();

enum ScreenEvents {
    kScreenQuiet,    // nothing that concerns the size
    kScreenChanged,  // the screen's configuration changed: ask for the size again
    kScreenGone,     // the X server closed the connection (the session ended)
};
// Reads and handles whatever the X server sent.
ScreenEvents takeScreenEvents();

// The display's name, for the agent's lines.
const char* screenName();

void closeScreen();
