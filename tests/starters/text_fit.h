// The starters' texts are built into a caller's buffer of a given capacity.
// A table of such texts is checked the same way for each rule.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

struct TextFitRow {
    const char* what;
    const wchar_t* expected;
    bool (*build)(wchar_t* text, size_t capacity);
};

// Each text fits into exactly its length and the terminating zero and is
// refused with one character less (and with a small and no capacity);
// nothing is written past the capacity.
template <size_t N>
void expectTextsFitExactly(const TextFitRow (&rows)[N], size_t small)
{
    for (const TextFitRow& r : rows) {
        SCOPED_TRACE(r.what);
        const size_t length = std::wstring(r.expected).size();
        for (size_t capacity : {length + 1, length, small, size_t(0)}) {
            std::vector<wchar_t> text(capacity + 1, L'#');
            const bool fits = r.build(text.data(), capacity);
            EXPECT_EQ(fits, capacity > length) << "capacity " << capacity;
            if (fits)
                EXPECT_EQ(std::wstring(text.data()), r.expected);
            EXPECT_EQ(text[capacity], L'#') << "written past capacity " << capacity;
        }
    }
}
