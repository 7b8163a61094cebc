// The driver half of the device tests: the test program starts itself as
//   devices_tests.exe --driver WHAT ARGS...
// under the debugger, so the procedures under test write to a real debugger
// output. The driver runs one procedure of the agent as the agent would and
// writes what it produced (the list, the handle's path) to a result file.
#include "devices_driver_windows.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "protocol/system_hid_windows.h"
#include "sendrel.h"
#include "test_support_windows.h"

namespace {

// One string per record: its length in UTF-16 units (4 bytes), then the units.
bool writeStrings(const wchar_t* path, const std::vector<std::wstring>& strings)
{
    std::string bytes;
    for (const std::wstring& s : strings) {
        const uint32_t n = static_cast<uint32_t>(s.size());
        bytes.append(reinterpret_cast<const char*>(&n), sizeof n);
        bytes.append(reinterpret_cast<const char*>(s.data()), n * sizeof(wchar_t));
    }
    return writeFile(path, bytes);
}

}  // namespace

std::vector<std::wstring> supportedDevices()
{
    return std::vector<std::wstring>(gSupportedDevices.ids, gSupportedDevices.ids + gSupportedDevices.count);
}

bool readDriverStrings(const wchar_t* path, std::vector<std::wstring>& strings)
{
    std::string bytes;
    if (!readWholeFile(path, bytes))
        return false;
    strings.clear();
    size_t at = 0;
    while (at + 4 <= bytes.size()) {
        uint32_t n = 0;
        std::memcpy(&n, bytes.data() + at, 4);
        at += 4;
        if (bytes.size() - at < n * sizeof(wchar_t))
            return false;
        std::wstring s(n, L'\0');
        std::memcpy(&s[0], bytes.data() + at, n * sizeof(wchar_t));
        at += n * sizeof(wchar_t);
        strings.push_back(s);
    }
    return at == bytes.size();
}

// devices_tests.exe --driver registry OUT
// devices_tests.exe --driver builtin MODULE OUT
// devices_tests.exe --driver open ID OUT
// devices_tests.exe --driver configure OUT DIGITIZER WIDTH HEIGHT ID [FILE...]
//   (OUT lists each FILE that is still held open once the configuration is over)
int runDriver(int argc, wchar_t** argv)
{
    if (argc < 3)
        return 2;
    const std::wstring what = argv[2];
    if (what == L"registry" && argc == 4) {
        loadDevicesFromRegistry();
        return writeStrings(argv[3], supportedDevices()) ? 0 : 3;
    }
    if (what == L"builtin" && argc == 5) {
        const HMODULE module = LoadLibraryExW(argv[3], nullptr, LOAD_LIBRARY_AS_DATAFILE);
        if (module == nullptr)
            return 4;
        loadBuiltInDevices(module);
        FreeLibrary(module);
        return writeStrings(argv[4], supportedDevices()) ? 0 : 3;
    }
    DWORD hidError = ERROR_SUCCESS;
    if (!loadSystemHid(hidError))
        return 5;
    systemHidGuid(&gHidGuid);
    if (what == L"open" && argc == 5) {
        const HANDLE device = openHidDevice(argv[3]);
        std::vector<std::wstring> found;
        if (device != INVALID_HANDLE_VALUE) {
            wchar_t path[1024];
            const DWORD n = GetFinalPathNameByHandleW(device, path, 1024, FILE_NAME_NORMALIZED);
            found.emplace_back(n > 0 && n < 1024 ? path : L"?");
            CloseHandle(device);
        }
        return writeStrings(argv[4], found) ? 0 : 3;
    }
    if (what == L"configure" && argc >= 8) {
        gDigitizerSupported = std::wcstol(argv[4], nullptr, 10);
        gAspectRatioWidth = std::wcstol(argv[5], nullptr, 10);
        gAspectRatioHeight = std::wcstol(argv[6], nullptr, 10);
        configureDevice(argv[7]);
        // A handle left open would refuse an opener that shares nothing.
        std::vector<std::wstring> stillOpen;
        for (int i = 8; i < argc; ++i) {
            const HANDLE probe = CreateFileW(argv[i], GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                             nullptr);
            if (probe != INVALID_HANDLE_VALUE)
                CloseHandle(probe);
            else if (GetLastError() == ERROR_SHARING_VIOLATION)
                stillOpen.emplace_back(argv[i]);
        }
        return writeStrings(argv[3], stillOpen) ? 0 : 3;
    }
    return 2;
}
