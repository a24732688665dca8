// The built program on monitors lower than its content, on the private dummy Xorg: a laptop's
// 1366 x 768 (bare, and under openbox with a 40-pixel bottom panel that reserves its strut) and
// 1920 x 1080 at 144 DPI. Looked at from the outside (xwininfo, xprop) and driven with xdotool:
// the whole window lies in the work area, a title-bar drag moves it, and "绑定快捷键" can be
// reached (with the wheel where it lies below the status line) and opens the capture dialog.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "child_process.h"
#include "program_copy.h"
#include "wait_until.h"
#include "x_test_environment.h"
#include "x_windows.h"

namespace {

using namespace lumivane::testing;
using namespace std::chrono_literals;

const auto* const env = ::testing::AddGlobalTestEnvironment(new lumivane::testing::XorgEnvironment(false));

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
};

Rect geometry_of(long id) {
    const std::string text = server->output_of({"xwininfo", "-id", std::to_string(id)});
    Rect r;
    std::smatch m;
    auto field = [&](const char* re) {
        return std::regex_search(text, m, std::regex(re)) ? std::stoi(m[1]) : 0;
    };
    r.x = field(R"(Absolute upper-left X:\s+(-?\d+))");
    r.y = field(R"(Absolute upper-left Y:\s+(-?\d+))");
    r.w = field(R"(Width: (\d+))");
    r.h = field(R"(Height: (\d+))");
    return r;
}

bool viewable(long id) {
    return server->output_of({"xwininfo", "-id", std::to_string(id)}).find("IsViewable") != std::string::npos;
}

void expect_inside(const Rect& r, const Rect& area, const char* what) {
    EXPECT_GE(r.x, area.x) << what;
    EXPECT_GE(r.y, area.y) << what;
    EXPECT_LE(r.x + r.w, area.x + area.w) << what;
    EXPECT_LE(r.y + r.h, area.y + area.h) << what;
}

// The root's _NET_WORKAREA (its first desktop), once the window manager published it.
std::optional<Rect> published_work_area() {
    const std::string text = server->output_of({"xprop", "-root", "_NET_WORKAREA"});
    std::smatch m;
    if (!std::regex_search(text, m, std::regex(R"(= (\d+), (\d+), (\d+), (\d+))"))) return std::nullopt;
    return Rect{std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3]), std::stoi(m[4])};
}

std::unique_ptr<ChildProcess> start_helper(const std::vector<std::string>& argv) {
    return std::make_unique<ChildProcess>(
        argv, ChildProcess::Options{.out = ChildProcess::Stream::Null, .err = ChildProcess::Stream::Null});
}

struct Screen {
    const char* name;
    int width, height, dpi;
    bool panel;                            // openbox, and a 40-pixel panel along the bottom with its strut
    std::optional<bool> expect_scrolling;  // none: either, by a few pixels of font metrics
};

// DUMMY0 alone at the size, the server reporting the resolution.
void set_screen(const Screen& s) {
    // Timings from cvt; the dummy's monitor accepts any.
    static const std::map<std::string, std::vector<std::string>> MODELINES = {
        {"1366x768",
         {"85.25", "1366", "1436", "1579", "1792", "768", "771", "781", "798", "-hsync", "+vsync"}},
        {"1920x1080",
         {"173.00", "1920", "2048", "2248", "2576", "1080", "1083", "1088", "1120", "-hsync", "+vsync"}},
    };
    const std::string size = std::to_string(s.width) + "x" + std::to_string(s.height);
    const std::string mode = size + "_fit";
    if (server->output_of({"xrandr", "--query"}).find(mode) == std::string::npos) {
        std::vector<std::string> newmode = {"xrandr", "--newmode", mode};
        for (const auto& v : MODELINES.at(size)) newmode.push_back(v);
        ASSERT_EQ(server->run(newmode), 0);
        ASSERT_EQ(server->run({"xrandr", "--addmode", "DUMMY0", mode}), 0);
    }
    ASSERT_EQ(server->run({"xrandr", "--output", "DUMMY0", "--mode", mode, "--pos", "0x0", "--primary"}), 0);
    ASSERT_EQ(server->run({"xrandr", "--fb", size, "--dpi", std::to_string(s.dpi)}), 0);
}

// Rows of buttons as seen from outside: windows of a button's size, by their row.
std::vector<Rect> profile_buttons(long main, double scale) {
    std::map<std::pair<int, int>, std::vector<Rect>> rows;
    for (const Win& w : window_tree(main)) {
        if (w.w >= 60 * scale && w.w <= 220 * scale && w.h >= 20 * scale && w.h <= 50 * scale)
            rows[{w.y, w.h}].push_back({w.x, w.y, w.w, w.h});
    }
    // The profile card's row of five: save, load, delete, bind hotkey, bind program; the last one the lowest such row.
    std::vector<Rect> found;
    for (auto& [key, row] : rows) {
        if (row.size() != 5) continue;
        std::sort(row.begin(), row.end(), [](const Rect& a, const Rect& b) { return a.x < b.x; });
        found = row;
    }
    return found;
}

// The program's dialogs: the visible windows with a name other than the main one, its tray
// icon and the helpers' (the panel, the window manager's).
std::vector<long> dialogs_of(long main) {
    std::vector<long> found;
    for (long id : other_windows_than(main)) {
        const std::string cls = server->output_of({"xprop", "-id", std::to_string(id), "WM_CLASS"});
        if (cls.find("trayer") == std::string::npos && cls.find("penbox") == std::string::npos &&
            geometry_of(id).w > 100)
            found.push_back(id);
    }
    return found;
}

std::string title_of(long id) {
    return server->output_of({"xprop", "-id", std::to_string(id), "_NET_WM_NAME"});
}

// The whole screen, where LUMIVANE_FIT_SHOTS names a folder.
void shot(const std::string& name) {
    if (const char* shots = std::getenv("LUMIVANE_FIT_SHOTS"))
        server->run({"import", "-window", "root", std::string(shots) + "/" + name + ".png"});
}

void click_at(const Rect& r) {
    xdotool({"mousemove", std::to_string(r.x + r.w / 2), std::to_string(r.y + r.h / 2), "click", "1"});
}

class Fit : public ::testing::TestWithParam<Screen> {};

TEST_P(Fit, TheWindowLiesInTheWorkAreaMovesAndReachesTheBindingsButton) {
    const Screen s = GetParam();
    set_screen(s);
    Rect work{0, 0, s.width, s.height};
    std::unique_ptr<ChildProcess> wm, panel;
    if (s.panel) {
        wm = start_helper({"openbox", "--sm-disable"});
        ASSERT_TRUE(wait_until([] { return published_work_area().has_value(); }, 10s));
        panel = start_helper({"trayer", "--edge", "bottom", "--height", "40", "--widthtype", "percent",
                              "--width", "100", "--SetDockType", "true", "--SetPartialStrut", "true"});
        work.h -= 40;
        ASSERT_TRUE(wait_until(
            [&] {
                const auto published = published_work_area();
                return published && published->h == work.h;
            },
            10s))
            << server->output_of({"xprop", "-root", "_NET_WORKAREA"});
    }
    const double scale = s.dpi / 96.0;
    const int width = static_cast<int>(std::lround(500 * scale));

    Program program(server->work_dir() / s.name);
    ASSERT_TRUE(program.started());
    long main = 0;
    ASSERT_TRUE(wait_until(
        [&] {
            for (long id : search({"--name", "^Korvath"}))
                if (geometry_of(id).w == width && viewable(id)) main = id;
            return main != 0;
        },
        60s))
        << program.log();
    // Where it comes to rest (the start may show it at its build position for a moment).
    Rect window;
    wait_until(
        [&] {
            window = geometry_of(main);
            return window.h >= std::min(static_cast<int>(640 * scale), work.h) && window.y >= work.y &&
                   window.y + window.h <= work.y + work.h;
        },
        5s);
    shot(std::string(s.name) + "-opened");
    expect_inside(window, work, "the window");
    const int titlebar = static_cast<int>(std::lround(36 * scale));

    // A drag by the title bar moves it as far as the pointer went, and back.
    for (const int d : {23, -23}) {
        const Rect before = geometry_of(main);
        xdotool({"mousemove", std::to_string(before.x + width / 4), std::to_string(before.y + titlebar / 2),
                 "mousedown", "1", "mousemove", std::to_string(before.x + width / 4 + d / 2),
                 std::to_string(before.y + titlebar / 2 + d / 2), "mousemove",
                 std::to_string(before.x + width / 4 + d), std::to_string(before.y + titlebar / 2 + d),
                 "mouseup", "1"});
        EXPECT_TRUE(wait_until([&] { return geometry_of(main).y == before.y + d; }, 5s))
            << geometry_of(main).y << " from " << before.y;
        EXPECT_EQ(geometry_of(main).x, before.x + d);
    }
    window = geometry_of(main);

    if (s.panel) {
        // The panel is a tray (trayer docks the icon): "─", the title bar's rightmost part, hides
        // the window in it; a second start shows it again where it was.
        Rect minimise{};
        for (const Win& w : window_tree(main)) {
            if (w.w > 0 && w.w < 60 * scale && w.y >= window.y && w.y + w.h <= window.y + titlebar &&
                w.x > minimise.x)
                minimise = {w.x, w.y, w.w, w.h};
        }
        ASSERT_GT(minimise.w, 0);
        click_at(minimise);
        EXPECT_TRUE(wait_until([&] { return !viewable(main); }, 10s));
        Program second(server->work_dir() / s.name, true, false);
        EXPECT_EQ(second.wait_exit(20s), 0) << second.log();
        ASSERT_TRUE(wait_until([&] { return viewable(main); }, 10s));
        ASSERT_TRUE(wait_until([&] { return geometry_of(main).y == window.y; }, 5s));
        window = geometry_of(main);
        expect_inside(window, work, "the window shown again");
    }

    // "绑定快捷键" (the fourth of the profile card's five buttons) between the title bar and the
    // status line; the wheel over the window's margin scrolls it there where it lies lower.
    std::vector<Rect> row = profile_buttons(main, scale);
    ASSERT_EQ(row.size(), 5u);
    const int status_top = window.y + window.h - static_cast<int>(std::lround(28 * scale));
    const auto in_view = [&](const Rect& b) { return b.y >= window.y + titlebar && b.y + b.h <= status_top; };
    const auto wheel = [&](const char* button) {
        xdotool({"mousemove", std::to_string(window.x + 3), std::to_string(window.y + window.h / 2), "click",
                 button});
    };

    // Where the body scrolls (its scroll bar shows in the right margin), one notch of the wheel
    // down moves the cards up.
    bool scrolls = false;
    for (const Win& w : window_tree(main))
        if (w.w == static_cast<int>(std::lround(6 * scale)) && w.h > 100 && viewable(w.id)) scrolls = true;
    if (s.expect_scrolling) {
        EXPECT_EQ(scrolls, *s.expect_scrolling);
    }
    if (scrolls) {
        const int at = row[3].y;
        wheel("5");
        EXPECT_TRUE(wait_until([&] { return profile_buttons(main, scale).at(3).y < at; }, 5s));
        row = profile_buttons(main, scale);
    }
    for (int i = 0; i < 30 && !in_view(row[3]); ++i) {
        xdotool({"mousemove", std::to_string(window.x + 3), std::to_string(window.y + window.h / 2), "click",
                 "5"});
        row = profile_buttons(main, scale);
        ASSERT_EQ(row.size(), 5u);
    }
    ASSERT_TRUE(in_view(row[3])) << row[3].y << " " << window.y << "+" << window.h;

    shot(std::string(s.name) + "-reached");

    // A profile to bind: saved through the name dialog, which selects it.
    click_at(row[0]);
    std::vector<long> dialogs;
    ASSERT_TRUE(wait_until([&] { return !(dialogs = dialogs_of(main)).empty(); }, 10s));
    expect_inside(geometry_of(dialogs.front()), work, "the name dialog");
    xdotool({"type", "--delay", "30", "fit"});
    xdotool({"key", "Return"});
    ASSERT_TRUE(wait_until([&] { return dialogs_of(main).empty(); }, 10s));

    click_at(row[3]);
    ASSERT_TRUE(wait_until([&] { return !(dialogs = dialogs_of(main)).empty(); }, 10s)) << program.log();
    EXPECT_NE(title_of(dialogs.front()).find("绑定快捷键"), std::string::npos) << title_of(dialogs.front());
    expect_inside(geometry_of(dialogs.front()), work, "the capture dialog");
    shot(std::string(s.name) + "-capture");

    EXPECT_EQ(program.terminate(), 0) << program.log();
    // The window manager leaves its work area on the root when it goes; the next screen has none.
    panel.reset();
    wm.reset();
    server->run({"xprop", "-root", "-remove", "_NET_WORKAREA"});
}

const Screen SCREENS[] = {
    {"Laptop", 1366, 768, 96, false, std::nullopt},
    {"LaptopBottomPanel", 1366, 768, 96, true, true},
    {"FullHdAt144", 1920, 1080, 144, false, true},
};

INSTANTIATE_TEST_SUITE_P(Screens, Fit, ::testing::ValuesIn(SCREENS),
                         [](const ::testing::TestParamInfo<Screen>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
