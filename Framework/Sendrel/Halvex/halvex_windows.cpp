// Halvex, the autorun starter: when no agent runs, copies Sendrel.exe from its
// own folder into the temporary folder (never over an existing copy) and starts
// the copy with the argument 1. Writes nothing to its console, waits for
// nothing, and ends with exit code 0 whatever happens.
#include <windows.h>
#include <commdlg.h>

#include "Framework/Sendrel/Halvex/source_path.h"

// The source and the copy are a path of at most 259 characters from the system
// with the agent's file name added, so they can be longer than the system's
// usual limit; they are handed on whole, and the system decides whether it
// takes such a path. The command line adds quotation marks and the argument.
constexpr size_t kAgentPathCapacity = MAX_PATH + kAgentFileNameLength;
constexpr size_t kCommandLineCapacity = kAgentPathCapacity + kAgentCommandLineExtra;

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

    // With the lengths checked above these always fit.
    wchar_t source[kAgentPathCapacity];
    wchar_t copy[kAgentPathCapacity];
    wchar_t commandLine[kCommandLineCapacity];  // CreateProcessW may write into it
    if (!agentSourcePath(ownPath, title, source, kAgentPathCapacity) ||
        !agentCopyPath(tempFolder, copy, kAgentPathCapacity) ||
        !agentCommandLine(copy, commandLine, kCommandLineCapacity))
        return 0;

    // An existing copy stays as it is and is the one started.
    CopyFileW(source, copy, TRUE);

    // The message and its caption are kept exactly as Halvex has always shown
    // them, typos included, because people and their helpers know them.
    if (!CreateProcessW(nullptr, commandLine, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        MessageBoxW(nullptr, L"Can`t run updater programm!", L"N", MB_OK);

    if (process.hProcess)
        CloseHandle(process.hProcess);
    if (process.hThread)
        CloseHandle(process.hThread);
    return 0;
}
