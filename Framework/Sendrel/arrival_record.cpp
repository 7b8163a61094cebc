#include "arrival_record.h"

#include <cstring>

static uint32_t readUint32(const uint8_t* bytes)
{
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

size_t interfaceArrivalPathOffset(const void* record, const uint8_t interfaceClass[16])
{
    if (record == nullptr)
        return 0;
    const auto* bytes = static_cast<const uint8_t*>(record);
    const size_t size = readUint32(bytes);
    if (size < kArrivalPathOffset + 2)
        return 0;
    if (readUint32(bytes + 4) != kDeviceTypeInterface)
        return 0;
    if (std::memcmp(bytes + kArrivalClassOffset, interfaceClass, 16) != 0)
        return 0;
    for (size_t at = kArrivalPathOffset; at + 2 <= size; at += 2) {
        if (bytes[at] == 0 && bytes[at + 1] == 0)
            return kArrivalPathOffset;
    }
    return 0;
}
