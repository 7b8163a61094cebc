#include "emulated_hid_windows.h"

#include <cstdarg>
#include <cstdio>

const GUID kEmulatedHidClass = {0x4d1e55b2, 0xf16f, 0x11cf, {0x88, 0xcb, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};

std::wstring emulatedHidFolder()
{
    wchar_t value[MAX_PATH * 2];
    const DWORD n = GetEnvironmentVariableW(L"KESTRIN_EMULATED_HID", value, MAX_PATH * 2);
    if (n == 0 || n >= MAX_PATH * 2)
        return std::wstring();
    std::wstring folder(value, n);
    if (folder[0] == L'/')
        folder = L"Z:" + folder;  // Wine shows the Unix root as drive Z:
    for (wchar_t& c : folder) {
        if (c == L'/')
            c = L'\\';
    }
    while (folder.size() > 3 && folder.back() == L'\\')
        folder.pop_back();
    return folder;
}

void emulatedHidLog(const char* format, ...)
{
    const std::wstring folder = emulatedHidFolder();
    if (folder.empty())
        return;
    char line[512];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(line, sizeof line - 1, format, args);
    va_end(args);
    if (n < 0)
        return;
    if (n > static_cast<int>(sizeof line) - 2)
        n = sizeof line - 2;
    line[n++] = '\n';
    const HANDLE log = CreateFileW((folder + L"\\calls").c_str(), FILE_APPEND_DATA,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    if (log == INVALID_HANDLE_VALUE)
        return;
    DWORD written = 0;
    WriteFile(log, line, static_cast<DWORD>(n), &written, nullptr);
    CloseHandle(log);
}

bool emulatedHidReadFile(const std::wstring& path, std::string& text)
{
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    text.clear();
    char chunk[4096];
    DWORD got = 0;
    bool ok = true;
    while ((ok = ReadFile(file, chunk, sizeof chunk, &got, nullptr)) && got > 0)
        text.append(chunk, got);
    CloseHandle(file);
    return ok;
}
