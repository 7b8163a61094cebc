// The emulated setupapi.dll: the HID device interface class holds the
// interfaces listed in the emulated folder, in the listed order. A device
// information set is a snapshot of that list taken when the set is made.
// Every call is appended to the folder's call log so tests can see exactly
// how the program under test used the enumeration. The arguments are checked
// as the system checks them (record sizes for the caller's word size, flags,
// buffer sizes, required pointers); a call refused for the caller's mistake
// fails with the system's error and is logged with an outcome that starts
// with "invalid", which the tests look for.
#define _SETUPAPI_  // our own definitions of the functions below, not imports
#include <windows.h>
#include <setupapi.h>

#include <cstddef>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "emulated_hid_windows.h"

namespace {

struct EmulatedInterface {
    std::wstring name;
    bool enumFails = false;
    bool detailFails = false;
};

struct DeviceInfoSet {
    std::wstring folder;
    std::vector<EmulatedInterface> interfaces;
};

std::set<DeviceInfoSet*> gLiveSets;

// The record sizes the system insists on, for the word size of the caller
// (this DLL is always loaded into a process of its own word size). Written
// out rather than taken from the header the caller also uses, so that a
// caller computing them wrongly fails here as it would on Windows.
constexpr bool k64Bit = sizeof(void*) == 8;
constexpr DWORD kInterfaceDataSize = k64Bit ? 32 : 28;
constexpr DWORD kDetailFixedPart = k64Bit ? 8 : 6;
constexpr DWORD kDeviceInfoDataSize = k64Bit ? 32 : 28;
static_assert(sizeof(SP_DEVICE_INTERFACE_DATA) == kInterfaceDataSize, "SP_DEVICE_INTERFACE_DATA layout");
static_assert(sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W) == kDetailFixedPart, "SP_DEVICE_INTERFACE_DETAIL_DATA_W layout");
static_assert(sizeof(SP_DEVINFO_DATA) == kDeviceInfoDataSize, "SP_DEVINFO_DATA layout");

// The flags SetupDiGetClassDevs knows; any other bit is refused.
constexpr DWORD kKnownClassDevsFlags = DIGCF_DEFAULT | DIGCF_PRESENT | DIGCF_ALLCLASSES | DIGCF_PROFILE | DIGCF_DEVICEINTERFACE;

// The setup class of HID devices, {745a17a0-74d3-11d0-b6fe-00a0c90f57da}: what
// a device information record names for the device behind an interface.
const GUID kHidSetupClass = {0x745a17a0, 0x74d3, 0x11d0, {0xb6, 0xfe, 0x00, 0xa0, 0xc9, 0x0f, 0x57, 0xda}};

std::wstring widen(const std::string& text)
{
    std::wstring out;
    if (text.empty())
        return out;
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    out.resize(n);
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], n);
    return out;
}

std::vector<EmulatedInterface> readInterfaceList(const std::wstring& folder)
{
    std::vector<EmulatedInterface> list;
    std::string text;
    if (folder.empty() || !emulatedHidReadFile(folder + L"\\interfaces", text))
        return list;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string name, option;
        if (!(words >> name))
            continue;
        EmulatedInterface entry;
        entry.name = widen(name);
        while (words >> option) {
            if (option == "enum-fails")
                entry.enumFails = true;
            else if (option == "detail-fails")
                entry.detailFails = true;
        }
        list.push_back(entry);
    }
    return list;
}

DeviceInfoSet* liveSet(HDEVINFO handle)
{
    DeviceInfoSet* set = static_cast<DeviceInfoSet*>(handle);
    return gLiveSets.count(set) ? set : nullptr;
}

bool isClean(const SP_DEVICE_INTERFACE_DATA* data)
{
    const GUID none = {};
    return data->Flags == 0 && data->Reserved == 0 && IsEqualGUID(data->InterfaceClassGuid, none);
}

}  // namespace

extern "C" {

__declspec(dllexport) HDEVINFO WINAPI SetupDiGetClassDevsW(const GUID* classGuid, PCWSTR enumerator,
                                                            HWND parent, DWORD flags)
{
    const bool hidClass = classGuid && IsEqualGUID(*classGuid, kEmulatedHidClass);
    const std::wstring folder = emulatedHidFolder();
    if (flags & ~kKnownClassDevsFlags) {
        emulatedHidLog("classdevs flags=0x%lx -> invalid-flags", flags);
        SetLastError(ERROR_INVALID_FLAGS);
        return INVALID_HANDLE_VALUE;
    }
    // Without a class the caller must ask for all classes.
    if (classGuid == nullptr && !(flags & DIGCF_ALLCLASSES)) {
        emulatedHidLog("classdevs flags=0x%lx class=null -> invalid-class", flags);
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    if (!folder.empty() && GetFileAttributesW((folder + L"\\classdevs-fails").c_str()) != INVALID_FILE_ATTRIBUTES) {
        emulatedHidLog("classdevs flags=0x%lx class=%s enumerator=%s parent=%s -> failed", flags,
                       hidClass ? "hid" : "other", enumerator ? "given" : "null", parent ? "given" : "null");
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    DeviceInfoSet* set = new DeviceInfoSet;
    set->folder = folder;
    if (hidClass && (flags & DIGCF_DEVICEINTERFACE) && enumerator == nullptr)
        set->interfaces = readInterfaceList(folder);
    gLiveSets.insert(set);
    emulatedHidLog("classdevs flags=0x%lx class=%s enumerator=%s parent=%s -> set of %u", flags,
                   hidClass ? "hid" : "other", enumerator ? "given" : "null", parent ? "given" : "null",
                   static_cast<unsigned>(set->interfaces.size()));
    return set;
}

__declspec(dllexport) BOOL WINAPI SetupDiEnumDeviceInterfaces(HDEVINFO handle, PSP_DEVINFO_DATA deviceInfo,
                                                              const GUID* classGuid, DWORD index,
                                                              PSP_DEVICE_INTERFACE_DATA data)
{
    DeviceInfoSet* set = liveSet(handle);
    if (set == nullptr) {
        emulatedHidLog("enum index=%lu -> invalid-set", index);
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (data == nullptr || data->cbSize != kInterfaceDataSize) {
        emulatedHidLog("enum index=%lu cbSize=%lu -> invalid-record", index, data ? data->cbSize : 0);
        SetLastError(ERROR_INVALID_USER_BUFFER);
        return FALSE;
    }
    if (classGuid == nullptr) {
        emulatedHidLog("enum index=%lu class=null -> invalid-class", index);
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (deviceInfo != nullptr) {
        // A device information record must be of its size; a record of the
        // right size names no device of this set, which holds interfaces
        // only.
        const bool sized = deviceInfo->cbSize == kDeviceInfoDataSize;
        emulatedHidLog("enum index=%lu device cbSize=%lu -> %s", index, deviceInfo->cbSize,
                       sized ? "invalid-device" : "invalid-device-record");
        SetLastError(sized ? ERROR_INVALID_PARAMETER : ERROR_INVALID_USER_BUFFER);
        return FALSE;
    }
    const bool clean = isClean(data);
    if (!IsEqualGUID(*classGuid, kEmulatedHidClass) || index >= set->interfaces.size()) {
        emulatedHidLog("enum index=%lu clean=%d -> no-more-items", index, clean);
        SetLastError(ERROR_NO_MORE_ITEMS);
        return FALSE;
    }
    if (set->interfaces[index].enumFails) {
        emulatedHidLog("enum index=%lu clean=%d -> error", index, clean);
        SetLastError(ERROR_GEN_FAILURE);
        return FALSE;
    }
    data->InterfaceClassGuid = kEmulatedHidClass;
    data->Flags = SPINT_ACTIVE;
    data->Reserved = index + 1;  // which interface this record names
    emulatedHidLog("enum index=%lu clean=%d -> ok", index, clean);
    return TRUE;
}

__declspec(dllexport) BOOL WINAPI SetupDiGetDeviceInterfaceDetailW(HDEVINFO handle,
                                                                   PSP_DEVICE_INTERFACE_DATA data,
                                                                   PSP_DEVICE_INTERFACE_DETAIL_DATA_W detail,
                                                                   DWORD detailSize, PDWORD requiredSize,
                                                                   PSP_DEVINFO_DATA deviceInfo)
{
    DeviceInfoSet* set = liveSet(handle);
    if (set == nullptr) {
        emulatedHidLog("detail -> invalid-set");
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (data == nullptr || data->cbSize != kInterfaceDataSize || data->Reserved == 0 ||
        data->Reserved > set->interfaces.size()) {
        emulatedHidLog("detail -> invalid-interface");
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const DWORD index = static_cast<DWORD>(data->Reserved - 1);
    const EmulatedInterface& entry = set->interfaces[index];
    const std::wstring path = L"\\\\?\\" + set->folder + L"\\" + entry.name;
    const DWORD needed = static_cast<DWORD>(offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath) +
                                            (path.size() + 1) * sizeof(WCHAR));
    // The record's cbSize is checked first (nothing is written for a caller
    // that got it wrong); without a record the size must be 0.
    if (detail != nullptr && detail->cbSize != kDetailFixedPart) {
        emulatedHidLog("detail index=%lu cbSize=%lu size=%lu -> invalid-record", index, detail->cbSize, detailSize);
        SetLastError(ERROR_INVALID_USER_BUFFER);
        return FALSE;
    }
    if (detail == nullptr && detailSize != 0) {
        emulatedHidLog("detail index=%lu record=null size=%lu -> invalid-size", index, detailSize);
        SetLastError(ERROR_INVALID_USER_BUFFER);
        return FALSE;
    }
    if (deviceInfo != nullptr && deviceInfo->cbSize != kDeviceInfoDataSize) {
        emulatedHidLog("detail index=%lu device cbSize=%lu -> invalid-device-record", index, deviceInfo->cbSize);
        SetLastError(ERROR_INVALID_USER_BUFFER);
        return FALSE;
    }
    if (requiredSize)
        *requiredSize = needed;
    // The device record is filled in whenever the interface is known, also
    // when the path does not fit.
    if (deviceInfo != nullptr) {
        deviceInfo->ClassGuid = kHidSetupClass;
        deviceInfo->DevInst = index + 1;
        deviceInfo->Reserved = 0;
    }
    if (detail == nullptr) {
        emulatedHidLog("detail index=%lu record=null size=0 -> required=%lu", index, needed);
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    // A buffer too small for the path, the fixed part's own size included,
    // gets the size it needs.
    if (detailSize < needed) {
        emulatedHidLog("detail index=%lu cbSize=%lu size=%lu -> too-small", index, detail->cbSize, detailSize);
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    if (entry.detailFails) {
        emulatedHidLog("detail index=%lu cbSize=%lu size=%lu -> error", index, detail->cbSize, detailSize);
        SetLastError(ERROR_GEN_FAILURE);
        return FALSE;
    }
    std::memcpy(detail->DevicePath, path.c_str(), (path.size() + 1) * sizeof(WCHAR));
    emulatedHidLog("detail index=%lu cbSize=%lu size=%lu -> ok", index, detail->cbSize, detailSize);
    return TRUE;
}

__declspec(dllexport) BOOL WINAPI SetupDiDestroyDeviceInfoList(HDEVINFO handle)
{
    DeviceInfoSet* set = liveSet(handle);
    if (set == nullptr) {
        emulatedHidLog("destroy -> invalid-set");
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    gLiveSets.erase(set);
    delete set;
    emulatedHidLog("destroy -> ok");
    return TRUE;
}

}  // extern "C"
