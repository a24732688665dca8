// Action keys and the indicator over the fake platform: binding an action from the bindings card
// (its drop-down and the capture dialog), the one meaning of a combination, what a press does to
// the selected monitor and the window (the ramp, the chips, the profile drop-down), the steady
// repeat of a held step key, and the indicator on the monitor that changed.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>

#include "app/actions/action_table.h"
#include "app/panels/hotkey_dialog.h"
#include "app/remote/remote_requests.h"
#include "config/config.h"
#include "gamma/monitor_settings.h"
#include "panel_fixture.h"

namespace lumivane {
namespace {

using namespace testing::window_names;
constexpr std::uint32_t NR = MOD_NOREPEAT;
constexpr std::uint32_t F5 = 116, F6 = 117, F7 = 118, F8 = 119;

class Actions : public testing::PanelFixture {
protected:
    void SetUp() override {
        PanelFixture::SetUp();
        // Two monitors side by side, each with its own work area.
        platform::MonitorRect left{0, 0, 1024, 768, true};
        left.device_name = "DISPLAY1";
        platform::MonitorRect right{1024, 0, 800, 600, false};
        right.work_y = 30;
        right.work_height = 570;
        right.device_name = "DISPLAY2";
        platform.set_desktop({{left, right}, std::nullopt});
    }

    // Chooses the action in the card's drop-down, presses "绑定动作" and gives the dialog `keysym`.
    void bind_action(const std::string& label, const std::string& keysym) {
        auto& a = *app;
        a.action_keys();  // the window is built
        probe(a);
        tk().call("set", tk().call(app_action_combo(), "cget", "-textvariable"), label);
        bool acted = false;
        tk().after(0, [&] {
            acted = true;
            HotkeyDialog* d = probe(*app).hotkey_dialog();
            ASSERT_NE(d, nullptr);
            update();
            tk().call("event", "generate", d->path(), "<KeyPress>", "-keysym", keysym);
            tk().call(d->ok_btn.path(), "invoke");
        });
        const auto guard = tk().after(4000, [&] {
            if (auto* d = probe(*app).hotkey_dialog()) {
                ADD_FAILURE() << "the capture dialog was left open";
                d->_on_cancel();
            }
        });
        tk().call(app_action_button(), "invoke");
        tk().after_cancel(guard);
        EXPECT_TRUE(acted);
    }
    std::string app_action_combo() { return probe(*app).action_combo().path(); }
    std::string app_action_button() { return probe(*app).action_button().path(); }
    std::vector<std::string> list_lines() { return app->hotkey_listbox().call("get", 0, "end").to_list(); }
    ConfigDocument file_document() { return ConfigDocument::parse(file_text()); }
    bool registered(std::uint32_t vk) {
        for (const auto& [id, r] : platform.registrations())
            if (r.vk == vk) return true;
        return false;
    }
    void wait_registered(std::initializer_list<std::uint32_t> keys) {
        ASSERT_TRUE(pump_until(tk(), [&] {
            for (auto k : keys)
                if (!registered(k)) return false;
            return true;
        }));
    }
    // A tap: the press, its step, then the release.
    void tap(std::uint32_t vk) {
        ASSERT_TRUE(platform.press(NR, vk));
        ASSERT_TRUE(pump_until(tk(), [&] { return platform.release(NR, vk); }));
        pump_for(tk(), 30);
    }
    std::size_t writes(const std::string& device = "DISPLAY1") {
        return platform.display(device).writes.size();
    }
    GammaRamp last_ramp(const std::string& device = "DISPLAY1") {
        return platform.display(device).writes.back();
    }
    // The window out of the way, as while a game has the screen.
    void hide() {
        app->_hide_to_tray();
        update();
    }
};

TEST_F(Actions, AnActionIsBoundFromTheCardWithOneMeaningPerCombination) {
    write_config(R"({"profiles": {"A": {}}, "hotkeys": {"f5": "A"}})");
    auto& a = start();
    // The drop-down lists every action by its label, read-only.
    std::vector<std::string> labels;
    for (const ActionInfo& info : ACTIONS) labels.emplace_back(info.label);
    EXPECT_EQ(tk().call(app_action_combo(), "cget", "-values").to_list(), labels);
    EXPECT_EQ(tk().call(app_action_combo(), "cget", "-state").str(), "readonly");

    bind_action("亮度增加", "F6");
    EXPECT_EQ(status_text(), "快捷键 F6 已绑定到 '亮度增加'");
    EXPECT_EQ(serialize_config(file_document().at("action_hotkeys")),
              serialize_config(ConfigDocument::parse(R"({"f6": "brightness_up"})")));
    EXPECT_EQ(list_lines(),
              (std::vector<std::string>{"  F5           →    A", "  F6           →    动作：亮度增加"}));
    wait_registered({F5, F6});

    // F5 is A's: taking it for an action asks first; no keeps everything, yes moves it.
    boxes.answers = {false, true};
    bind_action("全部重置", "F5");
    EXPECT_EQ(boxes.shown.back().message, "快捷键 F5 已绑定到 'A'，是否改绑到 '全部重置'？");
    EXPECT_EQ(a.profiles().hotkeys(), (HotkeyMap{{"f5", "A"}}));
    bind_action("全部重置", "F5");
    EXPECT_EQ(status_text(), "快捷键 F5 已绑定到 '全部重置'");
    EXPECT_TRUE(a.profiles().hotkeys().empty());
    EXPECT_EQ(a.profiles().action_hotkeys(), (HotkeyMap{{"f6", "brightness_up"}, {"f5", "reset_all"}}));
    // An action has one combination: F7 for brightness_up lets F6 go.
    bind_action("亮度增加", "F7");
    EXPECT_EQ(a.profiles().action_hotkeys(), (HotkeyMap{{"f5", "reset_all"}, {"f7", "brightness_up"}}));
    // And back to a profile, after the same question naming the action.
    boxes.answers = {true};
    a.profile_var().set("A");
    tk().after(0, [&] {
        HotkeyDialog* d = probe(a).hotkey_dialog();
        ASSERT_NE(d, nullptr);
        update();
        tk().call("event", "generate", d->path(), "<KeyPress>", "-keysym", "F7");
        tk().call(d->ok_btn.path(), "invoke");
    });
    tk().call(probe(a).profile_button(ProfilePanel::Button::BindHotkey).path(), "invoke");
    EXPECT_EQ(boxes.shown.back().message, "快捷键 F7 已绑定到 '动作：亮度增加'，是否改绑到 'A'？");
    EXPECT_EQ(a.profiles().action_hotkeys(), (HotkeyMap{{"f5", "reset_all"}}));
    EXPECT_EQ(a.profiles().hotkeys(), (HotkeyMap{{"f7", "A"}}));
    a.finish_saves();
    EXPECT_EQ(
        serialize_config(file_document()),
        serialize_config(ConfigDocument::parse(
            R"({"profiles": {"A": {}}, "hotkeys": {"f7": "A"}, "action_hotkeys": {"f5": "reset_all"}})")));
}

TEST_F(Actions, UnknownActionsAreKeptListedAndSaidOnce) {
    write_config(R"({"profiles": {}, "action_hotkeys": {"f6": "dance", "f7": "reset", "f8": "dance"}})");
    auto& a = start();
    wait_registered({F7});
    EXPECT_FALSE(registered(F6));
    EXPECT_FALSE(registered(F8));
    ASSERT_TRUE(pump_until(tk(), [&] { return status_text().find("未知的动作") != std::string::npos; }));
    EXPECT_EQ(status_text(), "未知的动作已忽略：dance");
    EXPECT_EQ(list_lines(), (std::vector<std::string>{"  F6           →    动作：dance  (未知动作)",
                                                      "  F7           →    动作：重置当前显示器",
                                                      "  F8           →    动作：dance  (未知动作)"}));
    // Kept by a save.
    bind_action("全部重置", "F9");
    a.finish_saves();
    EXPECT_EQ(serialize_config(file_document().at("action_hotkeys")),
              serialize_config(ConfigDocument::parse(
                  R"({"f6": "dance", "f7": "reset", "f8": "dance", "f9": "reset_all"})")));
}

TEST_F(Actions, StepsResetsAndTheProfileCycleAsTheWindowWouldDoThem) {
    write_config(
        R"({"profiles": {"A": {"brightness": 0.5, "contrast": 1.0}, "B": {"brightness": 1.5, "contrast": 1.0}},
        "action_hotkeys": {"f5": "brightness_up", "f6": "gamma_down", "f7": "reset_all", "f8": "next_profile"}})");
    auto& a = start();
    // Nothing is applied at start: what the displays show now is what they started with.
    std::map<std::string, GammaRamp> start_ramps;
    for (const char* device : {"DISPLAY1", "DISPLAY2"}) start_ramps[device] = platform.display(device).ramp;
    wait_registered({F5, F6, F7, F8});
    const std::size_t before = writes();
    for (int i = 0; i < 3; ++i) tap(F5);
    // One ramp per step, the last exactly brightness 1.15's; the slider and chip follow.
    EXPECT_EQ(writes(), before + 3);
    EXPECT_EQ(last_ramp(), compute_gamma_ramp(1.15, 1.0, 1.0, 1.0, 1.0));
    EXPECT_EQ(chip_text("brightness"), "1.15");
    EXPECT_DOUBLE_EQ(slider("brightness").get(), 1.15);
    EXPECT_EQ(a.displays().settings("DISPLAY2"), MonitorSettings{});
    // Gamma moves the three channels together from red's value, as the lock would, and stops
    // at the slider's floor.
    a.link_gamma_var().set(false);
    a._on_slider_changed("gamma_g", 0.3);
    tap(F6);
    EXPECT_EQ(last_ramp(), compute_gamma_ramp(1.15, 1.0, 0.9, 0.9, 0.9));
    for (const char* key : {"gamma_r", "gamma_g", "gamma_b"}) EXPECT_EQ(chip_text(key), "0.90") << key;
    for (int i = 0; i < 12; ++i) tap(F6);
    EXPECT_EQ(a.displays().settings("DISPLAY1").gamma_b, 0.1);
    // The profile cycle: A, B, A, as the profile hotkey would apply them.
    std::vector<std::string> shown;
    for (int i = 0; i < 3; ++i) {
        tap(F8);
        shown.push_back(a.profile_var().get());
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"A", "B", "A"}));
    EXPECT_EQ(last_ramp(), compute_gamma_ramp(0.5, 1.0, 1.0, 1.0, 1.0));
    // The panic key: every display back to its start ramp.
    a._select_monitor_at(1);
    a._on_monitor_changed();
    tap(F5);
    EXPECT_EQ(platform.display("DISPLAY2").ramp, compute_gamma_ramp(1.05, 1.0, 1.0, 1.0, 1.0));
    tap(F7);
    for (const char* device : {"DISPLAY1", "DISPLAY2"})
        EXPECT_EQ(platform.display(device).ramp, start_ramps.at(device)) << device;
    EXPECT_EQ(status_text(), "已重置全部显示器");
    EXPECT_EQ(chip_text("brightness"), "1.00");
}

// The command line's steps and actions in the window: the selected monitor's sliders follow a
// step as they follow a key's; another monitor's step is its own, shown once it is selected.
TEST_F(Actions, CommandLineStepsAndActionsMoveTheSlidersAsKeysDo) {
    write_config(R"({"profiles": {"A": {"brightness": 0.5, "contrast": 1.0}}})");
    auto& a = start();
    const auto run = [&](const std::vector<std::string>& args) {
        const ParsedCommand parsed = parse_command_line(args);
        EXPECT_TRUE(parsed.command.has_value()) << parsed.error;
        const CommandReply reply = parsed.command ? carry_out(a, *parsed.command) : CommandReply{};
        update();
        return reply;
    };
    const std::size_t before = writes();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(run({"--step", "brightness", "+0.05"}).status, COMMAND_OK);
    EXPECT_EQ(writes(), before + 3);
    EXPECT_EQ(last_ramp(), compute_gamma_ramp(1.15, 1.0, 1.0, 1.0, 1.0));
    EXPECT_EQ(chip_text("brightness"), "1.15");
    EXPECT_DOUBLE_EQ(slider("brightness").get(), 1.15);
    // Clamped at the slider's ceiling.
    run({"--step", "contrast", "+4.5"});
    EXPECT_EQ(chip_text("contrast"), "2.00");
    EXPECT_EQ(a.displays().settings("DISPLAY1").contrast, 2.0);
    // "显示器 2": its settings and ramp, not the sliders of the one selected.
    const std::size_t first_writes = writes();
    run({"--step", "gamma", "-0.3", "--monitor", "2"});
    EXPECT_EQ(platform.display("DISPLAY2").ramp, compute_gamma_ramp(1.0, 1.0, 0.7, 0.7, 0.7));
    EXPECT_EQ(writes(), first_writes);
    EXPECT_EQ(chip_text("gamma_r"), "1.00");
    a._select_monitor_at(1);
    a._on_monitor_changed();
    update();
    for (const char* key : {"gamma_r", "gamma_g", "gamma_b"}) EXPECT_EQ(chip_text(key), "0.70") << key;
    // An action by its name: the cycle on the selected monitor, then the panic key's reset.
    EXPECT_EQ(run({"--action", "next_profile"}).status, COMMAND_OK);
    EXPECT_EQ(a.profile_var().get(), "A");
    EXPECT_EQ(platform.display("DISPLAY2").ramp, compute_gamma_ramp(0.5, 1.0, 1.0, 1.0, 1.0));
    EXPECT_EQ(run({"--action", "reset_all"}).status, COMMAND_OK);
    EXPECT_EQ(a.displays().settings("DISPLAY1"), MonitorSettings{});
    EXPECT_EQ(a.displays().settings("DISPLAY2"), MonitorSettings{});
    EXPECT_EQ(chip_text("brightness"), "1.00");
    // A monitor not listed is refused, and nothing changes.
    const CommandReply refused = run({"--step", "brightness", "+0.05", "--monitor", "5"});
    EXPECT_EQ(refused.status, COMMAND_REFUSED);
    EXPECT_NE(refused.text.find("列表中没有显示器 5"), std::string::npos) << refused.text;
    EXPECT_EQ(a.displays().settings("DISPLAY1"), MonitorSettings{});
}

TEST_F(Actions, AHeldStepKeyRepeatsSteadilyUntilItsReleaseAndOtherActionsRunOnce) {
    write_config(
        R"({"profiles": {"A": {}}, "action_hotkeys": {"f5": "contrast_down", "f6": "next_profile"}})");
    auto& a = start();
    wait_registered({F5, F6});
    const std::size_t before = writes();
    ASSERT_TRUE(platform.press(NR, F5));
    const auto down = std::chrono::steady_clock::now();
    // The keyboard's own repeat, fast and early: nothing more than the steady steps.
    for (int i = 0; i < 30; ++i) {
        platform.press(NR, F5);
        pump_for(tk(), 33);
    }
    pump_until(tk(),
               [&] { return std::chrono::steady_clock::now() - down >= std::chrono::milliseconds(1500); });
    ASSERT_TRUE(platform.release(NR, F5));
    pump_for(tk(), 50);
    const std::size_t steps = writes() - before;
    // 1 at the press, then one every 125 ms from 400 ms: 9 or 10 by 1.5 s (give or take a look).
    EXPECT_GE(steps, 9u);
    EXPECT_LE(steps, 11u);
    EXPECT_FALSE(a.action_keys()->repeating("contrast_down"));
    pump_for(tk(), 500);
    EXPECT_EQ(writes() - before, steps) << "a step after the release";
    EXPECT_NEAR(a.displays().settings("DISPLAY1").contrast, 1.0 - 0.05 * static_cast<double>(steps), 1e-9);

    // A held next_profile applies once however long it is held.
    ASSERT_TRUE(platform.press(NR, F6));
    pump_for(tk(), 900);
    const std::size_t held = writes();
    EXPECT_EQ(a.profile_var().get(), "A");
    ASSERT_TRUE(platform.release(NR, F6));
    pump_for(tk(), 100);
    EXPECT_EQ(writes(), held);
}

TEST_F(Actions, TheIndicatorShowsWhatChangedOnThatMonitorWhileTheWindowIsAway) {
    write_config(R"({"profiles": {"A": {"brightness": 0.5, "contrast": 1.0}},
        "hotkeys": {"f8": "A"}, "action_hotkeys": {"f5": "brightness_up", "f7": "reset_all"}})");
    auto& a = start();
    wait_registered({F5, F7, F8});
    Indicator& ind = *a.indicator();
    // The window in front shows the change itself.
    tk().call("focus", "-force", ".");
    update();
    if (a._window_in_front()) {
        tap(F5);
        EXPECT_EQ(ind.shows(), 0);
    }
    hide();
    a._select_monitor_at(1);
    a._on_monitor_changed();
    tap(F5);
    ASSERT_TRUE(ind.shown());
    EXPECT_EQ(ind.text_label().cget("-text"), "亮度 1.05");
    EXPECT_EQ(ind.monitor_label().cget("-text"), "Second Adapter  DISPLAY2");
    update();
    // On the second monitor, inside its work area, centred, not taking the focus.
    const tk::Widget& w = ind.window();
    const int x = static_cast<int>(tk().call("winfo", "rootx", w.path()).to_int());
    const int y = static_cast<int>(tk().call("winfo", "rooty", w.path()).to_int());
    const int width = static_cast<int>(tk().call("winfo", "width", w.path()).to_int());
    EXPECT_NEAR(x + width / 2, 1024 + 400, 2);
    EXPECT_GE(y, 30);
    EXPECT_LT(y, 300);
    EXPECT_EQ(tk().call("wm", "overrideredirect", w.path()).to_int(), 1);
    EXPECT_EQ(tk().call("winfo", "ismapped", w.path()).to_int(), 1);
    EXPECT_EQ(tk().call("focus").str(), "");
    // A new press replaces it (one window, the new text, its time anew); gone ~1.2 s later.
    pump_for(tk(), 800);
    ASSERT_TRUE(platform.press(NR, F8));  // a profile's hotkey
    ASSERT_TRUE(pump_until(tk(), [&] { return ind.text_label().cget("-text") == "A"; }));
    EXPECT_EQ(ind.text_label().cget("-text"), "A");
    pump_for(tk(), 800);
    EXPECT_TRUE(ind.shown());
    ASSERT_TRUE(pump_until(tk(), [&] { return !ind.shown(); }));
    EXPECT_EQ(tk().call("winfo", "ismapped", w.path()).to_int(), 0);
    // The panic key tells every monitor.
    tap(F7);
    EXPECT_EQ(ind.text_label().cget("-text"), "全部重置");
    EXPECT_GE(ind.shows(), 4);
}

TEST_F(Actions, NoIndicatorWhenTheFileTurnsItOff) {
    write_config(R"({"indicator": false, "action_hotkeys": {"f5": "brightness_up"}})");
    auto& a = start();
    wait_registered({F5});
    hide();
    tap(F5);
    EXPECT_EQ(last_ramp(), compute_gamma_ramp(1.05, 1.0, 1.0, 1.0, 1.0));
    EXPECT_EQ(a.indicator()->shows(), 0);
    a._reset_all();
    EXPECT_EQ(a.indicator()->shows(), 0);
    // Kept by a save as it was written.
    a.show_window();
    update();
    bind_action("全部重置", "F9");
    a.finish_saves();
    EXPECT_EQ(ConfigDocument::parse(file_text()).at("indicator"), false);
}

}  // namespace
}  // namespace lumivane
