// The viewer launch: start log, runtime search, then the Java viewer under
// javaw.exe or the native viewer. Both lie in "Resources" beside Lumora.exe.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>

#include "Lumora/java_version.h"
#include "Lumora/launch_rules.h"
#include "Lumora/lumora.h"

// The module folder is shorter than 260 characters, so both launch texts fit.
constexpr size_t kLaunchTextCapacity = MAX_PATH + kLaunchTextExtra;

int LaunchViewer()
{
    // A module path cut at 260 characters would name another folder's
    // programs: then nothing is started.
    wchar_t modulePath[MAX_PATH + 1] = {};
    const DWORD length = GetModuleFileNameW(nullptr, modulePath, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return 0;
    wchar_t folder[MAX_PATH];
    if (!moduleFolderOf(modulePath, folder, MAX_PATH))
        return 0;

    const LaunchSettings settings = fixedLaunchSettings();

    // Both texts are built before anything is started; they always fit.
    wchar_t parameters[kLaunchTextCapacity];
    wchar_t commandLine[kLaunchTextCapacity];  // CreateProcessW may write into it
    if (!javaViewerParameters(settings, folder, parameters, kLaunchTextCapacity) ||
        !nativeViewerCommandLine(folder, commandLine, kLaunchTextCapacity))
        return 0;

    FILE* log = openStartLog(kStartLogFile);
    WriteStartLogLine(log, kStartLogLine);

    const bool java = switchOn(settings.SkipRuntimeSearch) ||
                      FindJavaRuntime(settings.MinimumVersion, settings.AcceptNewerVersions) == RuntimeFound;

    if (!java) {
        if (log)
            std::fclose(log);
        STARTUPINFOW startup;
        ZeroMemory(&startup, sizeof startup);
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process;
        ZeroMemory(&process, sizeof process);
        // The viewer runs on its own; its handles are not needed here.
        if (CreateProcessW(nullptr, commandLine, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
            CloseHandle(process.hThread);
            CloseHandle(process.hProcess);
        }
        return 0;
    }

    SHELLEXECUTEINFOW info;
    ZeroMemory(&info, sizeof info);
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOCLOSEPROCESS;
    info.lpFile = kJavaRuntimeProgram;
    info.lpParameters = parameters;
    info.nShow = SW_SHOW;
    ShellExecuteExW(&info);

    if (info.hProcess) {
        if (switchOn(settings.WaitForViewer) && switchOn(settings.WaitPermitted))
            WaitForSingleObject(info.hProcess, INFINITE);
        CloseHandle(info.hProcess);
    }
    if (log)
        std::fclose(log);
    return 0;
}
