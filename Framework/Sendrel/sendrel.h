// Sendrel, the Windows device agent: its process-wide state and the procedures
// that the agent's files share. Everything runs on the agent's one thread; the
// state is written during start-up and only read afterwards.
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
extern int32_t gAspectRatioHeight;            //   computed once at start-up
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
void configureArrivedDevices(const wchar_t* path);
void configureAllDevices();
