// Device ID strings: the text vid_xxxx&pid_xxxx that names a receiver model and
// that the model's HID interface paths carry, in either letter case.
#pragma once

#include <cstddef>
#include <cstdint>

// True when the device ID string occurs anywhere in the path once both have had
// A-Z (and only A-Z) folded to lower case. No locale takes part.
bool deviceIdMatchesPath(const wchar_t* deviceId, const wchar_t* path);

// A text is taken into the supported-device list only when it is longer than
// 10 characters. Nothing else about its form is checked.
constexpr size_t kMinDeviceIdLength = 11;
bool deviceIdPassesLengthRule(const wchar_t* text);

// The text that a registry value's data holds, read as UTF-16: the code units up
// to the first zero, or all of them when there is none. Never reads past
// byteCount; an odd last byte is no code unit and is ignored.
// Returns the number of code units; copies them, followed by a zero, into text
// (which must have room for byteCount / 2 + 1 units).
size_t registryDataToText(const uint8_t* data, size_t byteCount, wchar_t* text);
