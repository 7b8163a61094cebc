// The agent's own procedures in-process on the stand-in, and the stand-in's
// object accounting itself (the end-to-end tests rely on it to see leaks).
#include "mac/Orvane/orvane.h"
#include "mac/standin/device_channel.h"
#include "mac/standin/standin_check.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace {

CFNumberRef number(int32_t value) { return CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt32Type, &value); }

TEST(OrvaneProcedures, CheckVidPidAcceptsExactlyTheTwoModels)
{
    const struct {
        int32_t vendor, product;  // -1: the property is missing
        int accepted;
    } rows[] = {
        {0x2B1D, 0x0517, 1}, {0x3A52, 0x4C19, 1}, {0x2B1D, 0x4C19, 0}, {0x3A52, 0x0517, 0},
        {0x2B1D, 0x0518, 0}, {0, 0, 0},           {-1, 0x0517, 0},     {0x2B1D, -1, 0},
        {-1, -1, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << row.vendor << ":" << row.product);
        CFNumberRef vendor = row.vendor < 0 ? nullptr : number(row.vendor);
        CFNumberRef product = row.product < 0 ? nullptr : number(row.product);
        EXPECT_EQ(checkVID_PID(vendor, product), row.accepted);
        if (vendor)
            CFRelease(vendor);
        if (product)
            CFRelease(product);
    }
    EXPECT_EQ(standinObjectReport(), "");
}

TEST(OrvaneProcedures, AspectRatioComesFromTheMainDisplayAtTheTimeOfTheCall)
{
    char pattern[] = "/tmp/orvane-display-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string folder = pattern;
    setenv("ORVANE_DEVICES", folder.c_str(), 1);

    const struct {
        double width, height;  // 0: no display file, the stand-in's 1024 x 768
        float w, h;
    } rows[] = {
        {0, 0, 4, 3},
        {1366, 768, 170.75f, 96},      // the fraction is kept until the report is built
        {1021, 768, 127.625f, 96},     // halved once more than whole numbers would be
        {1024, 1024, 2, 2},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.width << " x " << row.height);
        if (row.width > 0)
            ASSERT_TRUE(channelWriteDisplay(folder, row.width, row.height));
        const CGRect pair = getSmallestScreenAspectRatio();
        EXPECT_EQ(pair.size.width, row.w);
        EXPECT_EQ(pair.size.height, row.h);
    }
    unsetenv("ORVANE_DEVICES");
    std::filesystem::remove_all(folder);
}

// The accounting must see each kind of mistake, or a clean report says nothing.
TEST(StandinAccounting, ReportsLeaksAndOverReleases)
{
    const struct {
        const char* mistake;
        void (*make)();
        const char* reported;
    } rows[] = {
        {"number never released", [] { number(7); }, "leaked CFNumber 7"},
        {"number released twice",
         [] {
             CFNumberRef n = number(8);
             CFRelease(n);
             CFRelease(n);
         },
         "over-released: CFRelease"},
        {"borrowed value released",
         [] {
             CFMutableDictionaryRef d = IOServiceMatching("IOHIDDevice");
             CFRelease(CFDictionaryGetValue(d, CFSTR("IOProviderClass")));  // a constant: harmless
             CFNumberRef n = number(9);
             CFDictionarySetValue(d, CFSTR(kIOHIDVendorIDKey), n);
             CFRelease(n);
             CFRelease(CFDictionaryGetValue(d, CFSTR(kIOHIDVendorIDKey)));  // borrowed: wrong
             CFRelease(d);
         },
         "over-released: CFRelease"},
        {"matching dictionary kept", [] { IOServiceMatching("IOHIDDevice"); }, "leaked CFDictionary"},
        {"io object released that was never had", [] { IOObjectRelease(0x7777); },
         "over-released: IOObjectRelease of io_object_t 0x7777"},
        {"notification port not destroyed", [] { IONotificationPortCreate(kIOMasterPortDefault); },
         "leaked IONotificationPort"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.mistake);
        ASSERT_EQ(standinObjectReport(), "");
        row.make();
        const std::string report = standinObjectReport();
        EXPECT_NE(report.find(row.reported), std::string::npos) << report;
        // Forget this row's findings before the next one (the leaked objects
        // stay allocated; they are reachable from the accounting).
        standinForgetMisuse();
        standinForgetLiveObjects();
    }
}

}  // namespace
