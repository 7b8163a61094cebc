#include "Lumora/launch_rules.h"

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

std::wstring moduleFolderOf(const std::wstring& modulePath)
{
    const size_t slash = modulePath.rfind(L'\\');
    return slash == std::wstring::npos ? std::wstring() : modulePath.substr(0, slash + 1);
}

std::wstring javaViewerParameters(const LaunchSettings& settings, const std::wstring& moduleFolder)
{
    return std::wstring(settings.JvmOption) + L" -jar " + L"\"" + moduleFolder + L"Resources\\" + settings.JarName + L"\"";
}

std::wstring nativeViewerCommandLine(const std::wstring& moduleFolder)
{
    return L"\"" + moduleFolder + L"\\Resources\\ScrivaneViewer.exe" + L"\"";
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
