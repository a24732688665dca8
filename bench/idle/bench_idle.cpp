// The program at rest, with its crash guardian, on a private Xorg with the dummy driver: a copy of
// the built program started with a profile applied to every display (--apply P --all), left alone
// for a while (LUMIVANE_BENCH_IDLE_SECONDS, default 60) once its ramps have been in force for
// LUMIVANE_BENCH_IDLE_SETTLE seconds (default 40). Measured from outside:
// - wake-ups per second: voluntary and involuntary context switches of every thread of the
//   program and of its guardian (/proc/PID/task/TID/status);
// - CPU: the scheduler's time of every thread (/proc/PID/task/TID/schedstat), as seconds per hour;
// - X requests per minute that all clients but this one sent meanwhile, counted with the RECORD
//   extension (at rest only the program and its guardian talk to the server).
// With 2 and with 16 lit outputs, the window shown, and with 2 started hidden (--hidden; no tray
// here, so the window waits iconified). The goal for an idle program is nothing: the figures are
// against zero, not against a baseline. Each window is also cut in six equal slices, whose
// spread is shown.

#include <sys/types.h>
#include <unistd.h>
#include <xcb/randr.h>
#include <xcb/record.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "crtc_ramps.h"
#include "gamma/monitor_settings.h"
#include "program_copy.h"
#include "x_server.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace lumivane;
using namespace lumivane::testing;

constexpr int SLICES = 6;
constexpr const char* CONFIG = R"({
  "profiles": {"暗": {"brightness": 0.7, "contrast": 1.0, "gamma_r": 1.0, "gamma_g": 1.1, "gamma_b": 0.9}},
  "hotkeys": {},
  "last_profile": null
})";

struct Usage {
    double switches = 0;  // context switches, every thread
    double cpu_s = 0;
};

Usage usage_of(pid_t pid) {
    Usage u;
    std::error_code ec;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream status(task.path() / "status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0 ||
                line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
                u.switches += std::strtod(line.c_str() + line.find(':') + 1, nullptr);
        }
        std::ifstream sched(task.path() / "schedstat");
        double ns = 0;
        if (sched >> ns) u.cpu_s += ns / 1e9;
    }
    return u;
}

Usage usage_of(const std::vector<pid_t>& pids) {
    Usage total;
    for (const pid_t pid : pids) {
        const Usage u = usage_of(pid);
        total.switches += u.switches;
        total.cpu_s += u.cpu_s;
    }
    return total;
}

// Counts the requests of every other client while it runs, through RECORD's data connection.
class RequestCount {
public:
    explicit RequestCount(const std::string& display) {
        control_ = xcb_connect(display.c_str(), nullptr);
        data_ = xcb_connect(display.c_str(), nullptr);
        if (xcb_connection_has_error(control_) || xcb_connection_has_error(data_)) return;
        xcb_record_query_version_reply_t* v =
            xcb_record_query_version_reply(control_, xcb_record_query_version(control_, 1, 13), nullptr);
        if (!v) return;
        std::free(v);
        own_.push_back(xcb_get_setup(control_)->resource_id_base);
        own_.push_back(xcb_get_setup(data_)->resource_id_base);
        context_ = xcb_generate_id(control_);
        xcb_record_range_t range{};
        range.core_requests = {1, 127};
        range.ext_requests.major = {128, 255};
        range.ext_requests.minor = {0, 65535};
        const xcb_record_client_spec_t all = XCB_RECORD_CS_ALL_CLIENTS;
        xcb_generic_error_t* error = xcb_request_check(
            control_, xcb_record_create_context_checked(control_, context_, 0, 1, 1, &all, &range));
        if (error) {
            std::free(error);
            return;
        }
        available_ = true;
    }
    ~RequestCount() {
        stop();
        if (control_) xcb_disconnect(control_);
        if (data_) xcb_disconnect(data_);
    }
    bool available() const { return available_; }

    void start() {
        if (!available_) return;
        reader_ = std::thread([this] {
            const auto cookie = xcb_record_enable_context(data_, context_);
            while (xcb_record_enable_context_reply_t* r =
                       xcb_record_enable_context_reply(data_, cookie, nullptr)) {
                const bool end = r->category == 5;  // EndOfData
                if (r->category == 1) count(r);     // FromClient
                std::free(r);
                if (end) break;
            }
        });
    }
    // Requests counted so far.
    long counted() const { return counted_.load(); }
    void stop() {
        if (!reader_.joinable()) return;
        xcb_record_disable_context(control_, context_);
        xcb_flush(control_);
        reader_.join();
        xcb_record_free_context(control_, context_);
        xcb_flush(control_);
    }

private:
    // The requests of one client, one after the other; only those of clients other than ours.
    void count(const xcb_record_enable_context_reply_t* r) {
        if (std::find(own_.begin(), own_.end(), r->xid_base) != own_.end()) return;
        const std::uint8_t* at = xcb_record_enable_context_data(r);
        const std::uint8_t* end = at + xcb_record_enable_context_data_length(r);
        while (at + 4 <= end) {
            // Lengths in the client's byte order: little-endian here.
            std::uint32_t words = at[2] | (at[3] << 8);
            if (words == 0 && at + 8 <= end)  // a big request
                words = at[4] | (at[5] << 8) | (at[6] << 16) | (static_cast<std::uint32_t>(at[7]) << 24);
            if (words == 0) break;
            ++counted_;
            at += static_cast<std::size_t>(words) * 4;
        }
    }

    xcb_connection_t* control_ = nullptr;
    xcb_connection_t* data_ = nullptr;
    xcb_record_context_t context_ = 0;
    std::vector<std::uint32_t> own_;
    bool available_ = false;
    std::thread reader_;
    std::atomic<long> counted_{0};
};

std::string spread(const std::vector<double>& v, const char* format) {
    if (v.empty()) return "[]";
    const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
    char a[32], b[32];
    std::snprintf(a, sizeof a, format, *lo);
    std::snprintf(b, sizeof b, format, *hi);
    return std::string("[") + a + "-" + b + "]";
}

// LUMIVANE_BENCH_IDLE_SETTLE: seconds between the profile in force and the measurement (40).
int settle_seconds() {
    const char* s = std::getenv("LUMIVANE_BENCH_IDLE_SETTLE");
    return s ? std::max(0, std::atoi(s)) : 40;
}

bool all_applied(const std::string& display, int outputs) {
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    const GammaRamp wanted = compute_gamma_ramp(0.7, 1.0, 1.0, 1.1, 0.9);
    bool ok = !xcb_connection_has_error(c);
    for (int i = 0; ok && i < outputs; ++i) {
        const xcb_randr_crtc_t crtc = crtc_of(c, "DUMMY" + std::to_string(i));
        const NativeRamp r = read_ramp(c, crtc);
        ok = crtc != XCB_NONE && r.size == 256 && r.as_ramp() == wanted;
    }
    xcb_disconnect(c);
    return ok;
}

void scene(int outputs, bool hidden, double seconds) {
    XServer server(XServer::Kind::XorgDummy);
    server.light_dummies(outputs);
    server.export_display();
    const fs::path folder = server.work_dir() / "app";
    fs::create_directories(folder);
    std::ofstream(folder / "config.json") << CONFIG;
    std::vector<std::string> args = {"--apply", "暗", "--all"};
    if (hidden) args.emplace_back("--hidden");
    Program program(folder, Program::Options{.copy = {.with_guardian = true}, .args = args});
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (!all_applied(server.display(), outputs)) {
        if (Clock::now() > deadline) {
            std::fprintf(stderr, "the profile never reached every display:\n%s\n", program.log().c_str());
            std::exit(1);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // At rest: start-up's work done, and the looks that follow a change (every 2 s for the
    // first 10 s, then less and less often) behind it.
    std::this_thread::sleep_for(std::chrono::seconds(settle_seconds()));
    std::vector<pid_t> pids = {program.pid()};
    for (const pid_t g : processes_of(program.guardian())) pids.push_back(g);

    RequestCount requests(server.display());
    requests.start();
    const double slice = seconds / SLICES;
    std::vector<double> wake, cpu, reqs;
    Usage first = usage_of(pids), last = first;
    long req0 = requests.counted(), req_last = req0;
    const auto t0 = Clock::now();
    for (int i = 1; i <= SLICES; ++i) {
        std::this_thread::sleep_until(t0 + std::chrono::duration<double>(slice * i));
        const Usage now = usage_of(pids);
        const long r = requests.counted();
        wake.push_back((now.switches - last.switches) / slice);
        cpu.push_back((now.cpu_s - last.cpu_s) / slice * 3600);
        reqs.push_back(static_cast<double>(r - req_last) / slice * 60);
        last = now;
        req_last = r;
    }
    requests.stop();
    const long req_total = requests.counted() - req0;
    std::printf(
        "%2d outputs lit and adjusted, window %s, %.0f s at rest (program + guardian, %zu processes)\n",
        outputs, hidden ? "hidden" : "shown", seconds, pids.size());
    std::printf("  wake-ups/s %.2f (slices %s)   goal <= 0.5 at 2 outputs\n",
                (last.switches - first.switches) / seconds, spread(wake, "%.2f").c_str());
    std::printf("  CPU s/hour %.3f (slices %s)   goal < 0.5 at 16 outputs\n",
                (last.cpu_s - first.cpu_s) / seconds * 3600, spread(cpu, "%.3f").c_str());
    if (requests.available()) {
        std::printf("  X requests/min %.1f (slices %s)\n", static_cast<double>(req_total) / seconds * 60,
                    spread(reqs, "%.0f").c_str());
    } else {
        std::printf("  X requests/min: the server has no RECORD extension, not counted\n");
    }
    std::fflush(stdout);
    program.terminate();
}

}  // namespace

int main() {
    double seconds = 60;
    if (const char* s = std::getenv("LUMIVANE_BENCH_IDLE_SECONDS")) seconds = std::max(6.0, std::atof(s));
    scene(2, false, seconds);
    scene(2, true, seconds);
    scene(16, false, seconds);
    return 0;
}
