#include "protocol/bounded_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Pieces added one after another to a buffer of capacity 8 (7 characters and
// the zero): each is taken whole or not at all, and one that does not fit
// leaves the text and its length as they were, nothing written past the end.
TEST(BoundedText, PiecesTakenWholeOrNotAtAll)
{
    struct Row {
        const wchar_t* piece;
        size_t count;  // characters of the piece to add
        bool taken;
        const wchar_t* text;  // the text afterwards
    } rows[] = {
        {L"C:\\", 3, true, L"C:\\"},
        {L"Temp\\", 5, false, L"C:\\"},   // 8 characters: no room for the zero
        {L"Temp\\", 4, true, L"C:\\Temp"},  // 7: exactly fits
        {L"", 0, true, L"C:\\Temp"},      // nothing to add still fits
        {L"x", 1, false, L"C:\\Temp"},
    };
    constexpr size_t kCapacity = 8;
    std::vector<wchar_t> text(kCapacity + 1, L'#');
    text[0] = 0;
    size_t length = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(r.piece, r.count)));
        EXPECT_EQ(appendText(text.data(), kCapacity, length, r.piece, r.count), r.taken);
        EXPECT_EQ(std::wstring(text.data()), r.text);
        EXPECT_EQ(length, std::wstring(r.text).size());
        EXPECT_EQ(text[kCapacity], L'#');
    }
}

TEST(BoundedText, WholePieceAndNoRoomAtAll)
{
    wchar_t text[6];
    size_t length = 0;
    EXPECT_TRUE(appendText(text, 6, length, L"ab") && appendText(text, 6, length, L"cde"));
    EXPECT_EQ(std::wstring(text), L"abcde");
    length = 0;
    text[0] = L'#';
    EXPECT_FALSE(appendText(text, 0, length, L""));
    EXPECT_EQ(text[0], L'#');
}

}  // namespace
