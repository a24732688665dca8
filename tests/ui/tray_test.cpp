// The tray icon over the fake tray: what it is made of, its thread, what its clicks and menu do
// (only through the UI thread), the tray going away and coming back, and window placement on the
// primary monitor and by a second start.

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <thread>

#include "app/icon_file.h"
#include "app/startup.h"
#include "app/tray_icon.h"
#include "app_fixture.h"
#include "tk/frame.h"

namespace lumivane {
namespace {

using namespace testing::window_names;

class Tray : public testing::AppFixture {
protected:
    Lumivane& make_app_with_tray(LumivaneOptions options = {}) {
        auto& a = make_app(std::move(options));
        a.set_tray_icon(try_add_tray_icon(a));
        EXPECT_NE(a.tray_icon(), nullptr);
        EXPECT_TRUE(pump_until(tk(), [&] { return platform.tray().running(); }));
        update();
        return a;
    }
    std::string wm(const char* what) { return tk().call("wm", what, ".").str(); }
    int winfo(const char* what, const std::string& path = ".") {
        return static_cast<int>(tk().call("winfo", what, path).to_int());
    }
    // Children of the main window of a Tk class ("Menu", "Toplevel").
    std::vector<std::string> children_of_class(const std::string& cls) {
        std::vector<std::string> out;
        if (!tk().main_window_exists()) return out;
        for (const auto& kid : tk().call("winfo", "children", ".").to_list())
            if (tk().call("winfo", "class", kid).str() == cls) out.push_back(kid);
        return out;
    }
    // The events asked of the tray have run on its thread; nothing has run on the UI thread yet.
    void tray_did_its_part() { ASSERT_TRUE(platform.tray().wait_idle()); }
};

TEST_F(Tray, IconIsMadeOfTitleImageAndTwoItemMenuAndRunsOnItsOwnThread) {
    const auto shipped =
        read_icon_image(platform::executable_path().parent_path() / "resources" / "icon.ico");
    ASSERT_TRUE(shipped.has_value()) << "resources/icon.ico is not beside the test program";
    auto& a = make_app_with_tray();
    const auto setup = platform.tray().setup();
    ASSERT_TRUE(setup.has_value());
    EXPECT_EQ(setup->identifier, std::string(APP_TITLE));
    EXPECT_EQ(setup->tooltip, std::string(APP_TITLE));
    // The largest picture of icon.ico, decoded.
    EXPECT_EQ(setup->image.width, 256);
    EXPECT_EQ(setup->image.height, 256);
    EXPECT_EQ(setup->image.width, shipped->width);
    EXPECT_EQ(setup->image.rgba, shipped->rgba);
    ASSERT_EQ(setup->menu.size(), 2u);
    EXPECT_EQ(setup->menu[0].text, "显示");
    EXPECT_TRUE(setup->menu[0].is_default);
    EXPECT_EQ(setup->menu[1].text, "退出");
    EXPECT_FALSE(setup->menu[1].is_default);
    ASSERT_TRUE(platform.tray().loop_thread().has_value());
    EXPECT_NE(*platform.tray().loop_thread(), std::this_thread::get_id());
    EXPECT_TRUE(a.tray_icon()->available());

    // The quit routine stops the icon's loop.
    a._quit_app();
    EXPECT_TRUE(platform.tray().stopped());
    EXPECT_TRUE(pump_until(tk(), [&] { return !platform.tray().running(); }));
}

TEST_F(Tray, WithoutIconFileThePictureIsThePlainPrimarySquare) {
    for (const char* content : {"", "not an icon"}) {
        SCOPED_TRACE(content);
        const auto res = dir / "res";
        std::filesystem::remove_all(res);
        std::filesystem::create_directories(res);
        if (*content) std::ofstream(res / "icon.ico") << content;
        make_app_with_tray({.tk = {}, .resource_dir = res});
        const auto setup = platform.tray().setup();
        ASSERT_TRUE(setup.has_value());
        EXPECT_EQ(setup->image.width, 64);
        EXPECT_EQ(setup->image.height, 64);
        ASSERT_EQ(setup->image.rgba.size(), 64u * 64u * 4u);
        for (std::size_t i = 0; i < setup->image.rgba.size(); i += 4) {
            ASSERT_EQ(setup->image.rgba[i], 90) << i;
            ASSERT_EQ(setup->image.rgba[i + 1], 141) << i;
            ASSERT_EQ(setup->image.rgba[i + 2], 238) << i;
            ASSERT_EQ(setup->image.rgba[i + 3], 255) << i;
        }
        app.reset();
    }
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(Tray, NoTrayGivesNoIcon) {
    platform.tray().set_available(false);
    auto& a = make_app();
    EXPECT_EQ(try_add_tray_icon(a), nullptr);
    EXPECT_FALSE(platform.tray().icon_created());
}

TEST_F(Tray, LeftClickShowsTheHiddenWindowThroughTheUiThread) {
    auto& a = make_app_with_tray();
    a._minimize();
    update();
    ASSERT_EQ(wm("state"), "withdrawn");
    platform.tray().click(1);
    tray_did_its_part();
    EXPECT_EQ(wm("state"), "withdrawn");  // the tray thread only posted
    ASSERT_TRUE(pump_until(tk(), [&] { return wm("state") == "normal"; }));
    EXPECT_FALSE(probe(a).first_show());
}

TEST_F(Tray, RightClickPostsTheDarkMenuWhoseItemsShowAndQuit) {
    auto& a = make_app_with_tray();
    a._hide_to_tray();
    update();
    platform.tray().click(3, 600, 500);
    tray_did_its_part();
    EXPECT_TRUE(children_of_class("Menu").empty());  // made on the UI thread, not the tray's
    std::string menu;
    ASSERT_TRUE(pump_until(tk(), [&] {
        const auto menus = children_of_class("Menu");
        if (menus.empty() || !tk().call("winfo", "ismapped", menus[0]).to_bool()) return false;
        menu = menus[0];
        return true;
    }));
    EXPECT_EQ(wm("state"), "withdrawn");  // the menu alone shows nothing
    // At the pointer, in the palette; the default item in bold.
    EXPECT_NEAR(winfo("rootx", menu), 600, 2);
    EXPECT_NEAR(winfo("rooty", menu), 500, 2);
    EXPECT_EQ(tk().call(menu, "cget", "-background").str(), palette_color("card"));
    EXPECT_EQ(tk().call(menu, "cget", "-foreground").str(), palette_color("text"));
    EXPECT_EQ(tk().call(menu, "cget", "-activebackground").str(), palette_color("primary_dim"));
    ASSERT_EQ(tk().call(menu, "index", "end").to_int(), 1);
    EXPECT_EQ(tk().call(menu, "entrycget", 0, "-label").str(), "显示");
    EXPECT_EQ(tk().call(menu, "entrycget", 1, "-label").str(), "退出");
    EXPECT_NE(tk().call(menu, "entrycget", 0, "-font").str().find("bold"), std::string::npos);
    EXPECT_EQ(tk().call(menu, "entrycget", 1, "-font").str().find("bold"), std::string::npos);

    // "显示" posts show_window.
    tk().call("tk::MenuUnpost", menu);
    tk().call(menu, "invoke", 0);
    EXPECT_EQ(wm("state"), "withdrawn");  // posted, not run inside the item
    ASSERT_TRUE(pump_until(tk(), [&] { return wm("state") == "normal"; }));

    // "退出", chosen twice: one quit, the adjusted display back to its start ramp, the icon
    // stopped.
    a.displays().apply("DISPLAY1", MonitorSettings{0.5, 1.0, 1.0, 1.0, 1.0});
    platform.tray().click(3, 10, 10);
    tray_did_its_part();
    ASSERT_TRUE(pump_until(tk(), [&] { return tk().call("winfo", "ismapped", menu).to_bool(); }));
    tk().call("tk::MenuUnpost", menu);
    tk().call(menu, "invoke", 1);
    tk().call(menu, "invoke", 1);
    EXPECT_FALSE(probe(a).quitting());
    ASSERT_TRUE(pump_until(tk(), [&] { return !tk().main_window_exists(); }));
    pump_for(tk(), 30);
    EXPECT_TRUE(probe(a).quitting());
    EXPECT_TRUE(platform.tray().stopped());
    // Only the display adjusted gets its start ramp back.
    EXPECT_EQ(platform.display("DISPLAY1").writes.size(), 2u);
    EXPECT_TRUE(platform.display("DISPLAY2").writes.empty());
}

TEST_F(Tray, HoveringShowsTheTitleAsTooltipAndLeavingHidesIt) {
    make_app_with_tray();
    platform.tray().hover(true, 300, 200);
    tray_did_its_part();
    std::string tip;
    ASSERT_TRUE(pump_until(tk(), [&] {
        const auto tops = children_of_class("Toplevel");
        if (tops.empty() || !tk().call("winfo", "ismapped", tops[0]).to_bool()) return false;
        tip = tops[0];
        return true;
    }));
    EXPECT_EQ(tk().call("wm", "overrideredirect", tip).str(), "1");
    const auto kids = tk().call("winfo", "children", tip).to_list();
    ASSERT_EQ(kids.size(), 1u);
    EXPECT_EQ(tk().call(kids[0], "cget", "-text").str(), std::string(APP_TITLE));
    EXPECT_EQ(tk().call(kids[0], "cget", "-background").str(), palette_color("card"));
    // Near the pointer, below and right of it.
    EXPECT_EQ(winfo("rootx", tip), 312);
    EXPECT_EQ(winfo("rooty", tip), 220);

    platform.tray().hover(false);
    tray_did_its_part();
    ASSERT_TRUE(pump_until(tk(), [&] { return children_of_class("Toplevel").empty(); }));
    // Leaving before the tooltip came: it never comes.
    platform.tray().hover(true, 300, 200);
    platform.tray().hover(false);
    tray_did_its_part();
    pump_for(tk(), 800);
    EXPECT_TRUE(children_of_class("Toplevel").empty());
}

TEST_F(Tray, TrayGoingAwayShowsTheHiddenWindowAndMinimisingGoesToTheTaskBarUntilANewTrayDocks) {
    auto& a = make_app_with_tray();
    // Gone while the window is shown: nothing changes.
    platform.tray().go_away();
    tray_did_its_part();
    pump_for(tk(), 30);
    EXPECT_EQ(wm("state"), "normal");
    EXPECT_FALSE(a.tray_icon()->available());
    platform.tray().come_back();
    tray_did_its_part();
    EXPECT_TRUE(a.tray_icon()->available());

    // Gone while hidden in it: shown at once.
    a._minimize();
    update();
    ASSERT_EQ(wm("state"), "withdrawn");
    platform.tray().go_away();
    tray_did_its_part();
    ASSERT_TRUE(pump_until(tk(), [&] { return wm("state") == "normal"; }));
    // With no tray to hide in, "─" goes to the task bar. (Xvfb has no window manager: the
    // iconified window is mapped again at once, as a restore from the task bar.)
    a._minimize();
    EXPECT_TRUE(probe(a).minimized_via_taskbar());
    EXPECT_TRUE(tk::main_window_decorated(tk()));  // framed
    EXPECT_EQ(wm("state"), "iconic");
    ASSERT_TRUE(pump_until(tk(), [&] { return !probe(a).minimized_via_taskbar(); }));
    update();
    EXPECT_FALSE(tk::main_window_decorated(tk()));  // frameless

    // A new tray docks the icon: "─" hides to it again.
    platform.tray().come_back();
    tray_did_its_part();
    a._minimize();
    update();
    EXPECT_EQ(wm("state"), "withdrawn");
    EXPECT_FALSE(probe(a).minimized_via_taskbar());
}

TEST_F(Tray, MenuQuitThroughTheWholeProgramEndsWithStatusZero) {
    platform.add_display("D1", "d1");
    platform.add_display("D2", "d2");
    std::atomic<bool> done{false};
    std::thread tray_side([&] {
        // As the tray thread would: the menu's "退出" once the icon runs.
        while (!done && !platform.tray().running())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (auto setup = platform.tray().setup()) setup->menu[1].action();
    });
    const int status = run(platform, config_path, &boxes);
    done = true;
    tray_side.join();
    EXPECT_EQ(status, EXIT_OK);
    EXPECT_TRUE(platform.tray().stopped());
    // Nothing was adjusted: nothing is written, every display is let go.
    for (const char* d : {"D1", "D2"}) {
        EXPECT_TRUE(platform.display(d).writes.empty()) << d;
        EXPECT_EQ(platform.display(d).open_count, 0) << d;
    }
}

// --------------------------------------------------------------------------- placement

// Xvfb's one 1280 x 1024 screen, split into two monitors side by side.
const platform::MonitorRect LEFT{0, 0, 640, 1024, false};
const platform::MonitorRect RIGHT{640, 0, 640, 1024, false};

TEST_F(Tray, WindowOpensCentredOnThePrimaryMonitorNeverAcrossTwo) {
    auto right = RIGHT;
    right.primary = true;
    platform.set_desktop({{LEFT, right}, std::pair{10, 10}});
    auto& a = make_app();
    update();
    // Vertically centred by the window's height (the content's, at least 640) on the 1024 rows.
    const int height = winfo("height");
    ASSERT_GE(height, 640);
    const int top = 512 - height / 2;
    EXPECT_EQ(*probe(a).normal_geometry(), "500x" + std::to_string(height) + "+710+" + std::to_string(top));
    EXPECT_EQ(winfo("rootx"), 710);

    // Without a tray, the frame and the centring go on the same monitor.
    tk().call("wm", "geometry", ".", "+0+0");
    _frame_and_centre(a);
    update();
    EXPECT_TRUE(tk::main_window_decorated(tk()));  // framed
    EXPECT_EQ(winfo("rootx"), 710);
    EXPECT_EQ(winfo("rooty"), top);

    // No primary: the monitor under the pointer.
    platform.set_desktop({{LEFT, RIGHT}, std::pair{100, 100}});
    tk().call("wm", "geometry", ".", "+900+0");
    a.set_tray_icon(try_add_tray_icon(a));
    a._hide_to_tray();
    a.show_window();  // the first show centres
    update();
    EXPECT_EQ(winfo("rootx"), 70);
    EXPECT_EQ(winfo("rooty"), top);
}

TEST_F(Tray, ARestoredWindowOffEveryMonitorComesBackOntoThePrimary) {
    auto left = LEFT;
    left.primary = true;
    platform.set_desktop({{left, RIGHT}, std::nullopt});
    auto& a = make_app();
    update();
    const int height = winfo("height");
    const int top = 512 - height / 2;
    EXPECT_EQ(*probe(a).normal_geometry(), "500x" + std::to_string(height) + "+70+" + std::to_string(top));
    // The left monitor goes; the right one becomes the primary.
    auto right = RIGHT;
    right.primary = true;
    platform.set_desktop({{right}, std::nullopt});
    a._minimize();
    EXPECT_TRUE(probe(a).minimized_via_taskbar());
    // Xvfb has no window manager: the iconified window is mapped again at once, as a restore.
    ASSERT_TRUE(pump_until(tk(), [&] { return !probe(a).minimized_via_taskbar(); }));
    update();
    EXPECT_FALSE(tk::main_window_decorated(tk()));  // frameless
    EXPECT_EQ(winfo("rootx"), 710);
    EXPECT_EQ(winfo("rooty"), top);

    // Shown from the tray off every monitor: onto the primary one too, even after the first show.
    a.set_tray_icon(try_add_tray_icon(a));
    a.show_window();
    tk().call("wm", "geometry", ".", "+30+40");
    update();
    a._hide_to_tray();
    a.show_window();
    update();
    EXPECT_EQ(winfo("rootx"), 710);
}

TEST_F(Tray, ASecondStartShowsTheWindowWhereItIsWithoutCentring) {
    auto& a = make_app_with_tray();
    tk().call("wm", "geometry", ".", "+30+40");
    update();
    a._hide_to_tray();
    update();
    platform.set_activation_channel(true);
    a._activate_window();
    update();
    EXPECT_EQ(wm("state"), "normal");
    EXPECT_EQ(winfo("rootx"), 30);
    EXPECT_EQ(winfo("rooty"), 40);
    EXPECT_TRUE(probe(a).first_show());  // still untouched: a tray "显示" would centre
}

}  // namespace
}  // namespace lumivane
