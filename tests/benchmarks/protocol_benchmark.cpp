// What one configuration costs in the agent's own code, without the transport:
// the Windows exchange against the in-memory receiver model, and the
// aspect-ratio rule for an 8K screen and for its slowest size.
#include <benchmark/benchmark.h>

#include "tests/support/receiver/receiver_model.h"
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
    for (auto _ : state) {
        benchmark::DoNotOptimize(exchangeFeatureReports(transport, kOutputModeDigitizer, 16, 9));
        receiver.received.clear();  // the model records every report; keep its memory flat
    }
    benchmark::DoNotOptimize(receiver.mode);
}
BENCHMARK(windowsConfigurationExchange);

// The aspect-ratio rule for an 8K screen, in the form each agent uses.
template <typename Size, typename Pair, Pair (*rule)(Size, Size)>
void aspectRatio8K(benchmark::State& state)
{
    Size width = 7680, height = 4320;
    for (auto _ : state) {
        benchmark::DoNotOptimize(width);
        benchmark::DoNotOptimize(height);
        Pair pair = rule(width, height);
        benchmark::DoNotOptimize(pair);
    }
}
BENCHMARK(aspectRatio8K<int32_t, AspectRatioPair, aspectRatioFromScreenSize>)->Name("aspectRatio8K");
BENCHMARK(aspectRatio8K<float, AspectRatioPairF, aspectRatioFromScreenSizeF>)->Name("aspectRatio8KFloat");

// The rule's slowest size: a square of the largest prime width in the int
// range, whose divisor below the width is found by trial division up to its
// square root (trying every candidate below the width took seconds here).
void aspectRatioSlowest(benchmark::State& state)
{
    int32_t side = 2147483647;
    for (auto _ : state) {
        benchmark::DoNotOptimize(side);
        AspectRatioPair pair = aspectRatioFromScreenSize(side, side);
        benchmark::DoNotOptimize(pair);
    }
}
BENCHMARK(aspectRatioSlowest);

}  // namespace
