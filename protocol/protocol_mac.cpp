#include "protocol/protocol_mac.h"

CGRect getSmallestScreenAspectRatio(void)
{
    CGRect bounds = CGDisplayBounds(CGMainDisplayID());
    const AspectRatioPairF pair = aspectRatioFromScreenSizeF(static_cast<float>(bounds.size.width),
                                                             static_cast<float>(bounds.size.height));
    bounds.size.width = pair.width;
    bounds.size.height = pair.height;
    return bounds;
}

static const UInt32 kReportTimeoutMs = 100;

static bool ourSendReport(void* context, uint8_t report[kReportLength])
{
    IOHIDDeviceInterface122** hidDeviceInterface = static_cast<IOHIDDeviceInterface122**>(context);
    IOReturn ioReturn = (*hidDeviceInterface)->setReport(hidDeviceInterface, kIOHIDReportTypeOutput, kReportId,
                                                         report, kReportLength, kReportTimeoutMs, NULL, NULL, NULL);
    return ioReturn == kIOReturnSuccess;
}

static bool ourReceiveReport(void* context, uint8_t buffer[kReportLength])
{
    IOHIDDeviceInterface122** hidDeviceInterface = static_cast<IOHIDDeviceInterface122**>(context);
    UInt32 length = kReportLength;  // not examined afterwards
    IOReturn ioReturn = (*hidDeviceInterface)->getReport(hidDeviceInterface, kIOHIDReportTypeInput, kReportId,
                                                         buffer, &length, kReportTimeoutMs, NULL, NULL, NULL);
    return ioReturn == kIOReturnSuccess;
}

ReportTransport hidOutputReportTransport(IOHIDDeviceInterface122** hidDeviceInterface)
{
    ReportTransport transport = {hidDeviceInterface, ourSendReport, ourReceiveReport};
    return transport;
}
