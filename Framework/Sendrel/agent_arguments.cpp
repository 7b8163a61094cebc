#include "agent_arguments.h"

#include <cstdio>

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

static void appendUtf8(std::string& out, uint32_t cp)
{
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

std::string argumentEchoLine(int index, const wchar_t* argument)
{
    char number[16];
    std::snprintf(number, sizeof number, "%d: ", index);
    std::string line = number;
    const uint32_t kReplacement = 0xFFFD;
    for (const wchar_t* p = argument ? argument : L""; *p; ++p) {
        uint32_t unit = uint32_t(*p);
        if (unit >= 0xD800 && unit <= 0xDBFF && uint32_t(p[1]) >= 0xDC00 && uint32_t(p[1]) <= 0xDFFF) {
            appendUtf8(line, 0x10000 + ((unit - 0xD800) << 10) + (uint32_t(p[1]) - 0xDC00));
            ++p;
        } else if ((unit >= 0xD800 && unit <= 0xDFFF) || unit > 0x10FFFF) {
            appendUtf8(line, kReplacement);
        } else {
            appendUtf8(line, unit);
        }
    }
    line += '\n';
    return line;
}
