// Sendrel's entry point, hidden window and the two passes over the list of
// receiver models: one at start-up, one for every HID interface that arrives.
#include "agent_arguments.h"
#include "device_id.h"
#include "sendrel.h"

#include <dbt.h>
extern "C" {
#include <hidsdi.h>  // declares its functions without C linkage of its own
}
#include <shellapi.h>

#include <cstddef>
#include <cstring>
#include <string>

static const wchar_t kAgentClassName[] = L"Sendrel";

// The agent is a GUI program: its standard output is lost unless the caller
// redirected it, in which case the inherited handle is written to directly.
// Without a usable handle nothing is written and nothing fails.
static void writeStandardOutput(const std::string& text)
{
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (out == nullptr || out == INVALID_HANDLE_VALUE)
        return;
    DWORD written = 0;
    WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

// The path of a HID interface arrival, or null when the message is anything
// else or its record cannot be read safely: no record at all, a record shorter
// than a device-interface record with its path's terminating zero, or a path
// that is not terminated inside the size the record declares.
static const wchar_t* hidArrivalPath(LPARAM lParam)
{
    const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(lParam);
    if (header == nullptr)
        return nullptr;
    const size_t nameOffset = offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name);
    if (header->dbch_size < nameOffset + sizeof(wchar_t))
        return nullptr;
    if (header->dbch_devicetype != DBT_DEVTYP_DEVICEINTERFACE)
        return nullptr;
    const auto* record = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(header);
    if (std::memcmp(&record->dbcc_classguid, &gHidGuid, sizeof(GUID)) != 0)
        return nullptr;
    const size_t capacity = (header->dbch_size - nameOffset) / sizeof(wchar_t);
    for (size_t i = 0; i < capacity; ++i) {
        if (record->dbcc_name[i] == 0)
            return record->dbcc_name;
    }
    return nullptr;
}

void configureArrivedDevices(const wchar_t* path)
{
    // Every matching entry is configured, in list order; the configuration
    // looks the receiver up again by its ID string.
    for (const std::wstring& deviceId : gSupportedDevices) {
        if (deviceIdMatchesPath(deviceId.c_str(), path))
            configureDevice(deviceId.c_str());
    }
}

void configureAllDevices()
{
    for (const std::wstring& deviceId : gSupportedDevices) {
        OutputDebugStringW(deviceId.c_str());
        configureDevice(deviceId.c_str());
    }
}

LRESULT CALLBACK agentWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
    } else if (message == WM_DEVICECHANGE && wParam == DBT_DEVICEARRIVAL) {
        if (const wchar_t* path = hidArrivalPath(lParam)) {
            OutputDebugStringW(path);
            configureArrivedDevices(path);
        }
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

HWND createAgentWindow(HINSTANCE instance)
{
    WNDCLASSEXW windowClass;
    ZeroMemory(&windowClass, sizeof windowClass);
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS | CS_CLASSDC;
    windowClass.lpfnWndProc = agentWndProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    windowClass.lpszClassName = kAgentClassName;
    RegisterClassExW(&windowClass);  // a failure shows as a failed creation
    return CreateWindowExW(0, kAgentClassName, L"Sendrel", WS_POPUP, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                           CW_USEDEFAULT, nullptr, nullptr, instance, nullptr);
}

static_assert(CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS | CS_CLASSDC == 0x004B, "agent window class style");
static_assert(sizeof(DEV_BROADCAST_DEVICEINTERFACE_W) == 32, "notification filter size");

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int)
{
    // 1. One agent at a time.
    if (FindWindowW(kAgentClassName, nullptr) != nullptr) {
        OutputDebugStringW(L"Sendrel applications already brunning, quit");
        return 0;
    }

    // 2. Command line: 1 selects the built-in list, anything else the registry.
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argv == nullptr) {
        writeStandardOutput("CommandLineToArgvW failed\n");
    } else {
        for (int i = 0; i < argc; ++i)
            writeStandardOutput(argumentEchoLine(i, argv[i]));
        if (argumentsSelectBuiltInList(argc, argv)) {
            OutputDebugStringW(L"param 1 \n");
            gUseBuiltInList = 1;
        } else {
            gUseBuiltInList = 0;
            OutputDebugStringW(L"no params \n");
        }
        LocalFree(argv);
    }

    // 3, 4. The HID interface class, and the filter for its arrivals.
    HidD_GetHidGuid(&gHidGuid);
    DEV_BROADCAST_DEVICEINTERFACE_W filter;
    ZeroMemory(&filter, sizeof filter);
    filter.dbcc_size = sizeof filter;
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    filter.dbcc_reserved = 0;
    filter.dbcc_classguid = gHidGuid;

    // 5. The hidden window.
    gAgentWnd = createAgentWindow(instance);
    if (gAgentWnd == nullptr) {
        MessageBoxW(nullptr, L"Can't create window!", L"aaaa", MB_OK);
        return 0;
    }

    // 6. Arrivals of HID interfaces. The registration lasts as long as the
    // window, so its handle is not kept; a failure only means that receivers
    // are configured by the start-up pass alone.
    RegisterDeviceNotificationW(gAgentWnd, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);

    // 7, 8. The screen's aspect-ratio pair and the output mode, once.
    const AspectRatioPair pair = getSmallestScreenAspectRatio();
    gAspectRatioWidth = pair.width;
    gAspectRatioHeight = pair.height;
    selectOutputMode();

    // 9, 10. The list of receiver models, and every receiver already attached.
    if (gUseBuiltInList == 0)
        loadDevicesFromRegistry();
    else
        loadBuiltInDevices(instance);
    configureAllDevices();

    // 11, 12. Until the window is destroyed.
    MSG message;
    ZeroMemory(&message, sizeof message);
    for (;;) {
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got == 0 || got == -1)
            break;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return static_cast<int>(message.wParam);
}
