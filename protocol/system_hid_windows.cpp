#include "protocol/system_hid_windows.h"

namespace {

typedef void(WINAPI* GetHidGuidFunction)(GUID* guid);
typedef BOOLEAN(WINAPI* FeatureFunction)(HANDLE device, void* buffer, ULONG length);

const wchar_t kHidFileName[] = L"\\hid.dll";

bool gSystemHidTried = false;
DWORD gSystemHidError = ERROR_SUCCESS;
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
    if (!gSystemHidTried) {
        gSystemHidTried = true;
        wchar_t path[MAX_PATH];
        if (!systemHidPath(path)) {
            gSystemHidError = ERROR_BUFFER_OVERFLOW;
        } else if (HMODULE module = LoadLibraryW(path)) {
            // Kept loaded until the process ends: the agent uses it throughout.
            const GetHidGuidFunction getHidGuid = takeFunction<GetHidGuidFunction>(module, "HidD_GetHidGuid");
            const FeatureFunction setFeature = takeFunction<FeatureFunction>(module, "HidD_SetFeature");
            const FeatureFunction getFeature = takeFunction<FeatureFunction>(module, "HidD_GetFeature");
            if (getHidGuid != nullptr && setFeature != nullptr && getFeature != nullptr) {
                gGetHidGuid = getHidGuid;
                gSetFeature = setFeature;
                gGetFeature = getFeature;
            } else {
                gSystemHidError = ERROR_PROC_NOT_FOUND;
                FreeLibrary(module);
            }
        } else {
            gSystemHidError = GetLastError();
        }
    }
    error = gSystemHidError;
    return gGetHidGuid != nullptr;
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
