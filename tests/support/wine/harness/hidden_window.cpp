// The smallest program that does what every windowed program does at start:
// registers a window class, creates one hidden popup window, reads the screen
// size and ends with exit code 0. Under Wine the window system's set-up is
// most of a windowed program's start-up, so this is the fair baseline for the
// agent's start-up time; trivial.cpp is the one without any window.
//
// Built a second time with KESTRIN_WITH_AGENT_IMPORTS (hidden_window_imports):
// the same program importing every DLL Sendrel imports, without calling into
// them, so that the cost of loading and initialising those DLLs shows apart
// from the agent's own work.
#include <windows.h>

#ifdef KESTRIN_WITH_AGENT_IMPORTS
#include <objbase.h>
#include <setupapi.h>
#include <shellapi.h>
extern "C" {
#include <hidsdi.h>
}

// One function of each DLL, referenced so that the DLL is imported.
static void* const volatile gAgentImports[] = {
    reinterpret_cast<void*>(&RegCloseKey),                   // advapi32
    reinterpret_cast<void*>(&HidD_GetHidGuid),               // hid
    reinterpret_cast<void*>(&CoCreateInstance),              // ole32
    reinterpret_cast<void*>(&SetupDiDestroyDeviceInfoList),  // setupapi
    reinterpret_cast<void*>(&CommandLineToArgvW),            // shell32
};
#endif

static LRESULT CALLBACK ourWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(window, message, wParam, lParam);
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
#ifdef KESTRIN_WITH_AGENT_IMPORTS
    if (gAgentImports[0] == nullptr)
        return 4;
#endif
    WNDCLASSEXW windowClass;
    ZeroMemory(&windowClass, sizeof windowClass);
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = ourWindowProc;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = L"KestrinHiddenWindowBaseline";
    if (RegisterClassExW(&windowClass) == 0)
        return 1;
    const HWND window = CreateWindowExW(0, windowClass.lpszClassName, L"", WS_POPUP, CW_USEDEFAULT, CW_USEDEFAULT,
                                        CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance, nullptr);
    if (window == nullptr)
        return 2;
    const int width = GetSystemMetrics(SM_CXSCREEN);
    const int height = GetSystemMetrics(SM_CYSCREEN);
    return width > 0 && height > 0 ? 0 : 3;
}
