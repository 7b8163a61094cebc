// One whole configuration of the receiver named by a device ID string: look
// it up, run the exchange over feature reports (protocol/reports.h), tell the
// debugger what went wrong, close it.
#include "sendrel.h"

#include "protocol/protocol_windows.h"

namespace {

// What the agent writes to the debugger about one exchange. The texts are
// kept exactly as the agent has always written them, leading blank and
// wording included, because logs and people rely on them.
const wchar_t kSetModeFailed[] = L" Failed to communicate with device via HID SetCommandToDevice 0\n";
const wchar_t kSetRatioFailed[] = L"Failed to communicate with device via HID SetCommandToDevice 1\n";
const wchar_t kModeMismatch[] = L"Failed to communicate with device HidD_GetFeature\n";
const wchar_t kRatioMismatch[] = L"Aspect ratio is incorrect 1 \n";

// One text per failed step, in the order of the steps; a failed read-back is
// not reported, and each part of the pair that differs gets the ratio text.
void writeExchangeDiagnostics(const FeatureExchange& exchange)
{
    if (!exchange.modeSent)
        OutputDebugStringW(kSetModeFailed);
    if (!exchange.ratioSent)
        OutputDebugStringW(kSetRatioFailed);
    if (!exchange.readBack)
        return;
    if (!exchange.modeMatches)
        OutputDebugStringW(kModeMismatch);
    if (!exchange.widthMatches)
        OutputDebugStringW(kRatioMismatch);
    if (!exchange.heightMatches)
        OutputDebugStringW(kRatioMismatch);
}

}  // namespace

void configureDevice(const wchar_t* deviceId)
{
    const uint8_t mode = gDigitizerSupported ? kOutputModeDigitizer : kOutputModeMouse;
    const HANDLE device = openHidDevice(deviceId);
    if (device == INVALID_HANDLE_VALUE || device == nullptr)
        return;

    writeExchangeDiagnostics(exchangeFeatureReports(hidFeatureTransport(device), mode, static_cast<uint8_t>(gAspectRatioWidth & 0xFF),
                                                    static_cast<uint8_t>(gAspectRatioHeight & 0xFF)));
    CloseHandle(device);
}
