// The record that comes with a device-change message (WM_DEVICECHANGE): a
// header of three 32-bit fields (the record's size in bytes, the device type,
// a reserved word); for a device interface the interface class (16 bytes) and
// the interface path, UTF-16 with its terminating zero, follow. All fields are
// little-endian, as Windows lays them out.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t kArrivalClassOffset = 12;
constexpr size_t kArrivalPathOffset = 28;
constexpr uint32_t kDeviceTypeInterface = 5;

// Where the interface path starts in a device-interface record of the given
// class: kArrivalPathOffset. 0 when there is nothing to read safely or nothing
// for the agent: no record at all, a record whose declared size leaves no room
// for a path and its terminating zero, another device type, another interface
// class, or a path not terminated inside the declared size. Only bytes inside
// the declared size are read, and none of the fixed part beyond the size field
// before the size has been checked.
size_t interfaceArrivalPathOffset(const void* record, const uint8_t interfaceClass[16]);
