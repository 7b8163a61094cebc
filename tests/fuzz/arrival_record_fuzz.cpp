// The check of a device-change record (interfaceArrivalPathOffset). The input
// is the record; its size field is cut to the input's length, and the record
// handed over is a heap block of exactly the declared size (at least its four
// size bytes): nothing past the declared size may be read. A flag in the
// device type's top byte, cleared before the call, writes the interface class
// into the record so that the path check is reached often. A path is reported
// exactly when the record is a device-interface record of that class with a
// zero code unit inside the declared size.
#include "fuzz_support.h"

#include "Framework/Sendrel/arrival_record.h"

static const uint8_t kClass[16] = {0xB2, 0x55, 0x1E, 0x4D, 0x6F, 0xF1, 0xCF, 0x11,
                                   0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30};

static uint32_t readUint32(const uint8_t* bytes)
{
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

static void writeUint32(uint8_t* bytes, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[i] = uint8_t(value >> (8 * i));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4)
        return 0;
    const uint32_t declared = readUint32(data) % uint32_t(size + 1);
    const size_t blockSize = declared < 4 ? 4 : declared;
    std::unique_ptr<uint8_t[]> record(new uint8_t[blockSize]);
    std::memcpy(record.get(), data, blockSize);
    writeUint32(record.get(), declared);
    if (blockSize >= kArrivalClassOffset + 16 && (record[7] & 0x80) != 0) {
        record[7] &= 0x7F;
        std::memcpy(record.get() + kArrivalClassOffset, kClass, 16);
    }

    bool expected = declared >= kArrivalPathOffset + 2 && readUint32(record.get() + 4) == kDeviceTypeInterface &&
                    std::memcmp(record.get() + kArrivalClassOffset, kClass, 16) == 0;
    if (expected) {
        bool terminated = false;
        for (size_t at = kArrivalPathOffset; at + 2 <= declared; at += 2)
            terminated = terminated || (record[at] == 0 && record[at + 1] == 0);
        expected = terminated;
    }
    const size_t offset = interfaceArrivalPathOffset(record.get(), kClass);
    FUZZ_CHECK(offset == (expected ? kArrivalPathOffset : 0));
    FUZZ_CHECK(interfaceArrivalPathOffset(nullptr, kClass) == 0);
    return 0;
}
