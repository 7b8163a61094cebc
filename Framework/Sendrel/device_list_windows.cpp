// The supported-device list: filled once at start-up, either from the
// program's string resources or from the registry key an installation fills.
#include "sendrel.h"

#include <cwchar>

#include "protocol/device_id.h"

namespace {

// The built-in list: string resources 111 to 119, read in that order.
constexpr UINT kFirstBuiltInId = 111;
constexpr UINT kLastBuiltInId = 119;
constexpr int kResourceTextCapacity = 100;

const wchar_t kMakerKey[] = L"Software\\Kestrin Technologies";
const wchar_t kDevicesKey[] = L"Software\\Kestrin Technologies\\SupportedDevices";

// Longest value name the registry allows.
constexpr DWORD kMaxValueName = 16383;
// Value data longer than this is not read (255 UTF-16 units).
constexpr DWORD kMaxValueData = 510;

// Room for this many strings when the list first grows; it doubles after that.
constexpr size_t kFirstListCapacity = 8;

// Room for at least one more string in the array; false when memory runs out.
bool makeRoomForOneMore(HANDLE heap)
{
    DeviceIdList& list = gSupportedDevices;
    if (list.count < list.capacity)
        return true;
    const size_t capacity = list.capacity == 0 ? kFirstListCapacity : list.capacity * 2;
    if (capacity > SIZE_MAX / sizeof(wchar_t*))
        return false;
    const size_t bytes = capacity * sizeof(wchar_t*);
    void* ids = list.ids == nullptr ? HeapAlloc(heap, 0, bytes) : HeapReAlloc(heap, 0, list.ids, bytes);
    if (ids == nullptr)
        return false;  // a failed HeapReAlloc leaves the old array as it was
    list.ids = static_cast<wchar_t**>(ids);
    list.capacity = capacity;
    return true;
}

}  // namespace

bool appendDeviceId(const wchar_t* deviceId)
{
    if (deviceId == nullptr)
        return false;
    const HANDLE heap = GetProcessHeap();
    if (!makeRoomForOneMore(heap))
        return false;
    const size_t bytes = (std::wcslen(deviceId) + 1) * sizeof(wchar_t);
    auto* copy = static_cast<wchar_t*>(HeapAlloc(heap, 0, bytes));
    if (copy == nullptr)
        return false;
    CopyMemory(copy, deviceId, bytes);
    gSupportedDevices.ids[gSupportedDevices.count++] = copy;
    return true;
}

DeviceIdList::~DeviceIdList()
{
    const HANDLE heap = GetProcessHeap();
    for (size_t i = 0; i < count; ++i)
        HeapFree(heap, 0, ids[i]);
    if (ids != nullptr)
        HeapFree(heap, 0, ids);
}

void loadBuiltInDevices(HINSTANCE instance)
{
    for (UINT id = kFirstBuiltInId; id <= kLastBuiltInId; ++id) {
        wchar_t text[kResourceTextCapacity];
        if (LoadStringW(instance, id, text, kResourceTextCapacity) == 0)
            continue;
        if (deviceIdPassesLengthRule(text))
            appendDeviceId(text);
    }
}

void readDeviceValues(HKEY key)
{
    DWORD valueCount = 0;
    if (RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &valueCount, nullptr, nullptr,
                         nullptr, nullptr) != ERROR_SUCCESS)
        return;

    // Room for the longest name the registry allows and its terminating zero:
    // a name of 16383 characters does not fit in 16383.
    static wchar_t name[kMaxValueName + 1];
    for (DWORD index = 0; index < valueCount; ++index) {
        DWORD nameLength = kMaxValueName + 1;
        if (RegEnumValueW(key, index, name, &nameLength, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            continue;

        BYTE data[kMaxValueData];
        DWORD dataSize = kMaxValueData;
        if (RegQueryValueExW(key, name, nullptr, nullptr, data, &dataSize) != ERROR_SUCCESS)
            continue;

        // Only the bytes the registry returned count; a value stored without
        // a terminating zero ends where its data ends.
        wchar_t text[kMaxValueData / 2 + 1];
        registryDataToText(data, dataSize, text);
        if (deviceIdPassesLengthRule(text))
            appendDeviceId(text);
        else
            OutputDebugStringW(L"Empty reg string \n");
    }
}

void loadDevicesFromRegistry()
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kDevicesKey, 0, KEY_READ, &key) == ERROR_SUCCESS) {
        readDeviceValues(key);
        RegCloseKey(key);
    }
    for (size_t i = 0; i < gSupportedDevices.count; ++i)
        OutputDebugStringW(gSupportedDevices.ids[i]);
}

int32_t readFollowScreenSetting()
{
    // A value of the maker's key, not of SupportedDevices, whose every value
    // is a model.
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kMakerKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return 0;
    DWORD type = REG_NONE;
    DWORD value = 0;
    DWORD size = sizeof value;
    const LONG status = RegQueryValueExW(key, L"FollowScreen", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    RegCloseKey(key);
    return status == ERROR_SUCCESS && type == REG_DWORD && size == sizeof value && value == 1 ? 1 : 0;
}
