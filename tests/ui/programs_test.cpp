// Programs bound to profiles in the window, with the fake's foreground events: the profile lands
// on the display that holds the game's window once it settled, the display's settings come back
// on leaving, nothing is shown over the game, a deleted profile takes its program bindings, and
// "绑定程序" binds a program picked in its dialog, listed with the hotkeys and kept in the file.

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "app/programs/program_dialog.h"
#include "gamma/monitor_settings.h"
#include "panel_fixture.h"
#include "pump.h"

namespace lumivane {
namespace {

using platform::ForegroundWindow;

constexpr const char* CONFIG = R"({"profiles": {
  "A": {"brightness": 0.6, "contrast": 1.0, "gamma_r": 1.0, "gamma_g": 1.0, "gamma_b": 1.0},
  "B": {"brightness": 1.4, "contrast": 1.0, "gamma_r": 1.0, "gamma_g": 1.0, "gamma_b": 1.0}},
  "hotkeys": {"ctrl+f9": "B"},
  "programs": {"eldenring.exe": "A", "gone.exe": "Nowhere"}})";

ForegroundWindow program_window(std::string exe, platform::WindowHandle handle, std::string monitor) {
    ForegroundWindow w;
    w.kind = ForegroundWindow::Kind::Program;
    w.executable = std::move(exe);
    w.window = handle;
    w.monitor = std::move(monitor);
    w.title = "ELDEN RING";
    return w;
}

class Programs : public testing::PanelFixture {
protected:
    const ForegroundWindow game = program_window(R"(C:\Games\ELDEN RING\Game\eldenring.exe)", 10, "DISPLAY2");
    const ForegroundWindow editor = program_window(R"(C:\Windows\notepad.exe)", 11, "DISPLAY2");
    void settle() { testing::pump_for(tk(), ProgramFollower::SETTLE_MS + 150); }
    std::string file() {
        app->finish_saves();
        std::ifstream in(config_path);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

TEST_F(Programs, TheGameGetsItsProfileOnItsDisplayAndLeavingGivesTheSettingsBack) {
    write_config(CONFIG);
    start();
    ASSERT_EQ(platform.foreground_watches(), 1);
    // The user's own settings stand on DISPLAY2 before the game.
    const MonitorSettings user{0.9, 1.1, 1.0, 1.0, 1.0};
    ASSERT_EQ(app->displays().apply("DISPLAY2", user), platform::RampResult::Applied);
    const GammaRamp display1 = platform.display("DISPLAY1").ramp;

    ASSERT_TRUE(platform.fire_foreground(game));
    testing::pump_for(tk(), 100);
    EXPECT_EQ(platform.display("DISPLAY2").ramp, compute_gamma_ramp(user)) << "applied before it settled";
    settle();
    EXPECT_EQ(platform.display("DISPLAY2").ramp, compute_gamma_ramp(0.6, 1, 1, 1, 1));
    EXPECT_EQ(platform.display("DISPLAY1").ramp, display1);
    EXPECT_EQ(app->status_var().get(), "检测到 eldenring.exe，已应用方案 'A'  Second Adapter (DISPLAY2)");
    EXPECT_TRUE(boxes.shown.empty()) << "a box over the game";

    // A change during the game lasts until leaving; the snapshot comes back then.
    ASSERT_EQ(app->displays().apply("DISPLAY2", MonitorSettings{0.3, 1, 1, 1, 1}),
              platform::RampResult::Applied);
    ASSERT_TRUE(platform.fire_foreground(editor));
    settle();
    EXPECT_EQ(platform.display("DISPLAY2").ramp, compute_gamma_ramp(user));
    EXPECT_EQ(app->displays().settings("DISPLAY2"), user);
    EXPECT_EQ(app->status_var().get(), "已离开 eldenring.exe，已恢复之前的设置");

    // A program bound to a profile that no longer exists does nothing, and is said.
    ASSERT_TRUE(platform.fire_foreground(program_window("/opt/gone.exe", 12, "DISPLAY2")));
    settle();
    EXPECT_EQ(platform.display("DISPLAY2").ramp, compute_gamma_ramp(user));
    EXPECT_EQ(app->status_var().get(), "程序 gone.exe 绑定的方案 'Nowhere' 不存在");
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(Programs, ClosingTheGameRestoresTheStartRampAndQuittingStopsTheWatch) {
    write_config(CONFIG);
    start();
    const GammaRamp start2 = platform.display("DISPLAY2").ramp;
    ASSERT_TRUE(platform.fire_foreground(game));
    settle();
    ASSERT_NE(platform.display("DISPLAY2").ramp, start2);
    ForegroundWindow desktop;
    desktop.kind = ForegroundWindow::Kind::Shell;
    ASSERT_TRUE(platform.fire_foreground(desktop));
    settle();
    EXPECT_NE(platform.display("DISPLAY2").ramp, start2) << "the desktop counted as leaving";
    ASSERT_TRUE(platform.fire_window_closed(game.window));
    settle();
    EXPECT_EQ(platform.display("DISPLAY2").ramp, start2) << "never written before: its start ramp";

    app->_quit_app();
    EXPECT_EQ(platform.foreground_watches(), 0);
}

TEST_F(Programs, DeletingAProfileTakesItsProgramsWithIt) {
    write_config(CONFIG);
    start();
    app->profile_var().set("A");
    boxes.answers.push_back(true);
    app->_delete_profile();
    const auto doc = nlohmann::ordered_json::parse(file());
    EXPECT_EQ(doc.at("programs").dump(), R"({"gone.exe":"Nowhere"})");
    EXPECT_EQ(doc.at("hotkeys").dump(), R"({"ctrl+f9":"B"})");
}

TEST_F(Programs, BindProgramPicksARunningProgramListsItAndKeepsItInTheFile) {
    write_config(CONFIG);
    ForegroundWindow hades = program_window("/games/Proton/wine64-preloader", 20, "DISPLAY1");
    hades.command_line = {R"(Z:\games\Hades\Hades.exe)"};
    hades.title = "Hades";
    platform.set_program_windows({hades, hades, editor});
    start();
    app->profile_var().set("B");
    bool looked = false;
    tk().after(100, [&] {
        ProgramDialog* dialog = app->program_dialog();
        ASSERT_NE(dialog, nullptr);
        looked = true;
        // One line per program, its file name and its window's title.
        ASSERT_EQ(dialog->offers().size(), 2u);
        EXPECT_EQ(tk().call(dialog->_list.path(), "get", 0).str(), "Hades.exe  —  Hades");
        dialog->_list.call("selection", "set", 0);
        dialog->_on_pick();
        EXPECT_EQ(dialog->key_var->get(), "Hades.exe");
        if (const char* shot = std::getenv("LUMIVANE_SHOT_DIALOG")) {
            update();
            tk().call("exec", "import", "-window", "root", shot);
        }
        dialog->_on_ok();
    });
    app->_bind_program();
    ASSERT_TRUE(looked);
    const auto doc = nlohmann::ordered_json::parse(file());
    EXPECT_EQ(doc.at("programs").dump(), R"({"eldenring.exe":"A","gone.exe":"Nowhere","Hades.exe":"B"})");
    EXPECT_EQ(app->status_var().get(), "程序 Hades.exe 已绑定方案 'B'");

    // Listed after the hotkeys.
    const std::vector<std::string> lines = tk().call(app->hotkey_listbox().path(), "get", 0, "end").to_list();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1], program_list_line("eldenring.exe", "A"));
    EXPECT_EQ(lines[3], program_list_line("Hades.exe", "B"));
    if (const char* shot = std::getenv("LUMIVANE_SHOT_WINDOW")) {
        update();
        tk().call("exec", "import", "-window", "root", shot);
    }

    // And the game is followed at once.
    ASSERT_TRUE(platform.fire_foreground(hades));
    settle();
    EXPECT_EQ(platform.display("DISPLAY1").ramp, compute_gamma_ramp(1.4, 1, 1, 1, 1));
}

}  // namespace
}  // namespace lumivane
