// A program built the way the agent must not be: it imports hid.dll by name,
// so Windows looks for hid.dll in the program's own folder first. The tests
// use it to show that their checks catch that: the import-table check refuses
// it, and a planted hid.dll beside it is loaded (and leaves its mark).
// Prints the HID class and ends with exit code 0.
#include <windows.h>

#include <cstdio>

extern "C" {
#include <hidsdi.h>
}

int main()
{
    GUID guid;
    HidD_GetHidGuid(&guid);
    std::printf("%08lx\n", static_cast<unsigned long>(guid.Data1));
    return 0;
}
