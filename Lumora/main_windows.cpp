// Lumora's entry and window. The window is created hidden and never shown; the
// viewer is launched before the message loop, and the quit message posted
// before it makes the loop drain what is queued and end.
#include <windows.h>

#include "Lumora/lumora.h"
#include "Lumora/resource.h"

HINSTANCE gInstance;

namespace {

constexpr int kTextCapacity = 1024;

INT_PTR CALLBACK ourAboutProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG:
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
            EndDialog(dialog, LOWORD(wParam));
            return TRUE;
        }
        break;
    }
    return FALSE;
}

LRESULT CALLBACK ourWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case LUMORA_CMD_ABOUT:
            DialogBoxParamW(gInstance, MAKEINTRESOURCEW(LUMORA_ABOUT_DIALOG), window, ourAboutProc, 0);
            return 0;
        case LUMORA_CMD_EXIT:
            DestroyWindow(window);
            return 0;
        }
        return DefWindowProcW(window, message, wParam, lParam);
    case WM_PAINT: {
        PAINTSTRUCT paint;
        BeginPaint(window, &paint);
        EndPaint(window, &paint);
        return 0;
    }
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int)
{
    wchar_t title[kTextCapacity] = {};
    wchar_t className[kTextCapacity] = {};
    LoadStringW(instance, LUMORA_TITLE_STRING, title, kTextCapacity);
    LoadStringW(instance, LUMORA_CLASS_STRING, className, kTextCapacity);

    WNDCLASSEXW windowClass;
    ZeroMemory(&windowClass, sizeof windowClass);
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = ourWindowProc;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(LUMORA_ICON));
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    windowClass.lpszMenuName = MAKEINTRESOURCEW(LUMORA_MENU);
    windowClass.lpszClassName = className;
    windowClass.hIconSm = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(LUMORA_ICON_SMALL), IMAGE_ICON,
                                                        GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON),
                                                        LR_DEFAULTCOLOR));
    RegisterClassExW(&windowClass);

    gInstance = instance;

    HWND window = CreateWindowExW(0, className, title, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, 0, CW_USEDEFAULT, 0,
                                  nullptr, nullptr, instance, nullptr);
    if (!window)
        return 0;

    LaunchViewer();

    PostQuitMessage(0);
    HACCEL accelerators = LoadAcceleratorsW(instance, MAKEINTRESOURCEW(LUMORA_ACCELERATORS));
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0)) {
        if (!TranslateAcceleratorW(message.hwnd, accelerators, &message)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    return static_cast<int>(message.wParam);
}
