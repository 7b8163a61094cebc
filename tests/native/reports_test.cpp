#include "emulator/receiver_model.h"
#include "protocol/reports.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

ReportBytes bytes(std::initializer_list<uint8_t> head)
{
    ReportBytes r{};
    size_t i = 0;
    for (uint8_t b : head)
        r[i++] = b;
    return r;
}

ReportBytes asBytes(const uint8_t* r)
{
    ReportBytes out;
    std::copy(r, r + kReportLength, out.begin());
    return out;
}

// The emulated receiver as a transport, and a sink that keeps every text.
struct Bench {
    ReceiverState receiver;
    std::string output;
    std::vector<std::string> texts;

    ReportTransport transport()
    {
        return {this,
                [](void* c, uint8_t* r) { return receiverAcceptReport(static_cast<Bench*>(c)->receiver, r, kReportLength); },
                [](void* c, uint8_t* b) { return receiverReadBack(static_cast<Bench*>(c)->receiver, b, kReportLength); }};
    }
    DiagnosticSink sink()
    {
        return {this, [](void* c, const char* t) {
                    static_cast<Bench*>(c)->output += t;
                    static_cast<Bench*>(c)->texts.push_back(t);
                }};
    }
};

TEST(Reports, BytesForBothModes)
{
    uint8_t r[kReportLength];
    buildOutputModeReport(r, kOutputModeMouse);
    EXPECT_EQ(asBytes(r), bytes({0x80, 0x01, 0x01}));
    buildOutputModeReport(r, kOutputModeDigitizer);
    EXPECT_EQ(asBytes(r), bytes({0x80, 0x01, 0x02}));
    buildAspectRatioReport(r, 170, 96);
    EXPECT_EQ(asBytes(r), bytes({0x80, 0x02, 170, 96}));
}

TEST(Reports, WindowsExchangeSendsModeThenRatioAndReadsBackOnce)
{
    Bench b;
    exchangeFeatureReports(b.transport(), b.sink(), kOutputModeMouse, 170, 96);
    ASSERT_EQ(b.receiver.received.size(), 2u);
    EXPECT_EQ(b.receiver.received[0], bytes({0x80, 0x01, 0x01}));
    EXPECT_EQ(b.receiver.received[1], bytes({0x80, 0x02, 170, 96}));
    EXPECT_EQ(b.receiver.readBacks, 1u);
    EXPECT_EQ(b.output, "");
    EXPECT_EQ(b.receiver.mode, 1);
    EXPECT_EQ(b.receiver.width, 170);
    EXPECT_EQ(b.receiver.height, 96);
}

struct FaultRow {
    std::vector<std::string> faults;
    std::string windowsOutput;   // debugger texts, concatenated
    int macRatio, macMode;       // results of the two Mac operations
    std::string macOutput;       // what they print, concatenated
};

TEST(Reports, DiagnosticsForEveryFailure)
{
    const FaultRow rows[] = {
        {{}, "", 1, 1, ""},
        {{"set-mode"}, " Failed to communicate with device via HID SetCommandToDevice 0\n"
                       "Failed to communicate with device HidD_GetFeature\n",
         1, 0, ""},
        {{"set-ratio"}, "Failed to communicate with device via HID SetCommandToDevice 1\n"
                        "Aspect ratio is incorrect 1 \nAspect ratio is incorrect 1 \n",
         0, 1, ""},
        {{"read-back"}, "", 0, 0, "getReport FailedgetReport Failed"},
        {{"wrong-mode"}, "Failed to communicate with device HidD_GetFeature\n", 1, 0,
         "Device output type was not set correctly"},
        {{"wrong-width"}, "Aspect ratio is incorrect 1 \n", 0, 1, "Device aspect ratio was not set correctly"},
        {{"wrong-height"}, "Aspect ratio is incorrect 1 \n", 0, 1, "Device aspect ratio was not set correctly"},
        {{"wrong-width", "wrong-height"}, "Aspect ratio is incorrect 1 \nAspect ratio is incorrect 1 \n", 0, 1,
         "Device aspect ratio was not set correctly"},
        {{"set-mode", "set-ratio"}, " Failed to communicate with device via HID SetCommandToDevice 0\n"
                                    "Failed to communicate with device via HID SetCommandToDevice 1\n"
                                    "Failed to communicate with device HidD_GetFeature\n"
                                    "Aspect ratio is incorrect 1 \nAspect ratio is incorrect 1 \n",
         0, 0, ""},
    };
    for (const FaultRow& row : rows) {
        std::string name;
        for (const auto& f : row.faults)
            name += f + " ";
        SCOPED_TRACE(name);

        Bench win;
        for (const auto& f : row.faults)
            ASSERT_TRUE(receiverSetFault(win.receiver.faults, f, true));
        exchangeFeatureReports(win.transport(), win.sink(), kOutputModeDigitizer, 170, 96);
        EXPECT_EQ(win.output, row.windowsOutput);
        EXPECT_EQ(win.receiver.received.size(), 2u);  // nothing stops the exchange

        Bench mac;
        mac.receiver.faults = win.receiver.faults;
        EXPECT_EQ(exchangeAspectRatioReport(mac.transport(), mac.sink(), 170, 96), row.macRatio);
        EXPECT_EQ(exchangeOutputModeReport(mac.transport(), mac.sink(), kOutputModeDigitizer), row.macMode);
        EXPECT_EQ(mac.output, row.macOutput);
    }
}

TEST(Reports, MacExchangeOrderIsRatioThenMode)
{
    Bench b;
    EXPECT_EQ(exchangeAspectRatioReport(b.transport(), b.sink(), 170, 96), 1);
    EXPECT_EQ(exchangeOutputModeReport(b.transport(), b.sink(), 2), 1);
    ASSERT_EQ(b.receiver.received.size(), 2u);
    EXPECT_EQ(b.receiver.received[0], bytes({0x80, 0x02, 170, 96}));
    EXPECT_EQ(b.receiver.received[1], bytes({0x80, 0x01, 0x02}));
    EXPECT_EQ(b.receiver.readBacks, 2u);
}

// A refused send is silent in the Mac operation; only the caller speaks.
TEST(Reports, MacSendFailureIsSilentAndSkipsReadBack)
{
    Bench b;
    b.receiver.faults.setRatioFails = true;
    EXPECT_EQ(exchangeAspectRatioReport(b.transport(), b.sink(), 4, 3), 0);
    EXPECT_EQ(b.output, "");
    EXPECT_EQ(b.receiver.readBacks, 0u);
}

TEST(ReceiverModel, TextFormRoundTripsAndRejectsGarbage)
{
    Bench b;
    b.receiver.faults.readBackFails = true;
    exchangeFeatureReports(b.transport(), b.sink(), 2, 16, 9);
    const std::string text = receiverToText(b.receiver);
    ReceiverState back;
    ASSERT_TRUE(receiverFromText(text, back));
    EXPECT_EQ(receiverToText(back), text);
    EXPECT_EQ(back.received, b.receiver.received);
    EXPECT_TRUE(back.faults.readBackFails);

    const char* bad[] = {"mode 300\n", "fault nonsense\n", "report 80 01\n", "colour blue\n", "mode 1 2\n"};
    for (const char* t : bad) {
        ReceiverState s;
        s.mode = 7;
        EXPECT_FALSE(receiverFromText(t, s)) << t;
        EXPECT_EQ(s.mode, 7) << t;
    }
}

TEST(ReceiverModel, RefusesMalformedReports)
{
    ReceiverState s;
    uint8_t r[kReportLength] = {0x81, 0x01, 0x02};
    EXPECT_FALSE(receiverAcceptReport(s, r, kReportLength));  // wrong report ID
    r[0] = 0x80;
    r[1] = 0x07;
    EXPECT_FALSE(receiverAcceptReport(s, r, kReportLength));  // unknown command
    r[1] = 0x01;
    EXPECT_FALSE(receiverAcceptReport(s, r, 32));             // short
    EXPECT_EQ(s.mode, 0);
}

}  // namespace
