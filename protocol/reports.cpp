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

bool featureExchangeConfirmed(const FeatureExchange& exchange)
{
    return exchange.modeSent && exchange.ratioSent && exchange.readBack && exchange.modeMatches &&
           exchange.widthMatches && exchange.heightMatches;
}

FeatureExchange exchangeFeatureReports(const ReportTransport& transport, uint8_t mode, uint8_t width,
                                       uint8_t height)
{
    FeatureExchange result;
    uint8_t report[kReportLength];
    buildOutputModeReport(report, mode);
    result.modeSent = transport.send(transport.context, report);

    buildAspectRatioReport(report, width, height);
    result.ratioSent = transport.send(transport.context, report);

    uint8_t settings[kReportLength] = {};
    settings[0] = kReportId;
    result.readBack = transport.receive(transport.context, settings);
    if (!result.readBack)
        return result;
    result.modeRead = settings[kReadBackMode];
    result.widthRead = settings[kReadBackWidth];
    result.heightRead = settings[kReadBackHeight];
    result.modeMatches = result.modeRead == mode;
    result.widthMatches = result.widthRead == width;
    result.heightMatches = result.heightRead == height;
    return result;
}

// One Mac exchange: send the report, then read the settings back into the
// cleared buffer.
static ReportExchange sendAndReadBack(const ReportTransport& transport, uint8_t buffer[kReportLength])
{
    if (!transport.send(transport.context, buffer))
        return kReportNotSent;
    std::memset(buffer, 0, kReportLength);
    if (!transport.receive(transport.context, buffer))
        return kReportNotReadBack;
    return kReportConfirmed;
}

ReportExchange exchangeAspectRatioReport(const ReportTransport& transport, uint8_t width, uint8_t height)
{
    uint8_t buffer[kReportLength];
    buildAspectRatioReport(buffer, width, height);
    const ReportExchange sent = sendAndReadBack(transport, buffer);
    if (sent != kReportConfirmed)
        return sent;
    return buffer[kReadBackWidth] == width && buffer[kReadBackHeight] == height ? kReportConfirmed
                                                                               : kReportMismatch;
}

ReportExchange exchangeOutputModeReport(const ReportTransport& transport, int32_t mode)
{
    const uint8_t modeByte = static_cast<uint8_t>(mode & 0xFF);
    uint8_t buffer[kReportLength];
    buildOutputModeReport(buffer, modeByte);
    const ReportExchange sent = sendAndReadBack(transport, buffer);
    if (sent != kReportConfirmed)
        return sent;
    return buffer[kReadBackMode] == modeByte ? kReportConfirmed : kReportMismatch;
}
