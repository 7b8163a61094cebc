// The smallest Win32 program: starts and ends with exit code 0. The baseline
// against which the agent's start-up time under Wine is measured.
#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    return 0;
}
