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

#include "app/window/placement.h"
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
std::unique_ptr<Helper> start_tray(const char* align = "right", const std::vector<std::string>& more = {}) {
    std::vector<std::string> argv = {"trayer",   "--edge", "bottom",      "--align", align,
                                     "--height", "32",     "--widthtype", "request"};
    argv.insert(argv.end(), more.begin(), more.end());
    auto tray = start_helper(argv);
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

// ------------------------------------------------------------ the tray menu on its monitor

using lumivane::Area;

// An output's rectangle on the screen, as xrandr shows it.
Area output_area(const std::string& output) {
    const std::string query = server->output_of({"xrandr", "--query"});
    std::smatch m;
    if (!std::regex_search(query, m,
                           std::regex(output + R"( connected (?:primary )?(\d+)x(\d+)\+(\d+)\+(\d+))")))
        return {};
    return {std::stoi(m[3]), std::stoi(m[4]), std::stoi(m[1]), std::stoi(m[2])};
}

// The work area of an output: the one the window manager publishes for the whole screen, on it.
Area work_area_of(const std::string& output) {
    const Area monitor = output_area(output);
    const std::string text = server->output_of({"xprop", "-root", "_NET_WORKAREA"});
    std::smatch m;
    if (!std::regex_search(text, m, std::regex(R"(= (\d+), (\d+), (\d+), (\d+))"))) return monitor;
    lumivane::platform::MonitorRect r{monitor.x, monitor.y, monitor.width, monitor.height};
    r.work_x = std::stoi(m[1]);
    r.work_y = std::stoi(m[2]);
    r.work_width = std::stoi(m[3]);
    r.work_height = std::stoi(m[4]);
    return lumivane::work_area(r);
}

// A tray at the right end of DUMMY0's bottom edge that reserves its strip, and DUMMY0's work
// area once the window manager has taken the strip off it. Now and then trayer, started just after
// the window manager, stays at the screen's corner unmanaged: it is started again then.
std::unique_ptr<Helper> start_reserving_tray(Area& work) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        auto tray = start_tray("right", {"--SetDockType", "true", "--SetPartialStrut", "true"});
        if (wait_until(
                [&] {
                    work = work_area_of("DUMMY0");
                    return work.height < output_area("DUMMY0").height;
                },
                4s))
            return tray;
        tray->kill_and_wait(SIGTERM);
    }
    ADD_FAILURE() << "the tray reserves no strip: " << server->output_of({"xprop", "-root", "_NET_WORKAREA"});
    return nullptr;
}

std::string text_of(const Win& w) {
    return std::to_string(w.w) + "x" + std::to_string(w.h) + "+" + std::to_string(w.x) + "+" +
           std::to_string(w.y);
}

std::string text_of(const Area& a) {
    return std::to_string(a.width) + "x" + std::to_string(a.height) + "+" + std::to_string(a.x) + "+" +
           std::to_string(a.y);
}

// Wholly inside the area, and clear of the icon and of the pointer (at the icon's middle).
void expect_beside(const Win& w, const Area& area, const Win& icon) {
    SCOPED_TRACE(text_of(w) + " in " + text_of(area) + ", icon " + text_of(icon));
    EXPECT_GE(w.x, area.x);
    EXPECT_GE(w.y, area.y);
    EXPECT_LE(w.x + w.w, area.x + area.width);
    EXPECT_LE(w.y + w.h, area.y + area.height);
    const bool over_icon =
        w.x < icon.x + icon.w && w.x + w.w > icon.x && w.y < icon.y + icon.h && w.y + w.h > icon.y;
    EXPECT_FALSE(over_icon);
}

// The tooltip, once shown.
std::optional<Win> shown_tooltip() {
    for (const Win& w : windows_listed({"-root", "-children"}, R"("[^"]*": \("traytip[0-9]*" "Toplevel"\))"))
        if (state_of(w.id).viewable && w.w > 1) return w;
    return std::nullopt;
}

// The main window when it is shown (the tray icon bears its title too).
long shown_main_window() {
    for (long id : search({"--name", "^Korvath"}))
        if (width_of(id) == 500 && state_of(id).viewable) return id;
    return 0;
}

// A crop of the screen around a window, for a person to look at.
void shot(const std::string& name, const Win& around, int margin = 60) {
    const fs::path shots = fs::path(LUMIVANE_SHOTS);
    fs::create_directories(shots);
    const int x = std::max(0, around.x - margin), y = std::max(0, around.y - margin);
    const std::string crop = std::to_string(around.w + 2 * margin) + "x" +
                             std::to_string(around.h + 2 * margin) + "+" + std::to_string(x) + "+" +
                             std::to_string(y);
    server->run({"import", "-window", "root", "-crop", crop, "+repage", (shots / (name + ".png")).string()});
}

// The smallest rectangle that holds every window.
Win united(const std::vector<Win>& windows) {
    Win all = windows.front();
    for (const Win& w : windows) {
        const int right = std::max(all.x + all.w, w.x + w.w), bottom = std::max(all.y + all.h, w.y + w.h);
        all.x = std::min(all.x, w.x);
        all.y = std::min(all.y, w.y);
        all.w = right - all.x;
        all.h = bottom - all.y;
    }
    return all;
}

const char* const PROFILE_A = R"({"profiles": {"A": {"brightness": 0.6, "contrast": 1.0,
    "gamma_r": 1.0, "gamma_g": 0.9, "gamma_b": 1.0}}, "hotkeys": {}, "last_profile": null})";

TEST(Desktop, ClicksOnTheIconWhileItsMenuIsOpenNeverRunAnItemAndTheMenuLiesOnTheIconsMonitor) {
    probe(*server, "pattern", "DUMMY0");
    const GammaRamp start0 = ramp_of("DUMMY0");
    auto wm = start_window_manager();
    // At the right end of DUMMY0's bottom edge, DUMMY2 beyond it; reserving its strip.
    Area work;
    auto tray = start_reserving_tray(work);
    ASSERT_TRUE(tray);
    const auto folder = server->work_dir() / "tray-clicks";
    copy_program(build_output("lumivane").parent_path(), folder);
    std::ofstream(folder / "config.json") << PROFILE_A;
    const std::vector<std::string> env = {"XDG_CONFIG_HOME=" + (folder / "xdg").string()};
    Program program(folder, Program::Options{.fresh_copy = false, .env = env, .args = {"--hidden"}});
    Win icon;
    ASSERT_TRUE(wait_until([&] { return docked(icon); }, 60s)) << program.log();
    ASSERT_TRUE(wait_until([&] { return icon.x + icon.w > work.x + work.width - 40; }, 5s) && docked(icon));
    // The player's profile on the screen: what an accidental "退出" or "全部重置" would undo.
    Program apply(folder, Program::Options{.fresh_copy = false, .env = env, .args = {"--apply", "A"}});
    ASSERT_EQ(apply.wait_exit(30s), 0) << apply.log();
    const GammaRamp profile = lumivane::compute_gamma_ramp(0.6, 1.0, 1.0, 0.9, 1.0);
    ASSERT_TRUE(wait_until([&] { return ramp_of("DUMMY0") == profile; }, 5s));
    const GammaRamp now2 = ramp_of("DUMMY2");
    const auto still_running_unchanged = [&] {
        EXPECT_EQ(program.wait_exit(1500ms), -2) << "the program ended\n" << program.log();
        EXPECT_EQ(ramp_of("DUMMY0"), profile);
        EXPECT_EQ(ramp_of("DUMMY2"), now2);
    };
    const std::string x = std::to_string(icon.cx()), y = std::to_string(icon.cy());
    std::vector<Win> menus;
    const auto menu_opens = [&] {
        return wait_until([&] { return (menus = shown_menus()).size() == 1; }, 5s);
    };
    const auto menu_closes = [&] { return wait_until([&] { return shown_menus().empty(); }, 5s); };

    // Opened beside the icon on DUMMY0, inside its work area, nothing of it under the pointer.
    xdotool({"mousemove", x, y, "click", "3"});
    ASSERT_TRUE(menu_opens());
    expect_beside(menus[0], work, icon);
    shot("tray_menu_bottom_right", united({menus[0], icon}));
    // Its submenu too: left of it, not on DUMMY2 beyond the edge.
    const Win menu = menus[0];
    xdotool({"mousemove", std::to_string(menu.cx()), std::to_string(menu.y + menu.h * 3 / 10)});
    ASSERT_TRUE(wait_until([&] { return (menus = shown_menus()).size() == 2; }, 5s));
    for (const Win& m : menus) expect_beside(m, work, icon);
    shot("tray_submenu_bottom_right", united({menus[0], menus[1], icon}));
    xdotool({"key", "Escape"});
    xdotool({"key", "Escape"});
    ASSERT_TRUE(menu_closes()) << "Escape left the menu open";

    // The walk that quit: open, Escape, then a right click held on the icon, which opens it again.
    xdotool({"mousemove", x, y, "click", "3", "sleep", "0.6", "key", "Escape"});
    EXPECT_TRUE(menu_closes()) << "Escape left the menu open";
    xdotool({"mousedown", "3", "sleep", "0.15", "mouseup", "3"});
    EXPECT_TRUE(menu_opens());
    still_running_unchanged();
    // A click on the icon while it is open, with either button: it closes, nothing runs (the
    // window stays hidden: not even the default item).
    for (const char* button : {"1", "3"}) {
        SCOPED_TRACE(button);
        if (shown_menus().empty()) xdotool({"mousemove", x, y, "click", "3"});
        ASSERT_TRUE(menu_opens());
        xdotool({"mousemove", x, y, "mousedown", button, "sleep", "0.15", "mouseup", button});
        EXPECT_TRUE(menu_closes()) << "the click left the menu open";
        still_running_unchanged();
        EXPECT_EQ(shown_main_window(), 0);
    }

    // The tooltip: beside the icon inside the work area too.
    xdotool({"mousemove", std::to_string(icon.cx()), std::to_string(icon.y - 80), "sleep", "0.2", "mousemove",
             x, y});
    std::optional<Win> tip;
    ASSERT_TRUE(wait_until([&] { return (tip = shown_tooltip()).has_value(); }, 5s));
    expect_beside(*tip, work, icon);
    shot("tray_tooltip_bottom_right", united({*tip, icon}));

    EXPECT_EQ(program.terminate(), 0) << program.log();
    EXPECT_EQ(ramp_of("DUMMY0"), start0);
}

TEST(Desktop, OnTheSecondMonitorTheTrayMenuSubmenuAndTooltipStayOnIt) {
    // At the bottom of DUMMY2, which is lower than DUMMY0: below its edge no monitor shows a thing.
    auto tray = start_tray("right", {"--monitor", "1"});
    const Area second = output_area("DUMMY2");
    const auto folder = server->work_dir() / "tray-second";
    Program program(folder, Program::Options{.env = {"XDG_CONFIG_HOME=" + (folder / "xdg").string()},
                                             .args = {"--hidden"}});
    Win icon;
    ASSERT_TRUE(wait_until([&] { return docked(icon) && icon.x >= second.x; }, 60s))
        << program.log() << " icon " << text_of(icon);
    ASSERT_LE(icon.y + icon.h, second.y + second.height) << "the tray is not on DUMMY2";
    const std::string x = std::to_string(icon.cx()), y = std::to_string(icon.cy());
    xdotool({"mousemove", x, y, "click", "3"});
    std::vector<Win> menus;
    ASSERT_TRUE(wait_until([&] { return (menus = shown_menus()).size() == 1; }, 5s));
    expect_beside(menus[0], second, icon);
    const Win menu = menus[0];
    xdotool({"mousemove", std::to_string(menu.cx()), std::to_string(menu.y + menu.h * 3 / 10)});
    ASSERT_TRUE(wait_until([&] { return (menus = shown_menus()).size() == 2; }, 5s));
    for (const Win& m : menus) expect_beside(m, second, icon);
    shot("tray_menu_second_monitor", united({menus[0], menus[1], icon}));
    xdotool({"key", "Escape", "key", "Escape"});
    ASSERT_TRUE(wait_until([] { return shown_menus().empty(); }, 5s));

    xdotool({"mousemove", x, std::to_string(icon.y - 80), "sleep", "0.2", "mousemove", x, y});
    std::optional<Win> tip;
    ASSERT_TRUE(wait_until([&] { return (tip = shown_tooltip()).has_value(); }, 5s));
    expect_beside(*tip, second, icon);
    shot("tray_tooltip_second_monitor", united({*tip, icon}));
    EXPECT_EQ(program.terminate(), 0) << program.log();
}

TEST(Desktop, StartedInTheTrayTheWindowShownByASecondStartIsCentredInThePrimarysWorkArea) {
    auto wm = start_window_manager();
    Area work;
    auto tray = start_reserving_tray(work);
    ASSERT_TRUE(tray);
    struct Case {
        const char* first;
        std::vector<std::string> second;
    };
    const Case cases[] = {{"--hidden", {}}, {"--autostart", {"--show"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        const auto folder = server->work_dir() / (std::string("tray-start") + c.first);
        Program program(folder, Program::Options{.env = {"XDG_CONFIG_HOME=" + (folder / "xdg").string()},
                                                 .args = {c.first}});
        Win icon;
        ASSERT_TRUE(wait_until([&] { return docked(icon); }, 60s)) << program.log();
        Program again(folder, Program::Options{.fresh_copy = false, .args = c.second});
        EXPECT_EQ(again.wait_exit(30s), 0) << again.log();
        long main = 0;
        ASSERT_TRUE(wait_until([&] { return (main = shown_main_window()) != 0; }, 10s));
        const int height = height_of(main);
        const auto [want_x, want_y] = lumivane::fitted_in(work, 500, height);
        // Where it comes to rest under the window manager.
        wait_until([&] { return state_of(main).x == want_x && state_of(main).y == want_y; }, 5s);
        EXPECT_EQ(state_of(main).x, want_x) << "500x" << height << " in " << text_of(work);
        EXPECT_EQ(state_of(main).y, want_y);
        if (std::string(c.first) == "--hidden") {
            server->run({"import", "-window", "root",
                         (fs::path(LUMIVANE_SHOTS) / "window_after_tray_start.png").string()});
            // Shown before: hidden and shown again by a second start, it comes back where it
            // was left.
            const State before = state_of(main);
            drag(before.x + 120, before.y + 18, -60, -20);
            ASSERT_TRUE(wait_until([&] { return state_of(main).x == before.x - 60; }, 5s));
            const State moved = state_of(main);
            press_minimise(moved);
            ASSERT_TRUE(wait_until([&] { return !state_of(main).viewable; }, 5s));
            Program third(folder, Program::Options{.fresh_copy = false});
            EXPECT_EQ(third.wait_exit(30s), 0) << third.log();
            ASSERT_TRUE(wait_until([&] { return state_of(main).viewable; }, 5s));
            wait_until([&] { return state_of(main).x == moved.x && state_of(main).y == moved.y; }, 3s);
            EXPECT_EQ(state_of(main).x, moved.x);
            EXPECT_EQ(state_of(main).y, moved.y);
        }
        EXPECT_EQ(program.terminate(), 0) << program.log();
    }
}

}  // namespace
