#include "debuggee_windows.h"

#include <map>
#include <vector>

// Reads in large pieces while they can be read, and unit by unit near the end
// of the debuggee's readable memory.
std::wstring readDebuggeeString(HANDLE process, const OUTPUT_DEBUG_STRING_INFO& info)
{
    const size_t unit = info.fUnicode ? 2 : 1;
    const size_t maxUnits = 1 << 20;
    std::vector<char> bytes;
    const char* address = static_cast<const char*>(static_cast<const void*>(info.lpDebugStringData));
    bool terminated = false;
    while (!terminated && bytes.size() / unit < maxUnits) {
        char chunk[512];
        SIZE_T got = 0;
        size_t want = sizeof chunk;
        if (!ReadProcessMemory(process, address + bytes.size(), chunk, want, &got) || got == 0) {
            want = unit;
            if (!ReadProcessMemory(process, address + bytes.size(), chunk, want, &got) || got != unit)
                break;
        }
        for (size_t i = 0; i + unit <= got; i += unit) {
            bool zero = unit == 2 ? (chunk[i] == 0 && chunk[i + 1] == 0) : chunk[i] == 0;
            if (zero) {
                terminated = true;
                break;
            }
            bytes.insert(bytes.end(), chunk + i, chunk + i + unit);
        }
    }
    if (info.fUnicode)
        return std::wstring(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / 2);
    std::wstring wide(bytes.size(), L'\0');
    int n = MultiByteToWideChar(CP_ACP, 0, bytes.data(), int(bytes.size()), &wide[0], int(wide.size()));
    wide.resize(n > 0 ? n : 0);
    return wide;
}

bool followDebuggees(const DebuggeeEvents& events, DWORD timeout)
{
    std::map<DWORD, HANDLE> processes;  // borrowed from the debug events
    int live = 0;
    for (;;) {
        DEBUG_EVENT event;
        ZeroMemory(&event, sizeof event);
        if (!WaitForDebugEvent(&event, timeout))
            return false;
        DWORD continueStatus = DBG_CONTINUE;
        bool done = false;
        switch (event.dwDebugEventCode) {
        case CREATE_PROCESS_DEBUG_EVENT:
            processes[event.dwProcessId] = event.u.CreateProcessInfo.hProcess;
            ++live;
            if (event.u.CreateProcessInfo.hFile != nullptr)
                CloseHandle(event.u.CreateProcessInfo.hFile);
            if (events.started)
                events.started(events.context, event.dwProcessId);
            break;
        case LOAD_DLL_DEBUG_EVENT:
            if (event.u.LoadDll.hFile != nullptr)
                CloseHandle(event.u.LoadDll.hFile);
            break;
        case OUTPUT_DEBUG_STRING_EVENT:
            if (events.text)
                events.text(events.context, event.dwProcessId,
                            readDebuggeeString(processes[event.dwProcessId], event.u.DebugString));
            break;
        case EXCEPTION_DEBUG_EVENT:
            // The loader's first breakpoint is ours to pass over; every other
            // exception goes back to the program.
            if (event.u.Exception.ExceptionRecord.ExceptionCode != EXCEPTION_BREAKPOINT)
                continueStatus = DBG_EXCEPTION_NOT_HANDLED;
            break;
        case EXIT_PROCESS_DEBUG_EVENT:
            if (events.ended)
                events.ended(events.context, event.dwProcessId, event.u.ExitProcess.dwExitCode);
            processes.erase(event.dwProcessId);
            done = --live == 0;
            break;
        default:
            break;
        }
        ContinueDebugEvent(event.dwProcessId, event.dwThreadId, continueStatus);
        if (done)
            return true;
    }
}
