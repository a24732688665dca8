// The live display list and the kept ramps as the window shows them, over the fake platform: a
// display event refills the drop-down with the selection kept, and the status line says what
// changed; a ramp reset by the system is put back with one line, never a box.

#include <gtest/gtest.h>

#include <functional>

#include "panel_fixture.h"

namespace lumivane {
namespace {

using namespace testing::window_names;
using platform::DisplayEvent;

class LiveDisplays : public testing::PanelFixture {
protected:
    Lumivane& start_keeping() {
        add_display("D1", "Left");
        add_display("D2", "Right");
        auto& a = start();
        a.start_keeping(nullptr);
        return a;
    }
    std::vector<std::string> entries() { return app->monitor_combo().call("cget", "-values").to_list(); }
    // What a display event leads to, once the burst has settled.
    void fire(DisplayEvent event) {
        ASSERT_TRUE(platform.fire_display_event(event));
        pump_for(tk(), DisplayKeeper::SETTLE_MS + 100);
    }
};

TEST_F(LiveDisplays, TheListFollowsTheSystemAndTheSelectionStaysOnItsDisplay) {
    auto& a = start_keeping();
    ASSERT_EQ(platform.display_watches(), 1);
    choose_monitor(1);
    const MonitorSettings dim{0.6, 1.0, 1.0, 1.0, 1.0};
    a.displays().apply("D2", dim);

    // A display lit before the others in enumeration order: listed in that order, the selection
    // still on D2 and its sliders showing D2.
    platform.display("D1").active = false;
    fire(DisplayEvent::Configuration);
    EXPECT_EQ(entries(), std::vector<std::string>{"显示器 2: Right"});
    EXPECT_EQ(a.monitor_var().get(), "显示器 2: Right");
    EXPECT_EQ(status_text(), "显示器已断开：显示器 1: Left（设置已保留）");

    add_display("D3", "Third");
    fire(DisplayEvent::Configuration);
    EXPECT_EQ(entries(), (std::vector<std::string>{"显示器 2: Right", "显示器 3: Third"}));
    EXPECT_EQ(a._get_current_device_name(), "D2");
    EXPECT_EQ(slider("brightness").get(), 0.6);
    EXPECT_EQ(status_text(), "发现新显示器：显示器 3: Third");

    // The selected display goes: the first one is selected and shown.
    platform.display("D2").active = false;
    fire(DisplayEvent::Configuration);
    EXPECT_EQ(a._get_current_device_name(), "D3");
    EXPECT_EQ(slider("brightness").get(), 1.0);

    // It comes back: listed with its settings, which are put back on it.
    platform.display("D2").ramp = compute_gamma_ramp(MonitorSettings{});
    platform.display("D2").active = true;
    fire(DisplayEvent::Resumed);
    EXPECT_EQ(entries(), (std::vector<std::string>{"显示器 2: Right", "显示器 3: Third"}));
    EXPECT_EQ(a.displays().settings("D2"), dim);
    EXPECT_EQ(platform.display("D2").ramp, compute_gamma_ramp(dim));
    EXPECT_EQ(status_text(), "显示器已重新连接：显示器 2: Right，已恢复其设置");
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(LiveDisplays, ARampResetByTheSystemIsPutBackWithOneLine) {
    auto& a = start_keeping();
    const MonitorSettings dim{0.6, 1.0, 1.0, 1.0, 1.0};
    a.displays().apply("D1", dim);
    const auto writes = platform.display("D1").writes.size();
    // An event with nothing changed: nothing written.
    fire(DisplayEvent::Unlocked);
    EXPECT_EQ(platform.display("D1").writes.size(), writes);

    platform.display("D1").ramp = compute_gamma_ramp(MonitorSettings{});
    fire(DisplayEvent::Unlocked);
    EXPECT_EQ(platform.display("D1").ramp, compute_gamma_ramp(dim));
    EXPECT_EQ(platform.display("D1").writes.size(), writes + 1);
    EXPECT_EQ(status_text(), "已重新应用  显示器 1: Left（其 Gamma 曲线被系统或其他程序改动）");
    EXPECT_TRUE(boxes.shown.empty());

    // The quit routine stops the keeper first: nothing is put back behind its back.
    a._quit_app();
    EXPECT_EQ(platform.display_watches(), 0);
}

TEST_F(LiveDisplays, AnotherProgramsRampIsMarkedOnItsDisplayUntilOurNextWrite) {
    const std::string MARKED = "显示器 2: Right（当前显示其他程序的 Gamma 曲线）";
    const std::string FOUND = "显示器 2: Right：当前显示其他程序的 Gamma 曲线";
    const GammaRamp other = compute_gamma_ramp(MonitorSettings{1.0, 1.0, 1.5, 1.5, 1.5});
    struct Write {
        const char* what;
        std::function<void(Lumivane&)> write;
    };
    const Write writes_of_ours[] = {
        {"a slider", [&](Lumivane&) { drag("contrast", x_of("contrast", 1.0), {x_of("contrast", 1.2)}); }},
        {"a profile",
         [&](Lumivane& a) {
             a.profile_var().set("A");
             a._load_profile();
         }},
        {"a hotkey", [&](Lumivane& a) { a._apply_profile_to("A", {"D2"}); }},
        {"a reset", [&](Lumivane& a) { a._reset_current(); }},
        {"the copy to all", [&](Lumivane& a) { a._apply_to_all(); }},
    };
    for (const char* mode : {"reset", "off"}) {
        for (const Write& w : writes_of_ours) {
            SCOPED_TRACE(std::string(mode) + ", then " + w.what);
            app.reset();
            write_config(
                std::string(R"({"profiles": {"A": {"brightness": 0.7, "contrast": 1.0}}, "hotkeys": {},
                "last_profile": null, "keep_applied": ")") +
                mode + "\"}");
            if (!displays_added) {
                add_display("D1", "Left");
                add_display("D2", "Right");
            }
            auto& a = start();
            a.start_keeping(nullptr);
            choose_monitor(1);
            a.displays().apply("D2", MonitorSettings{0.6, 1.0, 1.0, 1.0, 1.0});
            a.displays().apply("D1", MonitorSettings{0.6, 1.0, 1.0, 1.0, 1.0});

            // Another program writes its own ramp: left alone, marked where the display is chosen,
            // and said once on the status line.
            platform.display("D2").ramp = other;
            fire(DisplayEvent::Unlocked);
            EXPECT_EQ(platform.display("D2").ramp, other);
            EXPECT_EQ(entries(), (std::vector<std::string>{"显示器 1: Left", MARKED}));
            EXPECT_EQ(a.monitor_var().get(), MARKED);
            EXPECT_EQ(a._get_current_device_name(), "D2");
            EXPECT_EQ(status_text(), FOUND);
            EXPECT_EQ(status_color(), palette_color("warning"));
            a._set_status("其他消息", StatusLevel::Info);
            fire(DisplayEvent::Unlocked);
            EXPECT_EQ(status_text(), "其他消息") << "said once, not on every look";

            // Our next write takes the mark away at once; the selection stays.
            w.write(a);
            pump_for(tk(), 50);
            EXPECT_EQ(entries(), (std::vector<std::string>{"显示器 1: Left", "显示器 2: Right"}));
            EXPECT_EQ(a._get_current_device_name(), "D2");
            EXPECT_NE(platform.display("D2").ramp, other);
            EXPECT_TRUE(boxes.shown.empty());
        }
    }
}

TEST_F(LiveDisplays, AnotherProgramsRampGoneByItselfIsSaidOnceAndUnderAlwaysNothingIsMarked) {
    auto& a = start_keeping();
    const MonitorSettings dim{0.6, 1.0, 1.0, 1.0, 1.0};
    a.displays().apply("D1", dim);
    platform.display("D1").ramp = compute_gamma_ramp(MonitorSettings{1.0, 1.0, 1.5, 1.5, 1.5});
    fire(DisplayEvent::Unlocked);
    ASSERT_EQ(entries().at(0), "显示器 1: Left（当前显示其他程序的 Gamma 曲线）");
    // The other program ends and gives our ramp back.
    platform.display("D1").ramp = compute_gamma_ramp(dim);
    fire(DisplayEvent::Unlocked);
    EXPECT_EQ(entries().at(0), "显示器 1: Left");
    EXPECT_EQ(status_text(), "显示器 1: Left：其他程序的 Gamma 曲线已撤下");

    // Held with "always": put back, and nothing to mark.
    a.config_data()["keep_applied"] = "always";
    platform.display("D1").ramp = compute_gamma_ramp(MonitorSettings{1.0, 1.0, 1.5, 1.5, 1.5});
    fire(DisplayEvent::Unlocked);
    EXPECT_EQ(platform.display("D1").ramp, compute_gamma_ramp(dim));
    EXPECT_EQ(entries().at(0), "显示器 1: Left");
    EXPECT_EQ(status_text(), "已重新应用  显示器 1: Left（其 Gamma 曲线被系统或其他程序改动）");
}

// Looks at the ramps back off while they find nothing to do: every 2 s for five looks, then
// three times longer each time, up to 30 s (10 s with "always"); a look that had to put a ramp
// back starts over.
TEST_F(LiveDisplays, LooksBackOffWhileNothingChangesAndStartOverWhenOneWrites) {
    const struct {
        int before;
        int quiet;
        KeepApplied mode;
        int after;
    } cases[] = {
        {2000, 1, KeepApplied::OverReset, 2000},     {2000, 4, KeepApplied::OverReset, 2000},
        {2000, 5, KeepApplied::OverReset, 6000},     {6000, 6, KeepApplied::OverReset, 18000},
        {18000, 7, KeepApplied::OverReset, 30000},   {30000, 50, KeepApplied::OverReset, 30000},
        {6000, 6, KeepApplied::OverAnything, 10000}, {30000, 9, KeepApplied::OverAnything, 10000},
        {30000, 0, KeepApplied::OverReset, 2000},    {10000, 0, KeepApplied::OverAnything, 2000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.before) + " after " + std::to_string(c.quiet));
        EXPECT_EQ(DisplayKeeper::next_look_interval(c.before, c.quiet, c.mode), c.after);
    }
}

}  // namespace
}  // namespace lumivane
