// Runs a program as a debuggee and keeps every text it writes to the debugger
// output, in order and exactly (line ends included), and its exit code.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

struct DebuggeeRun {
    bool started = false;
    DWORD exitCode = 0;
    std::vector<std::wstring> debugTexts;
};

DebuggeeRun runUnderDebugger(const std::wstring& commandLine);
