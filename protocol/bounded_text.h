// Wide texts built piece by piece in a caller's fixed buffer: what the Windows
// starters' path and command-line rules write into. No platform calls.
//
// Defined here, with internal linkage, so that each rule's file compiles them
// into its own code, where the compiler fits them to their few callers: an
// out-of-line copy made the starters larger (scripts/measure-sizes.sh).
#pragma once

#include <cstddef>
#include <cwchar>

// Adds count characters of piece to the text, which holds length characters
// so far, and ends it with a zero; false when they do not fit into capacity
// (the text and length are then left as they were).
static inline bool appendText(wchar_t* text, size_t capacity, size_t& length, const wchar_t* piece, size_t count)
{
    if (length + count >= capacity)
        return false;
    std::wmemcpy(text + length, piece, count);
    length += count;
    text[length] = 0;
    return true;
}

// The same for the whole of a zero-terminated piece.
static inline bool appendText(wchar_t* text, size_t capacity, size_t& length, const wchar_t* piece)
{
    return appendText(text, capacity, length, piece, std::wcslen(piece));
}
