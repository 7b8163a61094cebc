// Lumora, the viewer starter: the procedures its Windows files share.
#pragma once

#include <windows.h>

// Instance handle of the program, kept for the About box.
extern HINSTANCE gInstance;

// Searches the registered Java runtimes (java_runtime_windows.cpp); returns a
// JavaRuntimeOutcome.
int FindJavaRuntime(const wchar_t* minimumVersion, const wchar_t* acceptNewerVersions);

// Starts the viewer once (launch_windows.cpp): under javaw.exe when a suitable
// runtime is registered, else the native viewer. Returns 0.
int LaunchViewer();
