// The device ID rules the agents share (protocol/device_id.h): registry data
// to text, the match of a device ID string in an interface path, and the
// length rule.
//
// registryDataToText gets the whole input as the value's data and a text
// buffer of exactly the room its contract asks for, both in heap blocks of
// exactly that size: it reads no byte past the data, writes no unit past the
// buffer, ends the text with a zero and copies the units up to the first zero
// unit. The input read as two wide texts (an ID string and a path, each in a
// block of exactly its length) is matched as a plain search with A-Z folded
// to lower case would match it, and the length rule counts the ID's units.
#include "fuzz_support.h"

#include "protocol/device_id.h"

#include <algorithm>

static std::wstring foldedAsciiUpper(std::wstring text)
{
    for (wchar_t& c : text) {
        if (c >= L'A' && c <= L'Z')
            c = wchar_t(c - L'A' + L'a');
    }
    return text;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[size]);
    if (size > 0)
        std::memcpy(bytes.get(), data, size);
    const size_t room = size / 2 + 1;
    std::unique_ptr<wchar_t[]> text(new wchar_t[room]);
    const size_t units = registryDataToText(bytes.get(), size, text.get());
    FUZZ_CHECK(units < room);
    FUZZ_CHECK(text[units] == 0);
    for (size_t i = 0; i < units; ++i) {
        const wchar_t unit = wchar_t(data[2 * i] | data[2 * i + 1] << 8);
        FUZZ_CHECK(unit != 0 && text[i] == unit);
    }
    if (units < size / 2)
        FUZZ_CHECK(data[2 * units] == 0 && data[2 * units + 1] == 0);

    FuzzReader in{data, size};
    const std::wstring deviceId = fuzzWideText(in);
    const std::wstring path = fuzzWideText(in);
    const auto idBlock = exactWide(deviceId);
    const auto pathBlock = exactWide(path);
    const bool matches = foldedAsciiUpper(path).find(foldedAsciiUpper(deviceId)) != std::wstring::npos;
    FUZZ_CHECK(deviceIdMatchesPath(idBlock.get(), pathBlock.get()) == matches);
    FUZZ_CHECK(!deviceIdMatchesPath(nullptr, pathBlock.get()) && !deviceIdMatchesPath(idBlock.get(), nullptr));
    FUZZ_CHECK(deviceIdPassesLengthRule(idBlock.get()) == (deviceId.size() >= kMinDeviceIdLength));
    FUZZ_CHECK(deviceIdPassesLengthRule(pathBlock.get()) == (path.size() >= kMinDeviceIdLength));
    return 0;
}
