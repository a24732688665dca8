// The built program on a desktop: with a system tray (trayer, an XEmbed tray), under a window
// manager (openbox), and on two monitors, on the private dummy Xorg (DUMMY0 and DUMMY2 lit).
// Everything is looked at from the outside, with xwininfo, xprop and xrandr; the pointer is
// driven with xdotool; ramps are read back with ramp_probe.

#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "crtc_ramps.h"
#include "gamma/monitor_settings.h"
#include "program_copy.h"
#include "wait_until.h"
#include "x_test_environment.h"
#include "x_windows.h"

namespace {

namespace fs = std::filesystem;
using lumivane::GammaRamp;
using namespace lumivane::testing;
using namespace std::chrono_literals;

const auto* const env = ::testing::AddGlobalTestEnvironment(new lumivane::testing::XorgEnvironment(true));

// A helper program (a tray, a window manager) running on the server until it goes; killing it
// (SIGKILL) stands for a crash.
using Helper = ChildProcess;

std::unique_ptr<Helper> start_helper(const std::vector<std::string>& argv) {
    return std::make_unique<Helper>(
        argv, ChildProcess::Options{.out = ChildProcess::Stream::Null, .err = ChildProcess::Stream::Null});
}

// At the bottom right of the screen by default. The pointer cannot leave the monitors: at the
// left, a menu and its submenu lie wholly on DUMMY0 (the corner right of it, below DUMMY2, is no
// monitor's).
std::unique_ptr<Helper> start_tray(const char* align = "right") {
    auto tray = start_helper(
        {"trayer", "--edge", "bottom", "--align", align, "--height", "32", "--widthtype", "request"});
    EXPECT_TRUE(wait_until(
        [] {
            return server->output_of({"xwininfo", "-root", "-tree"}).find("(\"panel\" \"trayer\")") !=
                   std::string::npos;
        },
        10s));
    return tray;
}

std::unique_ptr<Helper> start_window_manager() {
    auto wm = start_helper({"openbox", "--sm-disable"});
    EXPECT_TRUE(wait_until(
        [] {
            return server->output_of({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}).find("window id") !=
                   std::string::npos;
        },
        10s));
    return wm;
}

long parse_id(const std::string& text, const std::regex& re) {
    std::smatch m;
    return std::regex_search(text, m, re) ? std::stol(m[1], nullptr, 16) : 0;
}

long root_window() {
    return parse_id(server->output_of({"xwininfo", "-root"}), std::regex(R"(Window id: (0x[0-9a-f]+))"));
}

long parent_of(long w) {
    return parse_id(server->output_of({"xwininfo", "-id", std::to_string(w), "-children"}),
                    std::regex(R"(Parent window id: (0x[0-9a-f]+))"));
}

// The child of the root window that holds w (w itself when it is one).
long top_level_of(long w) {
    const long root = root_window();
    for (long p = parent_of(w); p != 0 && p != root; p = parent_of(w)) w = p;
    return w;
}

std::string prop(long w, const std::string& name) {
    return server->output_of({"xprop", "-id", std::to_string(w), name});
}

struct State {
    bool viewable = false;
    bool override_redirect = false;
    int x = 0, y = 0;  // the window's own corner on the screen
};

State state_of(long w) {
    const std::string text = server->output_of({"xwininfo", "-id", std::to_string(w), "-stats"});
    State s;
    s.viewable = text.find("IsViewable") != std::string::npos;
    s.override_redirect = text.find("Override Redirect State: yes") != std::string::npos;
    std::smatch m;
    if (std::regex_search(text, m, std::regex(R"(Absolute upper-left X:\s+(-?\d+))"))) s.x = std::stoi(m[1]);
    if (std::regex_search(text, m, std::regex(R"(Absolute upper-left Y:\s+(-?\d+))"))) s.y = std::stoi(m[1]);
    return s;
}

std::string wm_state(long w) {
    const std::string text = prop(w, "WM_STATE");
    std::smatch m;
    return std::regex_search(text, m, std::regex(R"(window state: (\w+))")) ? std::string(m[1]) : "";
}

// The program's tray icon: the window titled like the main window that lies inside another
// program's window (the tray's), with its size.
std::optional<Win> tray_icon() {
    for (const Win& w : windows_listed({"-root", "-tree"}, R"("Korvath[^"]*": \("lumivane" "Lumivane"\))"))
        if (w.w < 100 && top_level_of(w.id) != w.id) return w;
    return std::nullopt;
}

// Docked: inside the tray's window, with XEmbed information, at a real size.
bool docked(Win& icon) {
    auto found = tray_icon();
    if (!found) return false;
    icon = *found;
    bool in_tray = false;
    const long root = root_window();
    for (long p = parent_of(icon.id); p != 0 && p != root && !in_tray; p = parent_of(p))
        in_tray = prop(p, "WM_CLASS").find("trayer") != std::string::npos;
    return in_tray && prop(icon.id, "_XEMBED_INFO").find("= 0x0, 0x1") != std::string::npos && icon.w >= 16 &&
           icon.h >= 16;
}

int width_of(long w) {
    std::smatch m;
    const std::string text = server->output_of({"xwininfo", "-id", std::to_string(w)});
    return std::regex_search(text, m, std::regex(R"(Width: (\d+))")) ? std::stoi(m[1]) : 0;
}

int height_of(long w) {
    std::smatch m;
    const std::string text = server->output_of({"xwininfo", "-id", std::to_string(w)});
    return std::regex_search(text, m, std::regex(R"(Height: (\d+))")) ? std::stoi(m[1]) : 0;
}

// The main window: the one 500 pixels wide of the windows with the title (the tray icon has it
// too).
long main_window(Program& program) {
    long main = 0;
    EXPECT_TRUE(wait_until(
        [&] {
            for (long id : search({"--name", "^Korvath"}))
                if (width_of(id) == 500) main = id;
            return main != 0;
        },
        60s))
        << program.log();
    return main;
}

void drag(int x0, int y0, int dx, int dy) {
    xdotool({"mousemove", std::to_string(x0), std::to_string(y0), "mousedown", "1", "mousemove",
             std::to_string(x0 + dx / 3), std::to_string(y0 + dy / 3), "mousemove",
             std::to_string(x0 + dx / 2), std::to_string(y0 + dy / 2), "mousemove", std::to_string(x0 + dx),
             std::to_string(y0 + dy), "mouseup", "1"});
}

// The title bar's "─", at the right end of the 36-pixel bar.
void press_minimise(const State& s) {
    xdotool({"mousemove", std::to_string(s.x + 500 - 25), std::to_string(s.y + 18), "click", "1"});
}

// The first slider canvas (brightness): 28 pixels high, as wide as a track.
Win first_slider(long main) {
    Win best;
    for (const Win& w : window_tree(main))
        if (w.h == 28 && w.w >= 150 && w.w <= 420 && (best.id == 0 || w.y < best.y)) best = w;
    return best;
}

TEST(Desktop, TrayDocksTheIconWhoseClicksShowTheWindowAndWhoseMenuQuits) {
    probe(*server, "pattern", "DUMMY0");
    const GammaRamp start0 = ramp_of("DUMMY0");
    auto tray = start_tray();
    // The menu holds "开机启动": never the user's own autostart folder.
    const auto folder = server->work_dir() / "tray";
    Program program(folder, Program::Options{.env = {"XDG_CONFIG_HOME=" + (folder / "xdg").string()}});
    ASSERT_TRUE(program.started());
    const long main = main_window(program);
    Win icon;
    ASSERT_TRUE(wait_until([&] { return docked(icon); }, 10s)) << program.log();
    ASSERT_TRUE(wait_until([&] { return state_of(main).viewable; }, 10s));

    // A ramp to put back: a click on the brightness track.
    const Win slider = first_slider(main);
    ASSERT_NE(slider.id, 0);
    xdotool(
        {"mousemove", std::to_string(slider.x + slider.w / 4), std::to_string(slider.cy()), "click", "1"});
    ASSERT_TRUE(wait_until([&] { return ramp_of("DUMMY0") != start0; }, 5s));

    // "─" hides the window; a left click on the icon shows it again.
    press_minimise(state_of(main));
    ASSERT_TRUE(wait_until([&] { return !state_of(main).viewable; }, 5s));
    click(icon);
    ASSERT_TRUE(wait_until([&] { return state_of(main).viewable; }, 5s));

    // The tray dies while the window is hidden in it: the window comes back at once, and the
    // icon is not left behind on the desktop.
    press_minimise(state_of(main));
    ASSERT_TRUE(wait_until([&] { return !state_of(main).viewable; }, 5s));
    tray->kill_and_wait(SIGKILL);
    EXPECT_TRUE(wait_until([&] { return state_of(main).viewable; }, 5s));
    EXPECT_FALSE(tray_icon().has_value());

    // A new tray: the icon docks again.
    tray = start_tray();
    ASSERT_TRUE(wait_until([&] { return docked(icon); }, 10s)) << program.log();

    // The right-click menu at the pointer; its last item, "退出", quits with status 0 and puts
    // the start ramp back.
    xdotool({"mousemove", std::to_string(icon.cx()), std::to_string(icon.cy()), "click", "3"});
    std::vector<Win> menus;
    ASSERT_TRUE(wait_until(
        [&] {
            menus = windows_listed({"-root", "-children"}, R"("[^"]*": \("[^"]*" "Menu"\))");
            return menus.size() == 1 && state_of(menus[0].id).viewable;
        },
        5s));
    const Win& menu = menus[0];
    xdotool({"mousemove", std::to_string(menu.cx()), std::to_string(menu.y + menu.h * 9 / 10), "click", "1"});
    EXPECT_EQ(program.wait_exit(20s), 0) << program.log();
    EXPECT_EQ(ramp_of("DUMMY0"), start0);
}

// The tray menu's windows that are shown (the menu, its submenu).
std::vector<Win> shown_menus() {
    std::vector<Win> shown;
    for (const Win& w : windows_listed({"-root", "-children"}, R"("[^"]*": \("[^"]*" "Menu"\))"))
        if (state_of(w.id).viewable) shown.push_back(w);
    return shown;
}

TEST(Desktop, StartedHiddenInTheTrayAProfileIsAppliedWithClicksInTheTrayMenu) {
    probe(*server, "pattern", "DUMMY0");
    probe(*server, "pattern", "DUMMY2");
    const GammaRamp start0 = ramp_of("DUMMY0");
    const GammaRamp start2 = ramp_of("DUMMY2");
    auto tray = start_tray("left");
    const auto folder = server->work_dir() / "tray-profiles";
    copy_program(build_output("lumivane").parent_path(), folder);
    std::ofstream(folder / "config.json") << R"({"profiles": {"A": {"brightness": 0.6, "contrast": 1.0,
        "gamma_r": 1.0, "gamma_g": 0.9, "gamma_b": 1.0}}, "hotkeys": {}, "last_profile": null})";
    Program program(folder, Program::Options{.fresh_copy = false,
                                             .env = {"XDG_CONFIG_HOME=" + (folder / "xdg").string()},
                                             .args = {"--hidden"}});
    Win icon;
    ASSERT_TRUE(wait_until([&] { return docked(icon); }, 60s)) << program.log();
    // In the tray: the window is there, and stays unseen.
    std::vector<long> windows;
    ASSERT_TRUE(wait_until([&] { return !(windows = search({"--name", "^Korvath"})).empty(); }, 10s));
    const auto any_main_shown = [] {
        for (long id : search({"--name", "^Korvath"}))
            if (width_of(id) == 500 && state_of(id).viewable) return true;
        return false;
    };
    EXPECT_FALSE(wait_until(any_main_shown, 2s)) << "started hidden, yet the window showed";

    // Right-click, then "方案" (the second of five entries), then the profile.
    xdotool({"mousemove", std::to_string(icon.cx()), std::to_string(icon.cy()), "click", "3"});
    std::vector<Win> menus;
    ASSERT_TRUE(wait_until([&] { return (menus = shown_menus()).size() == 1; }, 5s));
    const Win menu = menus[0];
    // As a hand does: onto "方案", which opens its submenu, then across into it.
    const int row = menu.y + menu.h * 3 / 10;
    xdotool({"mousemove", std::to_string(menu.cx()), std::to_string(row)});
    ASSERT_TRUE(wait_until([&] { return (menus = shown_menus()).size() == 2; }, 5s));
    const Win sub = menus[0].id == menu.id ? menus[1] : menus[0];
    const fs::path shots = fs::path(LUMIVANE_SHOTS);
    fs::create_directories(shots);
    const std::string y = std::to_string(sub.cy());
    xdotool({"mousemove", std::to_string(sub.x + 6), y, "sleep", "0.2", "mousemove", std::to_string(sub.cx()),
             y, "sleep", "0.2"});
    server->run({"xwd", "-root", "-silent", "-out", (shots / "tray_menu.xwd").string()});
    xdotool({"click", "1"});

    // To the selected monitor (DUMMY0) alone, and nothing shown.
    EXPECT_TRUE(wait_until(
        [] { return ramp_of("DUMMY0") == lumivane::compute_gamma_ramp(0.6, 1.0, 1.0, 0.9, 1.0); }, 5s));
    EXPECT_EQ(ramp_of("DUMMY2"), start2);
    EXPECT_TRUE(wait_until([] { return shown_menus().empty(); }, 5s));
    EXPECT_FALSE(any_main_shown());
    EXPECT_EQ(program.terminate(), 0) << program.log();
    EXPECT_EQ(ramp_of("DUMMY0"), start0);
}

TEST(Desktop, WithoutIconFileTheTrayShowsThePlainPrimarySquare) {
    auto tray = start_tray();
    Program program(server->work_dir() / "no-icon", /*with_icon=*/false);
    ASSERT_TRUE(program.started());
    Win icon;
    ASSERT_TRUE(wait_until([&] { return docked(icon); }, 20s)) << program.log();
    // The picture is drawn once the tray has mapped the icon: its middle and its left edge. The
    // tray may still be laying its windows out when the icon is first seen docked: the icon's
    // place is read again on every look.
    for (const bool middle : {true, false}) {
        std::string where, pixel;
        EXPECT_TRUE(wait_until(
            [&] {
                if (const auto now = tray_icon()) icon = *now;
                const int x = middle ? icon.cx() : icon.x + 1;
                where = "1x1+" + std::to_string(x) + "+" + std::to_string(icon.cy());
                pixel = server->output_of({"import", "-window", "root", "-crop", where, "txt:-"});
                return pixel.find("srgb(90,141,238)") != std::string::npos;
            },
            5s))
            << where << ": " << pixel;
    }
    EXPECT_EQ(program.terminate(), 0) << program.log();
}

TEST(Desktop, UnderAWindowManagerTheWindowIsFramedIconifiedRestoredFramelessAndDraggedExactly) {
    auto wm = start_window_manager();
    Program program(server->work_dir() / "wm");
    ASSERT_TRUE(program.started());
    const long main = main_window(program);
    ASSERT_TRUE(wait_until([&] { return state_of(main).viewable && wm_state(main) == "Normal"; }, 10s));

    // No tray: the manager's frame, around the window.
    EXPECT_NE(top_level_of(main), main);
    EXPECT_FALSE(state_of(main).override_redirect);
    EXPECT_EQ(prop(main, "_NET_FRAME_EXTENTS").find("= 0, 0, 0, 0"), std::string::npos);

    // A drag by the title bar moves the window exactly as far as the pointer went.
    for (int round = 0; round < 2; ++round) {
        const State before = state_of(main);
        drag(before.x + 120, before.y + 18, 37, 23);
        ASSERT_TRUE(wait_until([&] { return state_of(main).x == before.x + 37; }, 5s))
            << state_of(main).x << " " << before.x;
        EXPECT_EQ(state_of(main).y, before.y + 23);

        if (round == 1) break;
        // "─" iconifies to the task bar; the manager's restore brings the window back without
        // its frame, still managed, at the place computed when it was built.
        press_minimise(state_of(main));
        ASSERT_TRUE(wait_until([&] { return wm_state(main) == "Iconic"; }, 5s));
        EXPECT_FALSE(state_of(main).viewable);
        xdotool({"windowactivate", std::to_string(main)});
        ASSERT_TRUE(wait_until([&] { return state_of(main).viewable; }, 5s));
        EXPECT_TRUE(wait_until(
            [&] { return prop(main, "_NET_FRAME_EXTENTS").find("= 0, 0, 0, 0") != std::string::npos; }, 5s))
            << prop(main, "_NET_FRAME_EXTENTS");
        EXPECT_EQ(wm_state(main), "Normal");
        EXPECT_FALSE(state_of(main).override_redirect);
    }

    // A second start shows the window where it is.
    const State here = state_of(main);
    Program second(server->work_dir() / "wm", /*with_icon=*/true, /*fresh_copy=*/false);
    EXPECT_EQ(second.wait_exit(30s), 0);
    EXPECT_EQ(state_of(main).x, here.x);
    EXPECT_EQ(state_of(main).y, here.y);

    EXPECT_EQ(program.terminate(), 0) << program.log();
}

TEST(Desktop, UnderAWindowManagerWithATrayTheWindowIsFramelessManagedAndHides) {
    auto wm = start_window_manager();
    auto tray = start_tray();
    Program program(server->work_dir() / "wm-tray");
    ASSERT_TRUE(program.started());
    const long main = main_window(program);
    Win icon;
    ASSERT_TRUE(wait_until([&] { return docked(icon) && state_of(main).viewable; }, 10s)) << program.log();
    EXPECT_EQ(wm_state(main), "Normal");
    EXPECT_FALSE(state_of(main).override_redirect);
    EXPECT_NE(prop(main, "_NET_FRAME_EXTENTS").find("= 0, 0, 0, 0"), std::string::npos);

    const State before = state_of(main);
    drag(before.x + 120, before.y + 18, -41, 17);
    ASSERT_TRUE(wait_until([&] { return state_of(main).x == before.x - 41; }, 5s))
        << state_of(main).x << "," << state_of(main).y << " from " << before.x << "," << before.y;
    EXPECT_EQ(state_of(main).y, before.y + 17);

    press_minimise(state_of(main));
    ASSERT_TRUE(wait_until([&] { return !state_of(main).viewable; }, 5s));
    EXPECT_NE(wm_state(main), "Iconic");  // hidden in the tray, not on the task bar
    click(icon);
    ASSERT_TRUE(wait_until([&] { return state_of(main).viewable; }, 5s));
    EXPECT_EQ(program.terminate(), 0) << program.log();
}

TEST(Desktop, TheWindowOpensCentredOnThePrimaryMonitor) {
    // DUMMY2 (right of DUMMY0) as the primary output.
    ASSERT_EQ(server->run({"xrandr", "--output", "DUMMY2", "--primary"}), 0);
    const std::string query = server->output_of({"xrandr", "--query"});
    std::smatch m;
    ASSERT_TRUE(
        std::regex_search(query, m, std::regex(R"(DUMMY2 connected primary (\d+)x(\d+)\+(\d+)\+(\d+))")))
        << query;
    const int w = std::stoi(m[1]), h = std::stoi(m[2]), x = std::stoi(m[3]), y = std::stoi(m[4]);
    Program program(server->work_dir() / "centre");
    ASSERT_TRUE(program.started());
    const long main = main_window(program);
    ASSERT_TRUE(wait_until([&] { return state_of(main).viewable; }, 10s));
    // The start can show the window at its build position for a moment under load (while the
    // crash guardian gets ready); where it comes to rest is what counts here.
    const int want_x = x + w / 2 - 250;
    wait_until([&] { return state_of(main).x == want_x; }, 5s);
    const State s = state_of(main);
    EXPECT_EQ(s.x, want_x);
    EXPECT_EQ(s.y, y + h / 2 - height_of(main) / 2);
    EXPECT_EQ(program.terminate(), 0) << program.log();
    server->run({"xrandr", "--output", "DUMMY0", "--primary"});
}

}  // namespace
