// The Windows agent's command line (Framework/Sendrel/agent_arguments.h).
// Input: four bytes of line index, two of buffer capacity, then the arguments
// as wide texts, each in a block of exactly its length.
//
// readDecimalArgument reads a text as wcstol does, held at the ends of the
// 32-bit range (compared with the C library's wcstol on ASCII texts). The
// built-in list is chosen exactly when the first argument reads as 1. An echo
// line written into a buffer of exactly the given capacity never runs past
// it; when it fits it ends with its zero and is "<index>: " and the argument
// in UTF-8, unpaired surrogates as U+FFFD, and a line end; it always fits in
// 3 bytes a unit and 15 more.
#include "fuzz_support.h"

#include "Framework/Sendrel/agent_arguments.h"

#include <cwchar>

static int32_t expectedDecimal(const std::wstring& text)
{
    const long value = std::wcstol(text.c_str(), nullptr, 10);
    return value > INT32_MAX ? INT32_MAX : value < INT32_MIN ? INT32_MIN : int32_t(value);
}

// Decodes UTF-8, strictly; false on anything malformed.
static bool decodeUtf8(const std::string& bytes, std::vector<uint32_t>& points)
{
    for (size_t i = 0; i < bytes.size();) {
        const uint8_t b = uint8_t(bytes[i]);
        const int extra = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
        if (extra < 0 || i + size_t(extra) >= bytes.size())
            return false;
        uint32_t cp = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
        for (int k = 1; k <= extra; ++k) {
            const uint8_t c = uint8_t(bytes[i + k]);
            if ((c & 0xC0) != 0x80)
                return false;
            cp = cp << 6 | (c & 0x3F);
        }
        const uint32_t least[4] = {0, 0x80, 0x800, 0x10000};
        if (cp < least[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        points.push_back(cp);
        i += 1 + size_t(extra);
    }
    return true;
}

// The code points an argument stands for: surrogate pairs joined, any other
// surrogate replaced.
static std::vector<uint32_t> codePoints(const std::wstring& text)
{
    std::vector<uint32_t> points;
    for (size_t i = 0; i < text.size(); ++i) {
        const uint32_t u = uint32_t(text[i]);
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && uint32_t(text[i + 1]) >= 0xDC00 &&
            uint32_t(text[i + 1]) <= 0xDFFF) {
            points.push_back(0x10000 + ((u - 0xD800) << 10) + (uint32_t(text[i + 1]) - 0xDC00));
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            points.push_back(0xFFFD);
        } else {
            points.push_back(u);
        }
    }
    return points;
}

static void checkEchoLine(int index, const std::wstring& argument, size_t capacity)
{
    const auto block = exactWide(argument);
    std::unique_ptr<char[]> line(new char[capacity]);
    const size_t length = argumentEchoLine(index, block.get(), line.get(), capacity);
    const size_t bound = 3 * argument.size() + 15;
    if (capacity >= bound)
        FUZZ_CHECK(length != 0);
    if (length == 0)
        return;
    FUZZ_CHECK(length < capacity && line[length] == 0);
    const std::string text(line.get(), length);
    FUZZ_CHECK(std::strlen(line.get()) == length);  // no argument holds a zero
    const std::string prefix = std::to_string(index) + ": ";
    FUZZ_CHECK(text.compare(0, prefix.size(), prefix) == 0);
    FUZZ_CHECK(text.back() == '\n');
    std::vector<uint32_t> points;
    FUZZ_CHECK(decodeUtf8(text.substr(prefix.size(), text.size() - prefix.size() - 1), points));
    FUZZ_CHECK(points == codePoints(argument));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzReader in{data, size};
    const int index = int(fuzzUint32(in));
    const size_t capacity = size_t(fuzzByte(in)) | size_t(fuzzByte(in)) << 8;
    std::vector<std::wstring> args;
    while (!fuzzAtEnd(in) && args.size() < 8)
        args.push_back(fuzzWideText(in));

    for (const std::wstring& arg : args) {
        const auto block = exactWide(arg);
        const int32_t value = readDecimalArgument(block.get());
        bool ascii = true;
        for (wchar_t c : arg)
            ascii = ascii && c < 0x80;
        if (ascii)
            FUZZ_CHECK(value == expectedDecimal(arg));
        checkEchoLine(index, arg, capacity);
        checkEchoLine(index, arg, 3 * arg.size() + 15);
    }
    FUZZ_CHECK(readDecimalArgument(nullptr) == 0);

    std::vector<std::unique_ptr<wchar_t[]>> blocks;
    std::vector<const wchar_t*> argv;
    for (const std::wstring& arg : args) {
        blocks.push_back(exactWide(arg));
        argv.push_back(blocks.back().get());
    }
    const bool builtIn = argumentsSelectBuiltInList(int(argv.size()), argv.data());
    FUZZ_CHECK(builtIn == (argv.size() > 1 && readDecimalArgument(argv[1]) == 1));
    return 0;
}
