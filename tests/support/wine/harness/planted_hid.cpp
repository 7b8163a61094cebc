// A hid.dll that is not the system's, planted where someone else could put
// one: beside a program, or in the temporary folder. When a process loads it,
// it leaves a mark beside itself, the file "planted-hid-loaded.txt", holding
// the path of the program that loaded it. Its functions are the three a pen
// agent takes from hid.dll, and they all fail, so a receiver reached through
// it is never configured.
#include <windows.h>

namespace {

void leaveMark(HMODULE self)
{
    wchar_t path[MAX_PATH + 32];
    DWORD length = GetModuleFileNameW(self, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return;
    while (length > 0 && path[length - 1] != L'\\')
        --length;
    const wchar_t name[] = L"planted-hid-loaded.txt";
    for (DWORD i = 0; i < sizeof name / sizeof name[0]; ++i)
        path[length + i] = name[i];
    const HANDLE mark = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (mark == INVALID_HANDLE_VALUE)
        return;
    char program[MAX_PATH * 3 + 2];
    wchar_t wide[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, wide, MAX_PATH);
    int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(n), program, MAX_PATH * 3, nullptr, nullptr);
    program[bytes++] = '\n';
    DWORD written = 0;
    WriteFile(mark, program, static_cast<DWORD>(bytes), &written, nullptr);
    CloseHandle(mark);
}

}  // namespace

extern "C" {

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH)
        leaveMark(self);
    return TRUE;
}

__declspec(dllexport) void WINAPI HidD_GetHidGuid(GUID* guid)
{
    ZeroMemory(guid, sizeof *guid);
}

__declspec(dllexport) BOOLEAN WINAPI HidD_SetFeature(HANDLE, PVOID, ULONG)
{
    SetLastError(ERROR_INVALID_FUNCTION);
    return FALSE;
}

__declspec(dllexport) BOOLEAN WINAPI HidD_GetFeature(HANDLE, PVOID, ULONG)
{
    SetLastError(ERROR_INVALID_FUNCTION);
    return FALSE;
}

}  // extern "C"
