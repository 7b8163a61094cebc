#include "agent_arguments.h"

static bool isBlank(wchar_t c)
{
    return c == L' ' || c == L'\t' || c == L'\n' || c == L'\v' || c == L'\f' || c == L'\r';
}

int32_t readDecimalArgument(const wchar_t* text)
{
    if (text == nullptr)
        return 0;
    const wchar_t* p = text;
    while (isBlank(*p))
        ++p;
    bool negative = false;
    if (*p == L'+' || *p == L'-') {
        negative = (*p == L'-');
        ++p;
    }
    // Accumulate the magnitude with a ceiling one past the largest magnitude
    // either sign can hold; anything beyond stays there.
    const int64_t ceiling = int64_t(INT32_MAX) + 1;
    int64_t magnitude = 0;
    for (; *p >= L'0' && *p <= L'9'; ++p) {
        magnitude = magnitude * 10 + (*p - L'0');
        if (magnitude > ceiling)
            magnitude = ceiling;
    }
    if (negative)
        return int32_t(-magnitude);  // -2^31 at most, which fits
    return magnitude > INT32_MAX ? INT32_MAX : int32_t(magnitude);
}

bool argumentsSelectBuiltInList(int argc, const wchar_t* const* argv)
{
    return argc > 1 && argv != nullptr && readDecimalArgument(argv[1]) == 1;
}

namespace {

// A line being built in the caller's buffer. A byte that does not fit is
// dropped and marks the line as overflowed.
struct LineBuilder {
    char* bytes;
    size_t capacity;
    size_t length;
    bool overflowed;
};

void put(LineBuilder& line, uint32_t byte)
{
    if (line.length < line.capacity)
        line.bytes[line.length++] = char(byte);
    else
        line.overflowed = true;
}

// The index the way "%d" writes it.
void putDecimal(LineBuilder& line, int value)
{
    uint32_t magnitude = value < 0 ? 0u - uint32_t(value) : uint32_t(value);
    if (value < 0)
        put(line, '-');
    char digits[10];
    int n = 0;
    do {
        digits[n++] = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    while (n > 0)
        put(line, uint32_t(digits[--n]));
}

void putUtf8(LineBuilder& line, uint32_t cp)
{
    if (cp < 0x80) {
        put(line, cp);
    } else if (cp < 0x800) {
        put(line, 0xC0 | (cp >> 6));
        put(line, 0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        put(line, 0xE0 | (cp >> 12));
        put(line, 0x80 | ((cp >> 6) & 0x3F));
        put(line, 0x80 | (cp & 0x3F));
    } else {
        put(line, 0xF0 | (cp >> 18));
        put(line, 0x80 | ((cp >> 12) & 0x3F));
        put(line, 0x80 | ((cp >> 6) & 0x3F));
        put(line, 0x80 | (cp & 0x3F));
    }
}

}  // namespace

size_t argumentEchoLine(int index, const wchar_t* argument, char* bytes, size_t capacity)
{
    LineBuilder line = {bytes, capacity, 0, false};
    putDecimal(line, index);
    put(line, ':');
    put(line, ' ');
    const uint32_t kReplacement = 0xFFFD;
    for (const wchar_t* p = argument ? argument : L""; *p; ++p) {
        uint32_t unit = uint32_t(*p);
        if (unit >= 0xD800 && unit <= 0xDBFF && uint32_t(p[1]) >= 0xDC00 && uint32_t(p[1]) <= 0xDFFF) {
            putUtf8(line, 0x10000 + ((unit - 0xD800) << 10) + (uint32_t(p[1]) - 0xDC00));
            ++p;
        } else if ((unit >= 0xD800 && unit <= 0xDFFF) || unit > 0x10FFFF) {
            putUtf8(line, kReplacement);
        } else {
            putUtf8(line, unit);
        }
    }
    put(line, '\n');
    const size_t length = line.length;
    put(line, 0);
    return line.overflowed ? 0 : length;
}
