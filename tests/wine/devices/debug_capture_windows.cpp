#include "debug_capture_windows.h"

#include "debuggee_windows.h"

static void ourDebugText(void* run, DWORD, const std::wstring& text)
{
    static_cast<DebuggeeRun*>(run)->debugTexts.push_back(text);
}

static void ourProcessEnded(void* run, DWORD, DWORD exitCode)
{
    static_cast<DebuggeeRun*>(run)->exitCode = exitCode;
}

DebuggeeRun runUnderDebugger(const std::wstring& commandLine)
{
    DebuggeeRun run;
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    std::wstring mutableLine = commandLine;
    if (!CreateProcessW(nullptr, &mutableLine[0], nullptr, nullptr, FALSE, DEBUG_ONLY_THIS_PROCESS, nullptr,
                        nullptr, &startup, &process))
        return run;
    run.started = true;

    const DebuggeeEvents events = {&run, nullptr, ourDebugText, ourProcessEnded};
    // A minute without any event: the program hangs, and that is a failure.
    if (!followDebuggees(events, 60000)) {
        TerminateProcess(process.hProcess, 255);
        run.exitCode = 255;
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return run;
}
