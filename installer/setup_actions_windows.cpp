// The installer's own actions, in a DLL that the package carries (it is not
// installed). The agent starts at log-on, so it usually runs while its
// program is replaced or removed; a running program's file cannot be, and
// the change would wait for the next restart of Windows.
//
//   closeInstalledAgent  ends an agent that runs from the installed
//                        Sendrel.exe, as other programs end it (WM_CLOSE to its
//                        window), and waits until it has exited. Sets the
//                        property KESTRIN_AGENT_CLOSED to 1 when it ended one,
//                        so the installation can start the new one at its end.
//                        An agent started from elsewhere (a copy that Halvex
//                        made) is left alone.
//
// Nothing here stops the installation: every outcome returns success.
#include <windows.h>
#include <msi.h>
#include <msiquery.h>

namespace {

// How long an agent gets to end after WM_CLOSE.
const DWORD kAgentExitTimeoutMs = 10000;

// Room for a path, with its terminating zero.
const DWORD kPathCapacity = 2 * MAX_PATH;

// The installed path of the agent's file: the key path of the component that
// carries Sendrel.exe, wherever and by whichever version it was installed.
// Returns false when it is not installed.
bool installedAgentPath(MSIHANDLE install, wchar_t* path, DWORD capacity)
{
    bool found = false;
    MSIHANDLE database = MsiGetActiveDatabase(install);
    if (!database)
        return false;
    MSIHANDLE view = 0;
    if (MsiDatabaseOpenViewW(database,
            L"SELECT `ComponentId` FROM `Component` WHERE `Component` = 'Sendrel'", &view)
            == ERROR_SUCCESS) {
        MSIHANDLE record = 0;
        if (MsiViewExecute(view, 0) == ERROR_SUCCESS && MsiViewFetch(view, &record) == ERROR_SUCCESS) {
            wchar_t componentId[64] = L"";
            DWORD size = 64;
            if (MsiRecordGetStringW(record, 1, componentId, &size) == ERROR_SUCCESS) {
                DWORD length = capacity;
                found = MsiLocateComponentW(componentId, path, &length) == INSTALLSTATE_LOCAL;
            }
            MsiCloseHandle(record);
        }
        MsiViewClose(view);
        MsiCloseHandle(view);
    }
    MsiCloseHandle(database);
    return found;
}

// Whether a process runs the given program file (paths compared without
// regard to letter case, as Windows does).
bool runsProgram(HANDLE process, const wchar_t* program)
{
    wchar_t image[kPathCapacity] = L"";
    DWORD length = kPathCapacity;
    if (!QueryFullProcessImageNameW(process, 0, image, &length))
        return false;
    return CompareStringOrdinal(image, static_cast<int>(length), program, -1, TRUE) == CSTR_EQUAL;
}

} // namespace

extern "C" __declspec(dllexport) UINT __stdcall closeInstalledAgent(MSIHANDLE install)
{
    wchar_t agent[kPathCapacity] = L"";
    if (!installedAgentPath(install, agent, kPathCapacity))
        return ERROR_SUCCESS;

    bool closed = false;
    HWND window = nullptr;
    while ((window = FindWindowExW(nullptr, window, L"Sendrel", nullptr)) != nullptr) {
        DWORD processId = 0;
        GetWindowThreadProcessId(window, &processId);
        HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, processId);
        if (!process)
            continue;
        if (runsProgram(process, agent)) {
            PostMessageW(window, WM_CLOSE, 0, 0);
            if (WaitForSingleObject(process, kAgentExitTimeoutMs) == WAIT_OBJECT_0)
                closed = true;
        }
        CloseHandle(process);
    }
    if (closed)
        MsiSetPropertyW(install, L"KESTRIN_AGENT_CLOSED", L"1");
    return ERROR_SUCCESS;
}
