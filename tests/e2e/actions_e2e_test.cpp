// Action keys with the built program on the private dummy Xorg (DUMMY0 and DUMMY2 lit), pressed
// through XTEST with xdotool, every ramp read back with ramp_probe: steps land on the ramp of the
// value a slider would give, "全部重置" puts every start ramp back, the profile cycle goes round,
// a held step key steps at its own rate whatever the keyboard's autorepeat. Under a window
// manager with another program's window focused, the indicator comes on the monitor that
// changed, takes nothing from that window and goes again; "indicator": false shows none.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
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

// "A" darker, "B" brighter and warmer; steps, the panic key and the cycle on Ctrl+F5..F8.
std::string config(bool indicator = true) {
    std::string text = R"({"profiles": {
  "A": {"brightness": 0.6, "contrast": 1.0, "gamma_r": 1.0, "gamma_g": 1.0, "gamma_b": 1.0},
  "B": {"brightness": 1.4, "contrast": 1.0, "gamma_r": 1.0, "gamma_g": 0.9, "gamma_b": 0.8}},
  "hotkeys": {},
  "action_hotkeys": {"ctrl+f5": "brightness_up", "ctrl+f6": "reset_all", "ctrl+f7": "next_profile",
                     "ctrl+f8": "gamma_down"},
  "last_profile": null)";
    if (!indicator) text += R"(, "indicator": false)";
    return text + "}";
}

const GammaRamp A = compute_gamma_ramp(0.6, 1.0, 1.0, 1.0, 1.0);
const GammaRamp B = compute_gamma_ramp(1.4, 1.0, 1.0, 0.9, 0.8);

std::unique_ptr<ChildProcess> start_window_manager() {
    auto wm = std::make_unique<ChildProcess>(
        std::vector<std::string>{"openbox", "--sm-disable"},
        ChildProcess::Options{.out = ChildProcess::Stream::Null, .err = ChildProcess::Stream::Null});
    EXPECT_TRUE(wait_until(
        [] {
            return server->output_of({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}).find("window id") !=
                   std::string::npos;
        },
        10s));
    return wm;
}

// The program from a fresh copy with `text` as its config.json.
std::unique_ptr<Program> start_with(const std::string& name, const std::string& text) {
    const auto folder = server->work_dir() / name;
    copy_program(build_output("lumivane").parent_path(), folder);
    std::ofstream(folder / "config.json") << text;
    return std::make_unique<Program>(
        folder,
        Program::Options{.fresh_copy = false, .env = {"XDG_CONFIG_HOME=" + (folder / "xdg").string()}});
}

// The monitor drop-down: the topmost wide field of a drop-down's height.
Win monitor_combo(long main_window) {
    Win combo;
    for (const Win& w : window_tree(main_window))
        if (w.w >= 440 && w.w <= 470 && w.h > 28 && w.h <= 44 && (combo.id == 0 || w.y < combo.y)) combo = w;
    return combo;
}

// Selects the second lit display ("显示器 3": DUMMY1 is counted but dark) in the drop-down.
void select_dummy2(long main_window) {
    Win combo;
    ASSERT_TRUE(wait_until([&] { return (combo = monitor_combo(main_window)).id != 0; }, 10s));
    click(combo);
    xdotool({"key", "--delay", "100", "Down", "Return"});
}

// How many brightness steps from neutral give `ramp` (the other settings neutral); -1: none.
int brightness_steps(const GammaRamp& ramp) {
    for (int k = 0; k <= 20; ++k)
        if (ramp == compute_gamma_ramp(1.0 + 0.05 * k, 1.0, 1.0, 1.0, 1.0)) return k;
    return -1;
}

TEST(ActionKeys, StepsResetAllAndTheProfileCycleOnRealRamps) {
    probe(*server, "pattern", "DUMMY0");
    const GammaRamp start0 = ramp_of("DUMMY0"), start2 = ramp_of("DUMMY2");
    ASSERT_NE(start0, compute_gamma_ramp(1, 1, 1, 1, 1));
    auto program = start_with("steps", config());
    const long main_window = main_window_of(*program);
    ASSERT_NE(main_window, 0);

    // Three presses: brightness 1.15 exactly, as the slider would put it; DUMMY2 untouched.
    xdotool({"key", "--delay", "150", "ctrl+F5", "ctrl+F5", "ctrl+F5"});
    EXPECT_TRUE(
        wait_until([] { return ramp_of("DUMMY0") == compute_gamma_ramp(1.15, 1.0, 1.0, 1.0, 1.0); }, 5s))
        << "steps: " << brightness_steps(ramp_of("DUMMY0")) << "\n"
        << program->log();
    EXPECT_EQ(ramp_of("DUMMY2"), start2);

    // A gamma step on the other display: all three channels.
    ASSERT_NO_FATAL_FAILURE(select_dummy2(main_window));
    xdotool({"key", "ctrl+F8"});
    EXPECT_TRUE(
        wait_until([] { return ramp_of("DUMMY2") == compute_gamma_ramp(1.0, 1.0, 0.9, 0.9, 0.9); }, 5s))
        << program->log();

    // The panic key: both start ramps back.
    xdotool({"key", "ctrl+F6"});
    EXPECT_TRUE(wait_until([&] { return ramp_of("DUMMY0") == start0 && ramp_of("DUMMY2") == start2; }, 5s))
        << program->log();

    // The cycle on the selected display (DUMMY2), in the profiles' order: A, B, A again.
    for (const GammaRamp* expected : {&A, &B, &A}) {
        xdotool({"key", "ctrl+F7"});
        EXPECT_TRUE(wait_until([&] { return ramp_of("DUMMY2") == *expected; }, 5s))
            << (expected == &B ? "B" : "A") << "\n"
            << program->log();
    }
    EXPECT_EQ(ramp_of("DUMMY0"), start0);
    EXPECT_EQ(program->terminate(), 0) << program->log();
}

// Held for the same time at a fast and at a slow autorepeat, the key gives the same count of
// steps, the one of the program's own rate: one at the press, then 8 a second after 0.4 s.
TEST(ActionKeys, AHeldStepKeyStepsAtItsOwnRateWhateverTheAutorepeat) {
    constexpr auto HOLD = 1500ms;
    std::vector<int> counts;
    for (const auto& [delay, rate] : {std::pair{"200", "60"}, std::pair{"500", "20"}}) {
        SCOPED_TRACE(std::string("autorepeat ") + delay + " ms, " + rate + "/s");
        ASSERT_EQ(server->run({"xset", "r", "on"}), 0);
        ASSERT_EQ(server->run({"xset", "r", "rate", delay, rate}), 0);
        // A start of its own each time: the sliders at neutral (the ramp's start may be any).
        auto program = start_with(std::string("held-") + rate, config());
        ASSERT_NE(main_window_of(*program), 0);
        xdotool({"keydown", "ctrl+F5"});
        std::this_thread::sleep_for(HOLD);
        xdotool({"keyup", "F5", "keyup", "ctrl"});
        // Steps still due when the key went up are not made afterwards: the count stays.
        std::this_thread::sleep_for(500ms);
        const int steps = brightness_steps(ramp_of("DUMMY0"));
        std::this_thread::sleep_for(500ms);
        EXPECT_EQ(brightness_steps(ramp_of("DUMMY0")), steps) << "steps after the release";
        counts.push_back(steps);
        EXPECT_EQ(program->terminate(), 0) << program->log();
    }
    server->run({"xset", "r", "rate", "660", "25"});
    // 1 + (1.5 - 0.4) / 0.125 = 9.8: 9 or 10 with the time the tools take. At the keyboard's
    // rate it would be 60 or 20 a second.
    ASSERT_EQ(counts.size(), 2u);
    for (const int steps : counts) {
        EXPECT_GE(steps, 8);
        EXPECT_LE(steps, 11);
    }
    EXPECT_LE(std::abs(counts[0] - counts[1]), 1) << counts[0] << " at 60/s, " << counts[1] << " at 20/s";
}

// Where an output lies on the screen, from xrandr.
Win output_rect(const std::string& output) {
    std::istringstream in(server->output_of({"xrandr", "--query"}));
    static const std::regex line(R"(^(\S+) connected (?:primary )?(\d+)x(\d+)\+(\d+)\+(\d+).*)");
    for (std::string l; std::getline(in, l);) {
        std::smatch m;
        if (std::regex_match(l, m, line) && m[1] == output)
            return Win{1, std::stoi(m[2]), std::stoi(m[3]), std::stoi(m[4]), std::stoi(m[5])};
    }
    return {};
}

std::vector<long> indicators() { return search({"--onlyvisible", "--class", "^LumivaneIndicator$"}); }

// Another program's window, focused by the window manager (tests/tools/key_client).
class OtherProgram {
public:
    explicit OtherProgram(const fs::path& out) : out_(out), process_({KEY_CLIENT, "window"}, options(out)) {}
    bool focused() {
        return wait_until(
            [&] {
                std::ifstream in(out_);
                std::string word;
                return in >> word && word == "focused";
            },
            10s);
    }

private:
    static ChildProcess::Options options(const fs::path& out) {
        ChildProcess::Options o;
        o.out = ChildProcess::Stream::Truncate;
        o.out_file = out;
        return o;
    }
    fs::path out_;
    ChildProcess process_;
};

TEST(ActionKeys, TheIndicatorComesOnTheMonitorThatChangedAndLeavesTheFocusWhereItWas) {
    auto wm = start_window_manager();
    auto program = start_with("indicator", config());
    const long main_window = main_window_of(*program);
    ASSERT_NE(main_window, 0);
    ASSERT_NO_FATAL_FAILURE(select_dummy2(main_window));
    const Win dummy2 = output_rect("DUMMY2");
    ASSERT_GT(dummy2.w, 0);
    const fs::path shots = fs::path(LUMIVANE_SHOTS);
    fs::create_directories(shots);

    OtherProgram other(server->work_dir() / "other.out");
    ASSERT_TRUE(other.focused());
    const std::string focus = server->output_of({"xdotool", "getwindowfocus"});
    ASSERT_TRUE(indicators().empty());

    for (int press = 0; press < 2; ++press) {
        const auto start = std::chrono::steady_clock::now();
        xdotool({"key", "ctrl+F5"});
        std::vector<long> shown;
        ASSERT_TRUE(wait_until([&] { return !(shown = indicators()).empty(); }, 2s)) << program->log();
        const auto appeared = std::chrono::steady_clock::now() - start;
        EXPECT_LE(appeared, 150ms) << std::chrono::duration_cast<std::chrono::milliseconds>(appeared).count();
        ASSERT_EQ(shown.size(), 1u);
        if (press == 0)
            server->run({"import", "-window", "root", (shots / "indicator_over_other_program.png").string()});
        // On DUMMY2, wholly.
        const auto places = windows_listed({"-root", "-children"});
        const auto at =
            std::find_if(places.begin(), places.end(), [&](const Win& w) { return w.id == shown[0]; });
        ASSERT_NE(at, places.end());
        EXPECT_GE(at->x, dummy2.x);
        EXPECT_LE(at->x + at->w, dummy2.x + dummy2.w);
        EXPECT_GE(at->y, dummy2.y);
        EXPECT_LE(at->y + at->h, dummy2.y + dummy2.h);
        EXPECT_EQ(server->output_of({"xdotool", "getwindowfocus"}), focus);
        // Gone within 2 s of the press, the focus still with the other program.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            2s - (std::chrono::steady_clock::now() - start));
        EXPECT_TRUE(wait_until([] { return indicators().empty(); }, std::max(left, 0ms))) << "still shown";
        EXPECT_EQ(server->output_of({"xdotool", "getwindowfocus"}), focus);
    }
    EXPECT_EQ(brightness_steps(ramp_of("DUMMY2")), 2);
    EXPECT_EQ(program->terminate(), 0) << program->log();
}

TEST(ActionKeys, NoIndicatorWhenTheFileTurnsItOff) {
    auto wm = start_window_manager();
    auto program = start_with("no-indicator", config(false));
    ASSERT_NE(main_window_of(*program), 0);
    OtherProgram other(server->work_dir() / "other-off.out");
    ASSERT_TRUE(other.focused());
    xdotool({"key", "ctrl+F5"});
    EXPECT_TRUE(wait_until([] { return brightness_steps(ramp_of("DUMMY0")) == 1; }, 5s)) << program->log();
    // Watched for longer than an announcement lasts.
    EXPECT_FALSE(wait_until([] { return !indicators().empty(); }, 1500ms));
    EXPECT_EQ(program->terminate(), 0) << program->log();
}

}  // namespace
