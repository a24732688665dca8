// A hotkey press to the ramp in the X server, on a private Xorg with the dummy driver:
//
//   bare      bare_hotkey_ramp, a separate XCB client that grabs Ctrl+F5 and Ctrl+F6 and writes
//             a precomputed ramp on each press: the floor
//   lumivane  HotkeyManager on the real X11 backend, its callback posting to a stand-in for the
//             UI thread, which applies the profile with MonitorGammaController::set_gamma (what
//             the window does on a press, without Tk and without saving config.json)
//
// The driver presses Ctrl+F5 and Ctrl+F6 in turn through XTEST and times each press until a
// RandR read of DUMMY0's ramp shows the profile's ramp, a few hundred presses per side, in
// rounds that alternate between the sides so that a busy machine weighs on both alike. Each
// side's idle wake-ups are counted too (context switches of the waiting thread over one idle
// second). After the runs it prints p50 and p99 of each side as a ratio to bare.

#include <benchmark/benchmark.h>

#include <xcb/randr.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "gamma/monitor_gamma_controller.h"
#include "hotkey_bench_profiles.h"
#include "hotkeys/hotkey_manager.h"
#include "child_process.h"
#include "crtc_ramps.h"
#include "platform/platform.h"
#include "x_server.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
namespace bench = lumivane::bench;
using lumivane::testing::ChildProcess;
using lumivane::testing::NativeRamp;

constexpr int ROUNDS = 4;
constexpr int PRESSES_PER_ROUND = 100;  // even: each round ends on profile B
constexpr const char* OUTPUT = "DUMMY0";

// --- the driver's own connection: XTEST presses and ramp reads ---

class Driver {
public:
    Driver() : c_(xcb_connect(nullptr, nullptr)) {
        if (xcb_connection_has_error(c_)) throw std::runtime_error("driver: no X connection");
        root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        crtc_ = lumivane::testing::crtc_of(c_, OUTPUT);
        if (crtc_ == XCB_NONE) throw std::runtime_error(std::string("driver: no CRTC for ") + OUTPUT);
        xcb_key_symbols_t* syms = xcb_key_symbols_alloc(c_);
        control_ = keycode(syms, bench::KEYSYM_CONTROL);
        key_a_ = keycode(syms, bench::KEYSYM_A);
        key_b_ = keycode(syms, bench::KEYSYM_B);
        xcb_key_symbols_free(syms);
        ramp_a_ = NativeRamp::of(lumivane::compute_gamma_ramp(bench::PROFILE_A));
        ramp_b_ = NativeRamp::of(lumivane::compute_gamma_ramp(bench::PROFILE_B));
    }
    ~Driver() { xcb_disconnect(c_); }

    void write_neutral() {
        lumivane::testing::write_ramp(
            c_, crtc_, NativeRamp::of(lumivane::compute_gamma_ramp(lumivane::MonitorSettings{})));
    }

    // Presses Ctrl+F5 (profile A) or Ctrl+F6 (B) and returns the time from the key going down
    // to the profile's ramp being in the server; negative when it never showed.
    double press_ms(bool profile_a) {
        const xcb_keycode_t key = profile_a ? key_a_ : key_b_;
        fake(XCB_KEY_PRESS, control_);
        xcb_flush(c_);
        const auto start = Clock::now();
        fake(XCB_KEY_PRESS, key);
        xcb_flush(c_);
        const NativeRamp& want = profile_a ? ramp_a_ : ramp_b_;
        double ms = -1;
        while (Clock::now() - start < 2s) {
            if (lumivane::testing::read_ramp(c_, crtc_) == want) {
                ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
                break;
            }
        }
        fake(XCB_KEY_RELEASE, key);
        fake(XCB_KEY_RELEASE, control_);
        std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));  // both went through
        return ms;
    }

private:
    static xcb_keycode_t keycode(xcb_key_symbols_t* syms, xcb_keysym_t sym) {
        xcb_keycode_t* codes = xcb_key_symbols_get_keycode(syms, sym);
        const xcb_keycode_t kc = codes ? codes[0] : 0;
        std::free(codes);
        return kc;
    }
    void fake(std::uint8_t type, xcb_keycode_t key) {
        xcb_test_fake_input(c_, type, key, XCB_CURRENT_TIME, root_, 0, 0, 0);
    }

    xcb_connection_t* c_;
    xcb_window_t root_;
    xcb_randr_crtc_t crtc_;
    xcb_keycode_t control_, key_a_, key_b_;
    NativeRamp ramp_a_, ramp_b_;
};

// Voluntary plus involuntary context switches of one thread (or the main thread of a process).
long context_switches(const std::filesystem::path& status) {
    std::ifstream in(status);
    long total = 0;
    for (std::string line; std::getline(in, line);) {
        for (const char* key : {"voluntary_ctxt_switches:", "nonvoluntary_ctxt_switches:"}) {
            if (line.rfind(key, 0) == 0) total += std::strtol(line.c_str() + std::strlen(key), nullptr, 10);
        }
    }
    return total;
}

std::set<std::string> own_threads() {
    std::set<std::string> tids;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/task"))
        tids.insert(e.path().filename());
    return tids;
}

// --- the two sides ---

class Side {
public:
    virtual ~Side() = default;
    virtual void start() = 0;
    virtual void stop() = 0;
    // The status file of the thread that waits for presses.
    virtual std::filesystem::path waiting_thread() const = 0;
};

// bare_hotkey_ramp, beside this program; it ends when its stdin closes.
class BareSide final : public Side {
public:
    void start() override {
        process_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{lumivane::testing::build_output("bare_hotkey_ramp").string(), OUTPUT},
            lumivane::testing::SpawnOptions{.in = lumivane::testing::Stream::Pipe,
                                            .out = lumivane::testing::Stream::Pipe});
        if (process_->read_line() != "ready") throw std::runtime_error("bare_hotkey_ramp did not start");
    }
    void stop() override {
        process_->close_stdin();
        process_->wait();
    }
    std::filesystem::path waiting_thread() const override {
        return "/proc/" + std::to_string(process_->pid()) + "/status";
    }

private:
    std::unique_ptr<ChildProcess> process_;
};

// Stands in for the UI thread: work posted from the hotkey service runs here, in order.
class Poster {
public:
    Poster() : thread_([this] { run(); }) {}
    ~Poster() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }
    void post(std::function<void()> work) {
        {
            std::lock_guard lock(mutex_);
            work_.push_back(std::move(work));
        }
        cv_.notify_all();
    }

private:
    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            cv_.wait(lock, [this] { return done_ || !work_.empty(); });
            if (done_) return;
            auto work = std::move(work_.front());
            work_.pop_front();
            lock.unlock();
            work();
            lock.lock();
        }
    }
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> work_;
    bool done_ = false;
    std::thread thread_;
};

class LumivaneSide final : public Side {
public:
    void start() override {
        platform_ = lumivane::platform::make_native_platform();
        controller_ = std::make_unique<lumivane::MonitorGammaController>(*platform_, OUTPUT);
        poster_ = std::make_unique<Poster>();
        manager_ = std::make_unique<lumivane::HotkeyManager>(*platform_, [this](const std::string& profile) {
            poster_->post([this, profile] {
                controller_->set_gamma(profile == "A" ? bench::PROFILE_A : bench::PROFILE_B);
            });
        });
        manager_->set_hotkeys({{bench::HOTKEY_A, "A"}, {bench::HOTKEY_B, "B"}});
        const auto before = own_threads();
        manager_->start_listening();
        const auto deadline = Clock::now() + 5s;
        while (manager_->maps_applied() < 1 && Clock::now() < deadline) std::this_thread::sleep_for(1ms);
        if (manager_->maps_applied() < 1 || !manager_->failed().empty())
            throw std::runtime_error("hotkeys not registered");
        for (const auto& tid : own_threads()) {
            if (!before.count(tid)) service_ = "/proc/self/task/" + tid + "/status";
        }
    }
    void stop() override {
        manager_->stop();
        manager_->wait_until_stopped(2s);
        manager_.reset();
        poster_.reset();
        controller_->reset();
        controller_.reset();
        platform_.reset();
    }
    std::filesystem::path waiting_thread() const override { return service_; }

private:
    std::unique_ptr<lumivane::platform::Platform> platform_;
    std::unique_ptr<lumivane::MonitorGammaController> controller_;
    std::unique_ptr<Poster> poster_;
    std::unique_ptr<lumivane::HotkeyManager> manager_;
    std::filesystem::path service_;
};

// --- the runs ---

struct Results {
    std::vector<double> press_ms;
    std::vector<long> idle_wakeups;  // per round, over one idle second
    int missed = 0;
};

std::unique_ptr<Driver> driver;
std::unique_ptr<BareSide> bare_side;
std::unique_ptr<LumivaneSide> lumivane_side;
Results bare_results, lumivane_results;

void run_round(benchmark::State& state, Side& side, Results& results) {
    driver->write_neutral();
    side.start();
    // Idle: the side has registered its keys and nothing happens for a second.
    std::this_thread::sleep_for(100ms);
    const long before = context_switches(side.waiting_thread());
    std::this_thread::sleep_for(1s);
    results.idle_wakeups.push_back(context_switches(side.waiting_thread()) - before);
    int i = 0;
    unsigned gap = 7;
    for (auto _ : state) {
        const double ms = driver->press_ms(i++ % 2 == 0);
        if (ms < 0) {
            ++results.missed;
            state.SetIterationTime(2.0);
        } else {
            results.press_ms.push_back(ms);
            state.SetIterationTime(ms / 1000.0);
        }
        // 5 to 15 ms between presses, varied so that no side can fall into step with them.
        gap = (gap * 1103515245u + 12345u) & 0x7fffffffu;
        std::this_thread::sleep_for(std::chrono::milliseconds(5 + gap % 11));
    }
    side.stop();
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const auto index = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(index, v.size() - 1)];
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    lumivane::testing::XServer server(lumivane::testing::XServer::Kind::XorgDummy);
    server.export_display();
    driver = std::make_unique<Driver>();
    bare_side = std::make_unique<BareSide>();
    lumivane_side = std::make_unique<LumivaneSide>();

    for (int round = 0; round < ROUNDS; ++round) {
        const auto bare = [](benchmark::State& s) { run_round(s, *bare_side, bare_results); };
        const auto lumivane = [](benchmark::State& s) { run_round(s, *lumivane_side, lumivane_results); };
        const std::string suffix = "/round:" + std::to_string(round + 1);
        // Which side goes first alternates from round to round.
        for (int k = 0; k < 2; ++k) {
            const bool bare_now = (round + k) % 2 == 0;
            const std::string name = (bare_now ? "press_to_ramp/bare" : "press_to_ramp/lumivane") + suffix;
            benchmark::RegisterBenchmark(name.c_str(), bare_now ? +bare : +lumivane)
                ->Iterations(PRESSES_PER_ROUND)
                ->UseManualTime()
                ->Unit(benchmark::kMicrosecond);
        }
    }
    benchmark::RunSpecifiedBenchmarks();

    const auto wakeups = [](const Results& r) {
        std::string s;
        for (long w : r.idle_wakeups) {
            if (!s.empty()) s += ' ';
            s += std::to_string(w);
        }
        return s;
    };
    std::printf("presses: bare %zu (missed %d), lumivane %zu (missed %d)\n", bare_results.press_ms.size(),
                bare_results.missed, lumivane_results.press_ms.size(), lumivane_results.missed);
    const double bare_p50 = percentile(bare_results.press_ms, 0.5),
                 bare_p99 = percentile(bare_results.press_ms, 0.99);
    if (bare_p50 > 0 && bare_p99 > 0) {
        std::printf("ratio lumivane / bare: p50 %.2f, p99 %.2f\n",
                    percentile(lumivane_results.press_ms, 0.5) / bare_p50,
                    percentile(lumivane_results.press_ms, 0.99) / bare_p99);
        std::printf("ratio bare p99 / bare p50: %.2f\n", bare_p99 / bare_p50);
    }
    std::printf("idle wake-ups per round (one idle second each): bare %s; lumivane service thread %s\n",
                wakeups(bare_results).c_str(), wakeups(lumivane_results).c_str());
    lumivane_side.reset();
    bare_side.reset();
    driver.reset();
    benchmark::Shutdown();
    return 0;
}
