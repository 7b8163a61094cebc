#include "tests/support/receiver/receiver_model.h"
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

// The emulated receiver as a transport.
struct Bench {
    ReceiverState receiver;

    ReportTransport transport()
    {
        return {this,
                [](void* c, uint8_t* r) { return receiverAcceptReport(static_cast<Bench*>(c)->receiver, r, kReportLength); },
                [](void* c, uint8_t* b) { return receiverReadBack(static_cast<Bench*>(c)->receiver, b, kReportLength); }};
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
    const FeatureExchange x = exchangeFeatureReports(b.transport(), kOutputModeMouse, 170, 96);
    ASSERT_EQ(b.receiver.received.size(), 2u);
    EXPECT_EQ(b.receiver.received[0], bytes({0x80, 0x01, 0x01}));
    EXPECT_EQ(b.receiver.received[1], bytes({0x80, 0x02, 170, 96}));
    EXPECT_EQ(b.receiver.readBacks, 1u);
    EXPECT_TRUE(featureExchangeConfirmed(x));
    EXPECT_EQ(b.receiver.mode, 1);
    EXPECT_EQ(b.receiver.width, 170);
    EXPECT_EQ(b.receiver.height, 96);
}

// What each exchange reports for a receiver with these faults. The Windows
// exchange's steps: mode sent, ratio sent, read back, and which of the three
// settings read back match ('-' where nothing was read back).
struct FaultRow {
    std::vector<std::string> faults;
    const char* windowsSteps;  // "MRB mwh": a letter for a step that succeeded, '.' for one that failed
    ReportExchange macRatio, macMode;
};

std::string steps(const FeatureExchange& x)
{
    std::string s;
    s += x.modeSent ? 'M' : '.';
    s += x.ratioSent ? 'R' : '.';
    s += x.readBack ? 'B' : '.';
    s += ' ';
    if (!x.readBack)
        return s + "---";
    s += x.modeMatches ? 'm' : '.';
    s += x.widthMatches ? 'w' : '.';
    s += x.heightMatches ? 'h' : '.';
    return s;
}

TEST(Reports, WhichStepFailedForEveryFault)
{
    const FaultRow rows[] = {
        {{}, "MRB mwh", kReportConfirmed, kReportConfirmed},
        {{"set-mode"}, ".RB .wh", kReportConfirmed, kReportNotSent},
        {{"set-ratio"}, "M.B m..", kReportNotSent, kReportConfirmed},
        {{"read-back"}, "MR. ---", kReportNotReadBack, kReportNotReadBack},
        {{"wrong-mode"}, "MRB .wh", kReportConfirmed, kReportMismatch},
        {{"wrong-width"}, "MRB m.h", kReportMismatch, kReportConfirmed},
        {{"wrong-height"}, "MRB mw.", kReportMismatch, kReportConfirmed},
        {{"wrong-width", "wrong-height"}, "MRB m..", kReportMismatch, kReportConfirmed},
        {{"set-mode", "set-ratio"}, "..B ...", kReportNotSent, kReportNotSent},
    };
    for (const FaultRow& row : rows) {
        std::string name;
        for (const auto& f : row.faults)
            name += f + " ";
        SCOPED_TRACE(name);

        Bench win;
        for (const auto& f : row.faults)
            ASSERT_TRUE(receiverSetFault(win.receiver.faults, f, true));
        const FeatureExchange x = exchangeFeatureReports(win.transport(), kOutputModeDigitizer, 170, 96);
        EXPECT_EQ(steps(x), row.windowsSteps);
        EXPECT_EQ(featureExchangeConfirmed(x), row.faults.empty());
        EXPECT_EQ(win.receiver.received.size(), 2u);  // nothing stops the exchange

        Bench mac;
        mac.receiver.faults = win.receiver.faults;
        EXPECT_EQ(exchangeAspectRatioReport(mac.transport(), 170, 96), row.macRatio);
        EXPECT_EQ(exchangeOutputModeReport(mac.transport(), kOutputModeDigitizer), row.macMode);
    }
}

// The settings a receiver reports come back with the result, for the agents
// that show them.
TEST(Reports, WindowsExchangeKeepsWhatWasReadBack)
{
    Bench b;
    b.receiver.faults.wrongWidth = true;
    const FeatureExchange x = exchangeFeatureReports(b.transport(), kOutputModeDigitizer, 16, 9);
    EXPECT_EQ(x.modeRead, 2);
    EXPECT_NE(x.widthRead, 16);
    EXPECT_EQ(x.heightRead, 9);
}

TEST(Reports, MacExchangeOrderIsRatioThenMode)
{
    Bench b;
    EXPECT_EQ(exchangeAspectRatioReport(b.transport(), 170, 96), kReportConfirmed);
    EXPECT_EQ(exchangeOutputModeReport(b.transport(), 2), kReportConfirmed);
    ASSERT_EQ(b.receiver.received.size(), 2u);
    EXPECT_EQ(b.receiver.received[0], bytes({0x80, 0x02, 170, 96}));
    EXPECT_EQ(b.receiver.received[1], bytes({0x80, 0x01, 0x02}));
    EXPECT_EQ(b.receiver.readBacks, 2u);
}

// A refused report is not followed by a read-back.
TEST(Reports, MacSendFailureSkipsReadBack)
{
    Bench b;
    b.receiver.faults.setRatioFails = true;
    EXPECT_EQ(exchangeAspectRatioReport(b.transport(), 4, 3), kReportNotSent);
    EXPECT_EQ(b.receiver.readBacks, 0u);
}

TEST(ReceiverModel, TextFormRoundTripsAndRejectsGarbage)
{
    Bench b;
    b.receiver.faults.readBackFails = true;
    exchangeFeatureReports(b.transport(), 2, 16, 9);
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
