// The cost of applying a ramp on Linux, against a private Xorg with the dummy driver:
//
//   bare      xcb_randr_set_crtc_gamma_checked of a precomputed ramp and the wait for its
//             outcome, on a plain XCB connection: the floor any caller that wants to know
//             whether the ramp was taken pays
//   set_ramp  the backend's GammaDevice::set_ramp of the same ramp
//   set_gamma MonitorGammaController::set_gamma: computing the ramp and writing it, what one
//             slider movement costs
//
// After the runs it prints each as a ratio to "bare", measured in the same process: in real
// time (the server's work and the round trip included) and in this process's CPU time.

#include <benchmark/benchmark.h>

#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <memory>
#include <string>

#include "gamma/monitor_gamma_controller.h"
#include "gamma/monitor_settings.h"
#include "crtc_ramps.h"
#include "platform/platform.h"
#include "x_server.h"

namespace {

const lumivane::MonitorSettings SETTINGS{1.2, 1.1, 1.6, 1.0, 0.8};

void bare(benchmark::State& state) {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    const xcb_randr_crtc_t crtc = lumivane::testing::crtc_of(c, "DUMMY0");
    const lumivane::GammaRamp ramp = lumivane::compute_gamma_ramp(SETTINGS);
    for (auto _ : state) {
        auto* err =
            xcb_request_check(c, xcb_randr_set_crtc_gamma_checked(c, crtc, 256, ramp.red.data(),
                                                                  ramp.green.data(), ramp.blue.data()));
        if (err) state.SkipWithError("the server refused the ramp");
        std::free(err);
    }
    xcb_disconnect(c);
}

void set_ramp(benchmark::State& state) {
    auto platform = lumivane::platform::make_native_platform();
    auto device = platform->open_gamma_device("DUMMY0");
    const lumivane::GammaRamp ramp = lumivane::compute_gamma_ramp(SETTINGS);
    for (auto _ : state) {
        if (device->set_ramp(ramp) != lumivane::platform::RampResult::Applied)
            state.SkipWithError("set_ramp refused");
    }
}

void set_gamma(benchmark::State& state) {
    auto platform = lumivane::platform::make_native_platform();
    lumivane::MonitorGammaController controller(*platform, "DUMMY0");
    for (auto _ : state) {
        if (controller.set_gamma(SETTINGS) != lumivane::platform::RampResult::Applied)
            state.SkipWithError("set_gamma refused");
    }
    controller.reset();
}

BENCHMARK(bare)->Name("bare");
BENCHMARK(set_ramp)->Name("set_ramp");
BENCHMARK(set_gamma)->Name("set_gamma");

// The console output, plus the time per iteration of each run for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        // With repetitions, the median of the repetitions; else the single run.
        for (const Run& run : runs) {
            const std::string name = run.run_name.function_name;
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                per_iteration[name] = {run.GetAdjustedRealTime(), run.GetAdjustedCPUTime()};
                from_median.insert(name);
            } else if (run.run_type == Run::RT_Iteration && run.iterations > 0 && !from_median.count(name)) {
                per_iteration[name] = {run.GetAdjustedRealTime(), run.GetAdjustedCPUTime()};
            }
        }
    }
    // Real time (the round trip to the server included) and this process's CPU time.
    std::map<std::string, std::pair<double, double>> per_iteration;
    std::set<std::string> from_median;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    lumivane::testing::XServer server(lumivane::testing::XServer::Kind::XorgDummy);
    server.export_display();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto base = reporter.per_iteration.find("bare");
    if (base != reporter.per_iteration.end() && base->second.first > 0 && base->second.second > 0) {
        for (const auto& [name, t] : reporter.per_iteration) {
            std::printf("ratio %-10s / bare: real time %.3f, cpu time %.3f\n", name.c_str(),
                        t.first / base->second.first, t.second / base->second.second);
        }
    }
    benchmark::Shutdown();
    return 0;
}
