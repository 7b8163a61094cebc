#include "Framework/Sendrel/sendrel.h"
// Placeholder until the Windows exchange is built.
void configureDevice(const wchar_t*) {}
