// Sendrel's entry point and hidden window. The window hands the passes over
// the list of receiver models to the work thread (agent_work_windows.cpp):
// the start-up pass, one pass for every HID interface that arrives and, when
// the agent follows the screen, passes after display changes and resumes.
#include "agent_arguments.h"
#include "arrival_record.h"
#include "sendrel.h"

#include <dbt.h>
#include <shellapi.h>

#include "protocol/system_hid_windows.h"

#include <cstddef>

static const wchar_t kAgentClassName[] = L"Sendrel";

// The agent is a GUI program: its standard output is lost unless the caller
// redirected it, in which case the inherited handle is written to directly.
// Without a usable handle nothing is written and nothing fails.
static void writeStandardOutput(const char* text, size_t length)
{
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (out == nullptr || out == INVALID_HANDLE_VALUE)
        return;
    DWORD written = 0;
    WriteFile(out, text, static_cast<DWORD>(length), &written, nullptr);
}

// One line per argument, the program path included, numbered from 0.
static void echoArguments(int argc, const wchar_t* const* argv)
{
    static char line[kEchoLineCapacity];
    for (int i = 0; i < argc; ++i) {
        const size_t length = argumentEchoLine(i, argv[i], line, sizeof line);
        if (length != 0)  // always, for an argument of a real command line
            writeStandardOutput(line, length);
    }
}

// The one text about hid.dll: without it no receiver can be configured.
static void writeHidUnavailable(DWORD error)
{
    wchar_t text[128];
    wsprintfW(text, L"hid.dll cannot be loaded from the system folder (error %lu); no receiver is configured\n",
              static_cast<unsigned long>(error));
    OutputDebugStringW(text);
}

// The path of a HID interface arrival, or null when the message is anything
// else or its record cannot be read safely (arrival_record.h).
static const wchar_t* hidArrivalPath(LPARAM lParam)
{
    const void* record = reinterpret_cast<const void*>(lParam);
    const size_t offset = interfaceArrivalPathOffset(record, reinterpret_cast<const uint8_t*>(&gHidGuid));
    if (offset == 0)
        return nullptr;
    return reinterpret_cast<const wchar_t*>(static_cast<const uint8_t*>(record) + offset);
}

LRESULT CALLBACK agentWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
    } else if (message == WM_DEVICECHANGE && wParam == DBT_DEVICEARRIVAL) {
        if (const wchar_t* path = hidArrivalPath(lParam))
            handOverArrival(path);
    } else if (gFollowScreen != 0 && message == WM_DISPLAYCHANGE) {
        handOverDisplayChange();
    } else if (gFollowScreen != 0 && message == WM_POWERBROADCAST && wParam == PBT_APMRESUMEAUTOMATIC) {
        handOverResume();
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

static_assert((CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS | CS_CLASSDC) == 0x004B, "agent window class style");
static_assert(sizeof(DEV_BROADCAST_DEVICEINTERFACE_W) == 32, "notification filter size");
static_assert(offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_classguid) == kArrivalClassOffset &&
                  offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name) == kArrivalPathOffset &&
                  DBT_DEVTYP_DEVICEINTERFACE == kDeviceTypeInterface && sizeof(GUID) == 16,
              "device-interface record layout");

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int)
{
    // Every text this agent writes (debugger output, its one message box) is
    // kept exactly as it has always been written, typos and odd captions
    // included ("brunning", "aaaa"), because logs and people rely on them.

    // 1. One agent at a time.
    if (FindWindowW(kAgentClassName, nullptr) != nullptr) {
        OutputDebugStringW(L"Sendrel applications already brunning, quit");
        return 0;
    }

    // 2. Command line: 1 selects the built-in list, anything else the registry.
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argv == nullptr) {
        static const char kSplitFailed[] = "CommandLineToArgvW failed\n";
        writeStandardOutput(kSplitFailed, sizeof kSplitFailed - 1);
    } else {
        echoArguments(argc, argv);
        if (argumentsSelectBuiltInList(argc, argv)) {
            OutputDebugStringW(L"param 1 \n");
            gUseBuiltInList = 1;
        } else {
            gUseBuiltInList = 0;
            OutputDebugStringW(L"no params \n");
        }
        LocalFree(argv);
    }

    // 3, 4. The HID interface class, and the filter for its arrivals. Without
    // the system's hid.dll the agent runs on as with no receiver attached
    // (the class stays all zero, and every lookup finds nothing).
    DWORD hidError = ERROR_SUCCESS;
    if (!loadSystemHid(hidError))
        writeHidUnavailable(hidError);
    systemHidGuid(&gHidGuid);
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

    // 7, 8. The screen's aspect-ratio pair and the output mode. Whether the
    // pair follows the screen afterwards is read once, here; without that
    // setting the pair stays as it is now until the agent ends.
    const AspectRatioPair pair = getSmallestScreenAspectRatio();
    gAspectRatioWidth = pair.width;
    gAspectRatioHeight = pair.height;
    gFollowScreen = readFollowScreenSetting();
    selectOutputMode();

    // 9, 10. The list of receiver models, and every receiver already attached
    // (the window's work thread starts here).
    if (gUseBuiltInList == 0)
        loadDevicesFromRegistry();
    else
        loadBuiltInDevices(instance);
    startAgentWork();
    handOverStartUpPass();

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
    // The list and the pair outlive the work that reads them.
    stopAgentWork();
    return static_cast<int>(message.wParam);
}
