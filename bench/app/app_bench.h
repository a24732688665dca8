#pragma once

// What the benchmarks of the window share: the baseline (a bare Tk interpreter mapping its empty
// main window, in the same process) and a main that runs every benchmark on a private X server.

#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

#include "tk/tk.h"
#include "x_server.h"

namespace lumivane::bench {

inline long resident_kb() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        long value = 0;
        if (key == "VmRSS:" && status >> value) return value;
        std::getline(status, key);
    }
    return 0;
}

inline void BM_BareTkMapped(benchmark::State& state) {
    for (auto _ : state) {
        tk::Interp tk;
        tk.call("wm", "geometry", ".", "500x640+10+10");
        tk.update();
        benchmark::DoNotOptimize(tk.call("winfo", "ismapped", ".").to_bool());
    }
    state.counters["rss_kb"] = static_cast<double>(resident_kb());
}

// Runs the benchmarks registered (and those the command line picks) on a private server of `kind`.
inline int run_on_private_server(testing::XServer::Kind kind, int argc, char** argv) {
    testing::XServer server(kind);
    server.export_display();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace lumivane::bench
