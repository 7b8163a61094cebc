#include "protocol/device_id.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

const wchar_t* kPath = L"\\\\?\\hid#vid_2b1d&pid_0517&mi_00#7&1a2b3c4d&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";

TEST(DeviceId, MatchRule)
{
    struct Row {
        const wchar_t* id;
        const wchar_t* path;
        bool match;
    } rows[] = {
        {L"vid_2b1d&pid_0517", kPath, true},
        {L"VID_2B1D&PID_0517", kPath, true},                               // upper-case ID, lower-case path
        {L"vid_2b1d&pid_0517", L"\\\\?\\HID#VID_2B1D&PID_0517#X", true},   // lower-case ID, upper-case path
        {L"vid_2b1d&pid_0003", kPath, false},
        {L"vid_2b1d&pid", kPath, true},                                    // a vendor prefix matches every product
        {L"vid_2b1d&pid_051", L"vid_2b1d&pid_05", false},                  // longer than the rest of the path
        {L"vid_2b1d&pid_0517", L"", false},
        {L"", kPath, true},                                                // the length rule keeps this out
        {L"\u00c4vid_2b1d", L"\u00e4vid_2b1d", false},                     // letters outside A-Z are not folded
        {L"\u00e4vid_2b1d", L"\u00e4VID_2B1D", true},
        {L"vid_2b1d[pid", L"vid_2b1d{pid", false},                         // '[' is 'Z'+1, not folded onto '{'
        {L"vid_2b1d@pid", L"VID_2B1D`PID", false},                         // '@' is 'A'-1
        {L"aab", L"aaab", true},                                           // restart after a partial match
    };
    for (const Row& r : rows)
        EXPECT_EQ(deviceIdMatchesPath(r.id, r.path), r.match) << testing::PrintToString(std::wstring(r.id));
}

TEST(DeviceId, LengthRule)
{
    EXPECT_FALSE(deviceIdPassesLengthRule(L""));
    EXPECT_FALSE(deviceIdPassesLengthRule(L"0123456789"));   // 10
    EXPECT_TRUE(deviceIdPassesLengthRule(L"0123456789a"));   // 11
    EXPECT_TRUE(deviceIdPassesLengthRule(L"vid_2b1d&pid"));  // 12-character vendor prefix
    EXPECT_TRUE(deviceIdPassesLengthRule(L"vid_2b1d&pid_0517"));
}

std::vector<uint8_t> utf16(const char16_t* text, bool terminated)
{
    std::vector<uint8_t> out;
    for (const char16_t* p = text; *p; ++p) {
        out.push_back(uint8_t(*p & 0xFF));
        out.push_back(uint8_t(*p >> 8));
    }
    if (terminated) {
        out.push_back(0);
        out.push_back(0);
    }
    return out;
}

TEST(DeviceId, RegistryDataText)
{
    struct Row {
        std::vector<uint8_t> data;
        std::wstring text;
    } rows[] = {
        {utf16(u"vid_2b1d&pid_0517", true), L"vid_2b1d&pid_0517"},
        {utf16(u"vid_2b1d&pid_0517", false), L"vid_2b1d&pid_0517"},      // no terminator: exactly what is stored
        {utf16(u"vid_2b1d\0&pid", true), L"vid_2b1d"},                    // embedded zero ends the text
        {{0x07, 0x00, 0x00, 0x00}, L"\u0007"},                             // number data: one unit
        {{0x41, 0x42, 0x43, 0x44}, L"\u4241\u4443"},                       // number without zeros: two units
        {{0x41, 0x00, 0x42}, L"A"},                                        // odd last byte is ignored
        {{}, L""},
    };
    for (const Row& r : rows) {
        std::vector<wchar_t> text(r.data.size() / 2 + 1, L'#');
        const size_t n = registryDataToText(r.data.data(), r.data.size(), text.data());
        EXPECT_EQ(std::wstring(text.data(), n), r.text);
        EXPECT_EQ(text[n], 0);
    }
}

// 510 bytes without a terminator fill the 255-unit text and its terminator; the
// data buffer itself is never read past its end (ASan checks the heap copy).
TEST(DeviceId, RegistryDataOfMaximumSizeWithoutTerminator)
{
    std::vector<uint8_t> data(510);
    for (size_t i = 0; i < data.size(); i += 2) {
        data[i] = 'a';
        data[i + 1] = 0;
    }
    std::vector<wchar_t> text(256);
    EXPECT_EQ(registryDataToText(data.data(), data.size(), text.data()), 255u);
    EXPECT_EQ(text[254], L'a');
    EXPECT_EQ(text[255], 0);
}

}  // namespace
