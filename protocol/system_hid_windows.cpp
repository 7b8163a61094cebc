#include "protocol/system_hid_windows.h"

namespace {

typedef void(WINAPI* GetHidGuidFunction)(GUID* guid);
typedef BOOLEAN(WINAPI* FeatureFunction)(HANDLE device, void* buffer, ULONG length);

const wchar_t kHidFileName[] = L"\\hid.dll";

GetHidGuidFunction gGetHidGuid = nullptr;
FeatureFunction gSetFeature = nullptr;
FeatureFunction gGetFeature = nullptr;

// The full path of hid.dll in the system folder; false when it does not fit.
bool systemHidPath(wchar_t (&path)[MAX_PATH])
{
    const UINT length = GetSystemDirectoryW(path, MAX_PATH);
    const UINT nameLength = sizeof kHidFileName / sizeof kHidFileName[0];  // with its zero
    if (length == 0 || length + nameLength > MAX_PATH)
        return false;
    for (UINT i = 0; i < nameLength; ++i)
        path[length + i] = kHidFileName[i];
    return true;
}

template <typename Function>
Function takeFunction(HMODULE module, const char* name)
{
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

}  // namespace

bool loadSystemHid(DWORD& error)
{
    wchar_t path[MAX_PATH];
    if (!systemHidPath(path)) {
        error = ERROR_BUFFER_OVERFLOW;
        return false;
    }
    const HMODULE module = LoadLibraryW(path);
    if (module == nullptr) {
        error = GetLastError();
        return false;
    }
    // Kept loaded until the process ends: the agent uses it throughout.
    gGetHidGuid = takeFunction<GetHidGuidFunction>(module, "HidD_GetHidGuid");
    gSetFeature = takeFunction<FeatureFunction>(module, "HidD_SetFeature");
    gGetFeature = takeFunction<FeatureFunction>(module, "HidD_GetFeature");
    if (gGetHidGuid == nullptr || gSetFeature == nullptr || gGetFeature == nullptr) {
        gGetHidGuid = nullptr;
        gSetFeature = gGetFeature = nullptr;
        FreeLibrary(module);
        error = ERROR_PROC_NOT_FOUND;
        return false;
    }
    return true;
}

bool systemHidLoaded()
{
    return gGetHidGuid != nullptr;
}

void systemHidGuid(GUID* guid)
{
    if (gGetHidGuid != nullptr) {
        gGetHidGuid(guid);
        return;
    }
    ZeroMemory(guid, sizeof *guid);
}

bool systemHidSetFeature(HANDLE device, void* report, ULONG length)
{
    if (gSetFeature == nullptr) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return false;
    }
    return gSetFeature(device, report, length) != FALSE;
}

bool systemHidGetFeature(HANDLE device, void* buffer, ULONG length)
{
    if (gGetFeature == nullptr) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return false;
    }
    return gGetFeature(device, buffer, length) != FALSE;
}
