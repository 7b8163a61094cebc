#include "Lumora/launch_rules.h"

#include "protocol/bounded_text.h"

#include <cwchar>

LaunchSettings fixedLaunchSettings()
{
    LaunchSettings s;
    s.JarName = L"ScrivaneJava.jar";
    s.JvmOption = L"-Xmx256m";
    s.MinimumVersion = L"1.5 ";
    s.SkipRuntimeSearch = L"0";
    s.AcceptNewerVersions = L"1";
    s.WaitForViewer = L"0";
    s.WaitPermitted = L"1";
    return s;
}

bool switchOn(const wchar_t* value)
{
    return value && value[0] == L'1' && value[1] == 0;
}

bool moduleFolderOf(const wchar_t* modulePath, wchar_t* folder, size_t capacity)
{
    const wchar_t* slash = std::wcsrchr(modulePath, L'\\');
    const size_t length = slash == nullptr ? 0 : size_t(slash - modulePath) + 1;
    size_t written = 0;
    return appendText(folder, capacity, written, modulePath, length);
}

bool javaViewerParameters(const LaunchSettings& settings, const wchar_t* moduleFolder, wchar_t* parameters,
                          size_t capacity)
{
    size_t length = 0;
    return appendText(parameters, capacity, length, settings.JvmOption) &&
           appendText(parameters, capacity, length, L" -jar \"") &&
           appendText(parameters, capacity, length, moduleFolder) &&
           appendText(parameters, capacity, length, L"Resources\\") &&
           appendText(parameters, capacity, length, settings.JarName) &&
           appendText(parameters, capacity, length, L"\"");
}

bool nativeViewerCommandLine(const wchar_t* moduleFolder, wchar_t* commandLine, size_t capacity)
{
    size_t length = 0;
    return appendText(commandLine, capacity, length, L"\"") &&
           appendText(commandLine, capacity, length, moduleFolder) &&
           appendText(commandLine, capacity, length, L"\\Resources\\ScrivaneViewer.exe\"");
}

FILE* openStartLog(const char* fileName)
{
    FILE* probe = std::fopen(fileName, "r");
    if (!probe)
        return nullptr;
    std::fclose(probe);
    return std::fopen(fileName, "w");
}

void WriteStartLogLine(FILE* log, const char* text)
{
    if (!log)
        return;
    std::fputs(text, log);
    std::fputc('\n', log);
}
