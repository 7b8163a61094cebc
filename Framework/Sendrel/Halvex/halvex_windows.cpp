// Halvex, the autorun starter: when no agent runs, copies Sendrel.exe from its
// own folder into the temporary folder (never over an existing copy) and starts
// the copy with the argument 1. Writes nothing to its console, waits for
// nothing, and ends with exit code 0 whatever happens.
#include <windows.h>
#include <commdlg.h>

#include <string>
#include <vector>

#include "Framework/Sendrel/Halvex/source_path.h"

int wmain()
{
    if (FindWindowW(L"Sendrel", nullptr))
        return 0;

    STARTUPINFOW startup;
    ZeroMemory(&startup, sizeof startup);
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process;
    ZeroMemory(&process, sizeof process);

    // Each path must fit whole into its 260 characters; a cut or missing one
    // would name the wrong files, so Halvex ends quietly instead.
    wchar_t tempFolder[MAX_PATH] = {};
    const DWORD tempLength = GetTempPathW(MAX_PATH, tempFolder);
    if (tempLength == 0 || tempLength >= MAX_PATH)
        return 0;

    wchar_t ownPath[MAX_PATH] = {};
    SetLastError(ERROR_SUCCESS);
    const DWORD ownLength = GetModuleFileNameW(nullptr, ownPath, MAX_PATH);
    if (ownLength == 0 || ownLength >= MAX_PATH || GetLastError() == ERROR_INSUFFICIENT_BUFFER)
        return 0;

    wchar_t title[MAX_PATH] = {};
    if (GetFileTitleW(ownPath, title, MAX_PATH) != 0)
        return 0;

    std::wstring source;
    if (!agentSourcePath(ownPath, title, source))
        return 0;
    const std::wstring copy = agentCopyPath(tempFolder);

    // An existing copy stays as it is and is the one started.
    CopyFileW(source.c_str(), copy.c_str(), TRUE);

    const std::wstring commandLine = agentCommandLine(copy);
    std::vector<wchar_t> writable(commandLine.begin(), commandLine.end());
    writable.push_back(0);
    if (!CreateProcessW(nullptr, writable.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        MessageBoxW(nullptr, L"Can`t run updater programm!", L"N", MB_OK);

    if (process.hProcess)
        CloseHandle(process.hProcess);
    if (process.hThread)
        CloseHandle(process.hThread);
    return 0;
}
