#include "Framework/Sendrel/agent_arguments.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace {

// The echo line through a buffer of the given capacity; "(does not fit)" when
// the function says so.
std::string echo(int index, const wchar_t* argument, size_t capacity = kEchoLineCapacity)
{
    std::vector<char> line(capacity + 1, '#');
    const size_t length = argumentEchoLine(index, argument, line.data(), capacity);
    if (length == 0)
        return "(does not fit)";
    EXPECT_EQ(line[length], '\0');
    EXPECT_EQ(line[capacity], '#') << "written past the capacity";
    return std::string(line.data(), length);
}

TEST(AgentArguments, DecimalReading)
{
    struct Row {
        const wchar_t* text;
        int32_t value;
    } rows[] = {
        {L"1", 1},
        {L"2", 2},
        {L"01", 1},
        {L"+1", 1},
        {L"1x", 1},
        {L"  1", 1},
        {L"\t\r\n\v\f1", 1},
        {L"-1", -1},
        {L"", 0},
        {L"x1", 0},
        {L"+", 0},
        {L"+-1", 0},     // one sign only
        {L"- 1", 0},     // no blank after the sign
        {L"1 2", 1},
        {L"0x1", 0},     // decimal only
        {L"\u00a01", 0},  // a no-break space is not white space here
        {L"\uff11", 0},   // a full-width digit is not a digit
        {L"2147483647", 2147483647},
        {L"-2147483648", INT32_MIN},
        {L"4294967297", INT32_MAX},   // too large: held at the end, not wrapped to 1
        {L"-4294967297", INT32_MIN},
        {L"000000000000000000000001", 1},
        {L"99999999999999999999999999999999", INT32_MAX},
    };
    for (const Row& r : rows)
        EXPECT_EQ(readDecimalArgument(r.text), r.value) << testing::PrintToString(std::wstring(r.text));
    EXPECT_EQ(readDecimalArgument(nullptr), 0);
}

TEST(AgentArguments, ListChoice)
{
    const wchar_t* none[] = {L"Sendrel.exe"};
    const wchar_t* one[] = {L"Sendrel.exe", L"1"};
    const wchar_t* two[] = {L"Sendrel.exe", L"2"};
    const wchar_t* oneExtra[] = {L"Sendrel.exe", L"1", L"extra"};
    const wchar_t* extraOne[] = {L"Sendrel.exe", L"extra", L"1"};
    const wchar_t* wrapped[] = {L"Sendrel.exe", L"4294967297"};
    EXPECT_FALSE(argumentsSelectBuiltInList(1, none));
    EXPECT_TRUE(argumentsSelectBuiltInList(2, one));
    EXPECT_FALSE(argumentsSelectBuiltInList(2, two));
    EXPECT_TRUE(argumentsSelectBuiltInList(3, oneExtra));
    EXPECT_FALSE(argumentsSelectBuiltInList(3, extraOne));  // only the first argument counts
    EXPECT_FALSE(argumentsSelectBuiltInList(2, wrapped));
    EXPECT_FALSE(argumentsSelectBuiltInList(0, nullptr));
}

TEST(AgentArguments, EchoLine)
{
    struct Row {
        int index;
        const wchar_t* argument;
        std::string line;
    } rows[] = {
        {0, L"C:\\Sendrel.exe", "0: C:\\Sendrel.exe\n"},
        {1, L"1", "1: 1\n"},
        {2, L"", "2: \n"},
        {12, L"extra", "12: extra\n"},
        {1, L"Gr\u00fc\u00dfe", "1: Gr\xc3\xbc\xc3\x9f" "e\n"},
        {1, L"\u20ac", "1: \xe2\x82\xac\n"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(echo(r.index, r.argument), r.line);

    // A character outside the basic plane, and an unpaired surrogate, in the
    // platform's own wide form.
    std::wstring astral;
    std::wstring lone;
    if (sizeof(wchar_t) == 2) {
        astral = {wchar_t(0xD83D), wchar_t(0xDD8A)};
        lone = {wchar_t(0xD83D), L'a'};
    } else {
        astral = {wchar_t(0x1F58A)};
        lone = {wchar_t(0xD83D), L'a'};
    }
    EXPECT_EQ(echo(1, astral.c_str()), "1: \xf0\x9f\x96\x8a\n");
    EXPECT_EQ(echo(1, lone.c_str()), "1: \xef\xbf\xbd" "a\n");
    EXPECT_EQ(echo(INT_MIN, L"x"), "-2147483648: x\n");
    EXPECT_EQ(echo(INT_MAX, nullptr), "2147483647: \n");
}

TEST(AgentArguments, EchoLineCapacity)
{
    struct Row {
        int index;
        const wchar_t* argument;
        size_t capacity;
        std::string line;
    } rows[] = {
        {1, L"\u20ac", 8, "1: \xe2\x82\xac\n"},   // the line, its line end and its zero
        {1, L"\u20ac", 7, "(does not fit)"},        // no room for the zero
        {1, L"\u20ac", 5, "(does not fit)"},        // the character cut in two
        {12, L"", 6, "12: \n"},
        {12, L"", 5, "(does not fit)"},
        {0, L"", 0, "(does not fit)"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(echo(r.index, r.argument, r.capacity), r.line) << "capacity " << r.capacity;

    // The longest argument a Windows command line can carry, made of
    // characters of three bytes each, fits with the longest index.
    const std::wstring longest(kMaxCommandLineUnits - 1, L'\u20ac');
    const std::string line = echo(INT_MIN, longest.c_str());
    EXPECT_EQ(line.size(), 11 + 2 + 3 * longest.size() + 1);
}

}  // namespace
