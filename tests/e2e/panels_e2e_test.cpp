// The built program, end to end: a private Xorg with the dummy driver and two lit outputs (DUMMY0
// and DUMMY2, DUMMY1 dark between them), the real X11 backend, the pointer and keyboard driven
// with xdotool, every ramp read back with ramp_probe (plain xcb-randr, none of our code).
//
// The program reads and writes config.json beside its executable, so it runs from a copy in a
// scratch folder. Widgets are found from the outside: the main window by its title, then its
// X windows by the layout's shapes (xwininfo -tree): the five slider canvases are the windows
// 28 pixels high of a slider's width, top to bottom; the action buttons are the one row of three
// equal buttons, the profile buttons the one row of five.

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <functional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "config/config.h"
#include "crtc_ramps.h"
#include "gamma/monitor_settings.h"
#include "program_copy.h"
#include "wait_until.h"
#include "x_test_environment.h"
#include "x_windows.h"

namespace {

namespace fs = std::filesystem;
using lumivane::compute_gamma_ramp;
using lumivane::GammaRamp;
using namespace lumivane::testing;
using namespace std::chrono_literals;

const auto* const env = ::testing::AddGlobalTestEnvironment(new lumivane::testing::XorgEnvironment(true));

// What the test needs of the main window's layout.
struct Layout {
    std::vector<Win> sliders;          // brightness, contrast, gamma_r, gamma_g, gamma_b
    std::vector<Win> action_buttons;   // reset current, reset all, apply to all
    std::vector<Win> profile_buttons;  // save, load, delete, bind hotkey, bind program
    Win monitor_combo;
    Win clear_hotkeys;  // "🗙 清空", stretched to the height of the bindings list

    bool complete() const {
        return sliders.size() == 5 && action_buttons.size() == 3 && profile_buttons.size() == 5 &&
               monitor_combo.id != 0 && clear_hotkeys.id != 0;
    }
};

Layout layout_of(long main_window) {
    Layout l;
    std::map<std::pair<int, int>, std::vector<Win>> rows;  // buttons by (y, height)
    for (const Win& w : window_tree(main_window)) {
        if (w.h == 28 && w.w >= 150 && w.w <= 420) l.sliders.push_back(w);
        if (w.h >= 24 && w.h <= 44 && w.w >= 80 && w.w <= 200) rows[{w.y, w.h}].push_back(w);
        if (w.w >= 440 && w.w <= 470 && w.h > 28 && w.h <= 44 &&
            (l.monitor_combo.id == 0 || w.y < l.monitor_combo.y))
            l.monitor_combo = w;
        if (w.w >= 50 && w.w <= 140 && w.h >= 80 && w.h <= 160) l.clear_hotkeys = w;
    }
    auto by_y = [](const Win& a, const Win& b) { return a.y < b.y; };
    auto by_x = [](const Win& a, const Win& b) { return a.x < b.x; };
    std::sort(l.sliders.begin(), l.sliders.end(), by_y);
    for (auto& [key, row] : rows) {
        std::sort(row.begin(), row.end(), by_x);
        if (row.size() == 3) l.action_buttons = row;
        if (row.size() == 5) l.profile_buttons = row;
    }
    return l;
}

// The value a slider takes for a pointer at screen x, as the slider computes it.
double slider_value(const Win& canvas, int screen_x, double min, double max) {
    const double x0 = 13, x1 = std::max(canvas.w, 40) - 13.0;
    const double ratio = std::clamp((screen_x - canvas.x - x0) / (x1 - x0), 0.0, 1.0);
    return min + ratio * (max - min);
}

// Press on the slider at `from`, drag through a middle point to `to`, release.
void drag(const Win& canvas, int from, int to) {
    const std::string y = std::to_string(canvas.cy());
    xdotool({"mousemove", std::to_string(from), y, "mousedown", "1", "mousemove",
             std::to_string((from + to) / 2), y, "mousemove", std::to_string(to), y, "mouseup", "1"});
}

bool ramp_becomes(const std::string& output, const GammaRamp& expected) {
    return wait_until([&] { return ramp_of(output) == expected; }, 5s);
}

// The shortest decimal that reads back as v, with ".0" on whole numbers (the file's number form).
std::string shortest(double v) {
    char buf[64];
    for (int precision = 1; precision <= 17; ++precision) {
        std::snprintf(buf, sizeof buf, "%.*g", precision, v);
        if (std::strtod(buf, nullptr) == v) break;
    }
    std::string s = buf;
    if (s.find_first_of(".e") == std::string::npos) s += ".0";
    return s;
}

// The visible windows other than `main_window` (dialogs and message boxes), once there is one.
std::vector<long> other_windows(long main_window) {
    std::vector<long> found;
    wait_until([&] { return !(found = other_windows_than(main_window)).empty(); }, 10s);
    return found;
}

// Saves the current settings under `name` through the name dialog.
void save_profile(const Layout& ui, long main_window, const std::string& name) {
    click(ui.profile_buttons[0]);
    ASSERT_FALSE(other_windows(main_window).empty());
    xdotool({"type", "--delay", "30", name});
    xdotool({"key", "Return"});
}

TEST(EndToEnd, SlidersResetAndProfilesOnRealRamps) {
    // A start ramp far from neutral on DUMMY0, so that "put back" cannot be mistaken for neutral.
    probe(*server, "pattern", "DUMMY0");
    const GammaRamp start0 = ramp_of("DUMMY0");
    const GammaRamp start2 = ramp_of("DUMMY2");
    ASSERT_NE(start0, compute_gamma_ramp(1, 1, 1, 1, 1));

    Program program(server->work_dir() / "app");
    ASSERT_TRUE(program.started());
    std::vector<long> found;
    ASSERT_TRUE(wait_until([&] { return !(found = visible_main_windows()).empty(); }, 60s)) << program.log();
    const long main_window = found.front();
    Layout ui;
    ASSERT_TRUE(wait_until([&] { return (ui = layout_of(main_window)).complete(); }, 10s)) << program.log();
    // Nothing is applied at start.
    EXPECT_EQ(ramp_of("DUMMY0"), start0);

    // 1. A drag on "Gamma 绿" with the lock on: all three channels of DUMMY0, and DUMMY2 untouched.
    const Win& green = ui.sliders[3];
    const int g_from = green.x + 60, g_to = green.x + 150;
    drag(green, g_from, g_to);
    const double v = slider_value(green, g_to, 0.1, 5.0);
    ASSERT_TRUE(ramp_becomes("DUMMY0", compute_gamma_ramp(1.0, 1.0, v, v, v))) << "gamma " << v;
    EXPECT_EQ(ramp_of("DUMMY2"), start2);

    // 2. "重置当前显示器" puts the start ramp back.
    click(ui.action_buttons[0]);
    ASSERT_TRUE(ramp_becomes("DUMMY0", start0));

    // 3. Brightness and gamma, saved through the name dialog under a Chinese name.
    const Win& brightness = ui.sliders[0];
    const int b_to = brightness.x + 100;
    drag(brightness, brightness.x + brightness.w / 2, b_to);
    const double b = slider_value(brightness, b_to, 0.0, 2.0);
    const int g2_to = green.x + 40;
    drag(green, green.x + 60, g2_to);
    const double g = slider_value(green, g2_to, 0.1, 5.0);
    const GammaRamp saved = compute_gamma_ramp(b, 1.0, g, g, g);
    ASSERT_TRUE(ramp_becomes("DUMMY0", saved));

    click(ui.profile_buttons[0]);
    std::vector<long> dialog;
    ASSERT_TRUE(wait_until([&] { return !(dialog = other_windows_than(main_window)).empty(); }, 10s));
    xdotool({"type", "--delay", "30", "夜间 night"});
    xdotool({"key", "Return"});
    ASSERT_TRUE(wait_until([&] { return fs::exists(program.config()); }, 10s)) << program.log();
    const std::string expected_file =
        "{\n"
        "  \"profiles\": {\n"
        "    \"夜间 night\": {\n"
        "      \"brightness\": " +
        shortest(b) +
        ",\n"
        "      \"contrast\": 1.0,\n"
        "      \"gamma_r\": " +
        shortest(g) +
        ",\n"
        "      \"gamma_g\": " +
        shortest(g) +
        ",\n"
        "      \"gamma_b\": " +
        shortest(g) +
        "\n"
        "    }\n"
        "  },\n"
        "  \"hotkeys\": {},\n"
        "  \"last_profile\": null\n"
        "}";
    std::string text;
    EXPECT_TRUE(wait_until(
        [&] {
            std::ifstream in(program.config(), std::ios::binary);
            text.assign(std::istreambuf_iterator<char>(in), {});
            return text == expected_file;
        },
        5s))
        << text;

    // 4. Change the sliders, then load the profile: the saved ramp returns.
    drag(green, green.x + 40, green.x + 200);
    const double g3 = slider_value(green, green.x + 200, 0.1, 5.0);
    ASSERT_TRUE(ramp_becomes("DUMMY0", compute_gamma_ramp(b, 1.0, g3, g3, g3)));
    click(ui.profile_buttons[1]);
    EXPECT_TRUE(ramp_becomes("DUMMY0", saved));
    EXPECT_EQ(ramp_of("DUMMY2"), start2);

    // 5. The second display ("显示器 3": DUMMY1 is counted but dark), chosen in the drop-down.
    click(ui.monitor_combo);
    xdotool({"key", "--delay", "100", "Down", "Return"});
    const Win& contrast = ui.sliders[1];
    const int c_to = contrast.x + 60;
    drag(contrast, contrast.x + contrast.w / 2, c_to);
    const double k = slider_value(contrast, c_to, 0.0, 2.0);
    EXPECT_TRUE(ramp_becomes("DUMMY2", compute_gamma_ramp(1.0, k, 1.0, 1.0, 1.0)));
    EXPECT_EQ(ramp_of("DUMMY0"), saved);

    // 6. Quitting puts every display's start ramp back.
    EXPECT_EQ(program.terminate(), 0) << program.log();
    EXPECT_EQ(ramp_of("DUMMY0"), start0);
    EXPECT_EQ(ramp_of("DUMMY2"), start2);
}

// The value chip right of a slider, on the same row.
Win chip_of(long main_window, const Win& slider) {
    Win chip;
    for (const Win& w : window_tree(main_window)) {
        if (w.x >= slider.x + slider.w && std::abs(w.cy() - slider.cy()) <= 4 && w.w >= 30 && w.w <= 120 &&
            w.h >= 16 && w.h < slider.h && (chip.id == 0 || w.w > chip.w))
            chip = w;
    }
    return chip;
}

// The keyboard path reaches the real ramp like a drag: a press gives "Gamma 绿" the focus, a
// double click on its chip puts it back to 1.00, and ten presses of Right, sent through XTEST to
// the focused slider, give the ramp of 1.10 on all three channels (the lock) and nothing else.
TEST(EndToEnd, RightTenTimesOnAFocusedGammaSliderGivesTheRampOfOnePointOne) {
    probe(*server, "pattern", "DUMMY0");
    const GammaRamp start2 = ramp_of("DUMMY2");
    Program program(server->work_dir() / "keys");
    ASSERT_TRUE(program.started());
    std::vector<long> found;
    ASSERT_TRUE(wait_until([&] { return !(found = visible_main_windows()).empty(); }, 60s)) << program.log();
    const long main_window = found.front();
    Layout ui;
    ASSERT_TRUE(wait_until([&] { return (ui = layout_of(main_window)).complete(); }, 10s)) << program.log();
    const Win& green = ui.sliders[3];
    const Win chip = chip_of(main_window, green);
    ASSERT_NE(chip.id, 0);

    // The press takes the focus (and moves the slider where it lands).
    const int x = green.x + 60;
    xdotool({"mousemove", std::to_string(x), std::to_string(green.cy()), "click", "1"});
    const double v = slider_value(green, x, 0.1, 5.0);
    ASSERT_TRUE(ramp_becomes("DUMMY0", compute_gamma_ramp(1.0, 1.0, v, v, v))) << program.log();
    xdotool({"mousemove", std::to_string(chip.cx()), std::to_string(chip.cy()), "click", "--repeat", "2",
             "--delay", "80", "1"});
    ASSERT_TRUE(ramp_becomes("DUMMY0", compute_gamma_ramp(1.0, 1.0, 1.0, 1.0, 1.0))) << program.log();
    // The pointer leaves the slider row: the keys go to the focus, not to what lies under it.
    xdotool(
        {"mousemove", std::to_string(green.x + green.w / 2), std::to_string(ui.action_buttons[0].y - 30)});
    xdotool({"key", "--delay", "40", "Right", "Right", "Right", "Right", "Right", "Right", "Right", "Right",
             "Right", "Right"});
    EXPECT_TRUE(ramp_becomes("DUMMY0", compute_gamma_ramp(1.0, 1.0, 1.1, 1.1, 1.1))) << program.log();
    EXPECT_EQ(ramp_of("DUMMY2"), start2);
    EXPECT_EQ(program.terminate(), 0) << program.log();
}

}  // namespace

namespace {

// Another X client (tests/tools/key_client), running until this goes.
class KeyClient {
public:
    KeyClient(const fs::path& out, const std::vector<std::string>& args)
        : out_(out), process_(argv(args), output_to(out)) {}

    // Waits for the first word it prints ("grabbed", "refused", "focused").
    std::string first_word() {
        std::string word;
        wait_until(
            [&] {
                std::ifstream in(out_);
                return static_cast<bool>(in >> word);
            },
            10s);
        return word;
    }
    // Everything it has printed so far.
    std::string output() const {
        std::ifstream in(out_);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    static std::vector<std::string> argv(const std::vector<std::string>& args) {
        std::vector<std::string> words = {KEY_CLIENT};
        words.insert(words.end(), args.begin(), args.end());
        return words;
    }
    static ChildProcess::Options output_to(const fs::path& out) {
        ChildProcess::Options options;
        options.out = ChildProcess::Stream::Truncate;
        options.out_file = out;
        return options;
    }

    fs::path out_;
    ChildProcess process_;
};

// Whether another client can grab the combination now (X modifier mask, keysym).
bool free_for_others(const std::string& mods, const std::string& keysym) {
    return server->run({KEY_CLIENT, "try", mods, keysym}) == 0;
}

constexpr const char* CONTROL = "4";
constexpr const char* NO_MODS = "0";
constexpr const char* F9 = "0xffc6";
constexpr const char* F10 = "0xffc7";
constexpr const char* F11 = "0xffc8";

std::string hotkeys_member(const Program& program) {
    std::ifstream in(program.config(), std::ios::binary);
    const std::string text(std::istreambuf_iterator<char>(in), {});
    if (text.empty()) return "";
    return lumivane::serialize_config(lumivane::ConfigDocument::parse(text).at("hotkeys"));
}

bool hotkeys_become(const Program& program, const char* expected) {
    const std::string want = lumivane::serialize_config(lumivane::ConfigDocument::parse(expected));
    return wait_until([&] { return hotkeys_member(program) == want; }, 5s);
}

// The file names `device` among the monitors that the session's start would give the last profile.
bool last_profile_held_by(const Program& program, const std::string& device) {
    std::ifstream in(program.config(), std::ios::binary);
    const auto doc =
        lumivane::ConfigDocument::parse(std::string(std::istreambuf_iterator<char>(in), {}), nullptr, false);
    if (!doc.is_object() || !doc.contains("last_profile_monitors")) return false;
    const auto& held = doc.at("last_profile_monitors");
    return std::find(held.begin(), held.end(), device) != held.end();
}

GammaRamp ramp_of_profile(const Program& program, const std::string& name) {
    std::ifstream in(program.config(), std::ios::binary);
    const auto doc = lumivane::ConfigDocument::parse(std::string(std::istreambuf_iterator<char>(in), {}));
    const auto& p = doc.at("profiles").at(name);
    return compute_gamma_ramp(p.at("brightness").get<double>(), p.at("contrast").get<double>(),
                              p.at("gamma_r").get<double>(), p.at("gamma_g").get<double>(),
                              p.at("gamma_b").get<double>());
}

// Opens the capture dialog with the real button, presses the keys through XTEST (xdotool with
// `press`), confirms with "确定"; a screenshot of the dialog goes to `shot` when given.
// `before_ok` runs between the keys and "确定".
void bind_pressing(const Layout& ui, long main_window, const std::vector<std::string>& press,
                   const fs::path& shot = {}, const std::function<void()>& before_ok = {}) {
    click(ui.profile_buttons[3]);
    const auto dialogs = other_windows(main_window);
    ASSERT_EQ(dialogs.size(), 1u);
    xdotool(press);
    if (!shot.empty()) server->run({"import", "-window", std::to_string(dialogs[0]), shot.string()});
    if (before_ok) before_ok();
    // The dialog's one row of three buttons: "确定", "重选", "取消".
    std::map<std::pair<int, int>, std::vector<Win>> rows;
    for (const Win& w : window_tree(dialogs[0]))
        if (w.h >= 24 && w.h <= 44 && w.w >= 50 && w.w <= 200) rows[{w.y, w.h}].push_back(w);
    std::vector<Win> buttons;
    for (auto& [key, row] : rows)
        if (row.size() == 3) buttons = row;
    ASSERT_EQ(buttons.size(), 3u);
    std::sort(buttons.begin(), buttons.end(), [](const Win& a, const Win& b) { return a.x < b.x; });
    click(buttons[0]);
    ASSERT_TRUE(wait_until(
        [&] {
            const auto shown = search({"--onlyvisible", "--name", "."});
            return std::find(shown.begin(), shown.end(), dialogs[0]) == shown.end();
        },
        10s));
}

// The same with a chord (xdotool's "ctrl+F9").
void bind_keys(const Layout& ui, long main_window, const std::string& keys, const fs::path& shot = {},
               const std::function<void()>& before_ok = {}) {
    bind_pressing(ui, main_window, {"key", "--delay", "50", keys}, shot, before_ok);
}

// Shift, then Alt, then F5: with Shift down the Alt key reports Meta_L, and released after Shift
// it reports Alt_L again; it is Alt all the same.
TEST(EndToEnd, ShiftThenAltThenF5IsCapturedAsAltShiftF5) {
    Program program(server->work_dir() / "capture");
    ASSERT_TRUE(program.started());
    std::vector<long> found;
    ASSERT_TRUE(wait_until([&] { return !(found = visible_main_windows()).empty(); }, 60s)) << program.log();
    const long main_window = found.front();
    Layout ui;
    ASSERT_TRUE(wait_until([&] { return (ui = layout_of(main_window)).complete(); }, 10s)) << program.log();
    ASSERT_NO_FATAL_FAILURE(save_profile(ui, main_window, "A"));
    ASSERT_TRUE(wait_until([&] { return fs::exists(program.config()); }, 10s));
    ASSERT_NO_FATAL_FAILURE(bind_pressing(
        ui, main_window, {"keydown", "--delay", "50",      "Shift_L", "keydown", "--delay", "50",
                          "Alt_L",   "key",     "--delay", "50",      "F5",      "keyup",   "--delay",
                          "50",      "Shift_L", "keyup",   "--delay", "50",      "Alt_L"}));
    EXPECT_TRUE(hotkeys_become(program, R"({"alt+shift+f5": "A"})")) << hotkeys_member(program);
    EXPECT_EQ(program.terminate(), 0) << program.log();
}

TEST(EndToEnd, HotkeysBoundInTheDialogSwitchProfilesWhileAnotherClientHasTheFocus) {
    Program program(server->work_dir() / "hotkeys");
    ASSERT_TRUE(program.started());
    std::vector<long> found;
    ASSERT_TRUE(wait_until([&] { return !(found = visible_main_windows()).empty(); }, 60s)) << program.log();
    const long main_window = found.front();
    Layout ui;
    ASSERT_TRUE(wait_until([&] { return (ui = layout_of(main_window)).complete(); }, 10s)) << program.log();
    const fs::path shots = fs::path(LUMIVANE_SHOTS);
    fs::create_directories(shots);
    const GammaRamp start2 = ramp_of("DUMMY2");

    // Profile A (darker), bound to Ctrl+F9 in the dialog; profile B (brighter, warmer), to F10.
    const Win& brightness = ui.sliders[0];
    drag(brightness, brightness.x + brightness.w / 2, brightness.x + 60);
    ASSERT_NO_FATAL_FAILURE(save_profile(ui, main_window, "A"));
    ASSERT_TRUE(wait_until([&] { return fs::exists(program.config()); }, 10s));
    ASSERT_NO_FATAL_FAILURE(bind_keys(ui, main_window, "ctrl+F9", shots / "hotkey_dialog.png"));
    EXPECT_TRUE(hotkeys_become(program, R"({"ctrl+f9": "A"})")) << hotkeys_member(program);
    drag(brightness, brightness.x + 60, brightness.x + brightness.w - 40);
    drag(ui.sliders[2], ui.sliders[2].x + ui.sliders[2].w / 2, ui.sliders[2].x + 20);
    ASSERT_NO_FATAL_FAILURE(save_profile(ui, main_window, "B"));
    ASSERT_NO_FATAL_FAILURE(bind_keys(ui, main_window, "F10"));
    EXPECT_TRUE(hotkeys_become(program, R"({"ctrl+f9": "A", "f10": "B"})")) << hotkeys_member(program);
    server->run(
        {"import", "-window", std::to_string(main_window), (shots / "main_window_bindings.png").string()});
    const GammaRamp a = ramp_of_profile(program, "A"), b = ramp_of_profile(program, "B");
    ASSERT_NE(a, b);
    // Grabbed: nobody else can have them now.
    EXPECT_FALSE(free_for_others(CONTROL, F9));
    EXPECT_FALSE(free_for_others(NO_MODS, F10));

    // Another client takes the input focus; the presses still reach the program.
    KeyClient focus(server->work_dir() / "focus.out", {"window"});
    ASSERT_EQ(focus.first_word(), "focused");
    xdotool({"key", "ctrl+F9"});
    EXPECT_TRUE(ramp_becomes("DUMMY0", a)) << program.log();
    xdotool({"key", "F10"});
    EXPECT_TRUE(ramp_becomes("DUMMY0", b)) << program.log();
    EXPECT_EQ(ramp_of("DUMMY2"), start2);

    // A combination another client holds, bound to B (selected by its press): bound, then the
    // warning; the file keeps it. B's F10 goes with the rebinding.
    {
        // Grabbed once the dialog has the keys (a held combination would not reach it), before
        // the program registers it.
        std::unique_ptr<KeyClient> holder;
        ASSERT_NO_FATAL_FAILURE(bind_keys(ui, main_window, "ctrl+F11", {}, [&] {
            holder = std::make_unique<KeyClient>(server->work_dir() / "hold.out",
                                                 std::vector<std::string>{"hold", CONTROL, F11});
            EXPECT_EQ(holder->first_word(), "grabbed");
        }));
        const auto boxes = other_windows(main_window);
        ASSERT_EQ(boxes.size(), 1u) << "no warning";
        server->run({"import", "-window", "root", (shots / "hotkey_failed.png").string()});
        xdotool({"key", "Return"});
        ASSERT_TRUE(wait_until([&] { return search({"--onlyvisible", "--name", "."}).size() == 1; }, 10s));
        EXPECT_TRUE(hotkeys_become(program, R"({"ctrl+f9": "A", "ctrl+f11": "B"})"))
            << hotkeys_member(program);
        EXPECT_TRUE(wait_until([] { return free_for_others(NO_MODS, F10); }, 5s));
        xdotool({"key", "ctrl+F9"});
        EXPECT_TRUE(ramp_becomes("DUMMY0", a)) << program.log();
        xdotool({"key", "ctrl+F11"});  // the holder gets it; nothing changes here
        EXPECT_FALSE(ramp_becomes("DUMMY0", b));
    }

    // "🗙 清空", yes: every grab goes. A stays selected (its press) for what follows.
    click(ui.clear_hotkeys);
    ASSERT_EQ(other_windows(main_window).size(), 1u) << "no question";
    xdotool({"key", "Return"});
    EXPECT_TRUE(hotkeys_become(program, "{}")) << hotkeys_member(program);
    EXPECT_TRUE(wait_until([] { return free_for_others(CONTROL, F9); }, 5s));
    EXPECT_TRUE(free_for_others(CONTROL, F11));

    // Bound again, then the profile deleted: its grab goes with it.
    ASSERT_NO_FATAL_FAILURE(bind_keys(ui, main_window, "ctrl+F9"));
    EXPECT_TRUE(hotkeys_become(program, R"({"ctrl+f9": "A"})")) << hotkeys_member(program);
    EXPECT_TRUE(wait_until([] { return !free_for_others(CONTROL, F9); }, 5s));
    click(ui.profile_buttons[2]);
    ASSERT_EQ(other_windows(main_window).size(), 1u) << "no question";
    xdotool({"key", "Return"});
    EXPECT_TRUE(hotkeys_become(program, "{}")) << hotkeys_member(program);
    EXPECT_TRUE(wait_until([] { return free_for_others(CONTROL, F9); }, 5s));

    EXPECT_EQ(program.terminate(), 0) << program.log();
}

}  // namespace

namespace {

// Counts how often a file is replaced (renamed onto) in its folder: config.json is written once
// each time a profile is applied, so this counts the applications of a profile from outside.
class Replacements {
public:
    explicit Replacements(const fs::path& file)
        : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)), name_(file.filename().string()) {
        if (fd_ >= 0) inotify_add_watch(fd_, file.parent_path().c_str(), IN_MOVED_TO | IN_CLOSE_WRITE);
    }
    ~Replacements() {
        if (fd_ >= 0) close(fd_);
    }
    Replacements(const Replacements&) = delete;
    Replacements& operator=(const Replacements&) = delete;

    bool watching() const { return fd_ >= 0; }
    int count() {
        alignas(inotify_event) char buf[4096];
        for (ssize_t n; (n = read(fd_, buf, sizeof buf)) > 0;) {
            for (char* p = buf; p < buf + n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(p);
                if (e->len > 0 && name_ == e->name) ++count_;
                p += sizeof(inotify_event) + e->len;
            }
        }
        return count_;
    }

private:
    int fd_;
    std::string name_;
    int count_ = 0;
};

// What a full-screen game would notice of us: the input focus, the root's windows in stacking
// order (and which of them are not shown), and our window's map state.
struct Screen {
    std::string focus;
    std::vector<std::string> stacking;
    std::set<std::string> hidden;
    std::string main_map_state;
};

// A line of xwininfo -id about `window` ("Map State:", "Override Redirect State:").
std::string window_line(const std::string& window, const std::string& key) {
    std::istringstream info(server->output_of({"xwininfo", "-id", window}));
    for (std::string line; std::getline(info, line);)
        if (line.find(key) != std::string::npos) return line;
    return "";
}

bool viewable(const std::string& window) {
    return window_line(window, "Map State:").find("IsViewable") != std::string::npos;
}

Screen screen_now(long main_window) {
    Screen s;
    s.focus = server->output_of({"xdotool", "getwindowfocus"});
    std::istringstream tree(server->output_of({"xwininfo", "-root", "-children"}));
    static const std::regex child(R"(^\s+(0x[0-9a-f]+) .*)");
    for (std::string line; std::getline(tree, line);) {
        std::smatch m;
        if (std::regex_match(line, m, child)) s.stacking.push_back(m[1]);
    }
    for (const auto& w : s.stacking)
        if (!viewable(w)) s.hidden.insert(w);
    s.main_map_state = window_line(std::to_string(main_window), "Map State:");
    return s;
}

std::vector<std::string> without(std::vector<std::string> stacking, const std::set<std::string>& left_out) {
    std::erase_if(stacking, [&](const std::string& w) { return left_out.contains(w); });
    return stacking;
}

// What a press over a game may show of us, watched from the press for `span`: a window that
// comes over it must be override-redirect (no focus given, no task-bar entry) and must be gone
// again within 2 s; the focus never moves, our main window's map state and every other window's
// place in the stacking stay as they were.
struct PressOverGame {
    std::set<std::string> shown;               // windows not viewable before, seen viewable
    std::set<std::string> not_override;        // of those, the ones a window manager would manage
    std::map<std::string, int> gone_after_ms;  // when each shown one was first seen unmapped again
    std::vector<std::string> faults;           // focus, map state or stacking seen changed
};

PressOverGame watch_press(long main_window, const Screen& before, std::chrono::steady_clock::time_point press,
                          std::chrono::milliseconds span) {
    PressOverGame seen;
    std::set<std::string> candidates;  // windows that may come: new ones and hidden ones
    while (std::chrono::steady_clock::now() - press < span) {
        const Screen now = screen_now(main_window);
        const int at = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - press)
                .count());
        if (now.focus != before.focus)
            seen.faults.push_back("focus " + now.focus + " at " + std::to_string(at));
        if (now.main_map_state != before.main_map_state)
            seen.faults.push_back(now.main_map_state + " at " + std::to_string(at));
        std::set<std::string> present(now.stacking.begin(), now.stacking.end());
        for (const auto& w : before.stacking)
            if (!present.contains(w)) seen.faults.push_back(w + " went at " + std::to_string(at));
        for (const auto& w : now.stacking)
            if (before.hidden.contains(w) ||
                std::find(before.stacking.begin(), before.stacking.end(), w) == before.stacking.end())
                candidates.insert(w);
        if (without(now.stacking, candidates) != without(before.stacking, candidates))
            seen.faults.push_back("stacking changed at " + std::to_string(at));
        for (const auto& w : candidates) {
            if (viewable(w)) {
                if (seen.shown.insert(w).second &&
                    window_line(w, "Override Redirect State:").find("yes") == std::string::npos)
                    seen.not_override.insert(w);
                seen.gone_after_ms.erase(w);
            } else if (seen.shown.contains(w) && !seen.gone_after_ms.contains(w)) {
                seen.gone_after_ms[w] = at;
            }
        }
        std::this_thread::sleep_for(20ms);
    }
    return seen;
}

// The promise of the program: a hotkey switches the profile while a full-screen game holds the
// whole keyboard (an active grab, which keeps every passive grab silent). Ctrl+F9 then applies
// profile A to the selected display's real ramp once, as it does without the grab; the game
// still gets the keys, and no window of ours takes the focus, changes state or stays: the one that
// comes over it is the indicator, which takes no focus and is gone within 2 s.
TEST(EndToEnd, AHotkeyAppliesOnceWhileAGameHoldsTheKeyboard) {
    Program program(server->work_dir() / "game");
    ASSERT_TRUE(program.started());
    std::vector<long> found;
    ASSERT_TRUE(wait_until([&] { return !(found = visible_main_windows()).empty(); }, 60s)) << program.log();
    const long main_window = found.front();
    Layout ui;
    ASSERT_TRUE(wait_until([&] { return (ui = layout_of(main_window)).complete(); }, 10s)) << program.log();
    const GammaRamp start2 = ramp_of("DUMMY2");

    const Win& brightness = ui.sliders[0];
    drag(brightness, brightness.x + brightness.w / 2, brightness.x + 50);
    ASSERT_NO_FATAL_FAILURE(save_profile(ui, main_window, "A"));
    ASSERT_TRUE(wait_until([&] { return fs::exists(program.config()); }, 10s));
    ASSERT_NO_FATAL_FAILURE(bind_keys(ui, main_window, "ctrl+F9"));
    ASSERT_TRUE(hotkeys_become(program, R"({"ctrl+f9": "A"})")) << hotkeys_member(program);
    const GammaRamp a = ramp_of_profile(program, "A");

    for (const bool grabbed : {true, false}) {
        const std::string what = grabbed ? "under the game's grab" : "with the focus elsewhere";
        // Away from A first, while our window can still be reached.
        drag(brightness, brightness.x + 50, brightness.x + brightness.w - 30);
        ASSERT_TRUE(wait_until([&] { return ramp_of("DUMMY0") != a; }, 5s));
        // The drag took DUMMY0 away from the profile applied last: that save is the drag's, and
        // lands before the press is counted.
        ASSERT_TRUE(wait_until([&] { return !last_profile_held_by(program, "DUMMY0"); }, 5s));

        KeyClient game(server->work_dir() / "game.out", {grabbed ? "game" : "window"});
        ASSERT_EQ(game.first_word(), grabbed ? "grabbed" : "focused") << what;
        const Screen before = screen_now(main_window);
        Replacements writes(program.config());
        ASSERT_TRUE(writes.watching());

        const auto press = std::chrono::steady_clock::now();
        xdotool({"key", "ctrl+F9"});
        EXPECT_TRUE(ramp_becomes("DUMMY0", a)) << what << "\n" << program.log();
        // Watched past the indicator's 2 s, which is also long enough for a second application
        // to show, if there were one.
        const PressOverGame seen = watch_press(main_window, before, press, 2500ms);
        EXPECT_EQ(writes.count(), 1) << what;
        EXPECT_EQ(ramp_of("DUMMY0"), a) << what;
        EXPECT_EQ(ramp_of("DUMMY2"), start2) << what;
        EXPECT_TRUE(seen.faults.empty()) << what << ": " << ::testing::PrintToString(seen.faults);
        // The one window shown is the indicator: override-redirect, and gone within 2 s.
        EXPECT_EQ(seen.shown.size(), 1u) << what << ": " << ::testing::PrintToString(seen.shown);
        EXPECT_TRUE(seen.not_override.empty()) << what << ": " << ::testing::PrintToString(seen.not_override);
        for (const auto& w : seen.shown) {
            ASSERT_TRUE(seen.gone_after_ms.contains(w)) << what << ": " << w << " stays";
            EXPECT_LE(seen.gone_after_ms.at(w), 2000) << what << ": " << w;
        }
        // Afterwards the screen is as it was, but for the indicator's place among the hidden.
        const Screen after = screen_now(main_window);
        EXPECT_EQ(after.focus, before.focus) << what;
        EXPECT_EQ(after.main_map_state, before.main_map_state) << what;
        EXPECT_EQ(without(after.stacking, seen.shown), without(before.stacking, seen.shown)) << what;
        if (grabbed) {
            // Ctrl and F9 reached the game too.
            const std::string out = game.output();
            std::size_t presses = 0;
            for (std::size_t at = out.find("press "); at != std::string::npos;
                 at = out.find("press ", at + 1))
                ++presses;
            EXPECT_GE(presses, 2u) << out;
        }
    }
    EXPECT_EQ(program.terminate(), 0) << program.log();
}

}  // namespace
