// Start-up of the main window to the mapped window, on a private Xvfb with the fake platform,
// next to a bare Tk interpreter mapping its empty main window in the same process (the
// baseline: compare the two, not the absolute times).

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

#include "app/lumivane.h"
#include "fakes/fake_platform.h"
#include "fakes/scripted_message_boxes.h"
#include "tk/tk.h"
#include "x_server.h"

namespace {

using namespace lumivane;

long resident_kb() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        long value = 0;
        if (key == "VmRSS:" && status >> value) return value;
        std::getline(status, key);
    }
    return 0;
}

void BM_BareTkMapped(benchmark::State& state) {
    for (auto _ : state) {
        tk::Interp tk;
        tk.call("wm", "geometry", ".", "500x640+10+10");
        tk.update();
        benchmark::DoNotOptimize(tk.call("winfo", "ismapped", ".").to_bool());
    }
    state.counters["rss_kb"] = static_cast<double>(resident_kb());
}
BENCHMARK(BM_BareTkMapped)->Unit(benchmark::kMillisecond);

void BM_LumivaneMapped(benchmark::State& state) {
    const auto dir =
        std::filesystem::temp_directory_path() / ("lumivane-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    for (auto _ : state) {
        fake::FakePlatform platform;
        platform.add_display("DISPLAY1", "Primary Adapter");
        platform.add_display("DISPLAY2", "Second Adapter");
        fake::ScriptedMessageBoxes boxes;
        Lumivane app(platform, dir / "config.json", &boxes);
        app.tk().update();
        benchmark::DoNotOptimize(app.tk().call("winfo", "ismapped", ".").to_bool());
    }
    state.counters["rss_kb"] = static_cast<double>(resident_kb());
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_LumivaneMapped)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    lumivane::testing::XServer server(lumivane::testing::XServer::Kind::Xvfb);
    server.export_display();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
