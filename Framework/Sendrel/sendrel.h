// Sendrel, the Windows device agent: its process-wide state and the procedures
// that the agent's files share. The state is written during start-up, on the
// window's thread, and only read afterwards, except the aspect-ratio pair of
// an agent that follows the screen, which the work thread alone rewrites
// (agent_work_windows.cpp).
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "protocol/protocol_windows.h"

// The supported-device list: device ID strings in the order they were
// appended, duplicates allowed. Each string is a copy on the process heap that
// the list owns; the list grows as long as memory lasts. At process exit, after
// the entry point has returned, the destructor frees every string and the array.
struct DeviceIdList {
    wchar_t** ids = nullptr;  // ids[0] to ids[count - 1]
    size_t count = 0;
    size_t capacity = 0;

    DeviceIdList() = default;
    DeviceIdList(const DeviceIdList&) = delete;  // one owner of the strings
    DeviceIdList& operator=(const DeviceIdList&) = delete;
    ~DeviceIdList();
};

// Agent state.
extern HWND gAgentWnd;                        // the hidden window
extern GUID gHidGuid;                         // HID device interface class
extern int32_t gAspectRatioWidth;             // aspect-ratio pair of the main screen,
extern int32_t gAspectRatioHeight;            //   computed at start-up
extern int32_t gFollowScreen;                 // 1: the pair follows display changes and
                                              //   resumes configure again (registry, FollowScreen)
extern int32_t gDigitizerSupported;           // 1: digitizer mode, 0: mouse mode
extern DeviceIdList gSupportedDevices;        // device ID strings, in source order
extern int32_t gUseBuiltInList;               // 1: string resources, 0: registry
extern int gOSClass;                          // cached OS class, 0 = not yet known

// Supported-device list (device_list_windows.cpp).
// Appends a copy of the string; false, and the list unchanged, when the string
// is null or memory runs out.
bool appendDeviceId(const wchar_t* deviceId);
void loadBuiltInDevices(HINSTANCE instance);
void loadDevicesFromRegistry();
void readDeviceValues(HKEY key);

// The maker's key's value FollowScreen, in the program's own registry view:
// 1 when it is a DWORD holding 1, else 0 (absent, another number, another type).
int32_t readFollowScreenSetting();

// HID lookup (hid_lookup_windows.cpp): the first present HID interface whose
// path contains the device ID string and that opens; INVALID_HANDLE_VALUE if none.
HANDLE openHidDevice(const wchar_t* deviceId);

// One whole configuration of the receiver named by a device ID string
// (configure_device_windows.cpp).
void configureDevice(const wchar_t* deviceId);

// Output-mode selection (output_mode_windows.cpp).
int getOSClass();
void selectOutputMode();

// Start-up and event loop (main_windows.cpp).
HWND createAgentWindow(HINSTANCE instance);
LRESULT CALLBACK agentWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The passes over the list and the thread that runs them (agent_work_windows.cpp).
// The arrival pass: every entry whose ID string is in the path, in list order.
void configureArrivedDevices(const wchar_t* path);
// The start-up pass: every entry, each ID string written before its configuration.
void configureAllDevices();
// The pair of the screen as it is now; true when it differs from the one kept,
// which it then replaces.
bool takeScreenAspectRatio();

// Work the window hands to the work thread, which does it in the order it was
// handed over. Each waits until the work is done, but no longer than
// kHandOverWait (and not at all behind earlier work still under way), so that
// the window answers the system in time: the system's sender gives up on a
// window after a bounded wait (2 s in Wine's user32) and at once on one it
// takes for hung (no answer for 5 s). What is not done by then is done
// later, in order. Without the thread (it could not
// be started) the work is done at once on the caller's thread.
constexpr DWORD kHandOverWait = 1000;  // ms
bool startAgentWork();   // false: no work thread
void handOverStartUpPass();
void handOverArrival(const wchar_t* path);  // writes the path to the debugger first
void handOverDisplayChange();              // the start-up pass when the pair changed
void handOverResume();                     // the pair taken again, then the start-up pass
// Lets the configuration under way finish, drops the rest, ends the thread.
void stopAgentWork();
