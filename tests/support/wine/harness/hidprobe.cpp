// hidprobe: makes the agent's SetupAPI and HID calls, each in the form the
// agent uses and in wrong forms, on one receiver, and prints what every call
// gave back: its result, the error code, and what it wrote for the caller.
// Run once against the emulated DLLs and once against another HID stack
// (Wine's own, over a kernel device), the two outputs show every call one of
// them refuses and the other accepts, and every difference in what they give
// back.
//
//   hidprobe DEVICE-ID     e.g. hidprobe vid_2b1d&pid_0517
//
// The receiver must be the only attached interface whose path holds
// DEVICE-ID. Feature reports are sent to it (output mode 1, aspect ratio
// 170:96 and wrong forms of both), so use one that nothing else checks.
// One line per call: "NAME: RESULT" where RESULT is "ok ..." or
// "failed ERROR_NAME (N) ...". Lines starting with "path" show the device
// path as given. Exit code 0 when the receiver was found, 1 otherwise, 2 on a
// usage error.
#include <windows.h>
extern "C" {
#include <hidsdi.h>  // declares its functions without C linkage of its own
}
#include <setupapi.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "protocol/device_id.h"

namespace {

GUID gHid;
// The device interface class of USB devices: a class that holds no receiver here.
const GUID kUsbDeviceClass = {0xa5dcbf10, 0x6530, 0x11d2, {0x90, 0x1f, 0x00, 0xc0, 0x4f, 0xb9, 0x51, 0xed}};
// The record sizes of the other word size.
constexpr DWORD kOtherInterfaceDataSize = sizeof(void*) == 8 ? 28 : 32;
constexpr DWORD kOtherDetailFixedPart = sizeof(void*) == 8 ? 6 : 8;
constexpr DWORD kDetailFixedPart = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);

const char* errorName(DWORD error)
{
    switch (error) {
    case ERROR_SUCCESS: return "ERROR_SUCCESS";
    case ERROR_INVALID_FUNCTION: return "ERROR_INVALID_FUNCTION";
    case ERROR_FILE_NOT_FOUND: return "ERROR_FILE_NOT_FOUND";
    case ERROR_PATH_NOT_FOUND: return "ERROR_PATH_NOT_FOUND";
    case ERROR_ACCESS_DENIED: return "ERROR_ACCESS_DENIED";
    case ERROR_INVALID_HANDLE: return "ERROR_INVALID_HANDLE";
    case ERROR_NOT_ENOUGH_MEMORY: return "ERROR_NOT_ENOUGH_MEMORY";
    case ERROR_INVALID_DATA: return "ERROR_INVALID_DATA";
    case ERROR_NOACCESS: return "ERROR_NOACCESS";
    case ERROR_GEN_FAILURE: return "ERROR_GEN_FAILURE";
    case ERROR_SHARING_VIOLATION: return "ERROR_SHARING_VIOLATION";
    case ERROR_NOT_SUPPORTED: return "ERROR_NOT_SUPPORTED";
    case ERROR_INVALID_PARAMETER: return "ERROR_INVALID_PARAMETER";
    case ERROR_INSUFFICIENT_BUFFER: return "ERROR_INSUFFICIENT_BUFFER";
    case ERROR_INVALID_NAME: return "ERROR_INVALID_NAME";
    case ERROR_BAD_LENGTH: return "ERROR_BAD_LENGTH";
    case ERROR_NO_MORE_ITEMS: return "ERROR_NO_MORE_ITEMS";
    case ERROR_SEM_TIMEOUT: return "ERROR_SEM_TIMEOUT";
    case ERROR_INVALID_USER_BUFFER: return "ERROR_INVALID_USER_BUFFER";
    case ERROR_INVALID_FLAGS: return "ERROR_INVALID_FLAGS";
    case ERROR_DEVICE_NOT_CONNECTED: return "ERROR_DEVICE_NOT_CONNECTED";
    case ERROR_CRC: return "ERROR_CRC";
    case ERROR_IO_DEVICE: return "ERROR_IO_DEVICE";
    case ERROR_INVALID_CLASS: return "ERROR_INVALID_CLASS";
    case ERROR_INVALID_REFERENCE_STRING: return "ERROR_INVALID_REFERENCE_STRING";
    case ERROR_NO_SUCH_DEVICE_INTERFACE: return "ERROR_NO_SUCH_DEVICE_INTERFACE";
    case ERROR_DEVICE_NOT_AVAILABLE: return "ERROR_DEVICE_NOT_AVAILABLE";
    default: return "error";
    }
}

// "ok" or "failed NAME (N)", from the call's result and the last error.
std::string outcome(bool ok)
{
    if (ok)
        return "ok";
    const DWORD error = GetLastError();
    char text[96];
    std::snprintf(text, sizeof text, "failed %s (%lu)", errorName(error), static_cast<unsigned long>(error));
    return text;
}

void line(const char* name, const std::string& result)
{
    std::printf("%s: %s\n", name, result.c_str());
}

std::string guidText(const GUID& g)
{
    char text[48];
    std::snprintf(text, sizeof text, "{%08lx-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}",
                  static_cast<unsigned long>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2],
                  g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return text;
}

std::string narrow(const wchar_t* text)
{
    std::string out;
    for (; *text; ++text)
        out += *text < 0x80 ? static_cast<char>(*text) : '?';
    return out;
}

const char* letterCase(const wchar_t* text)
{
    bool lower = false, upper = false;
    for (; *text; ++text) {
        lower = lower || (*text >= L'a' && *text <= L'z');
        upper = upper || (*text >= L'A' && *text <= L'Z');
    }
    return lower && upper ? "mixed case" : upper ? "upper case" : "lower case";
}

SP_DEVICE_INTERFACE_DATA freshInterfaceData()
{
    SP_DEVICE_INTERFACE_DATA data;
    ZeroMemory(&data, sizeof data);
    data.cbSize = sizeof data;
    return data;
}

std::string boolText(BOOL ok)
{
    return outcome(ok != FALSE);
}

// A call that crashes (reads or writes through a pointer it was given, say)
// is reported as such and the probe goes on: while a guarded call runs, an
// access violation sends the thread to ourRecover, which jumps back into
// guarded() with the stack as it was there.
void* gJump[5];
volatile bool gArmed = false;

[[noreturn]] __attribute__((noinline)) void ourRecover()
{
    __builtin_longjmp(gJump, 1);
}

LONG CALLBACK ourFault(EXCEPTION_POINTERS* e)
{
    if (!gArmed || e->ExceptionRecord->ExceptionCode != EXCEPTION_ACCESS_VIOLATION)
        return EXCEPTION_CONTINUE_SEARCH;
    gArmed = false;
#ifdef _WIN64
    e->ContextRecord->Rsp = ((e->ContextRecord->Rsp - 512) & ~DWORD64(15)) - 8;
    e->ContextRecord->Rip = reinterpret_cast<DWORD64>(&ourRecover);
#else
    e->ContextRecord->Esp = ((e->ContextRecord->Esp - 512) & ~DWORD(15)) - 4;
    e->ContextRecord->Eip = reinterpret_cast<DWORD>(&ourRecover);
#endif
    return EXCEPTION_CONTINUE_EXECUTION;
}

// Runs the call; false when it crashed.
template <typename Call>
__attribute__((noinline)) bool guarded(Call call, BOOL& result)
{
    if (__builtin_setjmp(gJump) != 0)
        return false;
    gArmed = true;
    result = call();
    gArmed = false;
    return true;
}

// The outcome of a guarded BOOL call: "crashed (access violation)" when it did.
template <typename Call>
std::string guardedOutcome(Call call)
{
    BOOL result = FALSE;
    SetLastError(0);
    if (!guarded(call, result))
        return "crashed (access violation)";
    return boolText(result);
}

// The class-device-set calls in their wrong forms; each set made is destroyed.
void probeClassDevs()
{
    struct Form {
        const char* name;
        const GUID* guid;
        DWORD flags;
    } forms[] = {
        {"SetupDiGetClassDevsW an unknown flag (0x12|0x100)", &gHid, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE | 0x100},
        {"SetupDiGetClassDevsW no class, no DIGCF_ALLCLASSES", nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE},
        {"SetupDiGetClassDevsW the USB device class", &kUsbDeviceClass, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE},
    };
    for (const Form& f : forms) {
        HDEVINFO set = INVALID_HANDLE_VALUE;
        std::string result = guardedOutcome([&] {
            set = SetupDiGetClassDevsW(f.guid, nullptr, nullptr, f.flags);
            return set != INVALID_HANDLE_VALUE;
        });
        if (set != INVALID_HANDLE_VALUE) {
            SP_DEVICE_INTERFACE_DATA data = freshInterfaceData();
            result += ", first member " + guardedOutcome([&] {
                return SetupDiEnumDeviceInterfaces(set, nullptr, f.guid ? f.guid : &gHid, 0, &data);
            });
            SetupDiDestroyDeviceInfoList(set);
        }
        line(f.name, result);
    }
}

// Buffers a little longer than the longest length asked for, so that a
// length past the report reads and writes inside the buffer.
std::vector<BYTE> reportBuffer(BYTE id, BYTE command, BYTE a, BYTE b, BYTE rest)
{
    std::vector<BYTE> r(80, rest);
    r[0] = id;
    r[1] = command;
    r[2] = a;
    r[3] = b;
    return r;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: hidprobe DEVICE-ID\n");
        return 2;
    }
    const wchar_t* deviceId = argv[1];
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    AddVectoredExceptionHandler(1, ourFault);
    char text[200];

    HidD_GetHidGuid(&gHid);
    line("HidD_GetHidGuid", "ok " + guidText(gHid));

    probeClassDevs();

    SetLastError(0);
    const HDEVINFO set = SetupDiGetClassDevsW(&gHid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    line("SetupDiGetClassDevsW as the agent calls it", outcome(set != INVALID_HANDLE_VALUE));
    if (set == INVALID_HANDLE_VALUE)
        return 1;

    // The members, as the agent walks them, until ERROR_NO_MORE_ITEMS; the
    // receiver is the one whose path holds the device ID.
    DWORD found = MAXDWORD;
    std::wstring path;
    SP_DEVICE_INTERFACE_DATA receiver = freshInterfaceData();
    for (DWORD index = 0; index < 1000; ++index) {
        SP_DEVICE_INTERFACE_DATA data = freshInterfaceData();
        SetLastError(0);
        if (!SetupDiEnumDeviceInterfaces(set, nullptr, &gHid, index, &data)) {
            line("SetupDiEnumDeviceInterfaces after the last member", outcome(false));
            break;
        }
        DWORD required = 0;
        SetupDiGetDeviceInterfaceDetailW(set, &data, nullptr, 0, &required, nullptr);
        std::vector<BYTE> buffer(required < kDetailFixedPart ? kDetailFixedPart : required);
        auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(buffer.data());
        detail->cbSize = kDetailFixedPart;
        if (SetupDiGetDeviceInterfaceDetailW(set, &data, detail, required, nullptr, nullptr) &&
            deviceIdMatchesPath(deviceId, detail->DevicePath) && found == MAXDWORD) {
            found = index;
            path = detail->DevicePath;
            receiver = data;
        }
    }
    if (found == MAXDWORD) {
        std::printf("no interface holds %s\n", narrow(deviceId).c_str());
        SetupDiDestroyDeviceInfoList(set);
        return 1;
    }
    std::snprintf(text, sizeof text, "ok flags 0x%lx, class %s", static_cast<unsigned long>(receiver.Flags),
                  guidText(receiver.InterfaceClassGuid).c_str());
    line("SetupDiEnumDeviceInterfaces the receiver's member", text);

    // --- SetupDiEnumDeviceInterfaces, wrong forms -----------------------
    {
        SP_DEVINFO_DATA device;
        ZeroMemory(&device, sizeof device);
        device.cbSize = sizeof device;
        SP_DEVINFO_DATA badDevice = device;
        badDevice.cbSize = 1;
        struct Form {
            const char* name;
            HDEVINFO set;
            SP_DEVINFO_DATA* device;
            const GUID* guid;
            DWORD cbSize;
            bool noRecord;
        } forms[] = {
            {"SetupDiEnumDeviceInterfaces cbSize 0", set, nullptr, &gHid, 0, false},
            {"SetupDiEnumDeviceInterfaces cbSize of the other word size", set, nullptr, &gHid, kOtherInterfaceDataSize, false},
            {"SetupDiEnumDeviceInterfaces cbSize one more", set, nullptr, &gHid, sizeof(SP_DEVICE_INTERFACE_DATA) + 1, false},
            {"SetupDiEnumDeviceInterfaces no record", set, nullptr, &gHid, sizeof(SP_DEVICE_INTERFACE_DATA), true},
            {"SetupDiEnumDeviceInterfaces no class", set, nullptr, nullptr, sizeof(SP_DEVICE_INTERFACE_DATA), false},
            {"SetupDiEnumDeviceInterfaces another class", set, nullptr, &kUsbDeviceClass, sizeof(SP_DEVICE_INTERFACE_DATA), false},
            {"SetupDiEnumDeviceInterfaces a device record of the right size", set, &device, &gHid, sizeof(SP_DEVICE_INTERFACE_DATA), false},
            {"SetupDiEnumDeviceInterfaces a device record of size 1", set, &badDevice, &gHid, sizeof(SP_DEVICE_INTERFACE_DATA), false},
            {"SetupDiEnumDeviceInterfaces INVALID_HANDLE_VALUE", INVALID_HANDLE_VALUE, nullptr, &gHid, sizeof(SP_DEVICE_INTERFACE_DATA), false},
            {"SetupDiEnumDeviceInterfaces a null set", nullptr, nullptr, &gHid, sizeof(SP_DEVICE_INTERFACE_DATA), false},
        };
        for (const Form& f : forms) {
            SP_DEVICE_INTERFACE_DATA data = freshInterfaceData();
            data.cbSize = f.cbSize;
            line(f.name, guardedOutcome([&] {
                return SetupDiEnumDeviceInterfaces(f.set, f.device, f.guid, found, f.noRecord ? nullptr : &data);
            }));
        }
        // A record left with other contents is filled in all the same.
        SP_DEVICE_INTERFACE_DATA data = freshInterfaceData();
        data.Flags = 0x55;
        std::string result = guardedOutcome([&] { return SetupDiEnumDeviceInterfaces(set, nullptr, &gHid, found, &data); });
        std::snprintf(text, sizeof text, ", flags 0x%lx", static_cast<unsigned long>(data.Flags));
        line("SetupDiEnumDeviceInterfaces a record not zeroed", result + text);
    }

    // --- SetupDiGetDeviceInterfaceDetailW --------------------------------
    const DWORD pathBytes = static_cast<DWORD>((path.size() + 1) * sizeof(WCHAR));
    const DWORD fullSize = static_cast<DWORD>(offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath)) + pathBytes;
    auto requiredText = [&](DWORD required) {
        return required == 0 ? ", required not written"
               : required == fullSize ? ", required the fixed part's offset and the path with its zero"
                                      : ", required another size";
    };
    {
        DWORD required = 0;
        std::string result = guardedOutcome([&] {
            return SetupDiGetDeviceInterfaceDetailW(set, &receiver, nullptr, 0, &required, nullptr);
        });
        line("SetupDiGetDeviceInterfaceDetailW size query", result + requiredText(required));
        line("SetupDiGetDeviceInterfaceDetailW size query without a size out-argument", guardedOutcome([&] {
                 return SetupDiGetDeviceInterfaceDetailW(set, &receiver, nullptr, 0, nullptr, nullptr);
             }));
        required = 0;
        result = guardedOutcome([&] { return SetupDiGetDeviceInterfaceDetailW(set, &receiver, nullptr, 100, &required, nullptr); });
        line("SetupDiGetDeviceInterfaceDetailW no record, size 100", result + requiredText(required));

        struct Form {
            const char* name;
            DWORD cbSize;
            DWORD size;
        } forms[] = {
            {"SetupDiGetDeviceInterfaceDetailW cbSize the allocated size", fullSize, fullSize},
            {"SetupDiGetDeviceInterfaceDetailW cbSize of the other word size", kOtherDetailFixedPart, fullSize},
            {"SetupDiGetDeviceInterfaceDetailW cbSize 0", 0, fullSize},
            {"SetupDiGetDeviceInterfaceDetailW size below the fixed part", kDetailFixedPart, 4},
            {"SetupDiGetDeviceInterfaceDetailW size of the fixed part", kDetailFixedPart, kDetailFixedPart},
            {"SetupDiGetDeviceInterfaceDetailW size one character short", kDetailFixedPart, fullSize - 2},
            {"SetupDiGetDeviceInterfaceDetailW exact size", kDetailFixedPart, fullSize},
            {"SetupDiGetDeviceInterfaceDetailW larger size", kDetailFixedPart, fullSize + 64},
        };
        for (const Form& f : forms) {
            std::vector<BYTE> buffer(fullSize + 64, 0xCC);
            auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(buffer.data());
            detail->cbSize = f.cbSize;
            required = 0;
            BOOL ok = FALSE;
            SetLastError(0);
            if (!guarded([&] { return SetupDiGetDeviceInterfaceDetailW(set, &receiver, detail, f.size, &required, nullptr); }, ok)) {
                line(f.name, "crashed (access violation)");
                continue;
            }
            result = boolText(ok) + requiredText(required);
            if (ok)
                result += std::wcscmp(detail->DevicePath, path.c_str()) == 0 ? ", the same path" : ", another path";
            line(f.name, result);
        }

        // With a device record: the right size is filled in, a wrong one refused.
        std::vector<BYTE> buffer(fullSize);
        auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(buffer.data());
        detail->cbSize = kDetailFixedPart;
        SP_DEVINFO_DATA device;
        ZeroMemory(&device, sizeof device);
        device.cbSize = sizeof device;
        result = guardedOutcome([&] { return SetupDiGetDeviceInterfaceDetailW(set, &receiver, detail, fullSize, nullptr, &device); });
        std::snprintf(text, sizeof text, ", device class %s, device instance %s", guidText(device.ClassGuid).c_str(),
                      device.DevInst != 0 ? "given" : "0");
        line("SetupDiGetDeviceInterfaceDetailW a device record of the right size", result + text);
        ZeroMemory(&device, sizeof device);
        device.cbSize = 1;
        line("SetupDiGetDeviceInterfaceDetailW a device record of size 1", guardedOutcome([&] {
                 return SetupDiGetDeviceInterfaceDetailW(set, &receiver, detail, fullSize, nullptr, &device);
             }));
        SP_DEVICE_INTERFACE_DATA wrong = receiver;
        wrong.cbSize = kOtherInterfaceDataSize;
        line("SetupDiGetDeviceInterfaceDetailW an interface record of the other word size", guardedOutcome([&] {
                 return SetupDiGetDeviceInterfaceDetailW(set, &wrong, detail, fullSize, nullptr, nullptr);
             }));
        line("SetupDiGetDeviceInterfaceDetailW no interface record", guardedOutcome([&] {
                 return SetupDiGetDeviceInterfaceDetailW(set, nullptr, detail, fullSize, nullptr, nullptr);
             }));
        line("SetupDiGetDeviceInterfaceDetailW INVALID_HANDLE_VALUE", guardedOutcome([&] {
                 return SetupDiGetDeviceInterfaceDetailW(INVALID_HANDLE_VALUE, &receiver, detail, fullSize, nullptr, nullptr);
             }));
    }

    // --- The path ---------------------------------------------------------
    std::printf("path: %s\n", narrow(path.c_str()).c_str());
    // The case of the interface's own name (after the last separator; a
    // folder before it is the emulation's, not the system's).
    const size_t name = path.find_last_of(L'\\') + 1;
    std::printf("path form: %s, its name in %s\n",
                path.compare(0, 4, L"\\\\?\\") == 0 ? "starts with \\\\?\\" : "without \\\\?\\",
                letterCase(path.c_str() + name));

    // --- CreateFileW ---------------------------------------------------------
    const HANDLE device = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    line("CreateFileW as the agent calls it", outcome(device != INVALID_HANDLE_VALUE));
    {
        std::wstring upper = path;
        for (wchar_t& c : upper)
            c = (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - 32) : c;
        struct Form {
            const char* name;
            const wchar_t* path;
            DWORD access;
            DWORD share;
        } forms[] = {
            {"CreateFileW the path in upper case", upper.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE},
            {"CreateFileW no access asked for", path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE},
            {"CreateFileW not shared, while the agent's handle is open", path.c_str(), GENERIC_READ | GENERIC_WRITE, 0},
        };
        for (const Form& f : forms) {
            SetLastError(0);
            const HANDLE h = CreateFileW(f.path, f.access, f.share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            line(f.name, outcome(h != INVALID_HANDLE_VALUE));
            if (h != INVALID_HANDLE_VALUE)
                CloseHandle(h);
        }
    }
    if (device == INVALID_HANDLE_VALUE) {
        SetupDiDestroyDeviceInfoList(set);
        return 1;
    }

    // --- HidD_SetFeature and HidD_GetFeature -------------------------------
    struct FeatureForm {
        const char* name;
        HANDLE handle;
        BYTE id;
        ULONG length;
        bool noBuffer;
    };
    const FeatureForm setForms[] = {
        {"HidD_SetFeature the output-mode report, 33 bytes", device, 0x80, 33, false},
        {"HidD_SetFeature 32 bytes", device, 0x80, 32, false},
        {"HidD_SetFeature 34 bytes", device, 0x80, 34, false},
        {"HidD_SetFeature 65 bytes", device, 0x80, 65, false},
        {"HidD_SetFeature report ID 0x00", device, 0x00, 33, false},
        {"HidD_SetFeature report ID 0x81", device, 0x81, 33, false},
        {"HidD_SetFeature no buffer", device, 0x80, 33, true},
        {"HidD_SetFeature INVALID_HANDLE_VALUE", INVALID_HANDLE_VALUE, 0x80, 33, false},
        {"HidD_SetFeature a null handle", nullptr, 0x80, 33, false},
    };
    for (const FeatureForm& f : setForms) {
        std::vector<BYTE> r = reportBuffer(f.id, 0x01, 0x01, 0x00, 0x00);
        line(f.name, guardedOutcome([&] { return HidD_SetFeature(f.handle, f.noBuffer ? nullptr : r.data(), f.length) != FALSE; }));
    }
    {
        std::vector<BYTE> ratio = reportBuffer(0x80, 0x02, 170, 96, 0x00);
        line("HidD_SetFeature the aspect-ratio report, 33 bytes", guardedOutcome([&] { return HidD_SetFeature(device, ratio.data(), 33) != FALSE; }));
    }
    const FeatureForm getForms[] = {
        {"HidD_GetFeature the read-back, 33 bytes", device, 0x80, 33, false},
        {"HidD_GetFeature 32 bytes", device, 0x80, 32, false},
        {"HidD_GetFeature 34 bytes", device, 0x80, 34, false},
        {"HidD_GetFeature 65 bytes", device, 0x80, 65, false},
        {"HidD_GetFeature report ID 0x00", device, 0x00, 33, false},
        {"HidD_GetFeature report ID 0x81", device, 0x81, 33, false},
        {"HidD_GetFeature no buffer", device, 0x80, 33, true},
        {"HidD_GetFeature INVALID_HANDLE_VALUE", INVALID_HANDLE_VALUE, 0x80, 33, false},
        {"HidD_GetFeature a null handle", nullptr, 0x80, 33, false},
    };
    for (const FeatureForm& f : getForms) {
        std::vector<BYTE> r = reportBuffer(f.id, 0xEE, 0xEE, 0xEE, 0xEE);
        std::string result = guardedOutcome([&] { return HidD_GetFeature(f.handle, f.noBuffer ? nullptr : r.data(), f.length) != FALSE; });
        if (result == "ok") {
            // What came back: the first four bytes, and how far the buffer
            // was written (the bytes still 0xEE at its end are untouched).
            size_t written = r.size();
            while (written > 0 && r[written - 1] == 0xEE)
                --written;
            std::snprintf(text, sizeof text, ", bytes %02x %02x %02x %02x, written up to byte %zu", r[0], r[1], r[2], r[3],
                          written);
            result += text;
        }
        line(f.name, result);
    }
    CloseHandle(device);

    // --- SetupDiDestroyDeviceInfoList -------------------------------------
    // Memory that is no set: zeroed, so that no check can take it for one.
    static BYTE notASet[256];
    line("SetupDiDestroyDeviceInfoList INVALID_HANDLE_VALUE", guardedOutcome([&] { return SetupDiDestroyDeviceInfoList(INVALID_HANDLE_VALUE); }));
    line("SetupDiDestroyDeviceInfoList a null set", guardedOutcome([&] { return SetupDiDestroyDeviceInfoList(nullptr); }));
    line("SetupDiDestroyDeviceInfoList memory that is no set", guardedOutcome([&] { return SetupDiDestroyDeviceInfoList(notASet); }));
    line("SetupDiDestroyDeviceInfoList as the agent calls it", guardedOutcome([&] { return SetupDiDestroyDeviceInfoList(set); }));
    return 0;
}
