#include "debug_capture_windows.h"

namespace {

std::wstring readDebugText(HANDLE process, const OUTPUT_DEBUG_STRING_INFO& info)
{
    std::wstring text;
    const size_t units = info.nDebugStringLength;
    if (units == 0)
        return text;
    if (info.fUnicode) {
        std::vector<wchar_t> buffer(units);
        SIZE_T got = 0;
        if (ReadProcessMemory(process, info.lpDebugStringData, buffer.data(), units * sizeof(wchar_t), &got))
            text.assign(buffer.data(), got / sizeof(wchar_t));
    } else {
        std::vector<char> buffer(units);
        SIZE_T got = 0;
        if (ReadProcessMemory(process, info.lpDebugStringData, buffer.data(), units, &got)) {
            for (SIZE_T i = 0; i < got; ++i)
                text.push_back(static_cast<unsigned char>(buffer[i]));
        }
    }
    // The length counts the terminating zero.
    if (!text.empty() && text.back() == 0)
        text.pop_back();
    return text;
}

}  // namespace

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

    for (;;) {
        DEBUG_EVENT event = {};
        if (!WaitForDebugEvent(&event, 60000)) {
            TerminateProcess(process.hProcess, 255);
            run.exitCode = 255;
            break;
        }
        DWORD status = DBG_CONTINUE;
        bool finished = false;
        switch (event.dwDebugEventCode) {
        case CREATE_PROCESS_DEBUG_EVENT:
            if (event.u.CreateProcessInfo.hFile)
                CloseHandle(event.u.CreateProcessInfo.hFile);
            break;
        case LOAD_DLL_DEBUG_EVENT:
            if (event.u.LoadDll.hFile)
                CloseHandle(event.u.LoadDll.hFile);
            break;
        case OUTPUT_DEBUG_STRING_EVENT:
            run.debugTexts.push_back(readDebugText(process.hProcess, event.u.DebugString));
            break;
        case EXCEPTION_DEBUG_EVENT:
            // The loader's breakpoint is ours to pass over; anything else is the
            // debuggee's own business.
            if (event.u.Exception.ExceptionRecord.ExceptionCode != EXCEPTION_BREAKPOINT)
                status = DBG_EXCEPTION_NOT_HANDLED;
            break;
        case EXIT_PROCESS_DEBUG_EVENT:
            run.exitCode = event.u.ExitProcess.dwExitCode;
            finished = true;
            break;
        default:
            break;
        }
        ContinueDebugEvent(event.dwProcessId, event.dwThreadId, status);
        if (finished)
            break;
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return run;
}
