// A slider drag under a flood of pointer motions, against a bare `wish` canvas with the same
// bindings, both on one private Xorg with the dummy driver, measured in the same run:
//
// - motions handled per second: XTEST presses button 1 on the slider ("Gamma 绿", gamma lock on,
//   the real X11 backend writing every ramp) and moves the pointer across it 10000 times a
//   second for two seconds. Each program counts the <B1-Motion> events its bindings ran (Tk folds
//   motions that queue up into one) from the first to the last. Paired runs, wish first.
// - instructions per handled motion: each program run under callgrind, once with a number of
//   synthetic motions (event generate, then update) and once without; the difference per motion.
//   Skipped when valgrind is not installed.
//
// The wish canvas: a track, a fill and a handle on a canvas and a value label; a motion moves the
// fill and the handle and sets the label to the value with two decimals. The counting binding is
// the same script in both.

#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/lumivane.h"
#include "child_process.h"
#include "fakes/scripted_message_boxes.h"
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
constexpr int PAIRS = 5;
constexpr int COUNTED_MOTIONS = 300;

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

// The baseline: the same slider drawn and moved in plain Tcl. BENCH_MODE "flood" reports
// "ready x y width" once mapped and the counts when button 1 is released; "count N" generates N
// motions itself and exits.
constexpr const char* WISH_SCRIPT = R"TCL(
wm geometry . +[lindex $argv 0]+100
set w 420
canvas .c -width $w -height 28 -background #1e2230 -highlightthickness 0 -borderwidth 0 -cursor hand2
label .v -text 1.00 -font {TkFixedFont 10 bold} -width 5
pack .c -side left
pack .v -side left
set x0 13.0
set x1 [expr {$w - 13.0}]
.c create polygon 15.5 9.5 $x1 9.5 $x1 14.5 15.5 14.5 -smooth 1 -fill #2a2f3e -outline {}
set fill [.c create rectangle $x0 9.5 100 14.5 -fill #3cb371 -outline {}]
set handle [.c create oval 89 1 111 23 -fill #ffffff -outline #4a90e2 -width 2]
set value 1.0
proc move {x} {
    global x0 x1 fill handle value
    set r [expr {($x - $x0) / ($x1 - $x0)}]
    if {$r < 0} {set r 0.0} elseif {$r > 1} {set r 1.0}
    set v [expr {0.1 + $r * 4.9}]
    if {$v == $value} return
    set value $v
    set hx [expr {$x0 + $r * ($x1 - $x0)}]
    .c coords $fill $x0 9.5 [expr {max($hx, $x0 + 0.5)}] 14.5
    .c coords $handle [expr {$hx - 11}] 1 [expr {$hx + 11}] 23
    .v configure -text [format %.2f $v]
}
bind .c <Button-1> {move %x}
bind .c <B1-Motion> {move %x}
)TCL";

constexpr const char* WISH_FLOOD = R"TCL(
bind .c <B1-Motion> +bench_count
bind .c <ButtonRelease-1> {puts "done $::bench_n $::bench_t0 $::bench_t1"; flush stdout; exit 0}
update
puts "ready [winfo rootx .c] [expr {[winfo rooty .c] + 12}] [winfo width .c]"
flush stdout
)TCL";

constexpr const char* WISH_COUNT = R"TCL(
update
event generate .c <Button-1> -x 20 -y 12
set n [lindex $argv 1]
for {set i 0} {$i < $n} {incr i} {
    event generate .c <B1-Motion> -x [expr {20 + $i % 380}] -y 12
    update
}
exit 0
)TCL";

struct FloodResult {
    double handled_per_s = 0;
    long handled = 0;
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Presses button 1 at (x, y), moves back and forth over `width` pixels from x at FLOOD_HZ for
// FLOOD_SECONDS, releases. Its own connection; XTEST events go through the server as a user's do.
void flood(const std::string& display, int x, int y, int width) {
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "flood: no connection to %s\n", display.c_str());
        std::exit(2);
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const auto motion = [&](int px) {
        xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, static_cast<std::int16_t>(px),
                            static_cast<std::int16_t>(y), 0);
    };
    const int lo = x + 20, span = std::max(width - 40, 2);
    motion(lo);
    xcb_test_fake_input(c, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, root, 0, 0, 0);
    xcb_flush(c);
    const auto period = std::chrono::nanoseconds(1'000'000'000 / FLOOD_HZ);
    const int count = static_cast<int>(FLOOD_HZ * FLOOD_SECONDS);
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
}

fs::path write_script(const fs::path& dir, const std::string& name, const std::string& text) {
    const fs::path p = dir / name;
    std::ofstream(p) << text;
    return p;
}

FloodResult wish_flood(const std::string& display, const fs::path& script, int left) {
    ChildProcess wish({"wish8.6", script.string(), std::to_string(left)}, {.out = Stream::Pipe});
    int x = 0, y = 0, width = 0;
    const std::string ready = wish.read_line();
    if (std::sscanf(ready.c_str(), "ready %d %d %d", &x, &y, &width) != 3) {
        std::fprintf(stderr, "wish did not come up: %s\n", ready.c_str());
        std::exit(2);
    }
    flood(display, x, y, width);
    long n = 0;
    long long t0 = 0, t1 = 0;
    const std::string done = wish.read_line();
    wish.wait();
    if (std::sscanf(done.c_str(), "done %ld %lld %lld", &n, &t0, &t1) != 3 || n < 2) return {};
    return {static_cast<double>(n - 1) / (static_cast<double>(t1 - t0) / 1e6), n};
}

struct App {
    std::unique_ptr<platform::Platform> platform;
    fake::ScriptedMessageBoxes boxes;
    fs::path dir;
    std::unique_ptr<Lumivane> window;
    std::string canvas;

    explicit App(const fs::path& d) : platform(platform::make_native_platform()), dir(d) {
        window = std::make_unique<Lumivane>(*platform, dir / "config.json", &boxes);
        window->tk().update();
        window->link_gamma_var().set(true);
        canvas = window->sliders().at("gamma_g").slider->widget().path();
    }
    ~App() {
        window->_quit_app();  // the start ramps back
        window.reset();
    }
};

FloodResult app_flood(App& app, const std::string& display) {
    tk::Interp& tk = app.window->tk();
    tk.call("eval", COUNTING_PROCS);
    // Added to the slider's own bindings, as in wish.
    tk.call("bind", app.canvas, "<B1-Motion>", "+bench_count");
    tk.call("bind", app.canvas, "<ButtonRelease-1>", "+set ::bench_done 1");
    tk.update();
    const int x = static_cast<int>(tk.call("winfo", "rootx", app.canvas).to_int());
    const int y = static_cast<int>(tk.call("winfo", "rooty", app.canvas).to_int()) + 12;
    const int width = static_cast<int>(tk.call("winfo", "width", app.canvas).to_int());
    std::thread generator([&] { flood(display, x, y, width); });
    while (tk.call("set", "::bench_done").str() != "1") tk.do_one_event(true);
    generator.join();
    tk.update();
    const long n = tk.call("set", "::bench_n").to_int();
    const double t0 = tk.call("set", "::bench_t0").to_double(), t1 = tk.call("set", "::bench_t1").to_double();
    // The slider's own bindings stay; the counting ones go.
    tk.call("bind", app.canvas, "<B1-Motion>",
            tk.call("string", "map", tk::Obj::list({"\nbench_count", ""}),
                    tk.call("bind", app.canvas, "<B1-Motion>")));
    tk.call("bind", app.canvas, "<ButtonRelease-1>",
            tk.call("string", "map", tk::Obj::list({"\nset ::bench_done 1", ""}),
                    tk.call("bind", app.canvas, "<ButtonRelease-1>")));
    if (n < 2) return {};
    return {static_cast<double>(n - 1) / ((t1 - t0) / 1e6), n};
}

// Under callgrind: the window, then `motions` synthetic motions over the slider, each followed
// by a full update (the redraw and the ramps' answers), then the start ramps back.
int count_mode(int motions) {
    const fs::path dir = fs::temp_directory_path() / ("lumivane-bench-count-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    {
        App app(dir);
        tk::Interp& tk = app.window->tk();
        tk.call("event", "generate", app.canvas, "<Button-1>", "-x", 20, "-y", 12);
        for (int i = 0; i < motions; ++i) {
            tk.call("event", "generate", app.canvas, "<B1-Motion>", "-x", 20 + i % 380, "-y", 12);
            tk.update();
        }
    }
    fs::remove_all(dir);
    std::fflush(nullptr);
    std::_Exit(0);  // Tk's exit handlers would only talk to the server once more
}

// Total instructions (Ir) of a program run under callgrind; nothing when it did not run.
std::optional<double> callgrind_total(const std::vector<std::string>& argv, const fs::path& out) {
    std::vector<std::string> cmd = {"valgrind", "--tool=callgrind", "--callgrind-out-file=" + out.string(),
                                    "--log-file=" + out.string() + ".log"};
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
                                 const std::string& name) {
    const auto a = callgrind_total(with, dir / (name + ".with"));
    const auto b = callgrind_total(without, dir / (name + ".without"));
    if (!a || !b) return std::nullopt;
    return (*a - *b) / COUNTED_MOTIONS;
}

bool have_valgrind() { return std::system("valgrind --version >/dev/null 2>&1") == 0; }

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--count-motions") return count_mode(std::atoi(argv[2]));

    testing::XServer server(testing::XServer::Kind::XorgDummy);
    server.light_dummy2();
    server.export_display();
    const fs::path dir = server.work_dir();
    const fs::path flood_script =
        write_script(dir, "flood.tcl", std::string(COUNTING_PROCS) + WISH_SCRIPT + WISH_FLOOD);
    const fs::path count_script = write_script(dir, "count.tcl", std::string(WISH_SCRIPT) + WISH_COUNT);

    std::vector<double> app_rates, wish_rates, ratios;
    {
        App app(dir);
        // The wish window beside ours, on the second monitor.
        const int left = static_cast<int>(app.window->tk().call("winfo", "rootx", ".").to_int()) + 520;
        for (int i = 0; i < PAIRS; ++i) {
            const FloodResult w = wish_flood(server.display(), flood_script, left);
            const FloodResult a = app_flood(app, server.display());
            if (w.handled_per_s <= 0 || a.handled_per_s <= 0) {
                std::fprintf(stderr, "run %d: nothing handled (wish %ld, lumivane %ld)\n", i, w.handled,
                             a.handled);
                return 1;
            }
            wish_rates.push_back(w.handled_per_s);
            app_rates.push_back(a.handled_per_s);
            ratios.push_back(a.handled_per_s / w.handled_per_s);
        }
    }
    const auto range = [](const std::vector<double>& v) {
        const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
        char buf[64];
        std::snprintf(buf, sizeof buf, "[%.0f..%.0f]", *lo, *hi);
        return std::string(buf);
    };
    std::printf("slider drag under a %d Hz flood of motions, %d paired runs of %.0f s (dummy Xorg)\n",
                FLOOD_HZ, PAIRS, FLOOD_SECONDS);
    std::printf("  motions handled per second: lumivane %.0f %s, wish canvas %.0f %s\n", median(app_rates),
                range(app_rates).c_str(), median(wish_rates), range(wish_rates).c_str());
    const auto [rlo, rhi] = std::minmax_element(ratios.begin(), ratios.end());
    std::printf("  ratio lumivane / wish: %.2f [%.2f..%.2f]   (goal >= 0.75)\n", median(ratios), *rlo, *rhi);

    if (!have_valgrind()) {
        std::printf("  instructions per motion: valgrind not installed, not measured\n");
        return 0;
    }
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const auto app_ir = per_motion({self, "--count-motions", std::to_string(COUNTED_MOTIONS)},
                                   {self, "--count-motions", "0"}, dir, "lumivane");
    const auto wish_ir = per_motion({"wish8.6", count_script.string(), "0", std::to_string(COUNTED_MOTIONS)},
                                    {"wish8.6", count_script.string(), "0", "0"}, dir, "wish");
    if (!app_ir || !wish_ir) {
        std::printf("  instructions per motion: a callgrind run failed\n");
        return 1;
    }
    std::printf(
        "  instructions per motion (callgrind, %d synthetic motions): lumivane %.0f K, wish canvas %.0f K, "
        "ratio %.2f   (goal <= 250 K)\n",
        COUNTED_MOTIONS, *app_ir / 1000, *wish_ir / 1000, *app_ir / *wish_ir);
    std::fflush(nullptr);
    std::_Exit(0);
}
