// Displays that change under the running program, end to end on the private dummy Xorg: another
// client resets or replaces the ramp, outputs are lit and switched off, the guardian is killed.
// Ramps are read with the independent probe; the program's gamma writes are counted by a
// preloaded library (ramp_write_counter), outside its own code.

#include <gtest/gtest.h>

#include <signal.h>
#include <xcb/randr.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "crtc_ramps.h"
#include "gamma/monitor_settings.h"
#include "program_copy.h"
#include "ramp_write_log.h"
#include "wait_until.h"
#include "window_drive.h"
#include "x_test_environment.h"
#include "x_windows.h"

namespace {

namespace fs = std::filesystem;
using lumivane::compute_gamma_ramp;
using lumivane::GammaRamp;
using lumivane::MonitorSettings;
using namespace lumivane::testing;
using namespace std::chrono_literals;

const auto* const env = ::testing::AddGlobalTestEnvironment(new XorgEnvironment(false));

const GammaRamp NEUTRAL = compute_gamma_ramp(MonitorSettings{});

// A zombie among them: a child that ended and nobody reaped.
bool zombie(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

void set_gamma(const std::string& output, const std::string& gamma) {
    ASSERT_EQ(server->run({"xrandr", "--output", output, "--gamma", gamma}), 0);
}

// DUMMY1 or DUMMY2 lit right of DUMMY0 at 800x600 (the mode is made once per server).
void light(const std::string& output) {
    server->run(
        {"xrandr", "--newmode", "lv800x600", "40", "800", "840", "968", "1056", "600", "601", "605", "628"});
    server->run({"xrandr", "--addmode", output, "lv800x600"});
    ASSERT_EQ(server->run({"xrandr", "--output", output, "--mode", "lv800x600", "--right-of", "DUMMY0"}), 0);
    server->run({"xrandr", "--query"});
}

void switch_off(const std::string& output) {
    ASSERT_EQ(server->run({"xrandr", "--output", output, "--off"}), 0);
}

// The CRTC lighting an output now, and that CRTC's ramp (also once the output is dark).
struct Crtc {
    xcb_connection_t* c = xcb_connect(server->display().c_str(), nullptr);
    ~Crtc() { xcb_disconnect(c); }
    xcb_randr_crtc_t of(const std::string& output) { return crtc_of(c, output); }
    GammaRamp ramp(xcb_randr_crtc_t crtc) { return read_ramp(c, crtc).as_ramp(); }
};

void write_file(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

class LiveDisplays : public ::testing::Test {
protected:
    void SetUp() override {
        probe(*server, "pattern", "DUMMY0");
        start0_ = ramp_of("DUMMY0");
        ASSERT_NE(start0_, NEUTRAL);
    }
    fs::path folder(const std::string& name) const { return server->work_dir() / name; }
    GammaRamp start0_;
};

// Another client writes the neutral ramp over ours (as a system or a game does): ours is back
// within 3 s. While ours is in force nothing is written. Another program's own ramp stays by
// default, and is taken back with "always".
TEST_F(LiveDisplays, OurRampComesBackOverAResetAndOverAnythingOnlyWhenAskedTo) {
    for (const bool always : {false, true}) {
        SCOPED_TRACE(always ? "always" : "default");
        const fs::path dir = folder(always ? "keep-always" : "keep-default");
        if (always)
            write_file(dir / "config.json", R"({"profiles": {}, "hotkeys": {}, "keep_applied": "always"})");
        const lumivane::testing::RampWriteLog log(dir / "writes.log");
        Program program(dir, {.copy = {}, .fresh_copy = true, .env = log.env()});
        ASSERT_TRUE(program.started());
        ASSERT_NE(start_and_darken(program, start0_), 0) << program.log();
        const GammaRamp ours = ramp_of("DUMMY0");

        // Ours in force: no write in several looks.
        std::this_thread::sleep_for(1s);
        const int writes = log.writes_by(program.pid());
        ASSERT_GT(writes, 0) << "the write log counts nothing";
        std::this_thread::sleep_for(5s);
        EXPECT_EQ(log.writes_by(program.pid()), writes) << "ramps were written while ours was in force";
        EXPECT_EQ(ramp_of("DUMMY0"), ours);

        // A reset: ours again within 3 s, with one write.
        set_gamma("DUMMY0", "1:1:1");
        EXPECT_TRUE(wait_until([&] { return ramp_of("DUMMY0") == ours; }, 3s)) << program.log();
        std::this_thread::sleep_for(500ms);
        EXPECT_EQ(log.writes_by(program.pid()), writes + 1);

        // Another program's ramp: left alone by default, taken back with "always".
        set_gamma("DUMMY0", "0.6:0.8:1.2");
        const GammaRamp theirs = ramp_of("DUMMY0");
        if (always) {
            EXPECT_TRUE(wait_until([&] { return ramp_of("DUMMY0") == ours; }, 3s));
        } else {
            std::this_thread::sleep_for(4500ms);
            EXPECT_EQ(ramp_of("DUMMY0"), theirs);
            // The quit routine leaves another program's ramp too.
        }
        EXPECT_EQ(program.terminate(), 0) << program.log();
        EXPECT_EQ(ramp_of("DUMMY0"), always ? start0_ : theirs);
        probe(*server, "pattern", "DUMMY0");
    }
}

// The monitor drop-down: the topmost window of its shape in the main window.
Win monitor_combo(long main_window) {
    Win combo;
    for (const Win& w : window_tree(main_window))
        if (w.w >= 440 && w.w <= 470 && w.h > 28 && w.h <= 44 && (combo.id == 0 || w.y < combo.y)) combo = w;
    return combo;
}

// What a window shows, pixel for pixel.
std::string image_of(const Win& w) {
    return server->output_of({"xwd", "-silent", "-id", std::to_string(w.id)});
}

// Another program's ramp over ours, under the default "keep_applied": left alone, and the monitor
// drop-down shows something else until our next write, after which it shows what it showed.
TEST_F(LiveDisplays, AnotherProgramsRampIsMarkedInTheWindowUntilOurNextWrite) {
    const fs::path shots = fs::path(LUMIVANE_SHOTS);
    fs::create_directories(shots);
    // A start ramp other than the probe's pattern, which is the other program's ramp here.
    set_gamma("DUMMY0", "1.1:1.1:1.1");
    const GammaRamp start = ramp_of("DUMMY0");
    Program program(folder("other-ramp"), {.copy = {}, .fresh_copy = true, .env = {}});
    ASSERT_TRUE(program.started());
    const long window = start_and_darken(program, start);
    ASSERT_NE(window, 0) << program.log();
    const GammaRamp ours = ramp_of("DUMMY0");
    const Win combo = monitor_combo(window);
    ASSERT_NE(combo.id, 0);
    const std::string unmarked = image_of(combo);
    ASSERT_FALSE(unmarked.empty());
    std::this_thread::sleep_for(2500ms);
    ASSERT_EQ(image_of(combo), unmarked) << "the drop-down changes by itself";

    probe(*server, "pattern", "DUMMY0");
    const GammaRamp theirs = ramp_of("DUMMY0");
    ASSERT_NE(theirs, ours);
    EXPECT_TRUE(wait_until([&] { return image_of(combo) != unmarked; }, 5s)) << "no mark shown";
    server->run({"import", "-window", "root", (shots / "other_ramp_marked.png").string()});
    EXPECT_EQ(ramp_of("DUMMY0"), theirs) << "left alone";

    // The user drags the slider again: ours in force, the mark gone.
    darken_selected(window);
    EXPECT_TRUE(wait_until([&] { return ramp_of("DUMMY0") == ours; }, 5s));
    EXPECT_TRUE(wait_until([&] { return image_of(combo) == unmarked; }, 3s)) << "the mark stays";
    server->run({"import", "-window", "root", (shots / "other_ramp_gone.png").string()});
    EXPECT_EQ(program.terminate(), 0) << program.log();
    EXPECT_EQ(ramp_of("DUMMY0"), start);
}

// An output lit while the program runs is listed and adjustable, and after kill -9 the guardian
// gives it its start ramp back too. The selected output switched off leaves the list with its
// start ramp back on its CRTC; lit again, it gets its settings back.
TEST_F(LiveDisplays, AnOutputLitWhileRunningIsListedAdjustedAndGuarded) {
    Program program(folder("lit"), {.copy = {.with_guardian = true}, .env = {"ASAN_OPTIONS=handle_segv=0"}});
    ASSERT_TRUE(program.started());
    const long window = main_window_of(program);
    ASSERT_NE(window, 0);

    // Its start ramp: what its CRTC has when it is lit (the program may open it at once).
    light("DUMMY1");
    const GammaRamp start1 = ramp_of("DUMMY1");
    // Listed second (enumeration order): chosen with the drop-down's second entry, then darkened.
    std::this_thread::sleep_for(1s);
    // The drop-down: the topmost widget as wide as the cards, a row high.
    Win combo;
    for (const Win& w : window_tree(window))
        if (w.w >= 440 && w.w <= 470 && w.h > 28 && w.h <= 44 && (combo.id == 0 || w.y < combo.y)) combo = w;
    ASSERT_NE(combo.id, 0);
    // The list drops down once the click is taken; the keys go to it then.
    click(combo);
    std::this_thread::sleep_for(500ms);
    xdotool({"key", "--delay", "150", "Down", "Return"});
    std::this_thread::sleep_for(300ms);
    darken_selected(window);
    ASSERT_TRUE(wait_until([&] { return ramp_of("DUMMY1") != start1; }, 5s)) << program.log();
    EXPECT_EQ(ramp_of("DUMMY0"), start0_);
    // The drag's last ramp: the one that stays.
    GammaRamp dark1 = ramp_of("DUMMY1");
    while (wait_until([&] { return ramp_of("DUMMY1") != dark1; }, 500ms)) dark1 = ramp_of("DUMMY1");

    // Switched off: its start ramp back on the CRTC it used, its settings kept.
    Crtc crtc;
    const xcb_randr_crtc_t used = crtc.of("DUMMY1");
    ASSERT_NE(used, XCB_NONE);
    switch_off("DUMMY1");
    EXPECT_TRUE(wait_until([&] { return crtc.ramp(used) == start1; }, 3s))
        << program.log() << " dark: " << (crtc.ramp(used) == dark1)
        << " neutral: " << (crtc.ramp(used) == NEUTRAL);

    // Lit again: listed with its settings, put back.
    light("DUMMY1");
    EXPECT_TRUE(wait_until([&] { return ramp_of("DUMMY1") == dark1; }, 3s)) << program.log();

    // kill -9: the guardian gives DUMMY1 its start ramp back.
    kill(program.pid(), SIGKILL);
    EXPECT_TRUE(wait_until([&] { return ramp_of("DUMMY1") == start1; }, 2s));
    EXPECT_EQ(ramp_of("DUMMY0"), start0_);
    program.wait_status();
    switch_off("DUMMY1");
}

// The start ramps are given back only where they are still ours.
TEST_F(LiveDisplays, StartRampsGoBackOnlyWhereTheRampIsStillOurs) {
    // Another program's ramp on a display never touched survives the quit, and a kill.
    light("DUMMY2");
    set_gamma("DUMMY2", "0.7:0.9:1.1");
    const GammaRamp theirs2 = ramp_of("DUMMY2");
    {
        Program program(folder("untouched"), {.copy = {.with_guardian = true}, .env = {}});
        ASSERT_NE(start_and_darken(program, start0_), 0) << program.log();
        EXPECT_EQ(program.terminate(), 0) << program.log();
        EXPECT_EQ(ramp_of("DUMMY0"), start0_);
        EXPECT_EQ(ramp_of("DUMMY2"), theirs2);
    }
    switch_off("DUMMY2");

    // A second user's instance started over the first one's tint, which is gone by its quit
    // (and by its kill): the screen stays as the first one left it.
    for (const bool killed : {false, true}) {
        SCOPED_TRACE(killed ? "killed" : "quit");
        set_gamma("DUMMY0", "0.5:0.5:0.5");  // the first user's tint
        Program program(folder(killed ? "second-killed" : "second-quit"),
                        {.copy = {.with_guardian = true}, .env = {"ASAN_OPTIONS=handle_segv=0"}});
        ASSERT_NE(main_window_of(program), 0);
        std::this_thread::sleep_for(1s);
        probe(*server, "pattern", "DUMMY0");  // the first user quits: the screen as it was
        const GammaRamp restored = ramp_of("DUMMY0");
        if (killed) {
            kill(program.pid(), SIGKILL);
            program.wait_status();
            std::this_thread::sleep_for(1500ms);
        } else {
            EXPECT_EQ(program.terminate(), 0) << program.log();
        }
        EXPECT_EQ(ramp_of("DUMMY0"), restored);
    }
}

// A guardian killed is replaced; a later kill -9 of the program still gives the ramp back.
TEST_F(LiveDisplays, AKilledGuardianIsReplaced) {
    Program program(folder("guardian"),
                    {.copy = {.with_guardian = true}, .env = {"ASAN_OPTIONS=handle_segv=0"}});
    ASSERT_NE(start_and_darken(program, start0_), 0) << program.log();
    std::vector<pid_t> guardians;
    ASSERT_TRUE(wait_until([&] { return (guardians = processes_of(program.guardian())).size() == 1; }, 5s));
    const pid_t first = guardians[0];
    kill(first, SIGKILL);
    ASSERT_TRUE(wait_until(
        [&] {
            guardians = processes_of(program.guardian());
            return guardians.size() == 1 && guardians[0] != first;
        },
        5s))
        << "no new guardian";
    EXPECT_FALSE(fs::exists("/proc/" + std::to_string(first)) && zombie(first))
        << "the old one left as a zombie";

    // Later (the new guardian has started up and taken what it was told), the program is killed.
    std::this_thread::sleep_for(2s);
    kill(program.pid(), SIGKILL);
    EXPECT_TRUE(wait_until([&] { return ramp_of("DUMMY0") == start0_; }, 1s)) << program.log();
    program.wait_status();
}

}  // namespace
