#include "reports.h"

#include <cstring>

void buildOutputModeReport(uint8_t report[kReportLength], uint8_t mode)
{
    std::memset(report, 0, kReportLength);
    report[0] = kReportId;
    report[1] = kCommandSetOutputMode;
    report[2] = mode;
}

void buildAspectRatioReport(uint8_t report[kReportLength], uint8_t width, uint8_t height)
{
    std::memset(report, 0, kReportLength);
    report[0] = kReportId;
    report[1] = kCommandSetAspectRatio;
    report[2] = width;
    report[3] = height;
}

static void say(const DiagnosticSink& sink, const char* text)
{
    if (sink.write)
        sink.write(sink.context, text);
}

void exchangeFeatureReports(const ReportTransport& transport, const DiagnosticSink& sink,
                            uint8_t mode, uint8_t width, uint8_t height)
{
    uint8_t report[kReportLength];
    buildOutputModeReport(report, mode);
    if (!transport.send(transport.context, report))
        say(sink, diag::kSetModeFailed);

    buildAspectRatioReport(report, width, height);
    if (!transport.send(transport.context, report))
        say(sink, diag::kSetRatioFailed);

    uint8_t settings[kReportLength] = {};
    settings[0] = kReportId;
    if (!transport.receive(transport.context, settings))
        return;  // a failed read-back is not reported
    if (settings[kReadBackMode] != mode)
        say(sink, diag::kModeMismatch);
    if (settings[kReadBackWidth] != width)
        say(sink, diag::kRatioMismatch);
    if (settings[kReadBackHeight] != height)
        say(sink, diag::kRatioMismatch);
}

// One Mac exchange: send the report, then read the settings back into the
// cleared buffer. False, with the diagnostic written where there is one, when
// either step fails: a refused send is silent, a failed read-back is not.
static bool sendAndReadBack(const ReportTransport& transport, const DiagnosticSink& sink,
                            uint8_t buffer[kReportLength])
{
    if (!transport.send(transport.context, buffer))
        return false;
    std::memset(buffer, 0, kReportLength);
    if (!transport.receive(transport.context, buffer)) {
        say(sink, diag::kGetReportFailed);
        return false;
    }
    return true;
}

int exchangeAspectRatioReport(const ReportTransport& transport, const DiagnosticSink& sink,
                              uint8_t width, uint8_t height)
{
    uint8_t buffer[kReportLength];
    buildAspectRatioReport(buffer, width, height);
    if (!sendAndReadBack(transport, sink, buffer))
        return 0;
    if (buffer[kReadBackWidth] == width && buffer[kReadBackHeight] == height)
        return 1;
    say(sink, diag::kMacRatioMismatch);
    return 0;
}

int exchangeOutputModeReport(const ReportTransport& transport, const DiagnosticSink& sink,
                             int32_t mode)
{
    const uint8_t modeByte = static_cast<uint8_t>(mode & 0xFF);
    uint8_t buffer[kReportLength];
    buildOutputModeReport(buffer, modeByte);
    if (!sendAndReadBack(transport, sink, buffer))
        return 0;
    if (buffer[kReadBackMode] == modeByte)
        return 1;
    say(sink, diag::kMacModeMismatch);
    return 0;
}
