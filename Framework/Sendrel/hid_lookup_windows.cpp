#include "sendrel.h"
// Placeholder until the HID lookup is built.
HANDLE openHidDevice(const wchar_t*) { return INVALID_HANDLE_VALUE; }
