// The main window over the fake platform: start-up in order and its failure paths, the quit
// routine, the frameless frame and status line, hiding and showing, the close request, the
// hotkey hand-over, and the whole program flow (single instance, exit status, signals).

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <set>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "app/tray/icon_file.h"
#include "app/startup.h"
#include "app_fixture.h"
#include "tk/frame.h"

namespace lumivane {
namespace {

using namespace testing::window_names;

class App : public testing::AppFixture {
protected:
    int winfo(const char* what, const std::string& path = ".") {
        return static_cast<int>(tk().call("winfo", what, path).to_int());
    }
    std::string wm(const char* what) { return tk().call("wm", what, ".").str(); }
    // The start ramp of a fake display (the one it has when added).
    GammaRamp start_ramp(const std::string& device) {
        fake::FakePlatform fresh;
        return fresh.add_display(device, "").ramp;
    }
};

class RecordingTray : public TrayIcon {
public:
    explicit RecordingTray(int& stops, bool throws = false) : stops_(stops), throws_(throws) {}
    void stop() override {
        ++stops_;
        if (throws_) throw std::runtime_error("tray gone");
    }
    bool available() const override { return true; }

private:
    int& stops_;
    bool throws_;
};

// --------------------------------------------------------------------------- construction

TEST_F(App, StartsFramelessSizedCentredWithNothingApplied) {
    auto& a = make_app();
    update();
    EXPECT_FALSE(a.ended_early());
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_EQ(wm("title"), std::string(APP_TITLE));
    EXPECT_FALSE(tk::main_window_decorated(tk()));  // frameless
    EXPECT_EQ(tk().call("wm", "resizable", ".").str(), "0 0");
    // 500 wide, as high as its content (with the four cards more than the minimum of 640),
    // centred on the 1280 x 1024 screen.
    const long long height = winfo("reqheight");
    EXPECT_GT(height, 640);
    ASSERT_TRUE(probe(a).normal_geometry().has_value());
    EXPECT_EQ(*probe(a).normal_geometry(),
              "500x" + std::to_string(height) + "+390+" + std::to_string(512 - height / 2));
    EXPECT_EQ(winfo("width"), 500);
    EXPECT_EQ(winfo("height"), height);
    EXPECT_EQ(winfo("rootx"), 640 - 250);
    EXPECT_EQ(winfo("rooty"), 512 - height / 2);
    EXPECT_EQ(tk().call(".", "cget", "-background").str(), palette_color("bg"));

    ASSERT_EQ(a.displays().monitors().size(), 2u);
    EXPECT_EQ(a.displays().controlled().size(), 2u);
    ASSERT_EQ(a.displays().remembered().size(), 2u);
    for (const auto& [name, s] : a.displays().remembered()) EXPECT_EQ(s, MonitorSettings{}) << name;
    // No ramp is written at start; the devices stay open.
    EXPECT_TRUE(platform.display("DISPLAY1").writes.empty());
    EXPECT_TRUE(platform.display("DISPLAY2").writes.empty());
    EXPECT_EQ(platform.display("DISPLAY1").open_count, 1);
    EXPECT_EQ(a.tray_icon(), nullptr);
    EXPECT_TRUE(probe(a).first_show());
    EXPECT_FALSE(probe(a).minimized_via_taskbar());
    EXPECT_FALSE(probe(a).quitting());
    // The theme is in place before the widgets.
    EXPECT_EQ(tk().call("ttk::style", "theme", "use").str(), "clam");
    EXPECT_EQ(tk().call("ttk::style", "lookup", "Outline.danger.TButton", "-foreground").str(),
              palette_color("danger"));
}

TEST_F(App, NoDisplayShowsTheOneErrorBoxAndEndsWithoutThread) {
    platform.add_display("DISPLAY1", "Off", false);
    displays_added = true;
    auto& a = make_app();
    EXPECT_TRUE(a.ended_early());
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].kind, Kind::error);
    EXPECT_EQ(boxes.shown[0].title, "错误");
    EXPECT_EQ(boxes.shown[0].message, "未检测到显示器！");
    EXPECT_FALSE(tk().main_window_exists());
    EXPECT_EQ(a.hotkey_manager(), nullptr);  // no service, no thread
    EXPECT_EQ(platform.registrars_alive(), 0);
    EXPECT_TRUE(a.displays().controlled().empty());
    // Quitting what never started is harmless.
    a._quit_app();
}

TEST_F(App, DisplayThatCannotBeOpenedGivesOneWarningAndStaysListed) {
    add_display("DISPLAY1", "Primary Adapter");
    add_display("DISPLAY2", "Second [exec touch x] {Adapter}").cannot_open = true;
    add_display("DISPLAY3", "").cannot_open = true;
    auto& a = make_app();
    ASSERT_EQ(boxes.shown.size(), 2u);
    EXPECT_EQ(boxes.shown[0].kind, Kind::warning);
    EXPECT_EQ(boxes.shown[0].title, "Tobrin提示");
    EXPECT_EQ(boxes.shown[0].message,
              "无法控制显示器 Second [exec touch x] {Adapter}: Cannot create DC for DISPLAY2");
    EXPECT_EQ(boxes.shown[1].message, "无法控制显示器 : Cannot create DC for DISPLAY3");
    EXPECT_EQ(a.displays().monitors().size(), 3u);
    EXPECT_EQ(a.displays().remembered().size(), 3u);
    ASSERT_EQ(a.displays().controlled().size(), 1u);
    EXPECT_TRUE(a.displays().controller("DISPLAY1") != nullptr);
    EXPECT_TRUE(tk().main_window_exists());
    // The drop-down marks the two that cannot be adjusted.
    EXPECT_EQ(a.monitor_combo().call("cget", "-values").to_list(),
              (std::vector<std::string>{"显示器 1: Primary Adapter",
                                        "显示器 2: Second [exec touch x] {Adapter}（无法调节）",
                                        "显示器 3: （无法调节）"}));
}

// Where ramps never reach the screen (XWayland), the start says so once, in a box and on the
// status line; the sliders and profiles still work as settings, and no change is called applied.
TEST_F(App, WhereRampsAreNotHonouredTheStartSaysSoAndNothingIsCalledApplied) {
    const std::string notice =
        "当前桌面（Wayland）不允许程序修改显示器的 Gamma 曲线：滑块和方案仍可调整、保存，"
        "但不会改变屏幕的显示。";
    add_display("DISPLAY1", "Primary Adapter");
    add_display("DISPLAY2", "Second");
    platform.set_gamma_support(platform::GammaSupport::NotHonoured);
    auto& a = make_app();
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].kind, Kind::warning);
    EXPECT_EQ(boxes.shown[0].title, "Tobrin提示");
    EXPECT_EQ(boxes.shown[0].message, notice);
    EXPECT_EQ(a.status_var().get(), notice);
    EXPECT_TRUE(platform.display("DISPLAY1").writes.empty());  // nothing is applied at start

    const std::string not_in_force = "应用失败  DISPLAY1：当前桌面（Wayland）不允许程序修改 Gamma，没有生效";
    a._on_slider_changed("brightness", 0.7);
    EXPECT_EQ(a.status_var().get(), not_in_force);
    EXPECT_EQ(a.displays().settings("DISPLAY1").brightness, 0.7);
    a._apply_to_all();
    EXPECT_EQ(a.status_var().get(), not_in_force);
    a._reset_current();
    EXPECT_EQ(a.status_var().get(), "已重置  DISPLAY1");
    EXPECT_EQ(boxes.shown.size(), 1u);  // said once
}

TEST_F(App, UnusableConfigFileIsReportedAndANewDocumentUsed) {
    write_config("{ not json");
    auto& a = make_app();
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].kind, Kind::warning);
    EXPECT_EQ(boxes.shown[0].title, "Tobrin提示");
    EXPECT_FALSE(boxes.shown[0].message.empty());
    EXPECT_EQ(a.config_data(), new_config_document());
}

TEST_F(App, StoredBindingsAreHandedToTheServiceBeforeItStarts) {
    write_config(
        R"({"profiles": {"A": {"brightness": 1.2}}, "hotkeys": {"ctrl+f5": "A"}, "last_profile": null})");
    auto& a = make_app();
    ASSERT_NE(a.hotkey_manager(), nullptr);
    // The service's first pass registers the map handed over at start.
    ASSERT_TRUE(pump_until(tk(), [&] { return platform.registrations().size() == 1; }));
    EXPECT_EQ(platform.registrations().begin()->second.vk, 0x74u);  // F5
    EXPECT_TRUE(a.hotkey_manager()->failed().empty());
}

TEST_F(App, IconIsReadFromTheResourceFolderAndAMissingOneIsIgnored) {
    // Tk's own images live in its namespace; ours are plain "imageN".
    auto photo_sizes = [](tk::Interp& in) {
        std::multiset<std::pair<int, int>> sizes;
        for (const auto& n : in.call("image", "names").to_list())
            if (n.rfind("image", 0) == 0 && in.call("image", "type", n).str() == "photo")
                sizes.emplace(static_cast<int>(in.call("image", "width", n).to_int()),
                              static_cast<int>(in.call("image", "height", n).to_int()));
        return sizes;
    };
    auto images = [&](tk::Interp& in) { return static_cast<int>(photo_sizes(in).size()); };
    // The shipped icon: one photo per size that a window icon is shown at, up to 64 pixels;
    // the larger entries are not decoded at all.
    const auto icon = platform::executable_path().parent_path() / "resources" / "icon.ico";
    auto shipped = read_ico_png_images(icon);
    ASSERT_FALSE(shipped.empty()) << "resources/icon.ico is not beside the test program";
    std::multiset<std::pair<int, int>> small;
    bool has_larger = false;
    for (const auto& png : shipped) {
        const auto size = png_size(png);
        ASSERT_TRUE(size.has_value());
        if (size->first <= WINDOW_ICON_MAX_SIZE && size->second <= WINDOW_ICON_MAX_SIZE)
            small.insert(*size);
        else
            has_larger = true;
    }
    EXPECT_TRUE(has_larger) << "the shipped icon has no entry above the window icon's sizes";
    EXPECT_EQ(small, (std::multiset<std::pair<int, int>>{{16, 16}, {24, 24}, {32, 32}, {48, 48}, {64, 64}}));
    EXPECT_EQ(read_ico_png_images(icon, WINDOW_ICON_MAX_SIZE).size(), small.size());
    make_app();
    EXPECT_EQ(photo_sizes(tk()), small);
    app.reset();

    // Missing, then not an icon at all: the window starts, no message.
    for (const char* content : {"", "not an icon"}) {
        auto res = dir / "res";
        std::filesystem::create_directories(res);
        if (*content) std::ofstream(res / "icon.ico") << content;
        fake::FakePlatform other;
        other.add_display("D", "d");
        Lumivane b(other, config_path, &boxes, {.tk = {}, .resource_dir = res});
        EXPECT_FALSE(b.ended_early());
        EXPECT_EQ(b._get_icon_path(), res / "icon.ico");
        EXPECT_EQ(images(b.tk()), 0);
    }
    EXPECT_TRUE(boxes.shown.empty());
}

// --------------------------------------------------------------------------- quitting

TEST_F(App, QuitRestoresEveryDisplayOnceEvenWhenPostedTwiceFromAnotherThread) {
    auto& a = make_app();
    int tray_stops = 0;
    a.set_tray_icon(std::make_unique<RecordingTray>(tray_stops, /*throws=*/true));
    // Adjust one display so that restoring is visible.
    a.displays().controller("DISPLAY1")->set_gamma(1.5, 1.0, 2.0, 2.0, 2.0);
    auto poster = tk().poster();
    std::thread t([&] {
        poster.post([&] { a._quit_app(); });
        poster.post([&] { a._quit_app(); });
    });
    t.join();
    ASSERT_TRUE(pump_until(tk(), [&] { return !tk().main_window_exists(); }));
    pump_for(tk(), 30);
    EXPECT_TRUE(probe(a).quitting());
    EXPECT_EQ(tray_stops, 1);  // its failure did not keep the window
    // DISPLAY1: the adjustment, then the start ramp. DISPLAY2 (never adjusted): nothing, its
    // ramp may be another program's.
    ASSERT_EQ(platform.display("DISPLAY1").writes.size(), 2u);
    EXPECT_EQ(platform.display("DISPLAY1").writes[1], start_ramp("DISPLAY1"));
    EXPECT_TRUE(platform.display("DISPLAY2").writes.empty());
    EXPECT_EQ(platform.display("DISPLAY1").open_count, 0);
    EXPECT_EQ(platform.display("DISPLAY2").open_count, 0);
    EXPECT_TRUE(a.hotkey_manager()->wait_until_stopped(std::chrono::seconds(2)));
    // Later requests find nothing to do.
    a._quit_app();
    EXPECT_EQ(platform.display("DISPLAY1").writes.size(), 2u);
}

TEST_F(App, CloseRequestQuitsWithoutTrayAndHidesWithOne) {
    auto& a = make_app();
    int stops = 0;
    a.set_tray_icon(std::make_unique<RecordingTray>(stops));
    const std::string handler = tk().call("wm", "protocol", ".", "WM_DELETE_WINDOW").str();
    ASSERT_FALSE(handler.empty());
    tk().call(handler);
    update();
    EXPECT_TRUE(tk().main_window_exists());
    EXPECT_EQ(wm("state"), "withdrawn");
    EXPECT_EQ(a.status_var().get(), "已最小化到系统托盘，桌面右下角右键托盘图标可退出");
    EXPECT_TRUE(platform.display("DISPLAY1").writes.empty());

    a.set_tray_icon(nullptr);
    a.displays().apply("DISPLAY2", MonitorSettings{0.5, 1.0, 1.0, 1.0, 1.0});
    tk().call(handler);
    EXPECT_FALSE(tk().main_window_exists());
    // The quit routine ran: the display adjusted got its start ramp back, the other nothing.
    EXPECT_TRUE(platform.display("DISPLAY1").writes.empty());
    ASSERT_EQ(platform.display("DISPLAY2").writes.size(), 2u);
    EXPECT_EQ(platform.display("DISPLAY2").writes[1], start_ramp("DISPLAY2"));
}

// --------------------------------------------------------------------------- frame

TEST_F(App, TitleBarStatusLineAndVersionLabel) {
    auto& a = make_app();
    update();
    EXPECT_EQ(probe(a).caption().cget("-text"), std::string(APP_TITLE));
    EXPECT_EQ(probe(a).caption().cget("-font"), "{Microsoft YaHei UI} 10 bold");
    EXPECT_EQ(probe(a).caption().cget("-foreground"), palette_color("text_bright"));
    EXPECT_EQ(probe(a).titlebar().cget("-background"), palette_color("titlebar"));
    EXPECT_EQ(winfo("height", probe(a).titlebar().path()), 36);
    EXPECT_EQ(winfo("y", probe(a).titlebar().path()), 0);
    EXPECT_EQ(winfo("width", probe(a).titlebar().path()), 500);
    // Status line at the very bottom, 28 high, full width.
    const long long height = winfo("height");
    EXPECT_EQ(winfo("height", probe(a).statusbar().path()), 28);
    EXPECT_EQ(winfo("y", probe(a).statusbar().path()), height - 28);
    EXPECT_EQ(winfo("width", probe(a).statusbar().path()), 500);
    // The body takes what lies between, inside its margins.
    EXPECT_EQ(winfo("y", probe(a).body().path()), 36 + 10);
    EXPECT_EQ(winfo("x", probe(a).body().path()), 10);
    EXPECT_EQ(winfo("height", probe(a).body().path()), height - 28 - 6 - 36 - 10);
    EXPECT_EQ(a.status_var().get(), "桌面右下角右键托盘图标可退出软件哦");
    EXPECT_EQ(a.status_icon().cget("-text"), "✓");
    EXPECT_EQ(a.status_icon().cget("-foreground"), palette_color("success"));
    EXPECT_EQ(a.status_label().cget("-foreground"), palette_color("text_dim"));
    EXPECT_EQ(probe(a).version_label().cget("-text"), "V 1.5 Tobrin");
    EXPECT_EQ(probe(a).version_label().cget("-font"), "{Segoe UI} 9");
    // The version label sits at the right end.
    EXPECT_EQ(winfo("x", probe(a).version_label().path()) + winfo("width", probe(a).version_label().path()),
              500 - 12);
}

TEST_F(App, ContentLowerThanTheMinimumGetsAWindow640High) {
    auto& a = make_app();
    update();
    // Two cards fewer: the content asks for less than 640 pixels.
    const auto cards = tk().call("pack", "slaves", probe(a).body().path()).to_list();
    ASSERT_GE(cards.size(), 3u);
    tk().call("pack", "forget", cards.at(1), cards.back());
    tk().update_idletasks();
    ASSERT_LT(winfo("reqheight"), 640);
    probe(a).place_window();
    update();
    EXPECT_EQ(*probe(a).normal_geometry(), "500x640+390+192");
    EXPECT_EQ(winfo("height"), 640);
    EXPECT_EQ(winfo("rooty"), 192);
    // The extra height goes to the body, between the last card and the status line.
    EXPECT_EQ(winfo("y", probe(a).statusbar().path()), 640 - 28);
    EXPECT_EQ(winfo("height", probe(a).body().path()), 640 - 28 - 6 - 36 - 10);
}

TEST_F(App, StatusLevelsColourTextAndIcon) {
    auto& a = make_app();
    struct Case {
        StatusLevel level;
        const char* text_key;
        const char* icon;
        const char* icon_key;
    };
    const Case cases[] = {{StatusLevel::Info, "text_dim", "ℹ", "text_dim"},
                          {StatusLevel::Ok, "success", "✓", "success"},
                          {StatusLevel::Warn, "warning", "⚠", "warning"},
                          {StatusLevel::Error, "danger", "✕", "danger"}};
    auto marker = dir / "pwned";
    for (const auto& cs : cases) {
        SCOPED_TRACE(static_cast<int>(cs.level));
        const std::string text = std::string("已应用  DISPLAY1 [exec touch ") + marker.string() + "] {$x";
        a._set_status(text, cs.level);
        update();
        // Held whole; shown as typed, shortened at its end where the line is too narrow for it.
        EXPECT_EQ(a.status_var().get(), text);
        const std::string shown = a.status_label().cget("-text");
        const std::string_view ellipsis = "…";
        EXPECT_TRUE(shown == text || (shown.ends_with(ellipsis) &&
                                      text.starts_with(shown.substr(0, shown.size() - ellipsis.size()))))
            << shown;
        a._set_status("{$x [list a] \\", cs.level);
        update();
        EXPECT_EQ(a.status_label().cget("-text"), "{$x [list a] \\");
        EXPECT_EQ(a.status_label().cget("-foreground"), palette_color(cs.text_key));
        EXPECT_EQ(a.status_icon().cget("-text"), cs.icon);
        EXPECT_EQ(a.status_icon().cget("-foreground"), palette_color(cs.icon_key));
    }
    a._set_status("默认");
    EXPECT_EQ(a.status_icon().cget("-text"), "ℹ");
    EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST_F(App, DragByBarOrCaptionMovesTheWindowButTheButtonDoesNot) {
    auto& a = make_app();
    update();
    for (const auto& w : {probe(a).titlebar(), probe(a).caption()}) {
        SCOPED_TRACE(w.path());
        const int x0 = winfo("rootx"), y0 = winfo("rooty");
        tk().call("event", "generate", w.path(), "<Button-1>", "-x", 10, "-y", 10);
        tk().call("event", "generate", w.path(), "<B1-Motion>", "-x", 30, "-y", 25);
        update();
        EXPECT_EQ(winfo("rootx"), x0 + 20);
        EXPECT_EQ(winfo("rooty"), y0 + 15);
        EXPECT_EQ(winfo("width"), 500);  // the position only
        tk().call("event", "generate", w.path(), "<ButtonRelease-1>", "-x", 30, "-y", 25);
    }
    EXPECT_FALSE(probe(a).minimized_via_taskbar());
}

TEST_F(App, MinimiseWithoutTrayGoesToTheTaskBarAndComesBackFramelessWhereItWasBuilt) {
    auto& a = make_app();
    update();
    // The "─" button: a label in the button area; hover colours, press minimises.
    auto buttons = tk().call("winfo", "children", probe(a).titlebar().path()).to_list();
    std::string button;
    for (const auto& kid : buttons)
        if (tk().call("winfo", "class", kid).str() == "Frame")
            button = tk().call("winfo", "children", kid).to_list().at(0);
    ASSERT_FALSE(button.empty());
    tk::Widget b(tk(), button);
    EXPECT_EQ(b.cget("-text"), "─");
    EXPECT_EQ(b.cget("-foreground"), palette_color("primary"));
    EXPECT_EQ(b.cget("-width"), "4");
    EXPECT_EQ(b.cget("-cursor"), "hand2");
    tk().call("event", "generate", button, "<Enter>");
    EXPECT_EQ(b.cget("-background"), palette_color("titlebar_hover"));
    tk().call("event", "generate", button, "<Leave>");
    EXPECT_EQ(b.cget("-background"), palette_color("titlebar"));
    EXPECT_EQ(b.cget("-foreground"), palette_color("primary"));

    // Drag the window away first: the restore must ignore that.
    tk().call("wm", "geometry", ".", "+10+20");
    update();
    const int x_before = winfo("rootx");
    tk().call("event", "generate", button, "<Button-1>", "-x", 2, "-y", 2);
    EXPECT_EQ(winfo("rootx"), x_before);  // a press on "─" starts no drag
    EXPECT_TRUE(probe(a).minimized_via_taskbar());
    // Framed before it went: withdrawn, the frame given, then iconified.
    EXPECT_TRUE(tk::main_window_decorated(tk()));  // framed
    EXPECT_EQ(wm("state"), "iconic");
    // Xvfb has no window manager to keep the window iconic: Tk maps it again at once, which
    // stands for the user's restore from the task bar. The next <Map> makes the window
    // frameless at the geometry computed when it was built.
    ASSERT_TRUE(pump_until(tk(), [&] { return !probe(a).minimized_via_taskbar(); }));
    update();
    EXPECT_EQ(wm("state"), "normal");
    EXPECT_FALSE(tk::main_window_decorated(tk()));  // frameless
    EXPECT_EQ(wm("geometry"), *probe(a).normal_geometry());
    // Later <Map> events of children change nothing.
    tk().call("wm", "geometry", ".", "+5+5");
    tk().call("event", "generate", a.status_label().path(), "<Map>");
    update();
    EXPECT_EQ(winfo("rootx"), 5);
}

TEST_F(App, WithTrayMinimiseHidesAndTheFirstShowCentresOnly) {
    auto& a = make_app();
    int stops = 0;
    a.set_tray_icon(std::make_unique<RecordingTray>(stops));
    update();
    a._minimize();
    update();
    EXPECT_EQ(wm("state"), "withdrawn");
    EXPECT_EQ(a.status_var().get(), "已最小化到系统托盘，桌面右下角右键托盘图标可退出");
    EXPECT_EQ(a.status_icon().cget("-text"), "ℹ");

    tk().call("wm", "geometry", ".", "+3+4");  // moved while hidden
    a.show_window();
    update();
    EXPECT_EQ(wm("state"), "normal");
    EXPECT_FALSE(probe(a).first_show());
    EXPECT_EQ(winfo("rootx"), 640 - 250);
    EXPECT_EQ(winfo("rooty"), 512 - winfo("height") / 2);

    tk().call("wm", "geometry", ".", "+30+40");
    update();
    a._hide_to_tray();
    a.show_window();
    update();
    EXPECT_EQ(winfo("rootx"), 30);
    EXPECT_EQ(winfo("rooty"), 40);
}

TEST_F(App, TksOwnBoxesSpeakChinese) {
    real_boxes = true;
    auto& a = make_app();
    EXPECT_EQ(tk().call("::msgcat::mclocale").str(), "zh_cn");
    // As Tk looks them up: from its own namespace.
    const tk::Obj lookup = tk::Obj::list({"text", "::msgcat::mc $text", "::tk"});
    const std::pair<const char*, const char*> texts[] = {
        {"&OK", "确定"}, {"&Yes", "是"}, {"&No", "否"}, {"&Cancel", "取消"}};
    for (const auto& [english, chinese] : texts)
        EXPECT_EQ(tk().call("apply", lookup, english).str(), chinese) << english;

    // A real question box: its buttons read 是 and 否; answered by 否.
    std::vector<std::string> buttons;
    tk().after(300, [&] {
        for (const char* b : {".__tk__messagebox.yes", ".__tk__messagebox.no"})
            buttons.push_back(tk().call(b, "cget", "-text").str());
        tk().call(".__tk__messagebox.no", "invoke");
    });
    EXPECT_FALSE(a._ask_yes_no("确定删除方案 'x'？"));
    EXPECT_EQ(buttons, (std::vector<std::string>{"是", "否"}));
    tk().after(300, [&] {
        buttons = {tk().call(".__tk__messagebox.ok", "cget", "-text").str()};
        tk().call(".__tk__messagebox.ok", "invoke");
    });
    a._show_warning("请选择有效的方案！");
    EXPECT_EQ(buttons, std::vector<std::string>{"确定"});
}

// --------------------------------------------------------------------------- hotkeys

TEST_F(App, HotkeyPressIsPostedToTheUiThreadAndSkipsDeletedProfiles) {
    write_config(
        R"({"profiles": {"[exec touch x] {A}": {"brightness": 1.0}}, "hotkeys": {}, "last_profile": null})");
    auto& a = make_app();
    const auto ui = std::this_thread::get_id();
    std::thread service([&] {
        ASSERT_NE(std::this_thread::get_id(), ui);
        a._on_hotkey_triggered("[exec touch x] {A}");
        a._on_hotkey_triggered("gone");
    });
    service.join();
    EXPECT_EQ(a.profile_var().get(), "");  // nothing ran on the service thread
    ASSERT_TRUE(pump_until(tk(), [&] { return a.profile_var().get() == "[exec touch x] {A}"; }));
    pump_for(tk(), 30);
    EXPECT_EQ(a.profile_var().get(), "[exec touch x] {A}");  // "gone" changed nothing
    EXPECT_FALSE(std::filesystem::exists("x"));
}

// --------------------------------------------------------------------------- whole program

TEST(Activation, AsksTheFirstInstanceThenSearchesByTitle) {
    const std::string title(APP_TITLE);
    struct Case {
        const char* name;
        bool channel;
        std::vector<platform::TopLevelWindow> windows;
        std::vector<platform::WindowHandle> restored;
    };
    const std::vector<Case> cases = {
        {"channel answers", true, {{1, true, title}}, {}},
        {"exact title, even hidden", false, {{7, false, "x " + title}, {1, false, title}}, {1}},
        {"visible window containing the title",
         false,
         {{3, false, "a " + title},
          {4, true, ""},
          {5, true, "[" + title + "] - other"},
          {6, true, title + "!"}},
         {5}},
        {"nothing found", false, {{2, true, "Korvath"}}, {}},
    };
    for (const auto& cs : cases) {
        SCOPED_TRACE(cs.name);
        fake::FakePlatform p;
        p.set_activation_channel(cs.channel);
        for (const auto& w : cs.windows) p.add_window(w.handle, w.title, w.visible);
        _activate_existing_window(p);
        EXPECT_EQ(p.activation_requests(), 1);
        EXPECT_EQ(p.restored(), cs.restored);
    }
}

TEST(Run, SecondInstanceActivatesTheFirstAndEndsWithoutWindow) {
    fake::FakePlatform p;
    p.add_display("D", "d");
    p.set_lock_held_elsewhere(true);
    p.add_window(9, std::string(APP_TITLE), false);
    fake::ScriptedMessageBoxes boxes;
    auto config = std::filesystem::temp_directory_path() / "lumivane-never-written" / "config.json";
    EXPECT_EQ(run(p, config, &boxes), EXIT_OK);
    EXPECT_EQ(p.dpi_calls(), 1);
    EXPECT_EQ(p.restored(), (std::vector<platform::WindowHandle>{9}));
    EXPECT_TRUE(p.display("D").writes.empty());
    EXPECT_EQ(p.display("D").open_count, 0);
    EXPECT_FALSE(std::filesystem::exists(config.parent_path()));
    EXPECT_TRUE(boxes.shown.empty());
}

TEST(Run, DeclaresDpiAwarenessBeforeTclStarts) {
    // The probe reports whether Tcl had started as its main began, as run() declared the process
    // DPI-aware, and at its end. It starts with SIGPIPE at its default, whatever this process has.
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, out[1]);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
    char* argv[] = {const_cast<char*>(TCL_START_PROBE), nullptr};
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, TCL_START_PROBE, &actions, &attr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(out[1]);
    std::string report;
    char buf[256];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;)
        report.append(buf, static_cast<std::size_t>(n));
    ::close(out[0]);
    ASSERT_EQ(spawned, 0);
    int status = -1;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // Not before main, not before DPI awareness; started by the end; no display: status 1.
    EXPECT_EQ(report, "main=0 dpi=0 end=1 status=1\n");
}

// The configuration folder is locked as well: an instance of another user (a run under sudo)
// on the same config.json counts as running, and no lock at all is never taken for "running".
TEST(Run, LocksPerUserAndPerConfigFolderAndNeverEndsSilentlyWithoutALock) {
    const auto config = std::filesystem::temp_directory_path() / "lumivane-never-written" / "config.json";
    struct Case {
        const char* name;
        std::function<void(fake::FakePlatform&)> arrange;
        int status;
        const char* error;  // part of the error box's text; null: no box
        bool activated;
        bool no_window = false;  // the holder's window is nowhere to be found (another session)
    };
    const std::vector<Case> cases = {
        {"no lock can be made", [](fake::FakePlatform& p) { p.set_lock_unavailable("no private folder"); },
         EXIT_NO_LOCK, "无法创建单实例锁：no private folder", false},
        {"config folder held by another instance",
         [](fake::FakePlatform& p) { p.set_config_folder_held_elsewhere(true); }, EXIT_OK, nullptr, true},
        {"config folder held in another session, whose window cannot be reached",
         [](fake::FakePlatform& p) { p.set_config_folder_held_elsewhere(true); }, EXIT_NO_LOCK,
         "正被另一个会话或另一个用户中运行的 Lumivane 使用", false, true},
        {"config folder cannot be locked",
         [](fake::FakePlatform& p) { p.set_config_folder_unavailable("Permission denied"); }, EXIT_NO_LOCK,
         "Permission denied", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake::FakePlatform p;
        p.add_display("D", "d");
        if (!c.no_window) p.add_window(9, std::string(APP_TITLE), false);
        c.arrange(p);
        fake::ScriptedMessageBoxes boxes;
        EXPECT_EQ(run(p, config, &boxes), c.status);
        if (c.error) {
            ASSERT_EQ(boxes.shown.size(), 1u);
            EXPECT_EQ(boxes.shown[0].kind, fake::ScriptedMessageBoxes::Kind::error);
            EXPECT_EQ(boxes.shown[0].title, std::string(ERROR_TITLE));
            EXPECT_NE(boxes.shown[0].message.find(c.error), std::string::npos) << boxes.shown[0].message;
        } else {
            EXPECT_TRUE(boxes.shown.empty());
        }
        EXPECT_EQ(p.restored(), c.activated ? std::vector<platform::WindowHandle>{9}
                                            : std::vector<platform::WindowHandle>{});
        EXPECT_EQ(p.display("D").open_count, 0);
        EXPECT_FALSE(p.lock_held()) << "the user's lock is let go on every way out";
    }
}

TEST(Run, NoDisplayEndsWithStatusOneAfterTheErrorBox) {
    fake::FakePlatform p;
    fake::ScriptedMessageBoxes boxes;
    EXPECT_EQ(run(p, std::filesystem::temp_directory_path() / "lumivane-none.json", &boxes), EXIT_NO_DISPLAY);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].message, "未检测到显示器！");
    EXPECT_FALSE(p.lock_held());
}

TEST(Run, NoXDisplayEndsWithStatusOne) {
    fake::FakePlatform p;
    p.add_display("D", "d");
    const std::string display = ::getenv("DISPLAY");
    ::setenv("DISPLAY", ":4999", 1);  // nobody listens there
    const int status = run(p, std::filesystem::temp_directory_path() / "lumivane-none.json");
    ::setenv("DISPLAY", display.c_str(), 1);
    EXPECT_EQ(status, EXIT_NO_DISPLAY);
    EXPECT_EQ(p.display("D").open_count, 0);
}

TEST(Run, SignalsQuitThroughTheQuitRoutineWithStatusZero) {
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(sig);
        fake::FakePlatform p;
        p.add_display("D1", "d1");
        p.add_display("D2", "d2");
        // Until the program watches the signal, it must not end this test process.
        struct sigaction ignore {
        }, old{};
        ignore.sa_handler = SIG_IGN;
        sigaction(sig, &ignore, &old);
        std::atomic<bool> done{false};
        std::thread sender([&] {
            // Ask the running program to show itself, then send the signal until it has ended.
            while (!done) {
                p.fire_activation();
                ::kill(::getpid(), sig);
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
        fake::ScriptedMessageBoxes boxes;
        int status = run(p, std::filesystem::temp_directory_path() / "lumivane-none.json", &boxes);
        done = true;
        sender.join();
        sigaction(sig, &old, nullptr);
        EXPECT_EQ(status, EXIT_OK);
        // Nothing was adjusted: the quit routine writes nothing (the ramps may be another
        // program's) and lets every display go.
        for (const char* d : {"D1", "D2"}) {
            EXPECT_TRUE(p.display(d).writes.empty()) << d;
            EXPECT_EQ(p.display(d).open_count, 0) << d;
        }
        EXPECT_FALSE(p.lock_held());
        EXPECT_EQ(p.locked_config_folders(),
                  std::vector<std::filesystem::path>{std::filesystem::temp_directory_path()});
        EXPECT_TRUE(boxes.shown.empty());
    }
}

TEST_F(App, WithoutTrayTheWindowGetsAFrameAndIsCentredByItsSize) {
    auto& a = make_app();
    tk().call("wm", "geometry", ".", "+0+0");
    _frame_and_centre(a);
    update();
    EXPECT_TRUE(tk::main_window_decorated(tk()));  // framed
    EXPECT_EQ(winfo("rootx"), 640 - 250);
    EXPECT_EQ(winfo("rooty"), 512 - winfo("height") / 2);
    EXPECT_EQ(winfo("width"), 500);
}

}  // namespace
}  // namespace lumivane
