// The viewer launch: start log, runtime search, then the Java viewer under
// javaw.exe or the native viewer. Both lie in "Resources" beside Lumora.exe.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Lumora/java_version.h"
#include "Lumora/launch_rules.h"
#include "Lumora/lumora.h"

int LaunchViewer()
{
    // A module path cut at 260 characters would name another folder's
    // programs: then nothing is started.
    wchar_t modulePath[MAX_PATH + 1] = {};
    const DWORD length = GetModuleFileNameW(nullptr, modulePath, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return 0;
    const std::wstring folder = moduleFolderOf(modulePath);

    const LaunchSettings settings = fixedLaunchSettings();

    FILE* log = openStartLog(kStartLogFile);
    WriteStartLogLine(log, kStartLogLine);

    const bool java = switchOn(settings.SkipRuntimeSearch) ||
                      FindJavaRuntime(settings.MinimumVersion, settings.AcceptNewerVersions) == RuntimeFound;

    if (!java) {
        if (log)
            std::fclose(log);
        const std::wstring commandLine = nativeViewerCommandLine(folder);
        std::vector<wchar_t> writable(commandLine.begin(), commandLine.end());
        writable.push_back(0);
        STARTUPINFOW startup;
        ZeroMemory(&startup, sizeof startup);
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process;
        ZeroMemory(&process, sizeof process);
        CreateProcessW(nullptr, writable.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process);
        return 0;
    }

    const std::wstring parameters = javaViewerParameters(settings, folder);
    SHELLEXECUTEINFOW info;
    ZeroMemory(&info, sizeof info);
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOCLOSEPROCESS;
    info.lpFile = kJavaRuntimeProgram;
    info.lpParameters = parameters.c_str();
    info.nShow = SW_SHOW;
    ShellExecuteExW(&info);

    if (switchOn(settings.WaitForViewer) && switchOn(settings.WaitPermitted) && info.hProcess) {
        WaitForSingleObject(info.hProcess, INFINITE);
        CloseHandle(info.hProcess);
    }
    if (log)
        std::fclose(log);
    return 0;
}
