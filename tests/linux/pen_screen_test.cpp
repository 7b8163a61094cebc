#include "linux/mapping_record.h"
#include "linux/pen_screen.h"
#include "tests/linux/screen_output_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(PenScreen, Choice)
{
    const std::vector<ScreenOutput> two = {monitor("DP-1", 0, 0), monitor("HDMI-A-1", 1920, 0, 1280, 1024)};
    const ScreenOutput main = two[0];
    struct Row {
        const char* option;
        const char* userOutput;
        const char* userWhat;
        PenScreenReason reason;
        const char* output;
        const char* note;
    } rows[] = {
        {"", "", "", PenScreenReason::kMain, "DP-1", ""},
        {"HDMI-A-1", "", "", PenScreenReason::kOption, "HDMI-A-1", ""},
        // --output is the user's explicit choice: it goes before their desktop mapping.
        {"DP-1", "HDMI-A-1", "GNOME's tablet setting", PenScreenReason::kOption, "DP-1", ""},
        {"DP-9", "", "", PenScreenReason::kMain, "DP-1",
         "--output DP-9 names no monitor shown (DP-1, HDMI-A-1); the pen stays on the main monitor until it appears"},
        {"", "HDMI-A-1", "GNOME's tablet setting", PenScreenReason::kUserMapping, "HDMI-A-1", ""},
        {"", "DP-3", "GNOME's tablet setting", PenScreenReason::kMain, "DP-1",
         "GNOME's tablet setting maps the pen to DP-3, which is not shown (DP-1, HDMI-A-1); the mapping is left as it "
         "is and the receiver takes the main monitor's proportions"},
        {"", "", "the X matrix of pen", PenScreenReason::kMain, "DP-1",
         "the X matrix of pen maps the pen to no monitor shown (DP-1, HDMI-A-1); the mapping is left as it is and the "
         "receiver takes the main monitor's proportions"},
        // An output the source gives no name cannot be asked for.
        {"", "HDMI-A-1", "", PenScreenReason::kMain, "DP-1", ""},
    };
    for (const Row& r : rows) {
        const PenScreenChoice c = choosePenScreen(two, main, r.option, r.userOutput, r.userWhat);
        EXPECT_EQ(int(c.reason), int(r.reason)) << r.option << "|" << r.userOutput;
        EXPECT_EQ(c.output.name, r.output) << r.option << "|" << r.userOutput;
        EXPECT_EQ(c.note, r.note);
    }
    // Nothing shown but GNOME's own account of its primary monitor.
    const PenScreenChoice none = choosePenScreen({}, main, "DP-1", "", "");
    EXPECT_EQ(none.output.name, "DP-1");
    EXPECT_EQ(none.note, "--output DP-1 names no monitor shown (none named); the pen stays on the main monitor until "
                         "it appears");
}

TEST(PenScreen, Description)
{
    EXPECT_EQ(describePenScreen(monitor("DP-1", 1920, 0)), "DP-1, 1920x1080 at 1920,0");
    EXPECT_EQ(describePenScreen(monitor("DP-2", -1080, 0, 1920, 1080, 3)), "DP-2, 1080x1920 at -1080,0");
    ScreenOutput bare;
    EXPECT_EQ(describePenScreen(bare), "(unnamed)");
}

TEST(PenScreen, MatrixForRectangle)
{
    struct Row {
        int32_t x, y, width, height, rootWidth, rootHeight;
        TransformMatrix want;
    } rows[] = {
        // Two 1920x1080 monitors side by side: the left one, the right one.
        {0, 0, 1920, 1080, 3840, 1080, {{0.5f, 0, 0, 0, 1, 0, 0, 0, 1}}},
        {1920, 0, 1920, 1080, 3840, 1080, {{0.5f, 0, 0.5f, 0, 1, 0, 0, 0, 1}}},
        // One above the other, of different sizes.
        {0, 1080, 1280, 1024, 1920, 2104, {{1280.f / 1920, 0, 0, 0, 1024.f / 2104, 1080.f / 2104, 0, 0, 1}}},
        // The whole root window, and sizes that mean nothing: the identity.
        {0, 0, 1920, 1080, 1920, 1080, {}},
        {0, 0, 1920, 1080, 0, 1080, {}},
        {0, 0, 0, 1080, 1920, 1080, {}},
    };
    for (const Row& r : rows) {
        const TransformMatrix m = matrixForRectangle(r.x, r.y, r.width, r.height, r.rootWidth, r.rootHeight);
        EXPECT_TRUE(matricesEqual(m, r.want)) << matrixText(m);
    }
    EXPECT_TRUE(matrixIsIdentity(matrixForRectangle(0, 0, 1920, 1080, 1920, 1080)));
    EXPECT_FALSE(matrixIsIdentity(matrixForRectangle(0, 0, 1920, 1080, 3840, 1080)));
}

TEST(PenScreen, MatrixText)
{
    const TransformMatrix right = matrixForRectangle(1920, 0, 1920, 1080, 3840, 1080);
    EXPECT_EQ(matrixText(right), "0.5 0 0.5 0 1 0 0 0 1");
    TransformMatrix back;
    ASSERT_TRUE(matrixFromText(matrixText(right), back));
    EXPECT_TRUE(matricesEqual(back, right));
    // A third does not come back exactly as text, but within what the property keeps.
    const TransformMatrix third = matrixForRectangle(0, 0, 1280, 1024, 3840, 1024);
    ASSERT_TRUE(matrixFromText(matrixText(third), back));
    EXPECT_TRUE(matricesEqual(back, third));
    for (const char* bad : {"", "1 0 0 0 1 0 0 0", "1 0 0 0 1 0 0 0 1 0", "1 0 0 0 1 0 0 0 x", "nan 0 0 0 1 0 0 0 1",
                            "inf 0 0 0 1 0 0 0 1"}) {
        TransformMatrix m = right;
        EXPECT_FALSE(matrixFromText(bad, m)) << bad;
        EXPECT_TRUE(matricesEqual(m, right)) << bad;
    }
    TransformMatrix near = right;
    near.m[2] += 0.00005f;
    EXPECT_TRUE(matricesEqual(near, right));
    near.m[2] += 0.001f;
    EXPECT_FALSE(matricesEqual(near, right));
}

TEST(PenScreen, GnomeTabletPath)
{
    EXPECT_EQ(gnomeTabletPath(0x2b1d, 0x0517), "/org/gnome/desktop/peripherals/tablets/2b1d:0517/");
    EXPECT_EQ(gnomeTabletPath(0x3A52, 0x4C19), "/org/gnome/desktop/peripherals/tablets/3a52:4c19/");
}

TEST(MappingRecord, TextForm)
{
    const std::string text = "X\tKestrin Stylus\t0.5 0 0.5 0 1 0 0 0 1\n"
                             "sway\t11037:1303:Kestrin_Stylus\tHDMI-A-1\n"
                             "no tabs here\n"
                             "\tempty desktop\tvalue\n"
                             "GNOME\t\tempty device\n"
                             "GNOME\t2b1d:0517\ta\tfourth field\n"
                             "GNOME\t2b1d:0517\t\n"
                             "KDE Plasma\tevent5\tDP-1";  // cut short by a crash: dropped
    const std::vector<MappingEntry> entries = parseMappingRecord(text);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].desktop, "X");
    EXPECT_EQ(entries[0].device, "Kestrin Stylus");
    EXPECT_EQ(entries[0].value, "0.5 0 0.5 0 1 0 0 0 1");
    EXPECT_EQ(entries[1].value, "HDMI-A-1");
    EXPECT_EQ(entries[2].device, "2b1d:0517");
    EXPECT_EQ(entries[2].value, "");  // an empty value is a value (GNOME's key emptied)

    // Written back, it reads as the same; an entry that would not is left out.
    std::vector<MappingEntry> written = entries;
    written.push_back({"X", "a\tb", "1"});
    written.push_back({"X", "ab", "1\n2"});
    const std::vector<MappingEntry> again = parseMappingRecord(mappingRecordText(written));
    ASSERT_EQ(again.size(), entries.size());
    for (size_t i = 0; i < again.size(); ++i) {
        EXPECT_EQ(again[i].desktop, entries[i].desktop);
        EXPECT_EQ(again[i].device, entries[i].device);
        EXPECT_EQ(again[i].value, entries[i].value);
    }
}

TEST(PenScreen, SwayInputIdentifier)
{
    struct Row {
        uint16_t vendor, product;
        const char* name;
        const char* identifier;
    } rows[] = {
        // As sway 1.7 showed the receiver's pen in the test VM.
        {0x2b1d, 0x0517, "Kestrin virtual receiver 2b1d:0517 Stylus",
         "11037:1303:Kestrin_virtual_receiver_2b1d:0517_Stylus"},
        {1386, 884, "  Wacom Intuos S Pen \n", "1386:884:Wacom_Intuos_S_Pen"},
        {1, 2, "caf\xc3\xa9\tpen\x7f", "1:2:caf___pen_"},
        {65535, 0, "a\"b;c'd", "65535:0:a\"b;c'd"},
        {0, 0, "", "0:0:"},
        {0, 0, " \t ", "0:0:"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(swayInputIdentifier(row.vendor, row.product, row.name), row.identifier) << row.name;
}

TEST(PenScreen, SwayConfigMapping)
{
    const std::string pen = "11037:1303:Kestrin_Stylus";
    struct Row {
        const char* what;
        const char* config;
        const char* type;
        const char* output;  // "" when none maps the pen
    } rows[] = {
        {"one line", "input 11037:1303:Kestrin_Stylus map_to_output DP-2\n", "tablet_tool", "DP-2"},
        {"a block", "input 11037:1303:Kestrin_Stylus {\n  accel_profile flat\n  map_to_output HDMI-A-1\n}\n",
         "tablet_tool", "HDMI-A-1"},
        {"the brace on the next line", "input 11037:1303:Kestrin_Stylus\n\n{\n  map_to_output DP-3\n}\n", "", "DP-3"},
        {"quoted", "input \"11037:1303:Kestrin_Stylus\" map_to_output 'DP-2'\n", "", "DP-2"},
        {"a line joined by a backslash", "input 11037:1303:Kestrin_Stylus \\\n    map_to_output DP-2\n", "", "DP-2"},
        {"names in any case", "INPUT 11037:1303:Kestrin_Stylus Map_To_Output DP-2", "", "DP-2"},
        {"variables, the longest name first",
         "set $p DP-9\nset $pen 11037:1303:Kestrin_Stylus\nset $right DP-2\ninput $pen map_to_output $right\n", "",
         "DP-2"},
        {"a variable's own value expanded", "set $a DP-2\nset $b $a\ninput * map_to_output $b\n", "", "DP-2"},
        {"the device's type", "input type:tablet_tool map_to_output DP-2\n", "tablet_tool", "DP-2"},
        {"another type", "input type:tablet_tool map_to_output DP-2\n", "pointer", ""},
        {"no type known", "input type:tablet_tool map_to_output DP-2\n", "", ""},
        {"every device", "input * map_to_output DP-1\n", "pointer", "DP-1"},
        {"the identifier before the type and *",
         "input * map_to_output C\ninput type:tablet_tool map_to_output B\ninput 11037:1303:Kestrin_Stylus "
         "map_to_output A\ninput * map_to_output D\n",
         "tablet_tool", "A"},
        {"the type before *", "input type:tablet_tool map_to_output B\ninput * map_to_output C\n", "tablet_tool", "B"},
        {"the last of one kind", "input 11037:1303:Kestrin_Stylus map_to_output A\n"
                                 "input 11037:1303:Kestrin_Stylus {\n map_to_output B\n}\n",
         "", "B"},
        {"a comment", "# input 11037:1303:Kestrin_Stylus map_to_output DP-9\n", "", ""},
        {"another device", "input 11037:1303:Kestrin_Mouse map_to_output DP-2\n", "", ""},
        {"another device's block does not reach past its end",
         "input 1:2:other {\n  map_to_output DP-2\n}\nmap_to_output DP-3\n", "", ""},
        {"no output given", "input 11037:1303:Kestrin_Stylus map_to_output\n", "", ""},
        {"two outputs given (refused by sway)", "input 11037:1303:Kestrin_Stylus map_to_output A B\n", "", ""},
        {"a region is no output", "input 11037:1303:Kestrin_Stylus map_to_region 0 0 100 100\n", "", ""},
        {"a stray brace and a block left open", "}\ninput 11037:1303:Kestrin_Stylus {\nmap_to_output DP-2\n", "",
         "DP-2"},
        {"empty", "", "tablet_tool", ""},
    };
    for (const Row& row : rows) {
        std::string output = "unchanged";
        const bool maps = swayConfigMapping(row.config, pen, row.type, output);
        EXPECT_EQ(maps, row.output[0] != '\0') << row.what;
        if (maps)
            EXPECT_EQ(output, row.output) << row.what;
    }
}

}  // namespace
