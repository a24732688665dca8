// Start-up of the main window to the mapped window, on a private Xvfb with the fake platform,
// next to a bare Tk interpreter mapping its empty main window in the same process (the
// baseline: compare the two, not the absolute times).

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

#include "app/lumivane.h"
#include "app_bench.h"
#include "fakes/fake_platform.h"
#include "fakes/scripted_message_boxes.h"

namespace {

using namespace lumivane;

using bench::BM_BareTkMapped;
using bench::resident_kb;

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
    return lumivane::bench::run_on_private_server(lumivane::testing::XServer::Kind::Xvfb, argc, argv);
}
