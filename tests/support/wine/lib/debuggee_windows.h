// Following programs under the debugger interface: every text they write to
// the debugger output, exactly, and how they end. The caller starts the
// programs itself (CreateProcessW with DEBUG_PROCESS or DEBUG_ONLY_THIS_PROCESS)
// on the thread that then calls followDebuggees.
#pragma once

#include <windows.h>

#include <string>

// What happens to the debugged processes, in order; each procedure may be null.
struct DebuggeeEvents {
    void* context;
    void (*started)(void* context, DWORD processId);
    void (*text)(void* context, DWORD processId, const std::wstring& text);
    void (*ended)(void* context, DWORD processId, DWORD exitCode);
};

// Handles debug events until every debugged process has ended: passes the
// loader's breakpoint over, hands every other exception back to the program,
// closes the file handles that the events carry. False when no event came
// within `timeout` milliseconds (INFINITE waits for ever); the debuggees are
// then left as they are.
bool followDebuggees(const DebuggeeEvents& events, DWORD timeout);

// A debugger text of a process: read from its memory up to its terminating
// zero, so it comes out exactly, line ends included. Text written with the
// 8-bit call is converted from the ANSI code page.
std::wstring readDebuggeeString(HANDLE process, const OUTPUT_DEBUG_STRING_INFO& info);
