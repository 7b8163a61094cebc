// The main output's choice and size from a table of outputs, as the Wayland,
// X and console sources give them, and GNOME's DisplayConfig state read into
// that table.
#include "linux/screen_outputs.h"
#include "tests/linux/screen_output_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

ScreenOutput unplaced(ScreenOutput o)
{
    o.havePosition = false;
    return o;
}

ScreenOutput primary(ScreenOutput o)
{
    o.primary = true;
    return o;
}

ScreenOutput unnamed(ScreenOutput o)
{
    o.name.clear();
    return o;
}

const ScreenOutput kLeft = monitor("DP-1", 0, 0, 1920, 1080);
const ScreenOutput kRight = monitor("DP-2", 1920, 0, 1280, 1024);
const ScreenOutput kAbove = monitor("HDMI-A-1", 0, -1440, 2560, 1440);

TEST(MainOutput, Choice)
{
    struct Row {
        const char* what;
        std::vector<ScreenOutput> outputs;
        std::vector<ScreenOutput> displayConfig;
        std::vector<std::string> order;
        MainOutputReason reason;
        const char* name;
        int32_t width, height;  // the chosen output's mode
    } rows[] = {
        {"no output", {}, {}, {}, MainOutputReason::kNone, "", 0, 0},
        {"one output at 0,0", {kLeft}, {}, {}, MainOutputReason::kAtOrigin, "DP-1", 1920, 1080},
        {"the output at 0,0, advertised second", {kRight, kLeft}, {}, {}, MainOutputReason::kAtOrigin, "DP-1", 1920,
         1080},
        {"none at 0,0: the first advertised", {kRight, kAbove}, {}, {}, MainOutputReason::kFirstAdvertised, "DP-2",
         1280, 1024},
        {"no positions: the first advertised", {unplaced(kRight), unplaced(kLeft)}, {}, {},
         MainOutputReason::kFirstAdvertised, "DP-2", 1280, 1024},
        {"marked primary (RandR) wins over 0,0", {kLeft, primary(kRight)}, {}, {}, MainOutputReason::kPrimary, "DP-2",
         1280, 1024},
        {"GNOME's primary, matched by connector", {kLeft, kRight}, {kLeft, primary(monitor("DP-2", 1920, 0, 1, 1))}, {},
         MainOutputReason::kDisplayConfigPrimary, "DP-2", 1280, 1024},
        {"GNOME's primary, its connector on no output: GNOME's own mode", {unnamed(kLeft), unnamed(kRight)},
         {kLeft, primary(monitor("DP-2", 1920, 0, 1600, 1200))}, {}, MainOutputReason::kDisplayConfigOnly, "DP-2",
         1600, 1200},
        {"GNOME without a primary: the output at 0,0", {kRight, kLeft}, {kLeft, kRight}, {},
         MainOutputReason::kAtOrigin, "DP-1", 1920, 1080},
        {"KDE's first output, not the one at 0,0", {kLeft, kRight}, {}, {"DP-2", "DP-1"},
         MainOutputReason::kFirstInOrder, "DP-2", 1280, 1024},
        {"KDE's order naming a gone output first", {kLeft, kRight}, {}, {"HDMI-A-9", "DP-2"},
         MainOutputReason::kFirstInOrder, "DP-2", 1280, 1024},
        {"KDE's order naming no output", {kRight, kLeft}, {}, {"HDMI-A-9"}, MainOutputReason::kAtOrigin, "DP-1", 1920,
         1080},
        {"an unnamed output is never matched by an empty name", {unnamed(kLeft), kRight}, {}, {""},
         MainOutputReason::kAtOrigin, "", 1920, 1080},
    };
    for (const Row& r : rows) {
        const MainOutputChoice choice = chooseMainOutput(r.outputs, r.displayConfig, r.order);
        EXPECT_EQ(choice.reason, r.reason) << r.what;
        EXPECT_EQ(choice.output.name, r.name) << r.what;
        EXPECT_EQ(choice.output.modeWidth, r.width) << r.what;
        EXPECT_EQ(choice.output.modeHeight, r.height) << r.what;
    }
}

TEST(MainOutput, Size)
{
    ScreenOutput noMode = kLeft;
    noMode.haveMode = false;
    struct Row {
        ScreenOutput output;
        bool taken;
        int32_t width, height;
        const char* reason;
    } rows[] = {
        {monitor("A", 0, 0, 1920, 1080, 0), true, 1920, 1080, ""},
        {monitor("A", 0, 0, 1920, 1080, 1), true, 1080, 1920, ""},  // 90°
        {monitor("A", 0, 0, 1920, 1080, 2), true, 1920, 1080, ""},  // 180°
        {monitor("A", 0, 0, 1920, 1080, 3), true, 1080, 1920, ""},  // 270°
        {monitor("A", 0, 0, 1920, 1080, 4), true, 1920, 1080, ""},  // flipped
        {monitor("A", 0, 0, 1920, 1080, 5), true, 1080, 1920, ""},  // flipped 90°
        {monitor("A", 0, 0, 1920, 1080, 6), true, 1920, 1080, ""},  // flipped 180°
        {monitor("A", 0, 0, 1920, 1080, 7), true, 1080, 1920, ""},  // flipped 270°
        {monitor("A", 0, 0, 1920, 1080, 8), false, 0, 0, "output A reports the transform 8, not one of 0 to 7"},
        {monitor("A", 0, 0, 1920, 1080, 9), false, 0, 0, "output A reports the transform 9, not one of 0 to 7"},
        {monitor("A", 0, 0, 1920, 1080, -1), false, 0, 0, "output A reports the transform -1, not one of 0 to 7"},
        {noMode, false, 0, 0, "output DP-1 has no current mode"},
        {monitor("A", 0, 0, 0, 0), false, 0, 0, "output A reports the mode 0x0"},
        {monitor("A", 0, 0, 1920, 0), false, 0, 0, "output A reports the mode 1920x0"},
        {monitor("A", 0, 0, -1920, 1080), false, 0, 0, "output A reports the mode -1920x1080"},
        {unnamed(monitor("A", 0, 0, 0, 0)), false, 0, 0, "output (unnamed) reports the mode 0x0"},
    };
    for (const Row& r : rows) {
        int32_t width = -7, height = -7;
        std::string reason;
        EXPECT_EQ(orientedOutputSize(r.output, width, height, reason), r.taken) << r.reason;
        EXPECT_EQ(reason, r.reason);
        if (r.taken) {
            EXPECT_EQ(width, r.width) << r.output.transform;
            EXPECT_EQ(height, r.height) << r.output.transform;
        }
    }
}

TEST(DisplayConfig, Signature)
{
    std::string reason;
    EXPECT_TRUE(displayConfigSignatureAccepted("ua((ssss)a(siiddada{sv})a{sv})a(iiduba(ssss)a{sv})a{sv}", reason));
    const char* refused[] = {
        "",
        "u",
        "ua((ssss)a(siiddada{sv})a{sv})a(iiduba(ssss)a{sv})",                   // properties missing
        "ua((ssss)a(siidda{sv})a{sv})a(iiduba(ssss)a{sv})a{sv}",                 // a mode without its scales
        "ua((ssss)a(siiddada{sv})a{sv})a(iidiba(ssss)a{sv})a{sv}",               // a signed transform
        "ua((ssss)a(siiddada{sv})a{sv})a(iiduba(ssss)a{sv})a{sv}u",              // something after
    };
    for (const char* signature : refused) {
        reason.clear();
        EXPECT_FALSE(displayConfigSignatureAccepted(signature, reason)) << signature;
        EXPECT_EQ(reason, std::string("GetCurrentState answered with the signature \"") + signature +
                              "\", not \"ua((ssss)a(siiddada{sv})a{sv})a(iiduba(ssss)a{sv})a{sv}\"");
    }
}

TEST(DisplayConfig, StateToOutputs)
{
    auto monitor = [](const char* connector, int32_t width, int32_t height) {
        DisplayConfigMonitor m;
        m.connector = connector;
        m.haveCurrentMode = width > 0;
        m.width = width;
        m.height = height;
        return m;
    };
    auto logical = [](int32_t x, int32_t y, uint32_t transform, bool primary, std::vector<std::string> connectors) {
        DisplayConfigLogicalMonitor l;
        l.x = x;
        l.y = y;
        l.transform = transform;
        l.primary = primary;
        l.connectors = connectors;
        return l;
    };
    struct Expected {
        const char* name;
        bool haveMode;
        int32_t width, height, x, y, transform;
        bool primary;
    };
    struct Row {
        const char* what;
        std::vector<DisplayConfigMonitor> monitors;
        std::vector<DisplayConfigLogicalMonitor> logicalMonitors;
        std::vector<Expected> outputs;
    } rows[] = {
        {"nothing", {}, {}, {}},
        {"two monitors, the right one primary and turned",
         {monitor("DP-1", 1920, 1080), monitor("DP-2", 1280, 1024)},
         {logical(0, 0, 0, false, {"DP-1"}), logical(1920, 0, 1, true, {"DP-2"})},
         {{"DP-1", true, 1920, 1080, 0, 0, 0, false}, {"DP-2", true, 1280, 1024, 1920, 0, 1, true}}},
        {"two monitors mirrored in one logical monitor",
         {monitor("eDP-1", 1920, 1080), monitor("HDMI-1", 1920, 1080)},
         {logical(0, 0, 0, true, {"eDP-1", "HDMI-1"})},
         {{"eDP-1", true, 1920, 1080, 0, 0, 0, true}, {"HDMI-1", true, 1920, 1080, 0, 0, 0, true}}},
        {"a monitor without a current mode, and a connector no monitor describes",
         {monitor("DP-1", 0, 0)},
         {logical(0, 0, 0, true, {"DP-1", "DP-9"})},
         {{"DP-1", false, 0, 0, 0, 0, 0, true}, {"DP-9", false, 0, 0, 0, 0, 0, true}}},
        {"a transform past int's range stays out of 0 to 7",
         {monitor("DP-1", 1920, 1080)},
         {logical(0, 0, 0x80000001u, true, {"DP-1"})},
         {{"DP-1", true, 1920, 1080, 0, 0, 0x7fffffff, true}}},
    };
    for (const Row& r : rows) {
        const std::vector<ScreenOutput> outputs = outputsFromDisplayConfig(r.monitors, r.logicalMonitors);
        ASSERT_EQ(outputs.size(), r.outputs.size()) << r.what;
        for (size_t i = 0; i < outputs.size(); ++i) {
            const Expected& e = r.outputs[i];
            EXPECT_EQ(outputs[i].name, e.name) << r.what;
            EXPECT_EQ(outputs[i].haveMode, e.haveMode) << r.what;
            EXPECT_EQ(outputs[i].modeWidth, e.width) << r.what;
            EXPECT_EQ(outputs[i].modeHeight, e.height) << r.what;
            EXPECT_TRUE(outputs[i].havePosition) << r.what;
            EXPECT_EQ(outputs[i].x, e.x) << r.what;
            EXPECT_EQ(outputs[i].y, e.y) << r.what;
            EXPECT_EQ(outputs[i].transform, e.transform) << r.what;
            EXPECT_EQ(outputs[i].primary, e.primary) << r.what;
        }
    }
}

// GNOME's primary monitor on the right, turned a quarter: the Wayland output
// of that name gives the size, swapped.
TEST(DisplayConfig, PrimaryFromGnome)
{
    DisplayConfigMonitor left{"DP-1", true, 1920, 1080}, right{"DP-2", true, 1280, 1024};
    DisplayConfigLogicalMonitor leftLogical, rightLogical;
    leftLogical.connectors = {"DP-1"};
    rightLogical.x = 1920;
    rightLogical.transform = 3;
    rightLogical.primary = true;
    rightLogical.connectors = {"DP-2"};
    const std::vector<ScreenOutput> gnome = outputsFromDisplayConfig({left, right}, {leftLogical, rightLogical});
    const std::vector<ScreenOutput> wayland = {kLeft, monitor("DP-2", 1920, 0, 1280, 1024, 3)};
    const MainOutputChoice choice = chooseMainOutput(wayland, gnome, {});
    int32_t width = 0, height = 0;
    std::string reason;
    ASSERT_TRUE(orientedOutputSize(choice.output, width, height, reason)) << reason;
    EXPECT_EQ(choice.reason, MainOutputReason::kDisplayConfigPrimary);
    EXPECT_EQ(width, 1024);
    EXPECT_EQ(height, 1280);
}

TEST(ScreenSources, Order)
{
    using K = ScreenSourceKind;
    struct Row {
        const char* wayland;
        const char* x;
        std::vector<K> order;
    } rows[] = {
        {nullptr, nullptr, {K::kConsole}},
        {"", "", {K::kConsole}},
        {"wayland-0", nullptr, {K::kWayland, K::kConsole}},
        {nullptr, ":0", {K::kX, K::kConsole}},
        {"wayland-0", ":0", {K::kWayland, K::kX, K::kConsole}},
        {"", ":1", {K::kX, K::kConsole}},
    };
    for (const Row& r : rows)
        EXPECT_EQ(screenSourceOrder(r.wayland, r.x), r.order) << (r.wayland ? r.wayland : "-") << (r.x ? r.x : "-");
}

}  // namespace
