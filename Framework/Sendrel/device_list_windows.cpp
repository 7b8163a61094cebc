#include "sendrel.h"
// Placeholder until the model list is built.
void appendDeviceId(const wchar_t* deviceId) { gSupportedDevices.emplace_back(deviceId); }
void loadBuiltInDevices(HINSTANCE) {}
void loadDevicesFromRegistry() {}
void readDeviceValues(HKEY) {}
