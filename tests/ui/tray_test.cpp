// The tray icon over the fake tray: what it is made of, its thread, what its clicks and menu do
// (only through the UI thread), the tray going away and coming back, and window placement on the
// primary monitor and by a second start.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <thread>

#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include "app/tray/icon_file.h"
#include "app/window/placement.h"
#include "app/startup.h"
#include "app/tray/tray_icon.h"
#include "app_fixture.h"
#include "gamma/monitor_settings.h"
#include "widgets/theme.h"
#include "tk/frame.h"
#include "use_display.h"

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
    // The tray menu, when one is posted.
    bool posted_menu(std::string& menu) {
        const auto menus = children_of_class("Menu");
        if (menus.empty() || !tk().call("winfo", "ismapped", menus[0]).to_bool()) return false;
        menu = menus[0];
        return true;
    }
    // Right-click on the icon; the posted menu.
    std::string open_menu() {
        platform.tray().click(3, 600, 500);
        EXPECT_TRUE(platform.tray().wait_idle());
        std::string menu;
        EXPECT_TRUE(pump_until(tk(), [&] { return posted_menu(menu); }));
        return menu;
    }
    // The labels of a Tk menu's entries.
    std::vector<std::string> labels_of(const std::string& menu) {
        std::vector<std::string> out;
        const tk::Obj end = tk().call(menu, "index", "end");
        if (end.str() == "none") return out;
        for (long long i = 0; i <= end.to_int(); ++i)
            out.push_back(tk().call(menu, "entrycget", i, "-label").str());
        return out;
    }
};

// An environment variable set for a scope, and put back.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST_F(Tray, IconIsMadeOfTitleImageAndItsMenuAndRunsOnItsOwnThread) {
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
    ASSERT_EQ(setup->menu.size(), 5u);
    const char* const texts[] = {"显示", "方案", "全部重置", "开机启动", "退出"};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(setup->menu[i].text, texts[i]);
        EXPECT_EQ(setup->menu[i].is_default, i == 0) << texts[i];
        EXPECT_EQ(setup->menu[i].checked.has_value(), i == 3)
            << texts[i] << ": only 开机启动 is a check item";
    }
    EXPECT_FALSE(setup->menu[1].submenu.empty());
    EXPECT_TRUE(setup->menu_now) << "where the system draws the menu, it asks for it as it opens";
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
    // Nowhere near the user's own autostart folder.
    const ScopedEnv xdg("XDG_CONFIG_HOME", (dir / "xdg").string());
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
    // Just below the pointer (the tray did not say where its icon is), never under it; in the
    // palette; the default item in bold.
    EXPECT_EQ(winfo("rootx", menu), 600);
    EXPECT_EQ(winfo("rooty", menu), 501);
    EXPECT_EQ(tk().call(menu, "cget", "-background").str(), palette_color("card"));
    EXPECT_EQ(tk().call(menu, "cget", "-foreground").str(), palette_color("text"));
    EXPECT_EQ(tk().call(menu, "cget", "-activebackground").str(), palette_color("primary_dim"));
    ASSERT_EQ(tk().call(menu, "index", "end").to_int(), 4);
    const char* const labels[] = {"显示", "方案", "全部重置", "开机启动", "退出"};
    const char* const types[] = {"command", "cascade", "command", "checkbutton", "command"};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(tk().call(menu, "entrycget", i, "-label").str(), labels[i]);
        EXPECT_EQ(tk().call(menu, "type", i).str(), types[i]) << labels[i];
        EXPECT_EQ(tk().call(menu, "entrycget", i, "-font").str().find("bold") != std::string::npos, i == 0)
            << labels[i];
    }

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
    // Made anew each time it opens.
    ASSERT_TRUE(pump_until(tk(), [&] { return posted_menu(menu); }));
    tk().call("tk::MenuUnpost", menu);
    tk().call(menu, "invoke", 4);
    tk().call(menu, "invoke", 4);
    EXPECT_FALSE(probe(a).quitting());
    ASSERT_TRUE(pump_until(tk(), [&] { return !tk().main_window_exists(); }));
    pump_for(tk(), 30);
    EXPECT_TRUE(probe(a).quitting());
    EXPECT_TRUE(platform.tray().stopped());
    // Only the display adjusted gets its start ramp back.
    EXPECT_EQ(platform.display("DISPLAY1").writes.size(), 2u);
    EXPECT_TRUE(platform.display("DISPLAY2").writes.empty());
}

const char* const PROFILES_AB = R"({
  "profiles": {
    "A": {"brightness": 0.7, "contrast": 1.0, "gamma_r": 1.0, "gamma_g": 1.0, "gamma_b": 1.0},
    "B": {"brightness": 1.2, "contrast": 1.0, "gamma_r": 0.9, "gamma_g": 1.0, "gamma_b": 1.0}
  },
  "hotkeys": {},
  "last_profile": null
})";
const GammaRamp RAMP_A = compute_gamma_ramp(0.7, 1.0, 1.0, 1.0, 1.0);
const GammaRamp RAMP_B = compute_gamma_ramp(1.2, 1.0, 0.9, 1.0, 1.0);

TEST_F(Tray, ProfilesSubmenuAppliesToTheSelectedMonitorMarksTheOneInForceAndFollowsTheProfiles) {
    const ScopedEnv xdg("XDG_CONFIG_HOME", (dir / "xdg").string());
    write_config(PROFILES_AB);
    auto& a = make_app_with_tray();
    const GammaRamp start1 = platform.display("DISPLAY1").ramp;
    a._hide_to_tray();
    update();
    const auto checked = [&](const std::string& sub, int index) {
        EXPECT_EQ(tk().call(sub, "type", index).str(), "checkbutton");
        return tk().call("set", tk().call(sub, "entrycget", index, "-variable")).to_bool();
    };

    std::string menu = open_menu();
    std::string sub = tk().call(menu, "entrycget", 1, "-menu").str();
    EXPECT_EQ(labels_of(sub), (std::vector<std::string>{"A", "B"}));
    EXPECT_FALSE(checked(sub, 0));
    EXPECT_FALSE(checked(sub, 1)) << "the monitor holds neither profile";
    EXPECT_EQ(tk().call(sub, "cget", "-background").str(), palette_color("card"));

    // "B": to the selected monitor alone, as a hotkey: no box, no window, the status line says so.
    tk().call("tk::MenuUnpost", menu);
    const std::size_t writes2 = platform.display("DISPLAY2").writes.size();
    tk().call(sub, "invoke", 1);
    ASSERT_TRUE(pump_until(tk(), [&] { return platform.display("DISPLAY1").ramp == RAMP_B; }));
    EXPECT_EQ(platform.display("DISPLAY2").writes.size(), writes2);
    a.finish_saves();
    EXPECT_EQ(a.status_var().get(), "方案 'B' 已加载");
    EXPECT_EQ(a.profile_var().get(), "B");
    EXPECT_EQ(wm("state"), "withdrawn");
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_TRUE(children_of_class("Toplevel").empty());

    // Marked now, and only it.
    menu = open_menu();
    sub = tk().call(menu, "entrycget", 1, "-menu").str();
    EXPECT_FALSE(checked(sub, 0));
    EXPECT_TRUE(checked(sub, 1));
    tk().call("tk::MenuUnpost", menu);

    // A profile deleted with the card's button and one saved: the next menu has them as they are.
    a.profile_var().set("A");
    boxes.answers = {true};
    a._delete_profile();
    a.profiles().save("C", MonitorSettings{0.5, 1.0, 1.0, 1.0, 1.0});
    menu = open_menu();
    sub = tk().call(menu, "entrycget", 1, "-menu").str();
    EXPECT_EQ(labels_of(sub), (std::vector<std::string>{"B", "C"}));
    EXPECT_TRUE(checked(sub, 0));

    // "全部重置": every display back to its start ramp; no profile in force any more.
    tk().call("tk::MenuUnpost", menu);
    tk().call(menu, "invoke", 2);
    ASSERT_TRUE(pump_until(tk(), [&] { return platform.display("DISPLAY1").ramp == start1; }));
    EXPECT_EQ(wm("state"), "withdrawn");
    menu = open_menu();
    sub = tk().call(menu, "entrycget", 1, "-menu").str();
    EXPECT_FALSE(checked(sub, 0));
    EXPECT_FALSE(checked(sub, 1));
    tk().call("tk::MenuUnpost", menu);
    EXPECT_TRUE(boxes.of_kind(Kind::warning).empty());
}

TEST_F(Tray, WithoutProfilesTheSubmenuHoldsOneGreyedEntry) {
    auto& a = make_app_with_tray();
    (void)a;
    const std::string menu = open_menu();
    const std::string sub = tk().call(menu, "entrycget", 1, "-menu").str();
    EXPECT_EQ(labels_of(sub), (std::vector<std::string>{"（没有方案）"}));
    EXPECT_EQ(tk().call(sub, "entrycget", 0, "-state").str(), "disabled");
    tk().call("tk::MenuUnpost", menu);
}

TEST_F(Tray, WhereTheSystemDrawsTheMenuTheTrayThreadGetsItAsItIsNow) {
    write_config(PROFILES_AB);
    auto& a = make_app_with_tray();
    const auto setup = platform.tray().setup();
    ASSERT_TRUE(setup && setup->menu_now);
    // On another thread, as the Windows tray asks for it; the UI thread builds it.
    const auto ask = [&] {
        std::vector<platform::TrayMenuItem> items;
        std::atomic<bool> done{false};
        std::thread tray_side([&] {
            items = setup->menu_now();
            done = true;
        });
        EXPECT_TRUE(pump_until(tk(), [&] { return done.load(); }));
        tray_side.join();
        return items;
    };
    auto items = ask();
    ASSERT_EQ(items.size(), 5u);
    ASSERT_EQ(items[1].submenu.size(), 2u);
    EXPECT_EQ(items[1].submenu[0].text, "A");
    EXPECT_EQ(items[1].submenu[1].text, "B");
    EXPECT_EQ(items[1].submenu[0].checked, std::optional<bool>(false));

    // Its action, run on the tray thread, only posts: applied once the UI thread runs.
    std::thread([&] { items[1].submenu[0].action(); }).join();
    EXPECT_NE(platform.display("DISPLAY1").ramp, RAMP_A);
    ASSERT_TRUE(pump_until(tk(), [&] { return platform.display("DISPLAY1").ramp == RAMP_A; }));
    a.finish_saves();
    items = ask();
    EXPECT_EQ(items[1].submenu[0].checked, std::optional<bool>(true));
    EXPECT_EQ(items[1].submenu[1].checked, std::optional<bool>(false));
}

TEST_F(Tray, AutostartCheckItemMakesExactlyOneEntryAndTurningItOffRemovesExactlyThat) {
    const auto xdg_home = dir / "xdg";
    const ScopedEnv xdg("XDG_CONFIG_HOME", xdg_home.string());
    // A copy of the menu entry the user put there before: never touched.
    std::filesystem::create_directories(xdg_home / "autostart");
    const std::string users_own = "[Desktop Entry]\nType=Application\nName=Lumivane\nExec=lumivane\n";
    std::ofstream(xdg_home / "autostart" / "lumivane.desktop") << users_own;
    const auto entries = [&] {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(xdg_home / "autostart"))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    auto& a = make_app_with_tray();
    std::string menu = open_menu();
    const auto check_state = [&] {
        return tk().call("set", tk().call(menu, "entrycget", 3, "-variable")).to_bool();
    };
    EXPECT_FALSE(check_state());
    tk().call("tk::MenuUnpost", menu);
    tk().call(menu, "invoke", 3);
    ASSERT_TRUE(pump_until(tk(), [&] { return entries().size() == 2; }));
    EXPECT_EQ(entries(), (std::vector<std::string>{"lumivane-autostart.desktop", "lumivane.desktop"}));
    std::ifstream in(xdg_home / "autostart" / "lumivane-autostart.desktop");
    const std::string entry((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(entry.find("Exec=\"" + platform::executable_path().string() + "\" --autostart\n"),
              std::string::npos)
        << entry;
    EXPECT_EQ(a.status_var().get(), "已开启开机启动：登录后在托盘中启动并应用上次的方案");

    menu = open_menu();
    EXPECT_TRUE(check_state());
    tk().call("tk::MenuUnpost", menu);
    tk().call(menu, "invoke", 3);
    ASSERT_TRUE(pump_until(tk(), [&] { return entries().size() == 1; }));
    EXPECT_EQ(entries(), (std::vector<std::string>{"lumivane.desktop"}));
    std::ifstream again(xdg_home / "autostart" / "lumivane.desktop");
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(again)), {}), users_own);
    EXPECT_EQ(a.status_var().get(), "已关闭开机启动");
    menu = open_menu();
    EXPECT_FALSE(check_state());
    tk().call("tk::MenuUnpost", menu);
}

// An entry of ours that would start nothing (its program is gone) is shown unchecked, and the
// click writes the one that starts this program, rather than taking the old one away.
TEST_F(Tray, AnEntryThatWouldStartNothingIsUncheckedAndTheClickWritesOneThatDoes) {
    const auto xdg_home = dir / "xdg";
    const ScopedEnv xdg("XDG_CONFIG_HOME", xdg_home.string());
    std::filesystem::create_directories(xdg_home / "autostart");
    const auto entry_path = xdg_home / "autostart" / "lumivane-autostart.desktop";
    std::ofstream(entry_path) << "[Desktop Entry]\nType=Application\nName=Lumivane\nExec=\""
                              << (dir / "gone").string()
                              << "/lumivane\" --autostart\nX-Lumivane-Autostart=true\n";
    auto& a = make_app_with_tray();
    std::string menu = open_menu();
    const auto check_state = [&] {
        return tk().call("set", tk().call(menu, "entrycget", 3, "-variable")).to_bool();
    };
    EXPECT_FALSE(check_state());
    tk().call("tk::MenuUnpost", menu);
    tk().call(menu, "invoke", 3);
    const std::string now = "Exec=\"" + platform::executable_path().string() + "\" --autostart\n";
    const auto entry = [&] {
        std::ifstream in(entry_path);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    };
    ASSERT_TRUE(pump_until(tk(), [&] { return entry().find(now) != std::string::npos; })) << entry();
    EXPECT_EQ(a.status_var().get(), "已开启开机启动：登录后在托盘中启动并应用上次的方案");
    menu = open_menu();
    EXPECT_TRUE(check_state());
    tk().call("tk::MenuUnpost", menu);
}

TEST_F(Tray, HoveringShowsTheTitleAsTooltipAndLeavingHidesIt) {
    make_app_with_tray();
    platform.tray().hover(true, {300, 200, 290, 190, 22, 22});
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
    // Below the icon (in the upper half of the screen), from the pointer rightwards.
    EXPECT_EQ(winfo("rootx", tip), 300);
    EXPECT_EQ(winfo("rooty", tip), 212);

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
        if (auto setup = platform.tray().setup()) setup->menu[4].action();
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

// ----------------------------------------------------------------- the menu and the tooltip

platform::MonitorRect monitor_with_work(int x, int y, int w, int h, bool primary, Area work) {
    platform::MonitorRect m{x, y, w, h, primary};
    m.work_x = work.x;
    m.work_y = work.y;
    m.work_width = work.width;
    m.work_height = work.height;
    return m;
}

bool overlaps(const Area& a, const Area& b) {
    return a.x < b.x + b.width && a.x + a.width > b.x && a.y < b.y + b.height && a.y + a.height > b.y;
}

struct PopupCase {
    const char* name;
    testing::XServer::Screen screen;  // a private Xvfb as large as the desktop
    std::vector<platform::MonitorRect> monitors;
    Area work;               // the work area of the monitor that holds the icon
    platform::TrayPoint at;  // the pointer, on the icon, and the icon
};

// X11 publishes one work area for the whole screen (_NET_WORKAREA): every monitor is told it.
const Area UNION_3200{0, 0, 3200, 1052};
const Area UNION_2646{0, 0, 2646, 736};
const PopupCase POPUP_CASES[] = {
    {"BottomRight",
     {1920, 1080},
     {monitor_with_work(0, 0, 1920, 1080, true, {0, 0, 1920, 1052})},
     {0, 0, 1920, 1052},
     {1904, 1066, 1893, 1055, 22, 22}},
    {"TopLeft",
     {1920, 1080},
     {monitor_with_work(0, 0, 1920, 1080, true, {0, 28, 1920, 1052})},
     {0, 28, 1920, 1052},
     {14, 14, 3, 3, 22, 22}},
    // The primary's bottom right, the second monitor beyond its right edge: never onto that one.
    {"PrimaryBesideASecondMonitor",
     {3200, 1080},
     {monitor_with_work(0, 0, 1920, 1080, true, UNION_3200),
      monitor_with_work(1920, 0, 1280, 1024, false, UNION_3200)},
     {0, 0, 1920, 1052},
     {1904, 1066, 1893, 1055, 22, 22}},
    {"OnTheSecondMonitorToTheRight",
     {3200, 1080},
     {monitor_with_work(0, 0, 1920, 1080, true, UNION_3200),
      monitor_with_work(1920, 0, 1280, 1024, false, UNION_3200)},
     {1920, 0, 1280, 1024},
     {3181, 1011, 3170, 1000, 22, 22}},
    {"Primary1366x768",
     {2646, 1024},
     {monitor_with_work(0, 0, 1366, 768, true, UNION_2646),
      monitor_with_work(1366, 0, 1280, 1024, false, UNION_2646)},
     {0, 0, 1366, 736},
     {1351, 752, 1340, 741, 22, 22}},
};

class TrayPopupsOnTheIconsMonitor : public Tray, public ::testing::WithParamInterface<PopupCase> {
protected:
    Area rect(const std::string& w) {
        return {winfo("rootx", w), winfo("rooty", w), winfo("width", w), winfo("height", w)};
    }
    void expect_inside(const Area& r, const Area& area) {
        EXPECT_GE(r.x, area.x);
        EXPECT_GE(r.y, area.y);
        EXPECT_LE(r.x + r.width, area.x + area.width);
        EXPECT_LE(r.y + r.height, area.y + area.height);
    }
    // Wholly in the work area, beside the icon on the side away from the edge it sits on, with
    // nothing of it under the pointer or over the icon.
    void expect_beside_the_icon(const std::string& w) {
        const PopupCase& c = GetParam();
        const Area r = rect(w);
        const Area icon{c.at.icon_x, c.at.icon_y, c.at.icon_width, c.at.icon_height};
        SCOPED_TRACE(w + " at " + std::to_string(r.x) + "," + std::to_string(r.y) + " " +
                     std::to_string(r.width) + "x" + std::to_string(r.height));
        expect_inside(r, c.work);
        EXPECT_FALSE(overlaps(r, icon));
        EXPECT_FALSE(overlaps(r, {c.at.x, c.at.y, 1, 1}));
        if (icon.y > c.work.y + c.work.height / 2) {
            EXPECT_LE(r.y + r.height, icon.y) << "above an icon at the bottom";
        } else {
            EXPECT_GE(r.y, icon.y + icon.height) << "below an icon at the top";
        }
        // From the pointer rightwards, or leftwards where the area ends.
        EXPECT_TRUE(r.x == c.at.x || r.x + r.width == c.at.x);
    }
};

TEST_P(TrayPopupsOnTheIconsMonitor, MenuSubmenuAndTooltipOpenBesideTheIconInsideItsWorkArea) {
    const PopupCase& c = GetParam();
    testing::UseDisplay use(testing::server_for(c.screen).display());
    platform.set_desktop({c.monitors, std::pair{c.at.x, c.at.y}});
    write_config(PROFILES_AB);
    auto& a = make_app_with_tray();
    a._hide_to_tray();
    update();

    platform.tray().click(3, c.at);
    tray_did_its_part();
    std::string menu;
    ASSERT_TRUE(pump_until(tk(), [&] { return posted_menu(menu); }));
    expect_beside_the_icon(menu);

    // "方案" opens its submenu beside the menu, inside the same area.
    const std::string sub = tk().call(menu, "entrycget", 1, "-menu").str();
    tk().call(menu, "activate", 1);
    tk().call(menu, "postcascade", 1);
    ASSERT_TRUE(pump_until(tk(), [&] { return tk().call("winfo", "ismapped", sub).to_bool(); }));
    update();
    const Area m = rect(menu), s = rect(sub);
    SCOPED_TRACE("submenu at " + std::to_string(s.x) + "," + std::to_string(s.y));
    expect_inside(s, c.work);
    EXPECT_TRUE(s.x == m.x + m.width || s.x + s.width == m.x) << "beside its menu, not over it";
    tk().call("tk::MenuUnpost", menu);
    update();

    platform.tray().hover(true, c.at);
    tray_did_its_part();
    std::string tip;
    ASSERT_TRUE(pump_until(tk(), [&] {
        const auto tops = children_of_class("Toplevel");
        if (tops.empty() || !tk().call("winfo", "ismapped", tops[0]).to_bool()) return false;
        tip = tops[0];
        return true;
    }));
    update();
    expect_beside_the_icon(tip);
}

INSTANTIATE_TEST_SUITE_P(Desktops, TrayPopupsOnTheIconsMonitor, ::testing::ValuesIn(POPUP_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// The server's own pointer and keyboard, driven through XTEST as a hand drives them: what a
// grab does with their events is the server's business, not the test's.
class RealInput {
public:
    RealInput() : c_(xcb_connect(nullptr, nullptr)) {
        if (!xcb_connection_has_error(c_)) syms_ = xcb_key_symbols_alloc(c_);
    }
    ~RealInput() {
        if (syms_) xcb_key_symbols_free(syms_);
        xcb_disconnect(c_);
    }
    RealInput(const RealInput&) = delete;
    RealInput& operator=(const RealInput&) = delete;

    bool usable() const { return syms_ != nullptr; }
    void move_to(int x, int y) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        send(XCB_MOTION_NOTIFY, 0, root, x, y);
    }
    void button(bool press, int button) {
        send(press ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, static_cast<std::uint8_t>(button));
    }
    void key(bool press, xcb_keysym_t keysym) {
        xcb_keycode_t* codes = xcb_key_symbols_get_keycode(syms_, keysym);
        const xcb_keycode_t code = codes ? codes[0] : 0;
        std::free(codes);
        send(press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, code);
    }

private:
    // Sends the event and waits until the server has handled it.
    void send(std::uint8_t type, std::uint8_t detail, xcb_window_t root = XCB_NONE, int x = 0, int y = 0) {
        xcb_test_fake_input(c_, type, detail, XCB_CURRENT_TIME, root, static_cast<std::int16_t>(x),
                            static_cast<std::int16_t>(y), 0);
        std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    }

    xcb_connection_t* c_;
    xcb_key_symbols_t* syms_ = nullptr;
};

constexpr xcb_keysym_t KEYSYM_ESCAPE = 0xff1b;

TEST_F(Tray, EscapeOrAClickOnTheIconClosesTheMenuOfTheHiddenWindowAndRunsNothing) {
    RealInput input;
    ASSERT_TRUE(input.usable());
    // One 1280 x 1024 monitor with a panel along its bottom, the icon at its right end.
    platform.set_desktop({{monitor_with_work(0, 0, 1280, 1024, true, {0, 0, 1280, 996})}, std::nullopt});
    const platform::TrayPoint at{1260, 1010, 1249, 999, 22, 22};
    input.move_to(at.x, at.y);
    auto& a = make_app_with_tray();
    a.displays().apply("DISPLAY1", MonitorSettings{0.5, 1.0, 1.0, 1.0, 1.0});
    const std::size_t writes = platform.display("DISPLAY1").writes.size();
    a._hide_to_tray();
    update();
    // Hidden in the tray, the program has no keyboard focus (had it, a key would reach the menu
    // whatever the menu did).
    ASSERT_TRUE(pump_until(tk(), [&] { return tk().call("focus").str().empty(); }));
    const std::string status = a.status_var().get();
    const auto nothing_ran = [&] {
        pump_for(tk(), 100);
        ASSERT_TRUE(tk().main_window_exists());
        EXPECT_FALSE(probe(a).quitting());
        EXPECT_EQ(wm("state"), "withdrawn");
        EXPECT_EQ(platform.display("DISPLAY1").writes.size(), writes);
        EXPECT_EQ(a.status_var().get(), status);
        EXPECT_TRUE(tk().call("grab", "current").str().empty()) << "the menu's grab is let go";
    };
    const auto menu_closes = [&](const std::string& menu) {
        return pump_until(tk(), [&] { return !tk().call("winfo", "ismapped", menu).to_bool(); });
    };
    std::string menu;

    // Escape on the keyboard, which the menu's grab takes.
    platform.tray().click(3, at);
    tray_did_its_part();
    ASSERT_TRUE(pump_until(tk(), [&] { return posted_menu(menu); }));
    input.key(true, KEYSYM_ESCAPE);
    input.key(false, KEYSYM_ESCAPE);
    EXPECT_TRUE(menu_closes(menu)) << "Escape left the menu open";
    nothing_ran();

    // A click where the icon is while the menu is open, with either button (the right one held
    // a while, as a hand does): the menu's grab takes it; nothing of the menu is there, so it
    // closes and no item runs.
    for (const int button : {3, 1}) {
        SCOPED_TRACE(button);
        platform.tray().click(3, at);
        tray_did_its_part();
        ASSERT_TRUE(pump_until(tk(), [&] { return posted_menu(menu); }));
        input.button(true, button);
        pump_for(tk(), 150);
        input.button(false, button);
        EXPECT_TRUE(menu_closes(menu)) << "the click left the menu open";
        nothing_ran();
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

TEST_F(Tray, StartedInTheTrayASecondStartPlacesTheWindowAsTheFirstShowFromTheTrayDoes) {
    auto left = LEFT;
    left.primary = true;
    platform.set_desktop({{left, RIGHT}, std::nullopt});
    // As the program starts: the tray decides first where the window waits.
    LumivaneOptions options;
    options.start_hidden = true;
    options.show_when_built = false;
    auto& a = make_app_with_tray(std::move(options));
    a.show_at_start();
    update();
    ASSERT_EQ(wm("state"), "withdrawn");
    // The desktop changes while the window waits in the tray: the right monitor is the primary now.
    auto right = RIGHT;
    right.primary = true;
    platform.set_desktop({{LEFT, right}, std::nullopt});
    platform.set_activation_channel(true);
    a._activate_window();
    update();
    EXPECT_EQ(wm("state"), "normal");
    const int height = winfo("height");
    EXPECT_EQ(winfo("rootx"), 640 + 320 - 250);
    EXPECT_EQ(winfo("rooty"), 512 - height / 2);
    EXPECT_FALSE(probe(a).first_show()) << "that was its first showing";

    // Shown since: hidden and asked for again, by the tray or a second start, it stays where it
    // was left.
    tk().call("wm", "geometry", ".", "+700+40");
    update();
    for (const bool from_tray : {true, false}) {
        SCOPED_TRACE(from_tray);
        a._hide_to_tray();
        update();
        if (from_tray) {
            a.show_window();
        } else {
            a._activate_window();
        }
        update();
        EXPECT_EQ(winfo("rootx"), 700);
        EXPECT_EQ(winfo("rooty"), 40);
    }
}

}  // namespace
}  // namespace lumivane
