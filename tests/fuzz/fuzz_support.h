// What the fuzz targets share: the check that stops a run when a property
// breaks, a reader that takes pieces off the front of an input, and texts
// copied into heap blocks of exactly their size, so that AddressSanitizer
// catches a parser that reads one unit past what it was given.
//
// Wide texts are read as 16-bit little-endian code units, as the Windows
// programs get them, whatever the size of wchar_t here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

#define FUZZ_CHECK(condition)                                                                                 \
    do {                                                                                                      \
        if (!(condition))                                                                                     \
            fuzzPropertyBroken(#condition, __FILE__, __LINE__);                                               \
    } while (0)

[[noreturn]] inline void fuzzPropertyBroken(const char* what, const char* file, int line)
{
    std::fprintf(stderr, "%s:%d: property broken: %s\n", file, line, what);
    std::abort();
}

struct FuzzReader {
    const uint8_t* data;
    size_t size;
};

inline bool fuzzAtEnd(const FuzzReader& in)
{
    return in.size == 0;
}

// One byte; 0 once the input is used up.
inline uint8_t fuzzByte(FuzzReader& in)
{
    if (in.size == 0)
        return 0;
    const uint8_t b = in.data[0];
    ++in.data;
    --in.size;
    return b;
}

inline uint32_t fuzzUint32(FuzzReader& in)
{
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= uint32_t(fuzzByte(in)) << (8 * i);
    return v;
}

// Bytes up to the next zero byte (dropped) or the end.
inline std::string fuzzText(FuzzReader& in)
{
    std::string text;
    while (in.size > 0) {
        const uint8_t b = fuzzByte(in);
        if (b == 0)
            break;
        text.push_back(char(b));
    }
    return text;
}

// 16-bit units up to the next zero unit (dropped) or the end; an odd last
// byte is dropped.
inline std::wstring fuzzWideText(FuzzReader& in)
{
    std::wstring text;
    while (in.size >= 2) {
        const uint32_t unit = uint32_t(fuzzByte(in)) | uint32_t(fuzzByte(in)) << 8;
        if (unit == 0)
            break;
        text.push_back(wchar_t(unit));
    }
    if (in.size == 1)
        fuzzByte(in);
    return text;
}

// The text with its terminating zero in a block of exactly that many units.
inline std::unique_ptr<wchar_t[]> exactWide(const std::wstring& text)
{
    std::unique_ptr<wchar_t[]> copy(new wchar_t[text.size() + 1]);
    std::memcpy(copy.get(), text.c_str(), (text.size() + 1) * sizeof(wchar_t));
    return copy;
}

inline std::unique_ptr<char[]> exactText(const std::string& text)
{
    std::unique_ptr<char[]> copy(new char[text.size() + 1]);
    std::memcpy(copy.get(), text.c_str(), text.size() + 1);
    return copy;
}

// A caller's buffer of exactly capacity units, filled with a value no text
// holds so that what a function wrote (or left alone) can be told.
constexpr wchar_t kUnwritten = wchar_t(0xFDD0);
inline std::unique_ptr<wchar_t[]> unwrittenBuffer(size_t capacity)
{
    std::unique_ptr<wchar_t[]> buffer(new wchar_t[capacity]);
    for (size_t i = 0; i < capacity; ++i)
        buffer[i] = kUnwritten;
    return buffer;
}

// A text built into a caller's buffer of capacity units: taken exactly when
// it fits with its zero, and then the expected text, ended by that zero.
inline void fuzzCheckWritten(bool taken, const wchar_t* buffer, size_t capacity, const std::wstring& expected)
{
    FUZZ_CHECK(taken == (expected.size() < capacity));
    if (taken)
        FUZZ_CHECK(std::wstring(buffer) == expected && buffer[expected.size()] == 0);
}
