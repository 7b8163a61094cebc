// The agent's command line: the program path and one optional argument, read as
// a decimal integer; the value 1 selects the built-in list of receiver models.
#pragma once

#include <cstddef>
#include <cstdint>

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

// One line of the argument echo, "<index>: <argument>\n", in UTF-8 and followed
// by a zero, written into line. Code units that are not valid UTF-16 (an
// unpaired surrogate) come out as U+FFFD. Returns the line's length in bytes
// without the zero; 0 when the line and its zero do not fit into capacity
// bytes (line then holds nothing usable).
size_t argumentEchoLine(int index, const wchar_t* argument, char* line, size_t capacity);

// A Windows command line holds at most 32767 UTF-16 units, so no argument is
// longer. Each unit becomes at most 3 bytes of UTF-8 (a surrogate pair, two
// units, becomes 4), and the index, ": ", the line end and the zero take at
// most 15 more: every argument's line fits into kEchoLineCapacity bytes.
constexpr size_t kMaxCommandLineUnits = 32767;
constexpr size_t kEchoLineCapacity = 3 * kMaxCommandLineUnits + 15;
