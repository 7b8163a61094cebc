// devchange: talks to a running agent through its window (class "Sendrel"),
// the way Windows and other programs do.
//
//   devchange wait [SECONDS]        until an agent window exists and its message
//                                   loop answers (default 30 s)
//   devchange gone [SECONDS]        until no agent window exists (default 30 s)
//   devchange arrive PATH           HID interface arrival (DBT_DEVICEARRIVAL)
//   devchange remove PATH           HID interface removal (DBT_DEVICEREMOVECOMPLETE)
//   devchange arrive-class GUID PATH  arrival of an interface of another class,
//                                   GUID as {xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}
//   devchange arrive-null           arrival without a record (lParam 0)
//   devchange arrive-short PATH     arrival whose record declares a size shorter
//                                   than a device-interface record
//   devchange arrive-unterminated PATH  arrival whose declared size ends
//                                   before the path's terminating zero
//   devchange arrive-volume         arrival of a volume (another device type)
//   devchange close                 posts WM_CLOSE
//   devchange arrive-timed PATH N   N arrivals of PATH one after the other; prints
//                                   the time each took until the agent had
//                                   handled it, in microseconds, one per line
//   devchange arrive-system PATH    HID interface arrival sent as the system sends
//                                   it to a registered window: SendMessageTimeoutW
//                                   with SMTO_ABORTIFHUNG and 2000 ms (Wine's
//                                   user32, devnotify_window_callback); prints
//                                   "delivered" or "not delivered" and the ms it
//                                   waited, exit code 3 when not delivered
//   devchange display-change        WM_DISPLAYCHANGE with the screen's size and
//                                   depth as they are now (what Windows sends to
//                                   every top-level window after a mode change;
//                                   Wine sends nothing); prints the size
//   devchange watch-display WxH...  stands in for the system's part of screen
//                                   changes to these sizes, in turn: looks at
//                                   the screen's size every millisecond and,
//                                   once it is the next one, sends
//                                   WM_DISPLAYCHANGE as display-change does;
//                                   prints "WxH US" per change, US the
//                                   microseconds the send took (exit code 1
//                                   when a size does not come within 10 s)
//   devchange power EVENT           WM_POWERBROADCAST; EVENT is resume-automatic
//                                   (PBT_APMRESUMEAUTOMATIC), resume-suspend,
//                                   suspend or power-status
//   devchange timed COMMAND...      any of the sending commands above; prints the
//                                   microseconds the send took on a line of its own
//   devchange stats                 the agent's process as seen from outside:
//                                   "pid P handles H" (test_support_windows.h)
//
// Messages are sent with SendMessageW unless said otherwise, so devchange
// returns once the agent has handled the message. Exit code 0 when done, 1
// when there is no agent window (or the wait timed out), 2 on a usage error.
#include <windows.h>
#include <dbt.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "test_support_windows.h"

// The HID device interface class.
static const GUID kHidClass = {0x4d1e55b2, 0xf16f, 0x11cf, {0x88, 0xcb, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};

static HWND agentWindow()
{
    return FindWindowW(L"Sendrel", nullptr);
}

static bool parseGuid(const wchar_t* text, GUID* guid)
{
    unsigned long d1;
    unsigned d2, d3, b[8];
    if (std::swscanf(text, L"{%8lx-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x}", &d1, &d2, &d3, &b[0], &b[1], &b[2], &b[3],
                     &b[4], &b[5], &b[6], &b[7]) != 11)
        return false;
    guid->Data1 = d1;
    guid->Data2 = static_cast<unsigned short>(d2);
    guid->Data3 = static_cast<unsigned short>(d3);
    for (int i = 0; i < 8; ++i)
        guid->Data4[i] = static_cast<unsigned char>(b[i]);
    return true;
}

// A device-interface record as Windows broadcasts it: fixed part, then the
// path with its terminating zero, the size counting both.
static std::vector<unsigned char> interfaceRecord(const GUID& interfaceClass, const wchar_t* path)
{
    const size_t nameOffset = offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name);
    const size_t size = nameOffset + (std::wcslen(path) + 1) * sizeof(wchar_t);
    std::vector<unsigned char> bytes(size < sizeof(DEV_BROADCAST_DEVICEINTERFACE_W) ? sizeof(DEV_BROADCAST_DEVICEINTERFACE_W)
                                                                                   : size);
    auto* record = reinterpret_cast<DEV_BROADCAST_DEVICEINTERFACE_W*>(bytes.data());
    record->dbcc_size = static_cast<DWORD>(size);
    record->dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    record->dbcc_reserved = 0;
    record->dbcc_classguid = interfaceClass;
    std::memcpy(record->dbcc_name, path, (std::wcslen(path) + 1) * sizeof(wchar_t));
    return bytes;
}

// With "timed": the microseconds each send took are printed.
static bool gTimed = false;

static long long nowMicroseconds()
{
    LARGE_INTEGER frequency, now;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&now);
    return now.QuadPart * 1000000LL / frequency.QuadPart;
}

static int sendToAgent(UINT message, WPARAM wParam, LPARAM lParam)
{
    HWND window = agentWindow();
    if (window == nullptr) {
        std::fprintf(stderr, "devchange: no agent window\n");
        return 1;
    }
    const long long before = nowMicroseconds();
    SendMessageW(window, message, wParam, lParam);
    if (gTimed)
        std::printf("%lld\n", nowMicroseconds() - before);
    return 0;
}

static int sendChange(WPARAM event, const void* record)
{
    return sendToAgent(WM_DEVICECHANGE, event, reinterpret_cast<LPARAM>(record));
}

// As the system delivers a device event to a window registered for it.
static int sendAsSystem(const void* record)
{
    HWND window = agentWindow();
    if (window == nullptr) {
        std::fprintf(stderr, "devchange: no agent window\n");
        return 1;
    }
    DWORD_PTR result = 0;
    const long long before = nowMicroseconds();
    const LRESULT sent = SendMessageTimeoutW(window, WM_DEVICECHANGE, DBT_DEVICEARRIVAL,
                                             reinterpret_cast<LPARAM>(record), SMTO_ABORTIFHUNG, 2000, &result);
    const long long waited = nowMicroseconds() - before;
    std::printf("%s after %lld ms\n", sent ? "delivered" : "not delivered", waited / 1000);
    return sent ? 0 : 3;
}

static int sendDisplayChange()
{
    const int width = GetSystemMetrics(SM_CXSCREEN);
    const int height = GetSystemMetrics(SM_CYSCREEN);
    const HDC screen = GetDC(nullptr);
    const int depth = screen != nullptr ? GetDeviceCaps(screen, BITSPIXEL) : 32;
    if (screen != nullptr)
        ReleaseDC(nullptr, screen);
    if (!gTimed)
        std::printf("%dx%d\n", width, height);
    return sendToAgent(WM_DISPLAYCHANGE, static_cast<WPARAM>(depth), MAKELPARAM(width, height));
}

// Waits for each size in turn (the mode the system was asked for; Wine
// updates width and height one after the other, so sizes in between are
// seen for a moment), then sends the message as display-change does.
static int watchDisplay(int count, wchar_t** sizes)
{
    timeBeginPeriod(1);
    for (int i = 0; i < count; ++i) {
        int width = 0, height = 0;
        if (std::swscanf(sizes[i], L"%dx%d", &width, &height) != 2) {
            std::fprintf(stderr, "devchange: not a size\n");
            return 2;
        }
        const DWORD start = GetTickCount();
        while (GetSystemMetrics(SM_CXSCREEN) != width || GetSystemMetrics(SM_CYSCREEN) != height) {
            if (GetTickCount() - start > 10000) {
                std::fprintf(stderr, "devchange: the screen did not become %dx%d within 10 s\n", width, height);
                return 1;
            }
            Sleep(1);
        }
        std::printf("%dx%d ", width, height);
        gTimed = true;
        if (sendToAgent(WM_DISPLAYCHANGE, 32, MAKELPARAM(width, height)) != 0)
            return 1;
        std::fflush(stdout);
    }
    timeEndPeriod(1);
    return 0;
}

static int sendPower(const std::wstring& event)
{
    struct Event {
        const wchar_t* name;
        WPARAM code;
    };
    static const Event kEvents[] = {
        {L"resume-automatic", PBT_APMRESUMEAUTOMATIC},
        {L"resume-suspend", PBT_APMRESUMESUSPEND},
        {L"suspend", PBT_APMSUSPEND},
        {L"power-status", PBT_APMPOWERSTATUSCHANGE},
    };
    for (const Event& e : kEvents) {
        if (event == e.name)
            return sendToAgent(WM_POWERBROADCAST, e.code, 0);
    }
    std::fprintf(stderr, "devchange: unknown power event\n");
    return 2;
}

static int printStats()
{
    ProcessStats stats;
    if (!agentProcessStats(stats)) {
        std::fprintf(stderr, "devchange: no agent process to read\n");
        return 1;
    }
    std::printf("pid %lu handles %lu\n", stats.processId, stats.handles);
    return 0;
}

static int waitFor(bool present, DWORD seconds)
{
    const DWORD start = GetTickCount();
    for (;;) {
        HWND window = agentWindow();
        if (present && window != nullptr) {
            // Answered only from the agent's message loop, so start-up is over.
            DWORD_PTR result = 0;
            if (SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, 1000, &result))
                return 0;
        }
        if (!present && window == nullptr)
            return 0;
        if (GetTickCount() - start > seconds * 1000) {
            std::fprintf(stderr, "devchange: timed out waiting for the agent window to %s\n",
                         present ? "appear" : "go");
            return 1;
        }
        Sleep(20);
    }
}

static int usage()
{
    std::fprintf(stderr,
                 "usage: devchange wait|gone [SECONDS] | arrive PATH | remove PATH | arrive-class GUID PATH |\n"
                 "       arrive-null | arrive-short PATH | arrive-unterminated PATH | arrive-volume | close |\n"
                 "       arrive-timed PATH N | arrive-system PATH | display-change | watch-display WxH... |\n"
                 "       power EVENT |\n"
                 "       timed COMMAND... | stats\n");
    return 2;
}

int wmain(int argc, wchar_t** argv)
{
    if (argc >= 3 && std::wstring(argv[1]) == L"timed") {
        gTimed = true;
        ++argv;
        --argc;
    }
    if (argc < 2)
        return usage();
    const std::wstring command = argv[1];
    if (command == L"wait" || command == L"gone") {
        DWORD seconds = argc > 2 ? static_cast<DWORD>(std::wcstoul(argv[2], nullptr, 10)) : 30;
        return waitFor(command == L"wait", seconds);
    }
    if (command == L"arrive" && argc == 3)
        return sendChange(DBT_DEVICEARRIVAL, interfaceRecord(kHidClass, argv[2]).data());
    if (command == L"remove" && argc == 3)
        return sendChange(DBT_DEVICEREMOVECOMPLETE, interfaceRecord(kHidClass, argv[2]).data());
    if (command == L"arrive-class" && argc == 4) {
        GUID other;
        if (!parseGuid(argv[2], &other))
            return usage();
        return sendChange(DBT_DEVICEARRIVAL, interfaceRecord(other, argv[3]).data());
    }
    if (command == L"arrive-timed" && argc == 4) {
        HWND window = agentWindow();
        if (window == nullptr) {
            std::fprintf(stderr, "devchange: no agent window\n");
            return 1;
        }
        std::vector<unsigned char> record = interfaceRecord(kHidClass, argv[2]);
        const unsigned long count = std::wcstoul(argv[3], nullptr, 10);
        LARGE_INTEGER frequency, before, after;
        QueryPerformanceFrequency(&frequency);
        for (unsigned long i = 0; i < count; ++i) {
            QueryPerformanceCounter(&before);
            SendMessageW(window, WM_DEVICECHANGE, DBT_DEVICEARRIVAL, reinterpret_cast<LPARAM>(record.data()));
            QueryPerformanceCounter(&after);
            std::printf("%lld\n", (after.QuadPart - before.QuadPart) * 1000000LL / frequency.QuadPart);
        }
        return 0;
    }
    if (command == L"arrive-system" && argc == 3)
        return sendAsSystem(interfaceRecord(kHidClass, argv[2]).data());
    if (command == L"display-change" && argc == 2)
        return sendDisplayChange();
    if (command == L"watch-display" && argc >= 3)
        return watchDisplay(argc - 2, argv + 2);
    if (command == L"power" && argc == 3)
        return sendPower(argv[2]);
    if (command == L"stats" && argc == 2)
        return printStats();
    if (command == L"arrive-null" && argc == 2)
        return sendChange(DBT_DEVICEARRIVAL, nullptr);
    if (command == L"arrive-short" && argc == 3) {
        std::vector<unsigned char> record = interfaceRecord(kHidClass, argv[2]);
        // Declares the header and the class only: no room for a path.
        reinterpret_cast<DEV_BROADCAST_HDR*>(record.data())->dbch_size =
            static_cast<DWORD>(offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name));
        return sendChange(DBT_DEVICEARRIVAL, record.data());
    }
    if (command == L"arrive-unterminated" && argc == 3) {
        std::vector<unsigned char> record = interfaceRecord(kHidClass, argv[2]);
        reinterpret_cast<DEV_BROADCAST_HDR*>(record.data())->dbch_size -= sizeof(wchar_t);
        return sendChange(DBT_DEVICEARRIVAL, record.data());
    }
    if (command == L"arrive-volume" && argc == 2) {
        DEV_BROADCAST_VOLUME volume;
        ZeroMemory(&volume, sizeof volume);
        volume.dbcv_size = sizeof volume;
        volume.dbcv_devicetype = DBT_DEVTYP_VOLUME;
        volume.dbcv_unitmask = 1 << 4;  // E:
        return sendChange(DBT_DEVICEARRIVAL, &volume);
    }
    if (command == L"close" && argc == 2) {
        HWND window = agentWindow();
        if (window == nullptr) {
            std::fprintf(stderr, "devchange: no agent window\n");
            return 1;
        }
        PostMessageW(window, WM_CLOSE, 0, 0);
        return 0;
    }
    return usage();
}
