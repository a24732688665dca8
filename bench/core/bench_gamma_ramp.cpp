// The slider hot path computes one full ramp per pointer event. Neutral settings are the
// baseline; the extreme ones drive every branch (clamping at both ends, the gamma floor).
#include <benchmark/benchmark.h>

#include "gamma/monitor_settings.h"

namespace {

using lumivane::MonitorSettings;

void run(benchmark::State& state, const MonitorSettings& settings) {
    for (auto _ : state) {
        auto ramp = lumivane::compute_gamma_ramp(settings);
        benchmark::DoNotOptimize(ramp);
    }
    state.SetItemsProcessed(state.iterations() * 768);
}

void BM_RampNeutral(benchmark::State& state) { run(state, MonitorSettings{}); }
void BM_RampExtreme(benchmark::State& state) { run(state, MonitorSettings{2.0, 2.0, 0.05, 5.0, 0.1}); }
void BM_RampDark(benchmark::State& state) { run(state, MonitorSettings{0.0, 0.0, 5.0, 5.0, 5.0}); }
void BM_RampSliderLike(benchmark::State& state) { run(state, MonitorSettings{1.13, 0.87, 1.42, 1.0, 0.93}); }

BENCHMARK(BM_RampNeutral);
BENCHMARK(BM_RampExtreme);
BENCHMARK(BM_RampDark);
BENCHMARK(BM_RampSliderLike);

}  // namespace

BENCHMARK_MAIN();
