// The Windows exchange with one receiver: feature reports through the handle
// of its HID interface, diagnostics to the debugger output. The order of the
// exchange and its checks are those of exchangeFeatureReports.
#include "Framework/Sendrel/sendrel.h"

extern "C" {
#include <hidsdi.h>
}

#include "protocol/reports.h"

namespace {

bool ourSendFeature(void* context, uint8_t report[kReportLength])
{
    return HidD_SetFeature(static_cast<HANDLE>(context), report, kReportLength) != FALSE;
}

bool ourReceiveFeature(void* context, uint8_t buffer[kReportLength])
{
    return HidD_GetFeature(static_cast<HANDLE>(context), buffer, kReportLength) != FALSE;
}

// The texts are ASCII; each character becomes one UTF-16 unit.
void ourWriteDebugText(void*, const char* text)
{
    wchar_t wide[128];
    size_t n = 0;
    while (text[n] != 0 && n < sizeof wide / sizeof wide[0] - 1) {
        wide[n] = static_cast<unsigned char>(text[n]);
        ++n;
    }
    wide[n] = 0;
    OutputDebugStringW(wide);
}

}  // namespace

void configureDevice(const wchar_t* deviceId)
{
    const uint8_t mode = gDigitizerSupported ? kOutputModeDigitizer : kOutputModeMouse;
    const HANDLE device = openHidDevice(deviceId);
    if (device == INVALID_HANDLE_VALUE || device == nullptr)
        return;

    const ReportTransport transport = {device, ourSendFeature, ourReceiveFeature};
    const DiagnosticSink sink = {nullptr, ourWriteDebugText};
    exchangeFeatureReports(transport, sink, mode, static_cast<uint8_t>(gAspectRatioWidth & 0xFF),
                           static_cast<uint8_t>(gAspectRatioHeight & 0xFF));
    CloseHandle(device);
}
