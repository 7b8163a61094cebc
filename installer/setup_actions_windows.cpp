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
//                        The installed Sendrel.exe may be the other word size's
//                        (the packages replace each other): the property
//                        KestrinAgentComponents lists the component codes of
//                        Sendrel.exe in both packages. An agent started from
//                        elsewhere (a copy that Halvex made) is left alone.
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

// Room for the property that lists the agent's component codes: a few codes
// of 38 characters with their separators.
const DWORD kComponentListCapacity = 256;

// The installed path of the agent's file in one package: the key path of the
// component that carries Sendrel.exe, wherever and by whichever version it
// was installed. Returns false when it is not installed.
bool installedAgentPath(const wchar_t* componentId, wchar_t* path, DWORD capacity)
{
    DWORD length = capacity;
    return MsiLocateComponentW(componentId, path, &length) == INSTALLSTATE_LOCAL;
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

// Ends the agents that run from one program file, waiting for each to exit.
// Returns whether it ended one.
bool closeAgentsOf(const wchar_t* agent)
{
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
    return closed;
}

} // namespace

extern "C" __declspec(dllexport) UINT __stdcall closeInstalledAgent(MSIHANDLE install)
{
    wchar_t components[kComponentListCapacity] = L"";
    DWORD size = kComponentListCapacity;
    if (MsiGetPropertyW(install, L"KestrinAgentComponents", components, &size) != ERROR_SUCCESS)
        return ERROR_SUCCESS;

    bool closed = false;
    wchar_t* next = components;
    while (*next) {
        wchar_t* componentId = next;
        while (*next && *next != L';')
            ++next;
        if (*next)
            *next++ = L'\0';
        wchar_t agent[kPathCapacity] = L"";
        if (*componentId && installedAgentPath(componentId, agent, kPathCapacity) && closeAgentsOf(agent))
            closed = true;
    }
    if (closed)
        MsiSetPropertyW(install, L"KESTRIN_AGENT_CLOSED", L"1");
    return ERROR_SUCCESS;
}
