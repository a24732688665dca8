// The crash guardian's share of start-up, on a private Xorg with the dummy driver (real ramps to
// read), next to a bare Tk interpreter mapping its empty main window in the same process (the
// baseline: compare, not absolute times).
//   BM_GuardianSpawn   what Lumivane's main thread pays before anything else: starting the guardian
//   BM_GuardianReady   until the guardian holds every start ramp; this runs while Tk starts, and
//                      Lumivane waits for it only if it is not done by the time the window is built

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "app_bench.h"
#include "platform/guardian_link.h"
#include "platform/platform.h"

namespace {

using namespace lumivane;

std::filesystem::path guardian_program() {
    return platform::executable_path().parent_path() / platform::GUARDIAN_PROGRAM;
}

void end_guardian(std::unique_ptr<platform::GuardianLink>& link) {
    if (link) {
        link->wait_ready(std::chrono::seconds(5));
        link->quit_done();
    }
    // Ends it; the guardian is not waited for, as in Lumivane (a hundred short-lived zombies
    // until the benchmark ends).
    link.reset();
}

using bench::BM_BareTkMapped;
BENCHMARK(BM_BareTkMapped)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_GuardianSpawn(benchmark::State& state) {
    for (auto _ : state) {
        auto link = platform::GuardianLink::start(guardian_program());
        state.PauseTiming();
        if (!link) state.SkipWithError("the guardian program cannot be started");
        end_guardian(link);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_GuardianSpawn)->Unit(benchmark::kMillisecond)->Iterations(50);

void BM_GuardianReady(benchmark::State& state) {
    for (auto _ : state) {
        auto link = platform::GuardianLink::start(guardian_program());
        const bool ready = link && link->wait_ready(std::chrono::seconds(5));
        state.PauseTiming();
        if (!ready) state.SkipWithError("the guardian did not get ready");
        end_guardian(link);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_GuardianReady)->Unit(benchmark::kMillisecond)->Iterations(50);

}  // namespace

int main(int argc, char** argv) {
    return lumivane::bench::run_on_private_server(lumivane::testing::XServer::Kind::XorgDummy, argc, argv);
}
