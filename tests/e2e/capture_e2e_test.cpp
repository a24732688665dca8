// Capturing a combination that is already bound, with the built program under a window manager
// (openbox) on the private dummy Xorg: the capture dialog driven with xdotool, the ramps read back
// with ramp_probe. While the dialog is open the program holds no key grab, so the press reaches
// the dialog instead of applying the other profile; afterwards the binding fires again. A binding
// the window manager holds (Super+D under openbox) is listed as not in force.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "child_process.h"
#include "gamma/monitor_settings.h"
#include "window_drive.h"

namespace {

namespace fs = std::filesystem;
using lumivane::GammaRamp;
using namespace lumivane::testing;
using namespace std::chrono_literals;

const auto* const env = ::testing::AddGlobalTestEnvironment(new lumivane::testing::XorgEnvironment(true));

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

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The "hotkeys" member of the program's file, as compact JSON in its order.
std::string hotkeys_in(const Program& program) {
    const auto doc = nlohmann::ordered_json::parse(read_file(program.config()), nullptr, false);
    if (doc.is_discarded() || !doc.contains("hotkeys")) return "";
    return doc.at("hotkeys").dump();
}

// Buttons of `window` in rows of `count` equal ones, left to right; empty when there is none.
std::vector<Win> button_row(long window, std::size_t count, int min_width, int max_width) {
    std::map<std::pair<int, int>, std::vector<Win>> rows;  // by (y, height)
    for (const Win& w : window_tree(window))
        if (w.h >= 24 && w.h <= 44 && w.w >= min_width && w.w <= max_width) rows[{w.y, w.h}].push_back(w);
    for (auto& [key, row] : rows) {
        if (row.size() != count) continue;
        std::sort(row.begin(), row.end(), [](const Win& a, const Win& b) { return a.x < b.x; });
        return row;
    }
    return {};
}

// The one window shown besides the main window (a dialog, a message box), once there is one.
long the_other_window(long main_window) {
    std::vector<long> found;
    wait_until([&] { return (found = other_windows_than(main_window)).size() == 1; }, 10s);
    return found.size() == 1 ? found[0] : 0;
}

bool only_main_window_shown(long main_window) {
    return wait_until([&] { return other_windows_than(main_window).empty(); }, 10s);
}

// "A" darker, "B" brighter and warmer: each profile's ramp tells which one is in force.
constexpr const char* CONFIG = R"({"profiles": {
  "A": {"brightness": 0.6, "contrast": 1.0, "gamma_r": 1.0, "gamma_g": 1.0, "gamma_b": 1.0},
  "B": {"brightness": 1.4, "contrast": 1.0, "gamma_r": 1.0, "gamma_g": 0.9, "gamma_b": 0.8}},
  "hotkeys": {"ctrl+f9": "A", "ctrl+f10": "B", "win+d": "A", "ctrl+bogus": "B"},
  "last_profile": null})";

TEST(Capture, ABoundCombinationReachesTheDialogAndAppliesNothingThenFiresAgain) {
    auto wm = start_window_manager();
    const auto folder = server->work_dir() / "capture-bound";
    copy_program(build_output("lumivane").parent_path(), folder);
    std::ofstream(folder / "config.json") << CONFIG;
    Program program(folder, Program::Options{.fresh_copy = false,
                                             .env = {"XDG_CONFIG_HOME=" + (folder / "xdg").string()}});
    std::vector<long> found;
    ASSERT_TRUE(wait_until([&] { return !(found = visible_main_windows()).empty(); }, 60s)) << program.log();
    const long main_window = found.front();
    std::vector<Win> profile_buttons;  // save, load, delete, bind hotkey, bind program
    ASSERT_TRUE(
        wait_until([&] { return !(profile_buttons = button_row(main_window, 5, 80, 200)).empty(); }, 10s));
    const fs::path shots = fs::path(LUMIVANE_SHOTS);
    fs::create_directories(shots);
    const GammaRamp a = lumivane::compute_gamma_ramp(0.6, 1.0, 1.0, 1.0, 1.0);
    const GammaRamp b = lumivane::compute_gamma_ramp(1.4, 1.0, 1.0, 0.9, 0.8);
    const GammaRamp start2 = ramp_of("DUMMY2");

    // The list once the start's check has run: Super+D (openbox's) and the string that names no
    // key marked, the status line saying so.
    std::this_thread::sleep_for(1500ms);
    server->run({"import", "-window", std::to_string(main_window),
                 (shots / "hotkey_list_failed_marked.png").string()});

    // Ctrl+F10 applies B to the selected monitor, and selects B.
    xdotool({"key", "ctrl+F10"});
    ASSERT_TRUE(wait_until([&] { return ramp_of("DUMMY0") == b; }, 5s)) << program.log();

    // Binding B, pressing Ctrl+F9 (A's) in the dialog: the dialog shows it, A is not applied.
    const auto capture = [&](const std::string& keys, const std::string& shot) {
        click(profile_buttons[3]);
        const long dialog = the_other_window(main_window);
        ASSERT_NE(dialog, 0) << "no capture dialog";
        xdotool({"key", "--delay", "50", keys});
        EXPECT_FALSE(wait_until([&] { return ramp_of("DUMMY0") != b && ramp_of("DUMMY0") != a; }, 1s));
        if (!shot.empty())
            server->run({"import", "-window", std::to_string(dialog), (shots / shot).string()});
        const std::vector<Win> buttons = button_row(dialog, 3, 50, 200);  // 确定, 重选, 取消
        ASSERT_EQ(buttons.size(), 3u);
        click(buttons[0]);
        ASSERT_TRUE(wait_until(
            [&] {
                const auto shown = other_windows_than(main_window);
                return std::find(shown.begin(), shown.end(), dialog) == shown.end() && shown.size() == 1;
            },
            10s))
            << "no question after the capture";
        if (!shot.empty())
            server->run({"import", "-window", "root", (shots / ("question_" + shot)).string()});
    };
    ASSERT_NO_FATAL_FAILURE(capture("ctrl+F9", "capture_bound_dialog.png"));
    EXPECT_EQ(ramp_of("DUMMY0"), b) << "the other profile was applied behind the dialog";
    // "否" (Escape): nothing changes, and Ctrl+F9 fires again, for A.
    const std::string file_before = read_file(program.config());
    xdotool({"key", "Escape"});
    ASSERT_TRUE(only_main_window_shown(main_window));
    EXPECT_EQ(read_file(program.config()), file_before);
    EXPECT_TRUE(wait_until(
        [&] {
            xdotool({"key", "ctrl+F9"});
            return wait_until([&] { return ramp_of("DUMMY0") == a; }, 500ms);
        },
        5s))
        << program.log();

    // Binding A (selected by its press) to Ctrl+F10, B's: yes this time. B is not applied; the
    // file has Ctrl+F10 for A, A's other bindings gone.
    ASSERT_NO_FATAL_FAILURE(capture("ctrl+F10", ""));
    EXPECT_EQ(ramp_of("DUMMY0"), a) << "the other profile was applied behind the dialog";
    xdotool({"key", "Return"});
    ASSERT_TRUE(only_main_window_shown(main_window));
    EXPECT_TRUE(wait_until([&] { return hotkeys_in(program) == R"({"ctrl+f10":"A","ctrl+bogus":"B"})"; }, 5s))
        << read_file(program.config());
    // Ctrl+F10 now fires for A: the slider moved away from A's ramp first, then the press.
    darken_selected(main_window);
    ASSERT_TRUE(wait_until([&] { return ramp_of("DUMMY0") != a; }, 5s));
    EXPECT_TRUE(wait_until(
        [&] {
            xdotool({"key", "ctrl+F10"});
            return wait_until([&] { return ramp_of("DUMMY0") == a; }, 500ms);
        },
        5s))
        << program.log();
    EXPECT_EQ(ramp_of("DUMMY2"), start2);
    EXPECT_EQ(program.terminate(), 0) << program.log();
}

}  // namespace
