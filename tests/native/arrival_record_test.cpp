#include "Framework/Sendrel/arrival_record.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The HID interface class as it lies in memory, and another class.
const uint8_t kHid[16] = {0xb2, 0x55, 0x1e, 0x4d, 0x6f, 0xf1, 0xcf, 0x11,
                          0x88, 0xcb, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30};
const uint8_t kUsbDevice[16] = {0x10, 0xbf, 0xdc, 0xa5, 0x30, 0x65, 0xd2, 0x11,
                                0x90, 0x1f, 0x00, 0xc0, 0x4f, 0xb9, 0x51, 0xed};

void putUint32(std::vector<uint8_t>& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = uint8_t(value >> (8 * i));
}

// A device-interface record holding PATH (with its terminating zero when asked),
// declaring its own length unless DECLARED says otherwise, and cut to the
// declared length: no byte of it lies beyond what it declares, so a read past
// the declared size is a read past the end of the buffer.
std::vector<uint8_t> interfaceRecord(const uint8_t* interfaceClass, const std::u16string& path, bool terminated,
                                     size_t declared = 0, uint32_t type = kDeviceTypeInterface)
{
    std::vector<uint8_t> bytes(kArrivalPathOffset);
    putUint32(bytes, 4, type);
    std::copy(interfaceClass, interfaceClass + 16, bytes.begin() + kArrivalClassOffset);
    for (char16_t unit : path) {
        bytes.push_back(uint8_t(unit));
        bytes.push_back(uint8_t(unit >> 8));
    }
    if (terminated)
        bytes.insert(bytes.end(), {0, 0});
    if (declared == 0)
        declared = bytes.size();
    bytes.resize(std::min(declared, bytes.size()));
    putUint32(bytes, 0, uint32_t(declared));
    return bytes;
}

// Only the first bytes of a record: its size field says SIZE.
std::vector<uint8_t> shortRecord(size_t size, uint32_t type)
{
    std::vector<uint8_t> bytes(size);
    putUint32(bytes, 0, uint32_t(size));
    putUint32(bytes, 4, type);
    return bytes;
}

TEST(ArrivalRecord, PathOnlyFromACompleteHidInterfaceRecord)
{
    const std::u16string path = u"\\\\?\\hid#vid_2b1d&pid_0517#7&2b&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";
    struct Row {
        const char* what;
        std::vector<uint8_t> record;
        size_t offset;
    } rows[] = {
        {"HID interface", interfaceRecord(kHid, path, true), kArrivalPathOffset},
        {"empty path, terminated", interfaceRecord(kHid, u"", true), kArrivalPathOffset},
        {"zero before the declared end", interfaceRecord(kHid, path + u'\0' + u"tail", true), kArrivalPathOffset},
        {"another interface class", interfaceRecord(kUsbDevice, path, true), 0},
        {"another device type, full size", interfaceRecord(kHid, path, true, 0, 2), 0},
        {"volume record (18 bytes)", shortRecord(18, 2), 0},
        {"header only", shortRecord(12, kDeviceTypeInterface), 0},
        {"class but no path", interfaceRecord(kHid, u"", false), 0},
        {"one byte of path", interfaceRecord(kHid, u"\\", false, kArrivalPathOffset + 1), 0},
        {"path not terminated", interfaceRecord(kHid, path, false), 0},
        {"declared size ends inside the terminator", interfaceRecord(kHid, path, true, kArrivalPathOffset + 2 * path.size() + 1), 0},
        {"declared size ends before the terminator", interfaceRecord(kHid, path, true, kArrivalPathOffset + 2 * path.size()), 0},
        {"declared size ends before the path", interfaceRecord(kHid, path, true, kArrivalPathOffset), 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(interfaceArrivalPathOffset(row.record.data(), kHid), row.offset);
    }
}

TEST(ArrivalRecord, NoRecordAtAll)
{
    EXPECT_EQ(interfaceArrivalPathOffset(nullptr, kHid), 0u);
}

}  // namespace
