// The receiver's configuration reports and the read-back checks, written once for
// every agent. Each platform supplies a transport (how a report reaches the
// receiver and how its settings come back) and a place for diagnostics; the
// order of the exchange and the texts it writes are decided here.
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

// Where the exchange writes its diagnostics. The texts are passed exactly as
// the agent must show them, line ends included where they have one.
struct DiagnosticSink {
    void* context;
    void (*write)(void* context, const char* text);
};

// Windows agent: output-mode report, aspect-ratio report, one read-back, three
// independent checks. Nothing is retried and nothing stops the exchange.
void exchangeFeatureReports(const ReportTransport& transport, const DiagnosticSink& sink,
                            uint8_t mode, uint8_t width, uint8_t height);

// Mac agent: one report and one read-back each; 1 when the receiver confirms
// the setting, 0 otherwise.
int exchangeAspectRatioReport(const ReportTransport& transport, const DiagnosticSink& sink,
                              uint8_t width, uint8_t height);
int exchangeOutputModeReport(const ReportTransport& transport, const DiagnosticSink& sink,
                             int32_t mode);

// The texts, as the agents write them.
namespace diag {
// Windows agent (debugger output, line feed included).
constexpr const char* kSetModeFailed = " Failed to communicate with device via HID SetCommandToDevice 0\n";
constexpr const char* kSetRatioFailed = "Failed to communicate with device via HID SetCommandToDevice 1\n";
constexpr const char* kModeMismatch = "Failed to communicate with device HidD_GetFeature\n";
constexpr const char* kRatioMismatch = "Aspect ratio is incorrect 1 \n";
// Mac agent (standard output, no line end: the caller's line follows on the same line).
constexpr const char* kGetReportFailed = "getReport Failed";
constexpr const char* kMacRatioMismatch = "Device aspect ratio was not set correctly";
constexpr const char* kMacModeMismatch = "Device output type was not set correctly";
}  // namespace diag
