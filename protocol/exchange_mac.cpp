// The Mac transport for the receiver reports: synchronous output reports out,
// input reports back, through an open IOKit HID device interface. The order of
// the exchange and its checks live in reports.cpp.
#include "mac/Orvane/orvane.h"
#include "protocol/screen_ratio.h"
#include "protocol/reports.h"

#include <stdio.h>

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

// The exchange's texts go to standard output as they are, without a line end:
// the caller's own line follows on the same output line. They are printed as
// data ("%s"), which writes the same bytes as using the text as the format
// without letting a '%' in a text be read as a conversion.
static void ourPrintText(void*, const char* text)
{
    printf("%s", text);
}

static ReportTransport transportFor(IOHIDDeviceInterface122** hidDeviceInterface)
{
    ReportTransport transport = {hidDeviceInterface, ourSendReport, ourReceiveReport};
    return transport;
}

int sendAspectRatioReport(IOHIDDeviceInterface122** hidDeviceInterface)
{
    const CGRect pair = getSmallestScreenAspectRatio();
    const DiagnosticSink sink = {NULL, ourPrintText};
    return exchangeAspectRatioReport(transportFor(hidDeviceInterface), sink,
                                     aspectRatioByte(static_cast<float>(pair.size.width)),
                                     aspectRatioByte(static_cast<float>(pair.size.height)));
}

int sendDigitaizerOrMouseReport(IOHIDDeviceInterface122** hidDeviceInterface, int mode)
{
    const DiagnosticSink sink = {NULL, ourPrintText};
    return exchangeOutputModeReport(transportFor(hidDeviceInterface), sink, mode);
}
