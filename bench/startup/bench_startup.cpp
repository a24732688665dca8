// Start-up of the built program, seen from outside: from exec to its first mapped window, the CPU
// time it used until then and its peak resident memory at that moment; next to wish opening a
// 500x640 clam window with one label in the same Chinese face, and next to the whole window
// written in plain Tcl/Tk (bench/same_look/same_look.tcl, the same look pixel for pixel), all
// measured in the same run, in rounds (alternating the order). Each program is stopped (SIGSTOP)
// as soon as the server reports its first map, read from /proc, then ended. On the dummy Xorg the
// rounds run twice: with the server's outputs as it starts, then with 16 outputs lit, where the
// program opens a display per output and its guardian follows each one.
//
// Everything runs on a private X server (Xorg with the dummy driver, else Xvfb) with a private
// HOME, XDG folders and runtime folder. Started as root, the programs run as the unprivileged
// user "nobody": the X library ignores per-user caches for root, and a user's start is what
// counts.
//
// "Mapped" is the first map of a top-level window at least WINDOW_WIDTH wide: a smaller window
// mapped before it (an empty placeholder) does not count as the window shown.
//
// Environment: LUMIVANE_BENCH_RUNS (rounds measured per scene, default 12; one warm-up round comes
// first and is not counted); LUMIVANE_BENCH_PROGRAM (another build of the program to measure, with its
// guardian and resources beside it; default: this build's).

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "program_copy.h"
#include "x_server.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The face that the program's Chinese family resolves to on Linux (see platform/x11/fonts.cpp).
constexpr char CHINESE_FACE[] = "Noto Sans CJK SC";
constexpr int WINDOW_WIDTH = 500;

constexpr char WISH_SCRIPT[] = R"(ttk::style theme use clam
wm geometry . 500x640
ttk::label .l -text "Korvath专用显示器滤镜-支持多显示器" -font {{%s} 10}
pack .l
)";

struct Sample {
    double ms_to_map = 0;       // exec to the first MapNotify of a child of the root window
    double cpu_ms = 0;          // CPU time of every thread of the process until then
    double peak_mib = 0;        // VmHWM at the map
    int width = 0, height = 0;  // of the window mapped
};

struct Identity {
    uid_t uid = 0;
    gid_t gid = 0;
    std::string name;
};

[[noreturn]] void fail(const std::string& why) {
    std::fprintf(stderr, "bench_startup: %s\n", why.c_str());
    std::exit(1);
}

std::string read_text(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Nanoseconds on the CPU of every thread of the process, from the scheduler's own accounting
// (finer than the clock ticks of /proc/PID/stat).
double cpu_ms_of(pid_t pid) {
    double ns = 0;
    std::error_code ec;
    for (const auto& task : fs::directory_iterator(fs::path("/proc") / std::to_string(pid) / "task", ec)) {
        std::istringstream in(read_text(task.path() / "schedstat"));
        double on_cpu = 0;
        if (in >> on_cpu) ns += on_cpu;
    }
    return ns / 1e6;
}

double peak_mib_of(pid_t pid) {
    std::istringstream in(read_text(fs::path("/proc") / std::to_string(pid) / "status"));
    std::string key;
    while (in >> key) {
        long kb = 0;
        if (key == "VmHWM:" && in >> kb) return static_cast<double>(kb) / 1024.0;
        std::getline(in, key);
    }
    return 0;
}

class MapWatch {
public:
    explicit MapWatch(const std::string& display) {
        c_ = xcb_connect(display.c_str(), nullptr);
        if (xcb_connection_has_error(c_)) fail("cannot connect to " + display);
        root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(c_, root_, XCB_CW_EVENT_MASK, &mask);
        xcb_aux_sync();
    }
    ~MapWatch() { xcb_disconnect(c_); }
    MapWatch(const MapWatch&) = delete;
    MapWatch& operator=(const MapWatch&) = delete;

    // Throws away whatever came before.
    void drain() {
        xcb_aux_sync();
        while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) free(e);
    }
    // The next window at least `min_width` wide mapped on the root, by the deadline.
    std::optional<xcb_window_t> wait_map(Clock::time_point deadline, int min_width) {
        for (;;) {
            while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) {
                const bool map = (e->response_type & 0x7f) == XCB_MAP_NOTIFY;
                xcb_window_t w = map ? reinterpret_cast<xcb_map_notify_event_t*>(e)->window : 0;
                free(e);
                if (map && size_of(w).first >= min_width) return w;
            }
            if (xcb_connection_has_error(c_)) fail("lost the X server");
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) return std::nullopt;
            pollfd p{xcb_get_file_descriptor(c_), POLLIN, 0};
            poll(&p, 1, static_cast<int>(left.count()));
        }
    }
    std::pair<int, int> size_of(xcb_window_t w) {
        xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, w), nullptr);
        std::pair<int, int> size{0, 0};
        if (g) size = {g->width, g->height};
        free(g);
        return size;
    }

private:
    void xcb_aux_sync() { free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }

    xcb_connection_t* c_ = nullptr;
    xcb_window_t root_ = 0;
};

// Starts argv as `who` with exactly `env`, output discarded.
pid_t start_as(const Identity& who, const std::vector<std::string>& argv, const std::vector<std::string>& env,
               const fs::path& dir) {
    std::vector<char*> args, envp;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    const bool drop = geteuid() == 0 && who.uid != 0;
    const pid_t pid = fork();
    if (pid != 0) return pid;
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    if (drop && (setgroups(0, nullptr) != 0 || setresgid(who.gid, who.gid, who.gid) != 0 ||
                 setresuid(who.uid, who.uid, who.uid) != 0))
        _exit(126);
    if (chdir(dir.c_str()) != 0) _exit(126);
    execve(args[0], args.data(), envp.data());
    _exit(127);
}

void end_process(pid_t pid) {
    kill(pid, SIGTERM);
    kill(pid, SIGCONT);
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (Clock::now() < deadline) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

std::optional<Sample> measure_once(MapWatch& watch, const Identity& who, const std::vector<std::string>& argv,
                                   const std::vector<std::string>& env, const fs::path& dir) {
    watch.drain();
    const auto t0 = Clock::now();
    const pid_t pid = start_as(who, argv, env, dir);
    if (pid < 0) fail("cannot start " + argv[0]);
    const auto window = watch.wait_map(t0 + std::chrono::seconds(20), WINDOW_WIDTH);
    const auto t1 = Clock::now();
    kill(pid, SIGSTOP);
    int status = 0;
    if (!window || waitpid(pid, &status, WUNTRACED) != pid || !WIFSTOPPED(status)) {
        std::fprintf(stderr, "bench_startup: %s %s\n", argv[0].c_str(),
                     window ? "ended before it was read" : "mapped no window in time");
        end_process(pid);
        return std::nullopt;
    }
    Sample s;
    s.ms_to_map = std::chrono::duration<double, std::milli>(t1 - t0).count();
    s.cpu_ms = cpu_ms_of(pid);
    s.peak_mib = peak_mib_of(pid);
    std::tie(s.width, s.height) = watch.size_of(*window);
    end_process(pid);
    // Whatever the program left running (the guardian) settles before the next start.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    return s;
}

// A start that goes wrong (the machine is shared) is tried again, twice at most.
Sample measure(MapWatch& watch, const Identity& who, const std::vector<std::string>& argv,
               const std::vector<std::string>& env, const fs::path& dir) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (auto s = measure_once(watch, who, argv, env, dir)) return *s;
    }
    fail(argv[0] + " failed three starts in a row");
}

Identity runner() {
    if (geteuid() != 0) {
        const passwd* pw = getpwuid(geteuid());
        return {geteuid(), getegid(), pw ? pw->pw_name : std::to_string(geteuid())};
    }
    const passwd* pw = getpwnam("nobody");
    if (!pw) fail("running as root, and there is no user \"nobody\" to run the programs as");
    return {pw->pw_uid, pw->pw_gid, "nobody"};
}

void give_to(const fs::path& top, const Identity& who) {
    if (geteuid() != 0) return;
    if (chown(top.c_str(), who.uid, who.gid) != 0) fail("chown " + top.string());
    for (const auto& e : fs::recursive_directory_iterator(top)) {
        if (lchown(e.path().c_str(), who.uid, who.gid) != 0) fail("chown " + e.path().string());
    }
}

struct Stats {
    double median, low, high;
};

Stats stats_of(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    const double median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    return {median, v.front(), v.back()};
}

void print_row(const char* what, const char* unit, const char* base_name, const std::vector<double>& app,
               const std::vector<double>& base, double goal) {
    const Stats a = stats_of(app), b = stats_of(base);
    std::vector<double> ratios;
    for (std::size_t i = 0; i < app.size(); ++i) ratios.push_back(app[i] / base[i]);
    const Stats r = stats_of(ratios);
    std::printf(
        "%-22s lumivane %7.1f %-3s [%6.1f .. %6.1f]   %-9s %7.1f %-3s [%6.1f .. %6.1f]   "
        "ratio %.2f (per round %.2f [%.2f .. %.2f])",
        what, a.median, unit, a.low, a.high, base_name, b.median, unit, b.low, b.high, a.median / b.median,
        r.median, r.low, r.high);
    if (goal > 0) std::printf("   goal <= %.1f: %s", goal, a.median / b.median <= goal ? "met" : "NOT met");
    std::printf("\n");
}

struct Program {
    const char* name;
    std::vector<std::string> argv;
    std::vector<std::string> env;
    std::vector<Sample> samples;
};

// One warm-up round, then `runs` rounds of every program, odd rounds in order, even ones reversed.
void run_scene(const char* scene, MapWatch& watch, const Identity& who, const fs::path& dir,
               std::vector<Program>& programs, int runs) {
    for (Program& p : programs) {
        p.samples.clear();
        measure(watch, who, p.argv, p.env, dir);
    }
    for (int i = 0; i < runs; ++i) {
        for (std::size_t k = 0; k < programs.size(); ++k) {
            Program& p = programs[i % 2 == 0 ? k : programs.size() - 1 - k];
            p.samples.push_back(measure(watch, who, p.argv, p.env, dir));
        }
    }
    const auto of = [](const Program& p, double Sample::*field) {
        std::vector<double> v;
        for (const Sample& s : p.samples) v.push_back(s.*field);
        return v;
    };
    std::printf("%s, %d rounds: window mapped", scene, runs);
    for (const Program& p : programs)
        std::printf(", %s %dx%d", p.name, p.samples.back().width, p.samples.back().height);
    std::printf(" (median [min .. max])\n");
    const Program& app = programs.front();
    for (std::size_t k = 1; k < programs.size(); ++k) {
        const Program& base = programs[k];
        // The goals are the whole window's: the one-label window only shows what Tk's start costs.
        const bool whole = k == 2;
        print_row("exec to first map", "ms", base.name, of(app, &Sample::ms_to_map),
                  of(base, &Sample::ms_to_map), whole ? 1.0 : 1.3);
        print_row("CPU to the map", "ms", base.name, of(app, &Sample::cpu_ms), of(base, &Sample::cpu_ms),
                  whole ? 1.0 : 0);
        print_row("peak memory at map", "MiB", base.name, of(app, &Sample::peak_mib),
                  of(base, &Sample::peak_mib), whole ? 1.1 : 1.5);
    }
}

}  // namespace

int main() {
    int runs = 12;
    if (const char* r = std::getenv("LUMIVANE_BENCH_RUNS")) runs = std::max(1, std::atoi(r));
    const Identity who = runner();

    char tmpl[] = "/tmp/lumivane-bench-startup-XXXXXX";
    if (!mkdtemp(tmpl)) fail("mkdtemp failed");
    const fs::path work = tmpl;
    // A copy of the program: it keeps config.json beside itself, and the build folder may not be
    // the user's to read.
    const fs::path app_dir = work / "app";
    fs::create_directories(app_dir);
    const char* other = std::getenv("LUMIVANE_BENCH_PROGRAM");
    const fs::path program = other && *other ? fs::path(other) : lumivane::testing::build_output("lumivane");
    const fs::path built = program.parent_path();
    lumivane::testing::copy_program(built, app_dir, {.with_guardian = true});
    const fs::path home = work / "home";
    for (const char* d : {"home/.config", "home/.cache", "home/.local/share", "run"})
        fs::create_directories(work / d);
    fs::permissions(work / "run", fs::perms::owner_all);
    char script[sizeof WISH_SCRIPT + sizeof CHINESE_FACE];
    std::snprintf(script, sizeof script, WISH_SCRIPT, CHINESE_FACE);
    std::ofstream(work / "window.tcl") << script;
    give_to(work, who);

    std::unique_ptr<lumivane::testing::XServer> server;
    const char* kind = "Xorg (dummy driver)";
    bool dummy = true;
    try {
        server = std::make_unique<lumivane::testing::XServer>(lumivane::testing::XServer::Kind::XorgDummy);
    } catch (const std::exception&) {
        kind = "Xvfb";
        dummy = false;
        server = std::make_unique<lumivane::testing::XServer>(lumivane::testing::XServer::Kind::Xvfb);
    }
    const char* lang = std::getenv("LANG");
    const std::string locale = lang && *lang ? lang : "C.UTF-8";
    const std::vector<std::string> env = {
        "DISPLAY=" + server->display(),
        "HOME=" + home.string(),
        "XDG_CONFIG_HOME=" + (home / ".config").string(),
        "XDG_CACHE_HOME=" + (home / ".cache").string(),
        "XDG_DATA_HOME=" + (home / ".local/share").string(),
        "XDG_RUNTIME_DIR=" + (work / "run").string(),
        "PATH=/usr/local/bin:/usr/bin:/bin",
        "LANG=" + locale,
    };
    const fs::path same_look = fs::path(LUMIVANE_SOURCE_DIR) / "bench" / "same_look" / "same_look.tcl";
    std::vector<std::string> same_look_env = env;
    // wish takes the program's stand-ins for the Windows font families.
    same_look_env.push_back("FONTCONFIG_FILE=" + (same_look.parent_path() / "fonts.conf").string());
    std::vector<Program> programs = {
        {"lumivane", {(app_dir / "lumivane").string()}, env, {}},
        {"wish", {WISH_PROGRAM, (work / "window.tcl").string()}, env, {}},
        {"same-look", {WISH_PROGRAM, same_look.string()}, same_look_env, {}},
    };

    MapWatch watch(server->display());
    std::printf(
        "start-up to the first mapped window (%d or more wide) of %s: %s, as user %s, LANG=%s; against a "
        "one-label wish and the same-look wish\n",
        WINDOW_WIDTH, built.c_str(), kind, who.name.c_str(), locale.c_str());
    run_scene("outputs as the server starts", watch, who, home, programs, runs);
    if (dummy) {
        server->light_dummies(16);
        run_scene("16 outputs lit", watch, who, home, programs, runs);
    }

    server.reset();
    std::error_code ec;
    fs::remove_all(work, ec);
    return 0;
}
