// Programs that switch profiles, seen from outside: the built program under openbox on the
// private dummy Xorg (DUMMY0 and DUMMY2 lit), other programs' windows (xlogo, wish) placed on
// DUMMY2 and activated with xdotool, every ramp read back with ramp_probe. The bound program's
// profile lands on the monitor that shows its window within a second, the other monitor is
// untouched, another program's window puts the start ramp back, and so do closing the window
// and a kill -9 of the program (through its guardian).

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "child_process.h"
#include "gamma/monitor_settings.h"
#include "window_drive.h"

namespace {

namespace fs = std::filesystem;
using lumivane::compute_gamma_ramp;
using lumivane::GammaRamp;
using namespace lumivane::testing;
using namespace std::chrono_literals;

const auto* const env = ::testing::AddGlobalTestEnvironment(new lumivane::testing::XorgEnvironment(true));

std::unique_ptr<ChildProcess> start_helper(const std::vector<std::string>& argv) {
    return std::make_unique<ChildProcess>(
        argv, ChildProcess::Options{.out = ChildProcess::Stream::Null, .err = ChildProcess::Stream::Null});
}

std::unique_ptr<ChildProcess> start_window_manager() {
    auto wm = start_helper({"openbox", "--sm-disable"});
    EXPECT_TRUE(wait_until(
        [] {
            return server->output_of({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}).find("window id") !=
                   std::string::npos;
        },
        10s));
    return wm;
}

// "steam_app_123" first: a window whose WM_CLASS instance it is matches it before "xlogo".
constexpr const char* CONFIG = R"({"profiles": {
  "A": {"brightness": 0.6, "contrast": 1.0, "gamma_r": 1.0, "gamma_g": 1.0, "gamma_b": 1.0},
  "B": {"brightness": 1.3, "contrast": 1.0, "gamma_r": 1.0, "gamma_g": 0.9, "gamma_b": 0.8}},
  "programs": {"steam_app_123": "B", "xlogo": "A"}})";

const GammaRamp RAMP_A = compute_gamma_ramp(0.6, 1.0, 1.0, 1.0, 1.0);
const GammaRamp RAMP_B = compute_gamma_ramp(1.3, 1.0, 1.0, 0.9, 0.8);

// A window of another program on DUMMY2 (right of DUMMY0), once it is managed
// and moved there (the window manager places new windows as it likes).
constexpr int DUMMY2_X = 2048;  // DUMMY0 is 2048 pixels wide, DUMMY2 right of it
struct OtherProgram {
    std::unique_ptr<ChildProcess> process;
    long window = 0;
};
OtherProgram start_on_dummy2(std::vector<std::string> argv, const std::vector<std::string>& search_args) {
    OtherProgram p{start_helper(argv), 0};
    std::vector<long> found;
    EXPECT_TRUE(wait_until([&] { return !(found = search(search_args)).empty(); }, 10s)) << argv[0];
    if (found.empty()) return p;
    p.window = found.back();
    const std::string id = std::to_string(p.window);
    EXPECT_TRUE(wait_until(
        [&] {
            server->run({"xdotool", "windowmove", id, std::to_string(DUMMY2_X + 100), "100"});
            const std::string info = server->output_of({"xwininfo", "-id", id});
            const auto at = info.find("Absolute upper-left X:");
            return at != std::string::npos && std::stoi(info.substr(at + 22)) >= DUMMY2_X;
        },
        10s))
        << argv[0] << " not moved onto DUMMY2:\n"
        << server->output_of({"xwininfo", "-id", id}) << server->output_of({"xrandr", "--query"});
    return p;
}

// Tk's shell with an empty script: a window of another program that takes the focus.
std::vector<std::string> other_program() {
    const fs::path script = server->work_dir() / "empty.tcl";
    std::ofstream(script) << "wm geometry . 300x300\n";
    return {"wish", "-name", "otherprog", script.string()};
}

void activate(long window) { xdotool({"windowactivate", "--sync", std::to_string(window)}); }

class ProgramsEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        const rlimit no_core{0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
        wm_ = start_window_manager();
        // Start ramps that are neither neutral nor either profile's.
        probe(*server, "pattern", "DUMMY0");
        probe(*server, "pattern", "DUMMY2");
        start0_ = ramp_of("DUMMY0");
        start2_ = ramp_of("DUMMY2");
        ASSERT_NE(start2_, compute_gamma_ramp(1, 1, 1, 1, 1));
    }

    std::unique_ptr<Program> start_program(const std::string& name) {
        const fs::path folder = server->work_dir() / name;
        copy_program(build_output("lumivane").parent_path(), folder, {.with_guardian = true});
        std::ofstream(folder / "config.json") << CONFIG;
        auto program = std::make_unique<Program>(
            folder, Program::Options{.copy = {.with_guardian = true},
                                     .fresh_copy = false,
                                     .env = {"XDG_CONFIG_HOME=" + (folder / "xdg").string(),
                                             "ASAN_OPTIONS=handle_segv=0"}});
        main_window_ = main_window_of(*program);
        return program;
    }

    // Whether DUMMY2 shows `ramp` within a second of now, DUMMY0 untouched.
    ::testing::AssertionResult dummy2_shows_within_a_second(const GammaRamp& ramp, const char* what) {
        const bool shown = wait_until([&] { return ramp_of("DUMMY2") == ramp; }, 1s);
        if (!shown) return ::testing::AssertionFailure() << what << " not on DUMMY2 within 1 s";
        if (ramp_of("DUMMY0") != start0_) return ::testing::AssertionFailure() << "DUMMY0 was touched";
        return ::testing::AssertionSuccess();
    }

    std::unique_ptr<ChildProcess> wm_;
    GammaRamp start0_, start2_;
    long main_window_ = 0;
};

TEST_F(ProgramsEndToEnd, TheBoundProgramsProfileFollowsItsWindowOnItsMonitor) {
    auto program = start_program("follow");
    ASSERT_NE(main_window_, 0);
    OtherProgram game = start_on_dummy2({"xlogo"}, {"--classname", "^xlogo$"});
    OtherProgram other = start_on_dummy2(other_program(), {"--classname", "^otherprog$"});
    ASSERT_NE(game.window, 0);
    ASSERT_NE(other.window, 0);

    activate(game.window);
    EXPECT_TRUE(dummy2_shows_within_a_second(RAMP_A, "A, entering xlogo")) << program->log();
    activate(other.window);
    EXPECT_TRUE(dummy2_shows_within_a_second(start2_, "the start ramp, leaving for wish"));
    activate(game.window);
    EXPECT_TRUE(dummy2_shows_within_a_second(RAMP_A, "A, entering xlogo again"));
    // Our own window in front is not leaving.
    activate(main_window_);
    std::this_thread::sleep_for(600ms);
    EXPECT_EQ(ramp_of("DUMMY2"), RAMP_A) << "our own window counted as leaving";
    activate(game.window);

    // Alt-tab passing over wish and back within the settling time changes nothing.
    activate(other.window);
    activate(game.window);
    std::this_thread::sleep_for(600ms);
    EXPECT_EQ(ramp_of("DUMMY2"), RAMP_A) << "a passing window counted";

    // Closing the game's window gives the monitor back.
    xdotool({"windowclose", std::to_string(game.window)});
    EXPECT_TRUE(dummy2_shows_within_a_second(start2_, "the start ramp, xlogo closed"));
    EXPECT_EQ(program->terminate(), 0) << program->log();
    EXPECT_EQ(ramp_of("DUMMY2"), start2_);
}

TEST_F(ProgramsEndToEnd, AWindowClassMatchesItsKeyAndTheGuardianRestoresAfterAKill) {
    auto program = start_program("class");
    ASSERT_NE(main_window_, 0);
    OtherProgram game =
        start_on_dummy2({"xlogo", "-name", "steam_app_123"}, {"--classname", "^steam_app_123$"});
    ASSERT_NE(game.window, 0);
    activate(game.window);
    EXPECT_TRUE(dummy2_shows_within_a_second(RAMP_B, "B, for the window class steam_app_123"))
        << program->log();

    // The game in front, the program killed: the guardian gives DUMMY2 its start ramp.
    kill(program->pid(), SIGKILL);
    EXPECT_TRUE(wait_until([&] { return ramp_of("DUMMY2") == start2_; }, 2s)) << "B stayed after kill -9";
    program->wait_status();
}

}  // namespace
