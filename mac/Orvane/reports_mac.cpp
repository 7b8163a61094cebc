// The Mac agent's two report operations: each one exchange with the receiver
// (protocol/reports.h) over the output/input-report transport, and the text
// it prints when the receiver does not confirm the setting.
#include "mac/Orvane/orvane.h"
#include "protocol/protocol_mac.h"

#include <stdio.h>

// What an exchange prints when it fails: standard output, no line end, so the
// caller's own line follows on the same output line. A refused report is
// silent here; only the caller speaks. The texts are kept exactly as the agent
// has always printed them, because logs and people rely on them. They are
// printed as data ("%s"), which writes the same bytes as using the text as
// the format without letting a '%' be read as a conversion.
static int reportResult(ReportExchange exchange, const char* mismatchText)
{
    if (exchange == kReportNotReadBack)
        printf("%s", "getReport Failed");
    else if (exchange == kReportMismatch)
        printf("%s", mismatchText);
    return exchange == kReportConfirmed ? 1 : 0;
}

int sendAspectRatioReport(IOHIDDeviceInterface122** hidDeviceInterface)
{
    const CGRect pair = getSmallestScreenAspectRatio();
    return reportResult(exchangeAspectRatioReport(hidOutputReportTransport(hidDeviceInterface),
                                                  aspectRatioByte(static_cast<float>(pair.size.width)),
                                                  aspectRatioByte(static_cast<float>(pair.size.height))),
                        "Device aspect ratio was not set correctly");
}

int sendDigitaizerOrMouseReport(IOHIDDeviceInterface122** hidDeviceInterface, int mode)
{
    return reportResult(exchangeOutputModeReport(hidOutputReportTransport(hidDeviceInterface), mode),
                        "Device output type was not set correctly");
}
