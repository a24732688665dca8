// A slider drag against the same window in plain Tcl/Tk (bench/same_look/same_look.tcl under
// wish: the same widgets, pixel for pixel, dragged in Tcl), both on one private Xorg with the
// dummy driver, in alternating rounds measured in the same run. The program runs with its crash
// guardian, as a player runs it.
//
// - motions handled per second: XTEST presses button 1 on the slider ("Gamma 绿", gamma lock on,
//   the real X11 backend writing every ramp) and moves the pointer across it 10000 times a
//   second for two seconds. Each program counts the <B1-Motion> events its bindings ran (Tk folds
//   motions that queue up into one) from the first to the last.
// - CPU of a 1 kHz drag: the same, 1000 motions a second for three seconds; the CPU time the
//   program and its guardian used meanwhile (every thread, from /proc/PID/task/*/schedstat),
//   against wish's.
// - what the 1 kHz drag costs the kernel, per handled motion: context switches (voluntary and
//   involuntary, every thread, from /proc/PID/task/*/status) and system calls (perf stat on the
//   raw_syscalls tracepoint, when perf can count it), of the program, of its guardian and of wish.
// - instructions per handled motion: each program run under callgrind, once with a number of
//   synthetic motions (event generate, then update) and once without; the difference per motion.
//   Skipped when valgrind is not installed.
// The pointer events come from a process of their own (this program started with --flood), so
// that their cost is nobody's.
//
// Environment: LUMIVANE_BENCH_ROUNDS (default 12).

#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>
#include <xcb/randr.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/lumivane.h"
#include "child_process.h"
#include "crtc_ramps.h"
#include "fakes/scripted_message_boxes.h"
#include "platform/guardian_link.h"
#include "platform/platform.h"
#include "x_server.h"

namespace {

namespace fs = std::filesystem;
using namespace lumivane;
using Clock = std::chrono::steady_clock;
using testing::ChildProcess;
using testing::Stream;

constexpr int FLOOD_HZ = 10000;
constexpr double FLOOD_SECONDS = 2.0;
constexpr int DRAG_HZ = 1000;
constexpr double DRAG_SECONDS = 3.0;
constexpr int COUNTED_MOTIONS = 300;
constexpr int ATTRIBUTION_ROUNDS = 4;
constexpr int LATENCY_DRAGS = 12;
constexpr int LATENCY_MOTIONS = 100;

// Appended to <B1-Motion> in both programs: the count and the times of the first and last.
constexpr const char* COUNTING_PROCS = R"TCL(
set ::bench_n 0
set ::bench_t0 0
set ::bench_t1 0
set ::bench_done 0
proc bench_count {} {
    if {$::bench_n == 0} {set ::bench_t0 [clock microseconds]}
    incr ::bench_n
    set ::bench_t1 [clock microseconds]
}
)TCL";

// After same_look.tcl: the window beside ours; on each line read from standard input ("go"),
// the counts are reset, "ready x y width" is written, and at the release of button 1 the counts.
constexpr const char* WISH_HOOKS = R"TCL(
wm geometry . +[lindex $argv 0]+100
set ::bench_c $::sl::canvas(gamma_g)
bind $::bench_c <B1-Motion> +bench_count
bind $::bench_c <ButtonRelease-1> {+puts "done $::bench_n $::bench_t0 $::bench_t1"; flush stdout}
proc bench_go {} {
    if {[gets stdin line] < 0} {exit 0}
    set ::bench_n 0
    update
    puts "ready [winfo rootx $::bench_c] [expr {[winfo rooty $::bench_c] + 12}] [winfo width $::bench_c]"
    flush stdout
}
fileevent stdin readable bench_go
)TCL";

// Under callgrind: `n` synthetic motions over the slider, each followed by a full update.
constexpr const char* WISH_COUNT = R"TCL(
update
set c $::sl::canvas(gamma_g)
event generate $c <Button-1> -x 20 -y 12
set n [lindex $argv 1]
for {set i 0} {$i < $n} {incr i} {
    event generate $c <B1-Motion> -x [expr {20 + $i % 240}] -y 12
    update
}
exit 0
)TCL";

double percentile(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(q * static_cast<double>(v.size())))];
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

std::string spread(const std::vector<double>& v, const char* format = "%.2f") {
    if (v.empty()) return "[]";
    const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
    char a[32], b[32];
    std::snprintf(a, sizeof a, format, *lo);
    std::snprintf(b, sizeof b, format, *hi);
    return std::string("[") + a + "-" + b + "]";
}

// The CPU time every thread of the process has used, in seconds (0 once it is gone).
double cpu_seconds(pid_t pid) {
    double total = 0;
    std::error_code ec;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream in(task.path() / "schedstat");
        double ns = 0;
        if (in >> ns) total += ns / 1e9;
    }
    return total;
}

// The context switches of every thread of the process so far.
double switches(pid_t pid) {
    double total = 0;
    std::error_code ec;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream in(task.path() / "status");
        std::string line;
        while (std::getline(in, line)) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0 ||
                line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
                total += std::strtod(line.c_str() + line.find(':') + 1, nullptr);
        }
    }
    return total;
}

// System calls of one process (every thread) counted by perf while it is attached; nothing
// when perf cannot count them here.
class SyscallCount {
public:
    SyscallCount(pid_t pid, const fs::path& out) : out_(out) {
        if (pid <= 0 || !available()) return;
        fs::remove(out_);
        perf_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{"perf", "stat", "-x,", "-e", "raw_syscalls:sys_enter", "-e",
                                     "syscalls:sys_enter_*", "-p", std::to_string(pid), "-o", out_.string()},
            ChildProcess::Options{.out = Stream::Null});
        // perf attaches after it has started: a moment before the drag.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    std::optional<double> stop() {
        if (!perf_) return std::nullopt;
        perf_->kill_and_wait(SIGINT);
        perf_.reset();
        std::ifstream in(out_);
        std::string line;
        std::optional<double> total;
        static constexpr char EACH[] = "syscalls:sys_enter_";
        while (std::getline(in, line)) {
            if (line.empty() || !std::isdigit(line[0])) continue;
            const double count = std::strtod(line.c_str(), nullptr);
            if (line.find("raw_syscalls:sys_enter") != std::string::npos) {
                total = count;
            } else if (const auto at = line.find(EACH); at != std::string::npos && count > 0) {
                const auto from = at + sizeof EACH - 1;
                by_type_[line.substr(from, line.find(',', from) - from)] = count;
            }
        }
        return total;
    }
    // Per call, after stop: how many of each (where perf has a tracepoint per call).
    const std::map<std::string, double>& by_type() const { return by_type_; }
    static bool available() {
        static const bool yes =
            std::system("perf stat -x, -e raw_syscalls:sys_enter -o /dev/null true >/dev/null 2>&1") == 0;
        return yes;
    }

private:
    fs::path out_;
    std::unique_ptr<ChildProcess> perf_;
    std::map<std::string, double> by_type_;
};

// --flood: presses button 1 at (x, y), moves back and forth over `width` pixels from x at `hz`
// for `seconds`, releases. XTEST events go through the server as a user's do.
int flood_mode(int x, int y, int width, int hz, double seconds) {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) return 2;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const auto motion = [&](int px) {
        xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, static_cast<std::int16_t>(px),
                            static_cast<std::int16_t>(y), 0);
    };
    const int lo = x + 20, span = std::max(width - 40, 2);
    motion(lo);
    xcb_test_fake_input(c, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, root, 0, 0, 0);
    xcb_flush(c);
    const auto period = std::chrono::nanoseconds(1'000'000'000 / hz);
    const int count = static_cast<int>(hz * seconds);
    const auto t0 = Clock::now();
    for (int i = 1; i <= count; ++i) {
        // A triangle wave: every step a new pixel, so every handled motion changes the value.
        const int phase = i % (2 * span);
        motion(lo + (phase < span ? phase : 2 * span - phase));
        xcb_flush(c);
        std::this_thread::sleep_until(t0 + i * period);
    }
    xcb_test_fake_input(c, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, root, 0, 0, 0);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    xcb_disconnect(c);
    return 0;
}

// --latency: presses button 1 on the slider and moves it `motions` times, 5 ms apart (one burst),
// each time reading DUMMY0's ramp in the server until it changes: one line per motion, the
// microseconds from the motion's send to the new ramp read (-1: none came within 200 ms).
int latency_mode(int x, int y, int width, int motions) {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) return 2;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const xcb_randr_crtc_t crtc = testing::crtc_of(c, "DUMMY0");
    const auto read = [&] {
        std::vector<std::uint16_t> green;
        if (auto* r = xcb_randr_get_crtc_gamma_reply(c, xcb_randr_get_crtc_gamma(c, crtc), nullptr)) {
            const std::uint16_t* g = xcb_randr_get_crtc_gamma_green(r);
            green.assign(g, g + xcb_randr_get_crtc_gamma_green_length(r));
            std::free(r);
        }
        return green;
    };
    const auto motion = [&](int px) {
        xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, static_cast<std::int16_t>(px),
                            static_cast<std::int16_t>(y), 0);
        xcb_flush(c);
    };
    const int lo = x + 20, span = std::max(width - 40, 16);
    motion(lo);
    xcb_test_fake_input(c, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, root, 0, 0, 0);
    xcb_flush(c);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::vector<std::uint16_t> before = read();
    for (int i = 1; i <= motions; ++i) {
        const int phase = (i * 8) % (2 * span);
        const auto t0 = Clock::now();
        motion(lo + (phase < span ? phase : 2 * span - phase));
        double us = -1;
        for (;;) {
            std::vector<std::uint16_t> now = read();
            const auto t = Clock::now();
            if (now != before) {
                us = std::chrono::duration<double, std::micro>(t - t0).count();
                before = std::move(now);
                break;
            }
            if (t - t0 > std::chrono::milliseconds(200)) break;
        }
        std::printf("%.0f\n", us);
        std::this_thread::sleep_until(t0 + std::chrono::milliseconds(5));
    }
    std::fflush(stdout);
    xcb_test_fake_input(c, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, root, 0, 0, 0);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    xcb_disconnect(c);
    return 0;
}

std::unique_ptr<ChildProcess> start_flood(int x, int y, int width, int hz, double seconds) {
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    return std::make_unique<ChildProcess>(
        std::vector<std::string>{self, "--flood", std::to_string(x), std::to_string(y), std::to_string(width),
                                 std::to_string(hz), std::to_string(seconds)});
}

fs::path same_look_script() {
    return fs::path(LUMIVANE_SOURCE_DIR) / "bench" / "same_look" / "same_look.tcl";
}

// wish takes the program's stand-ins for the Windows font families.
std::string fonts_setting() {
    return "FONTCONFIG_FILE=" + (same_look_script().parent_path() / "fonts.conf").string();
}

fs::path write_script(const fs::path& dir, const std::string& name, const std::string& text) {
    const fs::path p = dir / name;
    std::ofstream out(p);
    std::ifstream look(same_look_script());
    out << look.rdbuf() << text;
    return p;
}

// One drag's outcome: handled motions per second, and the CPU used meanwhile.
struct Drag {
    double handled_per_s = 0;
    long handled = 0;
    double cpu = 0;
    // Per handled motion: context switches and system calls (-1: not counted), the program's (or
    // wish's) and the guardian's.
    double switches = 0, guardian_switches = 0;
    double syscalls = -1, guardian_syscalls = -1;
    std::map<std::string, double> syscalls_by_type{};  // the program's (or wish's), per handled motion
};

Drag handled(long n, double t0, double t1, double cpu) {
    if (n < 2 || t1 <= t0) return {0, n, cpu};
    return {static_cast<double>(n - 1) / ((t1 - t0) / 1e6), n, cpu};
}

// The kernel's share of a drag, per handled motion.
struct KernelCount {
    pid_t pid, guardian;
    double s0, g0;
    std::optional<SyscallCount> calls, guardian_calls;

    KernelCount(pid_t p, pid_t g, const fs::path& dir, bool count_calls)
        : pid(p), guardian(g), s0(switches(p)), g0(g > 0 ? switches(g) : 0) {
        if (!count_calls) return;
        calls.emplace(p, dir / ("perf-" + std::to_string(p)));
        if (g > 0) guardian_calls.emplace(g, dir / ("perf-" + std::to_string(g)));
        s0 = switches(p);
        g0 = g > 0 ? switches(g) : 0;
    }
    void into(Drag& d) {
        const double n = static_cast<double>(std::max(d.handled, 1L));
        d.switches = (switches(pid) - s0) / n;
        d.guardian_switches = guardian > 0 ? (switches(guardian) - g0) / n : 0;
        if (calls)
            if (const auto c = calls->stop()) {
                d.syscalls = *c / n;
                for (const auto& [name, count] : calls->by_type()) d.syscalls_by_type[name] = count / n;
            }
        if (guardian_calls)
            if (const auto c = guardian_calls->stop()) d.guardian_syscalls = *c / n;
    }
};

class Wish {
public:
    Wish(const fs::path& script, int left)
        : child_({"wish8.6", script.string(), std::to_string(left), "-name", "lumivane"},
                 {.env = testing::environment_with({fonts_setting()}),
                  .in = Stream::Pipe,
                  .out = Stream::Pipe}) {}

    Drag drag(int hz, double seconds, const fs::path& dir, bool count_calls = false) {
        if (::write(child_.stdin_fd(), "go\n", 3) != 3) std::exit(2);
        int x = 0, y = 0, width = 0;
        const std::string ready = child_.read_line();
        if (std::sscanf(ready.c_str(), "ready %d %d %d", &x, &y, &width) != 3) {
            std::fprintf(stderr, "wish did not come up: %s\n", ready.c_str());
            std::exit(2);
        }
        KernelCount kernel(child_.pid(), -1, dir, count_calls);
        const double cpu0 = cpu_seconds(child_.pid());
        auto generator = start_flood(x, y, width, hz, seconds);
        const std::string done = child_.read_line();
        const double cpu = cpu_seconds(child_.pid()) - cpu0;
        generator->wait();
        long n = 0;
        double t0 = 0, t1 = 0;
        if (std::sscanf(done.c_str(), "done %ld %lf %lf", &n, &t0, &t1) != 3) return {};
        Drag d = handled(n, t0, t1, cpu);
        kernel.into(d);
        return d;
    }

private:
    ChildProcess child_;
};

struct App {
    std::unique_ptr<platform::Platform> platform;
    fake::ScriptedMessageBoxes boxes;
    fs::path dir;
    std::unique_ptr<Lumivane> window;
    std::string canvas;

    App(const fs::path& d, platform::GuardianLink* guardian)
        : platform(platform::make_native_platform()), dir(d) {
        window = std::make_unique<Lumivane>(*platform, dir / "config.json", &boxes);
        window->tk().update();
        if (guardian) guardian->wait_ready(std::chrono::seconds(2));
        window->start_keeping(guardian);
        window->link_gamma_var().set(true);
        canvas = window->sliders().at("gamma_g").slider->widget().path();
        tk::Interp& tk = window->tk();
        tk.call("eval", COUNTING_PROCS);
        // Added to the slider's own bindings, as in wish.
        tk.call("bind", canvas, "<B1-Motion>", "+bench_count");
        tk.call("bind", canvas, "<ButtonRelease-1>", "+set ::bench_done 1");
    }
    ~App() {
        window->_quit_app();  // the start ramps back
        window.reset();
    }

    Drag drag(int hz, double seconds, pid_t guardian, bool count_calls = false) {
        tk::Interp& tk = window->tk();
        tk.call("set", "::bench_n", 0);
        tk.call("set", "::bench_done", 0);
        tk.update();
        const int x = static_cast<int>(tk.call("winfo", "rootx", canvas).to_int());
        const int y = static_cast<int>(tk.call("winfo", "rooty", canvas).to_int()) + 12;
        const int width = static_cast<int>(tk.call("winfo", "width", canvas).to_int());
        const auto used = [&] {
            return cpu_seconds(::getpid()) + (guardian > 0 ? cpu_seconds(guardian) : 0);
        };
        KernelCount kernel(::getpid(), guardian, dir, count_calls);
        const double cpu0 = used();
        auto generator = start_flood(x, y, width, hz, seconds);
        while (tk.call("set", "::bench_done").str() != "1") tk.do_one_event(true);
        const double cpu = used() - cpu0;
        generator->wait();
        tk.update();
        Drag d = handled(tk.call("set", "::bench_n").to_int(), tk.call("set", "::bench_t0").to_double(),
                         tk.call("set", "::bench_t1").to_double(), cpu);
        kernel.into(d);
        return d;
    }

    // Motion -> ramp in the server, in microseconds, of `motions` motions of one drag.
    std::vector<double> latency(int motions) {
        tk::Interp& tk = window->tk();
        tk.call("set", "::bench_done", 0);
        tk.update();
        const int x = static_cast<int>(tk.call("winfo", "rootx", canvas).to_int());
        const int y = static_cast<int>(tk.call("winfo", "rooty", canvas).to_int()) + 12;
        const int width = static_cast<int>(tk.call("winfo", "width", canvas).to_int());
        const std::string self = fs::read_symlink("/proc/self/exe").string();
        ChildProcess probe({self, "--latency", std::to_string(x), std::to_string(y), std::to_string(width),
                            std::to_string(motions)},
                           {.out = Stream::Pipe});
        while (tk.call("set", "::bench_done").str() != "1") tk.do_one_event(true);
        std::vector<double> us;
        for (int i = 0; i < motions; ++i) {
            const double v = std::strtod(probe.read_line().c_str(), nullptr);
            if (v >= 0) us.push_back(v);
        }
        probe.wait();
        tk.update();
        return us;
    }
};

// Under callgrind: the window, then `motions` synthetic motions over the slider, each followed
// by a full update (the redraw and the ramps' answers), then the start ramps back.
int count_mode(int motions) {
    const fs::path dir = fs::temp_directory_path() / ("lumivane-bench-count-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    {
        App app(dir, nullptr);
        tk::Interp& tk = app.window->tk();
        tk.call("event", "generate", app.canvas, "<Button-1>", "-x", 20, "-y", 12);
        for (int i = 0; i < motions; ++i) {
            tk.call("event", "generate", app.canvas, "<B1-Motion>", "-x", 20 + i % 240, "-y", 12);
            tk.update();
        }
    }
    fs::remove_all(dir);
    std::fflush(nullptr);
    std::_Exit(0);  // Tk's exit handlers would only talk to the server once more
}

// Total instructions (Ir) of a program run under callgrind; nothing when it did not run.
std::optional<double> callgrind_total(const std::vector<std::string>& argv, const fs::path& out,
                                      const std::vector<std::string>& env = {}) {
    std::vector<std::string> cmd = {"env"};
    cmd.insert(cmd.end(), env.begin(), env.end());
    for (const char* word : {"valgrind", "--tool=callgrind"}) cmd.push_back(word);
    cmd.push_back("--callgrind-out-file=" + out.string());
    cmd.push_back("--log-file=" + out.string() + ".log");
    cmd.insert(cmd.end(), argv.begin(), argv.end());
    if (testing::run_to_end(cmd, {.out = Stream::Null}) != 0) return std::nullopt;
    std::ifstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("totals:", 0) == 0 || line.rfind("summary:", 0) == 0) {
            return std::strtod(line.c_str() + line.find(':') + 1, nullptr);
        }
    }
    return std::nullopt;
}

std::optional<double> per_motion(const std::vector<std::string>& with,
                                 const std::vector<std::string>& without, const fs::path& dir,
                                 const std::string& name, const std::vector<std::string>& env = {}) {
    const auto a = callgrind_total(with, dir / (name + ".with"), env);
    const auto b = callgrind_total(without, dir / (name + ".without"), env);
    if (!a || !b) return std::nullopt;
    return (*a - *b) / COUNTED_MOTIONS;
}

bool have_valgrind() { return std::system("valgrind --version >/dev/null 2>&1") == 0; }

int rounds() {
    const char* v = std::getenv("LUMIVANE_BENCH_ROUNDS");
    const int n = v ? std::atoi(v) : 12;
    return n > 0 ? n : 12;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--count-motions") return count_mode(std::atoi(argv[2]));
    if (argc == 6 && std::string(argv[1]) == "--latency")
        return latency_mode(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]));
    if (argc == 7 && std::string(argv[1]) == "--flood")
        return flood_mode(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]),
                          std::atof(argv[6]));

    testing::XServer server(testing::XServer::Kind::XorgDummy);
    server.light_dummy2();
    server.export_display();
    const fs::path dir = server.work_dir();
    const fs::path flood_script = write_script(dir, "flood.tcl", std::string(COUNTING_PROCS) + WISH_HOOKS);
    const fs::path count_script = write_script(dir, "count.tcl", WISH_COUNT);

    // The guardian is started as the program starts it: before any thread, beside the program.
    const fs::path bin = fs::read_symlink("/proc/self/exe").parent_path();
    auto guardian = platform::GuardianLink::start(bin / platform::GUARDIAN_PROGRAM);
    if (!guardian) {
        std::fprintf(stderr, "no guardian beside the benchmark (%s)\n", bin.c_str());
        return 1;
    }
    const auto guardians = testing::processes_of(bin / platform::GUARDIAN_PROGRAM);
    const pid_t guardian_pid = guardians.empty() ? -1 : guardians.front();

    const int n = rounds();
    std::vector<double> flood_app, flood_wish, flood_ratio, cpu_app, cpu_wish, cpu_ratio;
    std::vector<double> sw_app, sw_guardian, sw_wish, calls_app, calls_guardian, calls_wish;
    std::map<std::string, std::vector<double>> types_app, types_wish;
    std::vector<double> latency_us, latency_p50;
    {
        App app(dir, guardian.get());
        // The wish window beside ours, on the second monitor.
        const int left = static_cast<int>(app.window->tk().call("winfo", "rootx", ".").to_int()) + 520;
        Wish wish(flood_script, left);
        for (int i = 0; i < n; ++i) {
            // Odd rounds the program first, even rounds wish first.
            Drag fa, fw, da, dw;
            if (i % 2 == 0) {
                fa = app.drag(FLOOD_HZ, FLOOD_SECONDS, guardian_pid);
                fw = wish.drag(FLOOD_HZ, FLOOD_SECONDS, dir);
                da = app.drag(DRAG_HZ, DRAG_SECONDS, guardian_pid);
                dw = wish.drag(DRAG_HZ, DRAG_SECONDS, dir);
            } else {
                fw = wish.drag(FLOOD_HZ, FLOOD_SECONDS, dir);
                fa = app.drag(FLOOD_HZ, FLOOD_SECONDS, guardian_pid);
                dw = wish.drag(DRAG_HZ, DRAG_SECONDS, dir);
                da = app.drag(DRAG_HZ, DRAG_SECONDS, guardian_pid);
            }
            if (fa.handled_per_s <= 0 || fw.handled_per_s <= 0 || dw.cpu <= 0) {
                std::fprintf(stderr, "round %d: nothing handled (lumivane %ld, wish %ld)\n", i, fa.handled,
                             fw.handled);
                return 1;
            }
            flood_app.push_back(fa.handled_per_s);
            flood_wish.push_back(fw.handled_per_s);
            flood_ratio.push_back(fa.handled_per_s / fw.handled_per_s);
            cpu_app.push_back(da.cpu);
            cpu_wish.push_back(dw.cpu);
            cpu_ratio.push_back(da.cpu / dw.cpu);
            sw_app.push_back(da.switches);
            sw_guardian.push_back(da.guardian_switches);
            sw_wish.push_back(dw.switches);
        }
        for (int i = 0; i < LATENCY_DRAGS; ++i) {
            const std::vector<double> us = app.latency(LATENCY_MOTIONS);
            latency_us.insert(latency_us.end(), us.begin(), us.end());
            latency_p50.push_back(percentile(us, 0.5));
        }
        // The system calls in drags of their own: perf attached costs CPU of its own.
        if (SyscallCount::available()) {
            for (int i = 0; i < ATTRIBUTION_ROUNDS; ++i) {
                Drag da, dw;
                if (i % 2 == 0) {
                    da = app.drag(DRAG_HZ, DRAG_SECONDS, guardian_pid, true);
                    dw = wish.drag(DRAG_HZ, DRAG_SECONDS, dir, true);
                } else {
                    dw = wish.drag(DRAG_HZ, DRAG_SECONDS, dir, true);
                    da = app.drag(DRAG_HZ, DRAG_SECONDS, guardian_pid, true);
                }
                if (da.syscalls >= 0) calls_app.push_back(da.syscalls);
                if (da.guardian_syscalls >= 0) calls_guardian.push_back(da.guardian_syscalls);
                if (dw.syscalls >= 0) calls_wish.push_back(dw.syscalls);
                for (const auto& [name, count] : da.syscalls_by_type) types_app[name].push_back(count);
                for (const auto& [name, count] : dw.syscalls_by_type) types_wish[name].push_back(count);
            }
        }
    }
    std::printf(
        "slider drag against the same window in plain Tcl/Tk (wish), %d alternating rounds, "
        "dummy Xorg; the program with its guardian\n",
        n);
    std::printf("  %d Hz flood, motions handled per second: lumivane %.0f %s, wish %.0f %s\n", FLOOD_HZ,
                median(flood_app), spread(flood_app, "%.0f").c_str(), median(flood_wish),
                spread(flood_wish, "%.0f").c_str());
    std::printf("    ratio lumivane / wish: %.2f %s   (goal >= 1.0)\n", median(flood_ratio),
                spread(flood_ratio).c_str());
    std::printf("  %d Hz drag of %.0f s, CPU seconds: lumivane + guardian %.3f %s, wish %.3f %s\n", DRAG_HZ,
                DRAG_SECONDS, median(cpu_app), spread(cpu_app, "%.3f").c_str(), median(cpu_wish),
                spread(cpu_wish, "%.3f").c_str());
    std::printf("    ratio lumivane / wish: %.2f %s   (goal <= 1.0)\n", median(cpu_ratio),
                spread(cpu_ratio).c_str());
    std::printf(
        "  per handled motion of the %d Hz drag, context switches: lumivane %.2f %s, guardian %.2f %s, wish "
        "%.2f %s\n",
        DRAG_HZ, median(sw_app), spread(sw_app).c_str(), median(sw_guardian), spread(sw_guardian).c_str(),
        median(sw_wish), spread(sw_wish).c_str());
    if (calls_app.empty() || calls_wish.empty()) {
        std::printf("  system calls per motion: perf cannot count them here, not measured\n");
    } else {
        std::printf(
            "  per handled motion of %d more %d Hz drags (perf attached), system calls: lumivane %.1f %s, "
            "guardian %.2f %s, wish %.1f %s\n",
            ATTRIBUTION_ROUNDS, DRAG_HZ, median(calls_app), spread(calls_app, "%.1f").c_str(),
            median(calls_guardian), spread(calls_guardian).c_str(), median(calls_wish),
            spread(calls_wish, "%.1f").c_str());
        // By call, the ones above 0.05 per motion in either, the program's surplus first.
        std::map<std::string, std::pair<double, double>> both;
        for (const auto& [name, v] : types_app) both[name].first = median(v);
        for (const auto& [name, v] : types_wish) both[name].second = median(v);
        std::vector<std::pair<std::string, std::pair<double, double>>> rows(both.begin(), both.end());
        std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
            return a.second.first - a.second.second > b.second.first - b.second.second;
        });
        std::printf("    by call, per motion (lumivane / wish):");
        for (const auto& [name, counts] : rows) {
            if (counts.first < 0.05 && counts.second < 0.05) continue;
            std::printf(" %s %.2f/%.2f", name.c_str(), counts.first, counts.second);
        }
        std::printf("\n");
    }
    std::printf(
        "  motion -> ramp in the server, %d drags of %d motions 5 ms apart: lumivane p50 %.0f us, p99 %.0f "
        "us "
        "(%zu motions), p50 per drag %s\n",
        LATENCY_DRAGS, LATENCY_MOTIONS, percentile(latency_us, 0.5), percentile(latency_us, 0.99),
        latency_us.size(), spread(latency_p50, "%.0f").c_str());
    std::fflush(nullptr);

    if (!have_valgrind()) {
        std::printf("  instructions per motion: valgrind not installed, not measured\n");
        std::_Exit(0);
    }
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const auto app_ir = per_motion({self, "--count-motions", std::to_string(COUNTED_MOTIONS)},
                                   {self, "--count-motions", "0"}, dir, "lumivane");
    const auto wish_ir =
        per_motion({"wish8.6", count_script.string(), "0", std::to_string(COUNTED_MOTIONS)},
                   {"wish8.6", count_script.string(), "0", "0"}, dir, "wish", {fonts_setting()});
    if (!app_ir || !wish_ir) {
        std::printf("  instructions per motion: a callgrind run failed\n");
        std::_Exit(1);
    }
    std::printf(
        "  instructions per motion (callgrind, %d synthetic motions): lumivane %.0f K, wish %.0f K, "
        "ratio %.2f\n",
        COUNTED_MOTIONS, *app_ir / 1000, *wish_ir / 1000, *app_ir / *wish_ir);
    std::fflush(nullptr);
    std::_Exit(0);
}
