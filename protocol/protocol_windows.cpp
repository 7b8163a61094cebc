#include "protocol/protocol_windows.h"

#include "protocol/system_hid_windows.h"

AspectRatioPair getSmallestScreenAspectRatio()
{
    const int width = GetSystemMetrics(SM_CXSCREEN);
    const int height = GetSystemMetrics(SM_CYSCREEN);
    return aspectRatioFromScreenSize(width, height);
}

static bool ourSendFeature(void* context, uint8_t report[kReportLength])
{
    return systemHidSetFeature(static_cast<HANDLE>(context), report, kReportLength);
}

static bool ourReceiveFeature(void* context, uint8_t buffer[kReportLength])
{
    return systemHidGetFeature(static_cast<HANDLE>(context), buffer, kReportLength);
}

ReportTransport hidFeatureTransport(HANDLE device)
{
    const ReportTransport transport = {device, ourSendFeature, ourReceiveFeature};
    return transport;
}
