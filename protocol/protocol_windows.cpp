#include "protocol/protocol_windows.h"

extern "C" {
#include <hidsdi.h>  // declares its functions without C linkage of its own
}

AspectRatioPair getSmallestScreenAspectRatio()
{
    const int width = GetSystemMetrics(SM_CXSCREEN);
    const int height = GetSystemMetrics(SM_CYSCREEN);
    return aspectRatioFromScreenSize(width, height);
}

static bool ourSendFeature(void* context, uint8_t report[kReportLength])
{
    return HidD_SetFeature(static_cast<HANDLE>(context), report, kReportLength) != FALSE;
}

static bool ourReceiveFeature(void* context, uint8_t buffer[kReportLength])
{
    return HidD_GetFeature(static_cast<HANDLE>(context), buffer, kReportLength) != FALSE;
}

ReportTransport hidFeatureTransport(HANDLE device)
{
    const ReportTransport transport = {device, ourSendFeature, ourReceiveFeature};
    return transport;
}
