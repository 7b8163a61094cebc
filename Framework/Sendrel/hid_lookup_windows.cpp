// Finding a receiver: the present interfaces of the HID device interface
// class, in the system's order, tested against a device ID string; the first
// matching one that opens for reading and writing wins.
#include "sendrel.h"

#include <setupapi.h>

#include <cstddef>
#include <cstdlib>

#include "protocol/device_id.h"
#include "protocol/system_hid_windows.h"

namespace {

// At most this many interfaces are examined per lookup (member indexes 0 to 126).
constexpr DWORD kMaxInterfaces = 127;

// The detail record's cbSize is the size of its fixed part, not the size
// allocated for the path that follows: the record's size as the compiler lays
// it out, 6 in a 32-bit program and 8 in a 64-bit one. The system refuses any
// other value.
constexpr DWORD kDetailFixedPart = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);

}  // namespace

HANDLE openHidDevice(const wchar_t* deviceId)
{
    HANDLE result = INVALID_HANDLE_VALUE;
    if (!systemHidLoaded())  // no feature report could reach a receiver
        return result;
    const HDEVINFO set = SetupDiGetClassDevsW(&gHidGuid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE)
        return result;

    for (DWORD index = 0; index < kMaxInterfaces; ++index) {
        SP_DEVICE_INTERFACE_DATA interfaceData;
        ZeroMemory(&interfaceData, sizeof interfaceData);
        interfaceData.cbSize = sizeof interfaceData;
        if (!SetupDiEnumDeviceInterfaces(set, nullptr, &gHidGuid, index, &interfaceData)) {
            if (GetLastError() == ERROR_NO_MORE_ITEMS)
                break;
            continue;
        }

        DWORD required = 0;
        SetupDiGetDeviceInterfaceDetailW(set, &interfaceData, nullptr, 0, &required, nullptr);
        if (required < kDetailFixedPart)
            continue;
        auto* detail = static_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(std::malloc(required));
        if (detail == nullptr)
            continue;
        detail->cbSize = kDetailFixedPart;

        if (SetupDiGetDeviceInterfaceDetailW(set, &interfaceData, detail, required, nullptr, nullptr) &&
            deviceIdMatchesPath(deviceId, detail->DevicePath)) {
            result = CreateFileW(detail->DevicePath, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        }
        std::free(detail);
        if (result != INVALID_HANDLE_VALUE)
            break;
    }

    SetupDiDestroyDeviceInfoList(set);
    return result;
}
