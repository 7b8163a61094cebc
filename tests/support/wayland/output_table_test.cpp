// The stand-ins' table: a faulty line must be refused with its number, never
// read as something else (a test would then pass against a session it did
// not describe).
#include "output_table.h"

#include <gtest/gtest.h>

namespace {

struct Refused {
    const char* text;
    const char* error;
};

const Refused kRefused[] = {
    {"outputs A", "line 1: unknown statement outputs"},
    {"output", "line 1: output needs a name"},
    {"output mode=1x1*", "line 1: output needs a name"},
    {"\n\noutput A colour=red", "line 3: unknown key colour"},
    {"output A pos=1,2 pos=3,4", "line 1: pos is given twice"},
    {"output A mode=1920x1080@60* size=10", "line 1: bad value in size=10"},
    {"output A mode=1920", "line 1: bad value in mode=1920"},
    {"output A mode=1920x1080@fast", "line 1: bad value in mode=1920x1080@fast"},
    {"output A mode=1920x1080*@60", "line 1: bad value in mode=1920x1080*@60"},
    {"output A transform=4294967296", "line 1: bad value in transform=4294967296"},
    {"output A transform=+1", "line 1: bad value in transform=+1"},
    {"output A scale=nan", "line 1: bad value in scale=nan"},
    {"output A primary=yes", "line 1: primary takes no value"},
    {"output A desc=\"Dell", "line 1: a quote is not closed"},
    {"output A\noutput A", "line 2: output A is given twice"},
    {"output A mirror=B", "output A mirrors B, which is not an enabled output with a logical monitor of its own"},
    {"output A disabled\noutput B mirror=A", "output B mirrors A, which is not an enabled output with a logical monitor of its own"},
    {"order A\norder B", "line 2: order is given twice"},
    {"reply sometimes", "line 1: reply takes one of normal, wrong-shape, error, silent"},
    {"reply error\nreply normal", "line 2: reply is given twice"},
};

TEST(OutputTable, RefusesFaultyLinesNamingThem)
{
    for (const Refused& row : kRefused) {
        OutputTable table;
        table.orderOffered = true;  // must survive a refusal
        std::string error;
        EXPECT_FALSE(parseOutputTable(row.text, table, error)) << row.text;
        EXPECT_EQ(error, row.error) << row.text;
        EXPECT_TRUE(table.orderOffered && table.outputs.empty()) << row.text;
    }
}

// The xdg_output logical size the stand-in sends when the table gives none.
struct LogicalSize {
    const char* line;
    int width;
    int height;
};

const LogicalSize kLogicalSizes[] = {
    {"output A mode=1920x1080@60*", 1920, 1080},
    {"output A mode=1920x1080 mode=1280x1024*", 1280, 1024},  // the current one, not the first
    {"output A mode=1920x1080 mode=1280x1024", 1920, 1080},   // none current: the first
    {"output A", 0, 0},
    {"output A mode=1280x1024* transform=1", 1024, 1280},
    {"output A mode=1280x1024* transform=7", 1024, 1280},
    {"output A mode=1280x1024* transform=9", 1280, 1024},     // not a real transform: as it is
    {"output A mode=1024x1280* scale=1.5", 683, 853},
    {"output A mode=1024x1280* scale=1.5 size=682x853", 682, 853},
    {"output A mode=3840x2160* scale=2 transform=3", 1080, 1920},
};

TEST(OutputTable, LogicalSizeFollowsTheCurrentModeTransformAndScale)
{
    for (const LogicalSize& row : kLogicalSizes) {
        OutputTable table;
        std::string error;
        ASSERT_TRUE(parseOutputTable(row.line, table, error)) << row.line << ": " << error;
        ASSERT_EQ(table.outputs.size(), 1u);
        EXPECT_EQ(table.outputs[0].logicalWidth, row.width) << row.line;
        EXPECT_EQ(table.outputs[0].logicalHeight, row.height) << row.line;
    }
}

TEST(OutputTable, ReadsEveryFieldQuotesAndComments)
{
    const char* text =
        "# a session\n"
        "output DP-1 desc=\"Dell Inc. 27\" make=Dell model=\"U2720Q\" serial=AB1 pos=-1920,0 mm=600x340 "
        "mode=3840x2160@59.997*+ mode=1920x1080+ transform=-3 scale=1.25 primary  # the main one\n"
        "\n"
        "output eDP-1 disabled\n"
        "order eDP-1 DP-1 gone-1\n"
        "reply wrong-shape\n";
    OutputTable table;
    std::string error;
    ASSERT_TRUE(parseOutputTable(text, table, error)) << error;
    ASSERT_EQ(table.outputs.size(), 2u);
    const TableOutput& o = table.outputs[0];
    EXPECT_EQ(o.name, "DP-1");
    EXPECT_EQ(o.description, "Dell Inc. 27");
    EXPECT_EQ(o.make, "Dell");
    EXPECT_EQ(o.model, "U2720Q");
    EXPECT_EQ(o.serial, "AB1");
    EXPECT_EQ(o.x, -1920);
    EXPECT_EQ(o.y, 0);
    EXPECT_EQ(o.mmWidth, 600);
    EXPECT_EQ(o.mmHeight, 340);
    ASSERT_EQ(o.modes.size(), 2u);
    EXPECT_TRUE(o.modes[0].current && o.modes[0].preferred);
    EXPECT_FALSE(o.modes[1].current);
    EXPECT_TRUE(o.modes[1].preferred);
    EXPECT_EQ(refreshMilliHertz(o.modes[0].refreshHz), 59997);
    EXPECT_EQ(modeId(o.modes[0]), "3840x2160@59.997");
    EXPECT_EQ(modeId(o.modes[1]), "1920x1080@60.000");
    EXPECT_EQ(o.transform, -3);
    EXPECT_EQ(integerScale(o.scale), 2);
    EXPECT_TRUE(o.primary);
    EXPECT_FALSE(o.disabled);
    EXPECT_TRUE(table.outputs[1].disabled);
    EXPECT_TRUE(table.orderOffered);
    EXPECT_EQ(table.order, (std::vector<std::string>{"eDP-1", "DP-1", "gone-1"}));
    EXPECT_EQ(table.reply, TableReply::WrongShape);

    ASSERT_TRUE(parseOutputTable("# nothing\n\n", table, error));
    EXPECT_TRUE(table.outputs.empty());
    EXPECT_FALSE(table.orderOffered);
    EXPECT_EQ(table.reply, TableReply::Normal);
}

} // namespace
