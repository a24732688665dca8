// A synthetic slider drag: a stream of <B1-Motion> events over "Gamma 绿" with the gamma lock on,
// each handled in full (the slider moves, the three chips change, one ramp is computed and
// written, the status line is set and the window redrawn). Run against the fake platform on a
// private Xvfb and against the real X11 backend on a private Xorg with the dummy driver.
//
// The ramp write (GammaDevice::set_ramp) is timed from outside by a pass-through platform, so
// each run reports the share of an event spent outside it. Compare the runs with each other, not
// the absolute figures.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include <unistd.h>

#include "app/lumivane.h"
#include "fakes/fake_platform.h"
#include "platform/platform.h"
#include "fakes/scripted_message_boxes.h"
#include "x_server.h"

namespace {

using namespace lumivane;
using Clock = std::chrono::steady_clock;

// Forwards everything to the inner platform and times every ramp write.
class TimedPlatform : public platform::Platform {
public:
    explicit TimedPlatform(platform::Platform& inner) : inner_(inner) {}
    Clock::duration write_time{};
    long writes = 0;

    class Device : public platform::GammaDevice {
    public:
        Device(std::unique_ptr<platform::GammaDevice> d, TimedPlatform& owner)
            : d_(std::move(d)), owner_(owner) {}
        bool get_ramp(GammaRamp& out) override { return d_->get_ramp(out); }
        platform::RampResult set_ramp(const GammaRamp& ramp) override {
            const auto t0 = Clock::now();
            const platform::RampResult ok = d_->set_ramp(ramp);
            owner_.write_time += Clock::now() - t0;
            ++owner_.writes;
            return ok;
        }
        // A drag sends without waiting: the handing over is timed, the answers are passed on.
        void send_ramp(const GammaRamp& ramp) override {
            const auto t0 = Clock::now();
            d_->send_ramp(ramp);
            owner_.write_time += Clock::now() - t0;
            ++owner_.writes;
        }
        std::optional<platform::RampResult> poll_sent() override { return d_->poll_sent(); }
        std::optional<platform::RampResult> wait_sent() override { return d_->wait_sent(); }
        int answer_fd() const override { return d_->answer_fd(); }

    private:
        std::unique_ptr<platform::GammaDevice> d_;
        TimedPlatform& owner_;
    };

    void set_dpi_aware() override { inner_.set_dpi_aware(); }
    void prepare_fonts() override { inner_.prepare_fonts(); }
    std::unique_ptr<platform::TrayIcon> create_tray_icon(platform::TrayIconSetup setup) override {
        return inner_.create_tray_icon(std::move(setup));
    }
    platform::DesktopLayout desktop_layout() override { return inner_.desktop_layout(); }
    bool enum_display_device(std::uint32_t index, platform::DisplayDevice& out) override {
        return inner_.enum_display_device(index, out);
    }
    std::unique_ptr<platform::GammaDevice> open_gamma_device(const std::string& name) override {
        auto d = inner_.open_gamma_device(name);
        return d ? std::make_unique<Device>(std::move(d), *this) : nullptr;
    }
    std::unique_ptr<platform::HotkeyRegistrar> create_hotkey_registrar() override {
        return inner_.create_hotkey_registrar();
    }
    platform::LockAttempt acquire_instance_lock(const std::string& name) override {
        return inner_.acquire_instance_lock(name);
    }
    platform::LockAttempt lock_config_folder(const std::filesystem::path& folder) override {
        return inner_.lock_config_folder(folder);
    }
    bool request_activation(const std::string& name) override { return inner_.request_activation(name); }
    std::optional<platform::WindowHandle> find_window(const std::string& title) override {
        return inner_.find_window(title);
    }
    void enum_windows(const std::function<bool(const platform::TopLevelWindow&)>& visit) override {
        inner_.enum_windows(visit);
    }
    void restore_window(platform::WindowHandle window) override { inner_.restore_window(window); }
    void open_url(const std::string& url) override { inner_.open_url(url); }

private:
    platform::Platform& inner_;
};

// Tk keeps a display connection open after its interpreter is gone and reads it whenever the
// event loop runs, so every server lives until the end of the program.
std::vector<std::unique_ptr<testing::XServer>> g_servers;

// One X server, one platform, one main window; kept for all runs of one benchmark.
struct Setup {
    std::unique_ptr<fake::FakePlatform> fake;
    std::unique_ptr<platform::Platform> native;
    std::unique_ptr<TimedPlatform> timed;
    fake::ScriptedMessageBoxes boxes;
    std::filesystem::path dir;
    std::unique_ptr<Lumivane> app;

    explicit Setup(bool real_x) {
        auto& server = g_servers.emplace_back(std::make_unique<testing::XServer>(
            real_x ? testing::XServer::Kind::XorgDummy : testing::XServer::Kind::Xvfb));
        if (real_x) server->light_dummy2();
        server->export_display();
        platform::Platform* inner = nullptr;
        if (real_x) {
            native = platform::make_native_platform();
            inner = native.get();
        } else {
            fake = std::make_unique<fake::FakePlatform>();
            fake->add_display("DISPLAY1", "Primary Adapter");
            fake->add_display("DISPLAY2", "Second Adapter");
            inner = fake.get();
        }
        timed = std::make_unique<TimedPlatform>(*inner);
        dir = std::filesystem::temp_directory_path() / ("lumivane-bench-drag-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        app = std::make_unique<Lumivane>(*timed, dir / "config.json", &boxes);
        app->tk().update();
    }
    ~Setup() {
        if (app) app->_quit_app();  // puts the start ramps back
        app.reset();
        std::filesystem::remove_all(dir);
    }
};

std::unique_ptr<Setup> g_setup;
bool g_real_x = false;

Setup& setup_for(bool real_x) {
    if (!g_setup || g_real_x != real_x) {
        g_setup.reset();  // one server at a time
        g_real_x = real_x;
        g_setup = std::make_unique<Setup>(real_x);
    }
    return *g_setup;
}

void BM_GammaDrag(benchmark::State& state, bool real_x) {
    Setup& s = setup_for(real_x);
    tk::Interp& tk = s.app->tk();
    s.app->link_gamma_var().set(true);
    const std::string canvas = s.app->sliders().at("gamma_g").slider->widget().path();
    const long width = tk.call("winfo", "width", canvas).to_int();
    tk.call("event", "generate", canvas, "<Button-1>", "-x", width / 2, "-y", 12);

    // Back and forth across the track: every event gives a new value, so every event writes.
    const long lo = 20, hi = width - 20;
    long x = lo, step = 1;
    s.timed->write_time = {};
    s.timed->writes = 0;
    Clock::duration redraw{};
    const auto t0 = Clock::now();
    for (auto _ : state) {
        x += step;
        if (x >= hi || x <= lo) step = -step;
        tk.call("event", "generate", canvas, "<B1-Motion>", "-x", x, "-y", 12);
        const auto r0 = Clock::now();
        tk.update_idletasks();  // the redraw of the handle, the fill, three chips and the status
        redraw += Clock::now() - r0;
    }
    const auto total = Clock::now() - t0;
    tk.call("event", "generate", canvas, "<ButtonRelease-1>", "-x", x, "-y", 12);

    const double events = static_cast<double>(state.iterations());
    state.counters["events_per_s"] = benchmark::Counter(events, benchmark::Counter::kIsRate);
    state.counters["writes_per_event"] = static_cast<double>(s.timed->writes) / events;
    const double total_s = std::chrono::duration<double>(total).count();
    state.counters["share_outside_write"] =
        1.0 - std::chrono::duration<double>(s.timed->write_time).count() / total_s;
    state.counters["share_redraw"] = std::chrono::duration<double>(redraw).count() / total_s;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::RegisterBenchmark("drag/fake_platform_xvfb", BM_GammaDrag, false)
        ->Unit(benchmark::kMicrosecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("drag/x11_dummy_xorg", BM_GammaDrag, true)
        ->Unit(benchmark::kMicrosecond)
        ->UseRealTime();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_setup.reset();
    g_servers.clear();
    // Tk's exit handlers would talk to the servers that are gone now.
    std::fflush(nullptr);
    std::_Exit(0);
}
