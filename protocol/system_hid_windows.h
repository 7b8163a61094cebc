// The system's hid.dll, loaded by its full path in the system folder.
//
// Windows looks for a DLL that a program imports by name in the program's own
// folder first, unless the DLL is one of the system's known DLLs (the
// KnownDLLs list), and hid.dll is not one of them. The agent runs from
// folders that others can write to: Halvex starts it from the user's
// temporary folder, and people start it from a download folder or a
// removable medium. A hid.dll lying there would be loaded into the agent. So
// the agent imports nothing from hid.dll: it loads the one in the folder
// GetSystemDirectoryW names (on 64-bit Windows a 32-bit program is then
// given the 32-bit one, from SysWOW64) and takes its three functions by name.
#pragma once

#include <windows.h>

// Loads hid.dll from the system folder and takes HidD_GetHidGuid,
// HidD_SetFeature and HidD_GetFeature from it. Called once, at the start,
// before any other thread uses the functions below. False when the DLL or
// one of the functions is not there: `error` then holds the system's error
// code, and the functions below do nothing and fail.
bool loadSystemHid(DWORD& error);

// HidD_GetHidGuid; the GUID is all zero without hid.dll.
void systemHidGuid(GUID* guid);

// HidD_SetFeature and HidD_GetFeature; false without hid.dll.
bool systemHidSetFeature(HANDLE device, void* report, ULONG length);
bool systemHidGetFeature(HANDLE device, void* buffer, ULONG length);

// True once loadSystemHid has succeeded.
bool systemHidLoaded();
