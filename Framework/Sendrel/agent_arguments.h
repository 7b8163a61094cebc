// The agent's command line: the program path and one optional argument, read as
// a decimal integer; the value 1 selects the built-in list of receiver models.
#pragma once

#include <cstdint>
#include <string>

// The text read as a decimal integer the way the C library's wcstol reads it:
// leading white space (space, tab, line feed, vertical tab, form feed, carriage
// return) and one sign are accepted, reading stops at the first character that
// is not a digit, and a text without digits gives 0. A value outside the range
// of a 32-bit integer is held at that range's end, so a long run of digits never
// wraps round to a small number.
int32_t readDecimalArgument(const wchar_t* text);

// True when the argument after the program path reads as 1. argv[0] is the
// program path; further arguments are ignored.
bool argumentsSelectBuiltInList(int argc, const wchar_t* const* argv);

// One line of the argument echo, "<index>: <argument>\n", in UTF-8. Code units
// that are not valid UTF-16 (an unpaired surrogate) come out as U+FFFD.
std::string argumentEchoLine(int index, const wchar_t* argument);
