// The receiver's configuration reports and the read-back checks, written once for
// every agent. Each platform supplies a transport (how a report reaches the
// receiver and how its settings come back); the order of the exchange and its
// checks are decided here, and the result comes back as a value from which
// each agent writes its own texts.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t kReportLength = 33;  // report ID + 32 bytes
constexpr uint8_t kReportId = 0x80;

constexpr uint8_t kCommandSetOutputMode = 0x01;
constexpr uint8_t kCommandSetAspectRatio = 0x02;

constexpr uint8_t kOutputModeMouse = 1;
constexpr uint8_t kOutputModeDigitizer = 2;

// Offsets of the read-back report.
constexpr size_t kReadBackMode = 1;
constexpr size_t kReadBackWidth = 2;
constexpr size_t kReadBackHeight = 3;

// Fill a whole 33-byte buffer.
void buildOutputModeReport(uint8_t report[kReportLength], uint8_t mode);
void buildAspectRatioReport(uint8_t report[kReportLength], uint8_t width, uint8_t height);

// How one agent talks to one open receiver. Both calls are synchronous and
// return true on success.
struct ReportTransport {
    void* context;
    bool (*send)(void* context, uint8_t report[kReportLength]);
    bool (*receive)(void* context, uint8_t buffer[kReportLength]);
};

// What the receiver made of the Windows agent's exchange, step by step. The
// exchange writes nothing: each agent tells its own people from this.
struct FeatureExchange {
    bool modeSent = false;    // the output-mode report was accepted
    bool ratioSent = false;   // the aspect-ratio report was accepted
    bool readBack = false;    // the receiver reported its settings
    // What it reported (valid when readBack), and whether each matches what was sent.
    uint8_t modeRead = 0, widthRead = 0, heightRead = 0;
    bool modeMatches = false, widthMatches = false, heightMatches = false;
};

// Every step succeeded and the receiver reports exactly the settings sent.
bool featureExchangeConfirmed(const FeatureExchange& exchange);

// Windows agent: output-mode report, aspect-ratio report, one read-back, three
// independent checks. Nothing is retried and nothing stops the exchange.
FeatureExchange exchangeFeatureReports(const ReportTransport& transport, uint8_t mode, uint8_t width,
                                       uint8_t height);

// The Mac agent's exchanges send one report and read back once each; this is
// how one of them ended.
enum ReportExchange {
    kReportConfirmed,    // the read-back shows the setting sent
    kReportNotSent,      // the receiver refused the report; nothing was read back
    kReportNotReadBack,  // the read-back failed
    kReportMismatch,     // the read-back shows another setting
};

// Mac agent: the aspect-ratio report, or the output-mode report with the
// mode's low byte, each followed by its own read-back into a cleared buffer.
ReportExchange exchangeAspectRatioReport(const ReportTransport& transport, uint8_t width, uint8_t height);
ReportExchange exchangeOutputModeReport(const ReportTransport& transport, int32_t mode);
