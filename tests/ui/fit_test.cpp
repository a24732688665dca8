// The main window on monitors lower than its content, each on an Xvfb of the monitor's size and
// resolution with the fake platform telling the monitor and its work area: the window lies in
// the work area (centred where it fits), its title bar and status line stay in place, the
// bindings list gives up rows, then the body scrolls under the wheel and the scroll bar, and
// "绑定快捷键" can be reached and opens its dialog inside the work area. Shown again after the
// work area shrank, or laid out again at another resolution, it still fits.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/panels/hotkey_dialog.h"
#include "app/panels/hotkey_panel.h"
#include "app/lumivane.h"
#include "app/window/placement.h"
#include "app/window/window_frame.h"
#include "fakes/fake_platform.h"
#include "fakes/scripted_message_boxes.h"
#include "lumivane_probe.h"
#include "use_display.h"
#include "widgets/scale.h"
#include "widgets/theme.h"

namespace lumivane {
namespace {

using testing::probe;
using testing::server_for;
using testing::UseDisplay;
using testing::XServer;

int as_int(const tk::Obj& o) { return static_cast<int>(o.to_int()); }

// A monitor with a work area of its own.
platform::MonitorRect monitor(int x, int y, int w, int h, bool primary, Area work) {
    platform::MonitorRect m{x, y, w, h, primary};
    m.work_x = work.x;
    m.work_y = work.y;
    m.work_width = work.width;
    m.work_height = work.height;
    return m;
}

// How the content meets the work area.
enum class Outcome {
    Fits,       // as it is
    FewerRows,  // once the bindings list gave up rows
    Scrolls,    // only with the body scrolling
};

struct Case {
    const char* name;
    XServer::Screen screen;
    std::vector<platform::MonitorRect> monitors;  // the primary one holds the window
    Outcome outcome;
};

class Window {
public:
    Window(Lumivane& app) : app_(app), tk_(app.tk()) {}
    int get(const char* what, const std::string& path = ".") { return as_int(tk_.call("winfo", what, path)); }
    int top() { return get("rooty"); }
    int bottom(const std::string& path = ".") { return get("rooty", path) + get("height", path); }
    // Lies wholly inside the area.
    void expect_inside(const Area& a, const std::string& path = ".") {
        SCOPED_TRACE(path);
        EXPECT_GE(get("rootx", path), a.x);
        EXPECT_GE(get("rooty", path), a.y);
        EXPECT_LE(get("rootx", path) + get("width", path), a.x + a.width);
        EXPECT_LE(bottom(path), a.y + a.height);
    }
    // Wholly between the title bar and the status line.
    bool in_view(const std::string& path) {
        return get("rooty", path) >= bottom(probe(app_).titlebar().path()) &&
               bottom(path) <= get("rooty", probe(app_).statusbar().path());
    }
    void wheel(const std::string& path, int button) {
        tk_.call("event", "generate", path, "<ButtonPress-" + std::to_string(button) + ">");
        tk_.call("event", "generate", path, "<ButtonRelease-" + std::to_string(button) + ">");
        tk_.update();
    }

private:
    Lumivane& app_;
    tk::Interp& tk_;
};

class Fits : public ::testing::TestWithParam<Case> {};

TEST_P(Fits, TheWindowLiesInTheWorkAreaAndEveryPartCanBeReached) {
    const Case& c = GetParam();
    UseDisplay use(server_for(c.screen).display());
    const auto dir = std::filesystem::temp_directory_path() /
                     ("lumivane-fit-" + std::to_string(::getpid()) + "-" +
                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "config.json") << R"({"profiles": {"A": {"brightness": 0.5, "contrast": 1.0}},
        "hotkeys": {"ctrl+f1": "A"}, "last_profile": "A"})";

    fake::FakePlatform platform;
    platform.add_display("DISPLAY1", "Primary Adapter");
    platform.set_desktop({c.monitors, std::nullopt});
    platform::MonitorRect held = c.monitors.front();
    for (const auto& m : c.monitors)
        if (m.primary) held = m;
    const Area work = work_area(held);
    fake::ScriptedMessageBoxes boxes;
    {
        Lumivane app(platform, dir / "config.json", &boxes);
        tk::Interp& tk = app.tk();
        std::vector<std::string> background;
        tk.set_background_error_handler([&](const std::string& m) { background.push_back(m); });
        tk.update();
        Window win(app);
        WindowFrame& frame = probe(app).frame();
        const std::string list = app.hotkey_listbox().path();
        const std::string bind = probe(app).profile_button(ProfilePanel::Button::BindHotkey).path();

        // Inside the work area: centred where it fits (the bindings list's rows given up where
        // that is enough), else as high as the work area and at its top, the body scrolling.
        win.expect_inside(work);
        const int width = win.get("width"), height = win.get("height");
        const int rows = as_int(tk.call(list, "cget", "-height"));
        EXPECT_EQ(frame.scrolling(), c.outcome == Outcome::Scrolls);
        if (frame.scrolling()) {
            EXPECT_EQ(height, work.height);
            EXPECT_EQ(win.top(), work.y);
            EXPECT_EQ(rows, HotkeyPanel::LIST_MIN_ROWS);
        } else {
            EXPECT_EQ(win.get("rootx"), work.x + centred_offset(work.width, width));
            EXPECT_EQ(win.top(), work.y + centred_offset(work.height, height));
        }
        if (c.outcome == Outcome::Fits) {
            EXPECT_EQ(rows, HotkeyPanel::LIST_ROWS);
        } else {
            EXPECT_LT(rows, HotkeyPanel::LIST_ROWS);
            EXPECT_GE(rows, HotkeyPanel::LIST_MIN_ROWS);
        }
        // Title bar at the top with its "─", status line at the bottom, both whole.
        EXPECT_EQ(win.get("rooty", probe(app).titlebar().path()), win.top());
        win.expect_inside(work, probe(app).titlebar().path());
        std::string minimise;
        for (const auto& part : tk.call("winfo", "children", probe(app).titlebar().path()).to_list())
            for (const auto& w : tk.call("winfo", "children", part).to_list())
                if (tk.call(w, "cget", "-text").str() == "─") minimise = w;
        ASSERT_FALSE(minimise.empty());
        win.expect_inside(work, minimise);
        EXPECT_EQ(win.bottom(probe(app).statusbar().path()), win.top() + height);
        EXPECT_TRUE(tk.call("winfo", "viewable", probe(app).statusbar().path()).to_bool());

        if (frame.scrolling()) {
            ASSERT_GT(frame.scroll_limit(), 0);
            const std::string bar = frame.scrollbar().path();
            EXPECT_TRUE(tk.call("winfo", "viewable", bar).to_bool());
            win.expect_inside(work, bar);
            // Its colours are the palette's.
            Style style(tk);
            EXPECT_EQ(style.lookup(SCROLLBAR_STYLE, "-troughcolor"), palette_color("bg"));
            EXPECT_EQ(style.lookup(SCROLLBAR_STYLE, "-background"), palette_color("border_focus"));

            // A slider keeps its own wheel: its value moves, the body does not.
            const auto& gamma = *app.sliders().at("gamma_r").slider;
            const double before = gamma.get();
            win.wheel(gamma.widget().path(), 4);
            EXPECT_EQ(frame.scroll_offset(), 0);
            EXPECT_NE(gamma.get(), before);
            // Elsewhere the wheel scrolls, down and back up, within its limits.
            const std::string caption = probe(app).titlebar().path();
            win.wheel(list, 5);
            EXPECT_GT(frame.scroll_offset(), 0);
            for (int i = 0; i < 100; ++i) win.wheel(caption, 5);
            EXPECT_EQ(frame.scroll_offset(), frame.scroll_limit());
            // At the end, the last card's bottom lies above the status line.
            const auto cards = tk.call("pack", "slaves", probe(app).body().path()).to_list();
            EXPECT_TRUE(win.in_view(cards.back()));
            for (int i = 0; i < 100; ++i) win.wheel(caption, 4);
            EXPECT_EQ(frame.scroll_offset(), 0);
            EXPECT_EQ(win.get("rooty", probe(app).body().path()),
                      win.bottom(probe(app).titlebar().path()) + Px(tk)(10));
            // The scroll bar drives it too, and shows where it is.
            tk.call(tk.call(bar, "cget", "-command").str(), "moveto", "1.0");
            tk.update();
            EXPECT_EQ(frame.scroll_offset(), frame.scroll_limit());
            EXPECT_DOUBLE_EQ(
                tk.call(bar, "get").to_list().size() == 2 ? std::stod(tk.call(bar, "get").to_list()[1]) : 0.0,
                1.0);
            frame.scroll_to(0);
            tk.update();
            // The keyboard focus on a widget out of view scrolls it into view: the bindings'
            // button seen from the top, the monitor list from the end (where they are out of it).
            const std::string clear = probe(app).clear_hotkeys_button().path();
            if (!win.in_view(clear)) {
                tk.call("focus", "-force", clear);
                tk.update();
                EXPECT_TRUE(win.in_view(clear));
            }
            frame.scroll_to(frame.scroll_limit());
            tk.update();
            const std::string combo = app.monitor_combo().path();
            if (!win.in_view(combo)) {
                tk.call("focus", "-force", combo);
                tk.update();
                EXPECT_TRUE(win.in_view(combo));
            }
            frame.scroll_to(0);
            tk.update();
        }

        // "绑定快捷键": reached with the wheel over the body, where it was out of view.
        for (int i = 0; i < 40 && !win.in_view(bind); ++i) win.wheel(probe(app).body().path(), 5);
        EXPECT_TRUE(win.in_view(bind));
        win.expect_inside(work, bind);
        app.profile_var().set("A");
        bool opened = false;
        tk.after(0, [&] {
            auto* dialog = probe(app).hotkey_dialog();
            ASSERT_NE(dialog, nullptr);
            opened = true;
            tk.update_idletasks();
            win.expect_inside(work, tk.call("winfo", "toplevel", dialog->ok_btn.path()).str());
            dialog->_on_cancel();
        });
        const auto guard = tk.after(4000, [&] {
            if (auto* d = probe(app).hotkey_dialog()) d->_on_cancel();
        });
        tk.call(bind, "invoke");
        tk.after_cancel(guard);
        EXPECT_TRUE(opened);

        // Laid out again at one and a half times the resolution, where it was: still inside.
        app._on_dpi_changed(c.screen.dpi * 3 / 2);
        tk.update();
        win.expect_inside(work);
        EXPECT_EQ(win.bottom(probe(app).statusbar().path()), win.top() + win.get("height"));

        // Shown once (the first show centres), dragged half off the work area, then the work area loses 100
        // rows at its top: shown again, the window lies inside the new one, title bar first.
        app.show_window();
        tk.update();
        win.expect_inside(work);
        tk.call("wm", "geometry", ".", "+" + std::to_string(work.x) + "+" + std::to_string(work.y + 300));
        tk.update();
        std::vector<platform::MonitorRect> lower = c.monitors;
        for (auto& m : lower) {
            if (m.x != held.x || m.y != held.y) continue;
            m.work_y += 100;
            m.work_height -= 100;
        }
        platform.set_desktop({lower, std::nullopt});
        app._hide_to_tray();
        app.show_window();
        tk.update();
        win.expect_inside({work.x, work.y + 100, work.width, work.height - 100});
        EXPECT_TRUE(frame.scrolling());
        EXPECT_EQ(background, std::vector<std::string>{});
    }
    std::filesystem::remove_all(dir);
}

const Area NO_PANEL_768{0, 0, 1366, 768};
const Case CASES[] = {
    {"LaptopScreenNoPanel",
     {1366, 768, 96},
     {monitor(0, 0, 1366, 768, true, NO_PANEL_768)},
     Outcome::FewerRows},
    {"LaptopScreenBottomPanel",
     {1366, 768, 96},
     {monitor(0, 0, 1366, 768, true, {0, 0, 1366, 728})},
     Outcome::Scrolls},
    {"FullHdAt144BottomPanel",
     {1920, 1080, 144},
     {monitor(0, 0, 1920, 1080, true, {0, 0, 1920, 1040})},
     Outcome::Scrolls},
    {"FullHdAt144PanelsTopAndLeft",
     {1920, 1080, 144},
     {monitor(0, 0, 1920, 1080, true, {60, 30, 1860, 1050})},
     Outcome::Scrolls},
    // The window's monitor right of another; its panel reserves more than the monitor (clipped).
    {"SecondMonitorRightOfTheFirst",
     {3286, 1080, 96},
     {monitor(0, 0, 1920, 1080, false, {0, 0, 1920, 1080}),
      monitor(1920, 0, 1366, 768, true, {1900, 0, 1386, 736})},
     Outcome::Scrolls},
    {"FullHdNoPanel", {1920, 1080, 96}, {monitor(0, 0, 1920, 1080, true, {0, 0, 1920, 1080})}, Outcome::Fits},
};

INSTANTIATE_TEST_SUITE_P(Screens, Fits, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.name);
                         });

// The wheel over a closed drop-down scrolls the page where it scrolls, and does nothing where it
// does not; it never picks another monitor or profile (which would retarget the sliders, or
// pre-fill the save dialog with another profile's name).
class WheelOverDropDowns : public ::testing::TestWithParam<Case> {};

TEST_P(WheelOverDropDowns, ScrollsThePageAndNeverChangesTheSelection) {
    const Case& c = GetParam();
    UseDisplay use(server_for(c.screen).display());
    const auto dir = std::filesystem::temp_directory_path() /
                     ("lumivane-wheel-" + std::to_string(::getpid()) + "-" + c.name);
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    // Three of each, the middle one selected: every wheel direction has somewhere to go.
    std::ofstream(dir / "config.json") << R"({"profiles": {"A": {"brightness": 0.5}, "B": {"brightness": 0.7},
        "C": {"brightness": 0.9}}, "hotkeys": {}, "last_profile": "B"})";

    fake::FakePlatform platform;
    for (const char* name : {"DISPLAY1", "DISPLAY2", "DISPLAY3"}) platform.add_display(name, "Adapter");
    platform.set_desktop({c.monitors, std::nullopt});
    fake::ScriptedMessageBoxes boxes;
    {
        Lumivane app(platform, dir / "config.json", &boxes);
        tk::Interp& tk = app.tk();
        std::vector<std::string> background;
        tk.set_background_error_handler([&](const std::string& m) { background.push_back(m); });
        tk.update();
        WindowFrame& frame = probe(app).frame();
        ASSERT_EQ(frame.scrolling(), c.outcome == Outcome::Scrolls);

        app.monitor_combo().call("current", 1);
        tk.call("event", "generate", app.monitor_combo().path(), "<<ComboboxSelected>>");
        app.profile_var().set("B");
        tk.update();
        const std::string monitor_text = app.monitor_var().get();
        ASSERT_EQ(app.profile_combo().call("current").to_int(), 1);

        struct Turn {
            const char* sequence;
            int delta;      // for <MouseWheel>
            int direction;  // +1: the page moves down (the offset grows)
        };
        const Turn turns[] = {{"<Button-4>", 0, -1},
                              {"<Button-5>", 0, +1},
                              {"<MouseWheel>", 120, -1},
                              {"<MouseWheel>", -120, +1}};
        for (const auto* combo : {&app.monitor_combo(), &app.profile_combo()}) {
            for (const auto& t : turns) {
                SCOPED_TRACE(combo->path() + " " + t.sequence + " " + std::to_string(t.delta));
                frame.scroll_to(frame.scroll_limit() / 2);
                tk.update();
                const int before = frame.scroll_offset();
                if (t.delta != 0) {
                    tk.call("event", "generate", combo->path(), t.sequence, "-delta", t.delta);
                } else {
                    tk.call("event", "generate", combo->path(), t.sequence);
                }
                tk.update();
                EXPECT_EQ(app.monitor_combo().call("current").to_int(), 1);
                EXPECT_EQ(app.monitor_var().get(), monitor_text);
                EXPECT_EQ(app.profile_combo().call("current").to_int(), 1);
                EXPECT_EQ(app.profile_var().get(), "B");
                if (frame.scrolling()) {
                    EXPECT_EQ(
                        t.direction > 0 ? frame.scroll_offset() > before : frame.scroll_offset() < before,
                        true)
                        << "offset " << before << " -> " << frame.scroll_offset();
                } else {
                    EXPECT_EQ(frame.scroll_offset(), 0);
                }
            }
        }
        // The sliders still drive the monitor that was selected, and only that one.
        const std::size_t writes[] = {platform.display("DISPLAY1").writes.size(),
                                      platform.display("DISPLAY2").writes.size(),
                                      platform.display("DISPLAY3").writes.size()};
        app.sliders().at("brightness").slider->set(1.3, true);
        tk.update();
        EXPECT_EQ(platform.display("DISPLAY1").writes.size(), writes[0]);
        EXPECT_GT(platform.display("DISPLAY2").writes.size(), writes[1]);
        EXPECT_EQ(platform.display("DISPLAY3").writes.size(), writes[2]);
        EXPECT_EQ(background, std::vector<std::string>{});
    }
    std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Screens, WheelOverDropDowns, ::testing::Values(CASES[1], CASES[2], CASES[5]),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace lumivane
