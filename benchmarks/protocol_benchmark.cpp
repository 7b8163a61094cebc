// What one configuration costs in the agent's own code, without the transport:
// the Windows exchange against the in-memory receiver model, and the
// aspect-ratio rule for an 8K screen (its divisor search runs once per pixel
// column, so the widest screens are its worst case).
#include <benchmark/benchmark.h>

#include "emulator/receiver_model.h"
#include "protocol/screen_ratio.h"
#include "protocol/reports.h"

namespace {

void windowsConfigurationExchange(benchmark::State& state)
{
    ReceiverState receiver;
    const ReportTransport transport = {
        &receiver,
        [](void* c, uint8_t* r) { return receiverAcceptReport(*static_cast<ReceiverState*>(c), r, kReportLength); },
        [](void* c, uint8_t* b) { return receiverReadBack(*static_cast<ReceiverState*>(c), b, kReportLength); }};
    const DiagnosticSink sink = {nullptr, [](void*, const char*) {}};
    for (auto _ : state) {
        exchangeFeatureReports(transport, sink, kOutputModeDigitizer, 16, 9);
        receiver.received.clear();  // the model records every report; keep its memory flat
    }
    benchmark::DoNotOptimize(receiver.mode);
}
BENCHMARK(windowsConfigurationExchange);

void aspectRatio8K(benchmark::State& state)
{
    int32_t width = 7680, height = 4320;
    for (auto _ : state) {
        benchmark::DoNotOptimize(width);
        benchmark::DoNotOptimize(height);
        AspectRatioPair pair = aspectRatioFromScreenSize(width, height);
        benchmark::DoNotOptimize(pair);
    }
}
BENCHMARK(aspectRatio8K);

void aspectRatio8KFloat(benchmark::State& state)
{
    float width = 7680.0f, height = 4320.0f;
    for (auto _ : state) {
        benchmark::DoNotOptimize(width);
        benchmark::DoNotOptimize(height);
        AspectRatioPairF pair = aspectRatioFromScreenSizeF(width, height);
        benchmark::DoNotOptimize(pair);
    }
}
BENCHMARK(aspectRatio8KFloat);

}  // namespace
