#include "device_id.h"

static wchar_t foldAsciiUpper(wchar_t c)
{
    return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c + 0x20) : c;
}

bool deviceIdMatchesPath(const wchar_t* deviceId, const wchar_t* path)
{
    if (deviceId == nullptr || path == nullptr)
        return false;
    for (const wchar_t* start = path;; ++start) {
        const wchar_t* p = start;
        const wchar_t* d = deviceId;
        while (*d != 0 && *p != 0 && foldAsciiUpper(*p) == foldAsciiUpper(*d)) {
            ++p;
            ++d;
        }
        if (*d == 0)
            return true;
        if (*p == 0)
            return false;  // the rest of the path is shorter than the ID string
    }
}

bool deviceIdPassesLengthRule(const wchar_t* text)
{
    if (text == nullptr)
        return false;
    size_t n = 0;
    while (n < kMinDeviceIdLength && text[n] != 0)
        ++n;
    return n >= kMinDeviceIdLength;
}

size_t registryDataToText(const uint8_t* data, size_t byteCount, wchar_t* text)
{
    const size_t units = byteCount / 2;
    size_t n = 0;
    while (n < units) {
        // Little-endian UTF-16, as the registry stores it.
        const wchar_t unit = static_cast<wchar_t>(data[2 * n] | (data[2 * n + 1] << 8));
        if (unit == 0)
            break;
        text[n] = unit;
        ++n;
    }
    text[n] = 0;
    return n;
}
