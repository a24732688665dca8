// The monitor card, the five sliders and the three action buttons over the fake platform:
// what is listed and shown, which ramp one movement writes (by pointer, key or wheel), the gamma
// lock, the chips, resets and apply-to-all, and displays that cannot be opened or refuse ramps.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string_view>

#include "panel_fixture.h"

namespace lumivane {
namespace {

using namespace testing::window_names;

class MonitorPanel : public testing::PanelFixture {
protected:
    GammaRamp start_ramp(const std::string& device) {
        fake::FakePlatform fresh;
        return fresh.add_display(device, "").ramp;
    }
    std::vector<std::string> combo_values() { return app->monitor_combo().call("cget", "-values").to_list(); }
};

// --------------------------------------------------------------------------- the cards as built

TEST_F(MonitorPanel, CardsRowsAndButtonsAsLaidOut) {
    auto& a = start();
    // Five rows in order, each with its exact label (blanks included), range and fill colour.
    struct Row {
        const char* key;
        const char* label;
        double min, max;
        const char* fill;
        const char* icon_color;
    };
    const Row rows[] = {
        {"brightness", "    亮 度", 0.0, 2.0, "warning", "warning"},
        {"contrast", "   对比度", 0.0, 2.0, "primary", "text_dim"},
        {"gamma_r", "Gamma 红", 0.1, 5.0, "danger", "danger"},
        {"gamma_g", "Gamma 绿", 0.1, 5.0, "success", "success"},
        {"gamma_b", "Gamma 蓝", 0.1, 5.0, "primary", "primary"},
    };
    ASSERT_EQ(a.sliders().size(), 5u);
    std::size_t i = 0;
    std::set<std::string> first_column_widths;
    std::set<long long> track_x;
    int widest_label = 0;
    for (const auto& [key, entry] : a.sliders()) {
        const Row& r = rows[i++];
        SCOPED_TRACE(key);
        EXPECT_EQ(key, r.key);
        EXPECT_EQ(entry.min, r.min);
        EXPECT_EQ(entry.max, r.max);
        EXPECT_EQ(entry.default_value, 1.0);
        EXPECT_EQ(entry.slider->get(), 1.0);
        EXPECT_EQ(chip_text(key), "1.00");
        EXPECT_EQ(chip_color(key), palette_color("success"));
        const std::string canvas = entry.slider->widget().path();
        EXPECT_EQ(tk().call(canvas, "itemcget", entry.slider->_fill_id, "-fill").str(),
                  palette_color(r.fill));
        // The row: icon and label in column 0, the slider stretched in column 1, the chip in 2.
        const std::string row = tk().call("winfo", "parent", canvas).str();
        first_column_widths.insert(tk().call("grid", "columnconfigure", row, 0, "-minsize").str());
        track_x.insert(tk().call("winfo", "rootx", canvas).to_int());
        EXPECT_EQ(tk().call("grid", "columnconfigure", row, 1, "-weight").str(), "1");
        EXPECT_EQ(tk().call("grid", "columnconfigure", row, 2, "-minsize").str(), "68");
        EXPECT_EQ(tk().call("dict", "get", tk().call("grid", "info", canvas), "-sticky").str(), "ew");
        EXPECT_EQ(tk().call("winfo", "height", canvas).str(), "28");  // 24 and 2 above and below
        const auto cells = tk().call("grid", "slaves", row, "-column", 0).to_list();
        ASSERT_EQ(cells.size(), 1u);
        widest_label =
            std::max(widest_label, static_cast<int>(tk().call("winfo", "reqwidth", cells[0]).to_int()));
        const auto parts = tk().call("pack", "slaves", cells[0]).to_list();
        ASSERT_EQ(parts.size(), 2u);
        EXPECT_EQ(tk().call("winfo", "class", parts[0]).str(), "Canvas");
        const auto icon_items = tk().call(parts[0], "find", "all").to_list();
        ASSERT_FALSE(icon_items.empty());
        // A ring ("empty", "half") carries the colour on its outline, a "solid" circle on its fill.
        const bool ring = key == "brightness" || key == "contrast";
        EXPECT_EQ(tk().call(parts[0], "itemcget", icon_items[0], ring ? "-outline" : "-fill").str(),
                  palette_color(r.icon_color));
        EXPECT_EQ(icon_items.size(), key == "contrast" ? 2u : 1u);  // the half's arc on top
        EXPECT_EQ(tk().call(parts[1], "cget", "-text").str(), r.label);
        EXPECT_EQ(tk().call("grid", "slaves", row, "-column", 2).to_list(),
                  std::vector<std::string>{entry.chip.path()});
    }
    // One first-column width for the five rows: the widest label with its 6-pixel gap, at least
    // 90; so the tracks start at one x.
    ASSERT_EQ(first_column_widths.size(), 1u);
    EXPECT_EQ(std::stoi(*first_column_widths.begin()), std::max(90, widest_label + 6));
    EXPECT_EQ(track_x.size(), 1u);
    EXPECT_TRUE(a.link_gamma_var().get());

    // The head row's links and the drop-down's style.
    EXPECT_EQ(probe(a).guide_link().cget("-text"), "Korvath攻略");
    const auto guide_font = probe(a).guide_link().cget("-font");
    EXPECT_EQ(tk().call("font", "actual", guide_font, "-underline").str(), "1");
    EXPECT_EQ(tk().call("font", "actual", guide_font, "-weight").str(), "bold");
    EXPECT_EQ(tk().call("font", "actual", guide_font, "-size").str(), "9");
    EXPECT_EQ(probe(a).host_link().cget("-text"), GUIDE_SITE_HOST);
    EXPECT_EQ(probe(a).guide_link().cget("-cursor"), "hand2");
    EXPECT_EQ(a.monitor_combo().cget("-state"), "readonly");

    // The action bar: three buttons sharing the width, 12 px apart, none at the outer ends.
    const auto& body = probe(a).body();
    const auto cards = tk().call("pack", "slaves", body.path()).to_list();
    ASSERT_GE(cards.size(), 4u);
    const auto buttons = tk().call("pack", "slaves", cards[2]).to_list();
    ASSERT_EQ(buttons.size(), 3u);
    const std::pair<const char*, const char*> expected[] = {
        {"↻  重置当前显示器", "Outline.primary.TButton"},
        {"🖥  重置全部显示器", "Outline.success.TButton"},
        {"✓  应用全部显示器", "Outline.accent.TButton"}};
    for (int b = 0; b < 3; ++b) {
        EXPECT_EQ(tk().call(buttons[b], "cget", "-text").str(), expected[b].first);
        EXPECT_EQ(tk().call(buttons[b], "cget", "-style").str(), expected[b].second);
    }
    auto x = [&](int b) { return static_cast<int>(tk().call("winfo", "x", buttons[b]).to_int()); };
    auto w = [&](int b) { return static_cast<int>(tk().call("winfo", "width", buttons[b]).to_int()); };
    EXPECT_EQ(x(0), 0);
    EXPECT_EQ(x(1) - (x(0) + w(0)), 12);
    EXPECT_EQ(x(2) - (x(1) + w(1)), 12);
    EXPECT_EQ(x(2) + w(2), static_cast<int>(tk().call("winfo", "width", cards[2]).to_int()));
}

TEST_F(MonitorPanel, ListKeepsTheIndexGapAndTheFirstSelectionRunsNothing) {
    add_display("DISPLAY1", "Adapter A");
    platform.add_display("DISPLAY2", "Dark Adapter", false);
    add_display("DISPLAY3", "");
    auto& a = start();
    EXPECT_EQ(combo_values(), (std::vector<std::string>{"显示器 1: Adapter A", "显示器 3: "}));
    EXPECT_EQ(a.monitor_var().get(), "显示器 1: Adapter A");
    EXPECT_EQ(a._get_current_device_name(), "DISPLAY1");
    EXPECT_EQ(status_text(), std::string(FIRST_STATUS_TEXT));
    EXPECT_TRUE(platform.display("DISPLAY1").writes.empty());
    EXPECT_TRUE(platform.display("DISPLAY3").writes.empty());

    choose_monitor(1);
    EXPECT_EQ(a._get_current_device_name(), "DISPLAY3");
    // A text that names no entry counts as the first display.
    a.monitor_var().set("显示器 2: Dark Adapter");
    EXPECT_EQ(a._get_current_device_name(), "DISPLAY1");
}

TEST_F(MonitorPanel, ChoosingAMonitorShowsItsSettingsAndAppliesNothing) {
    auto& a = start();
    a.displays().store_settings("DISPLAY2", MonitorSettings{3.0, 0.5, 0.1, 4.999, 1.0});
    choose_monitor(1);
    EXPECT_EQ(a._get_current_device_name(), "DISPLAY2");
    // The handle stops at the end of its track; the chip shows the stored value itself.
    EXPECT_EQ(slider("brightness").get(), 2.0);
    EXPECT_EQ(chip_text("brightness"), "3.00");
    EXPECT_EQ(chip_color("brightness"), palette_color("accent"));
    EXPECT_EQ(slider("contrast").get(), 0.5);
    EXPECT_EQ(chip_text("contrast"), "0.50");
    EXPECT_EQ(chip_color("contrast"), palette_color("warning"));
    EXPECT_EQ(chip_text("gamma_r"), "0.10");
    EXPECT_EQ(chip_text("gamma_g"), "5.00");
    EXPECT_EQ(chip_text("gamma_b"), "1.00");
    EXPECT_EQ(chip_color("gamma_b"), palette_color("success"));
    // The stored values are not touched by showing them (no clamping, no rounding).
    EXPECT_EQ(a.displays().settings("DISPLAY2"), (MonitorSettings{3.0, 0.5, 0.1, 4.999, 1.0}));

    choose_monitor(0);
    for (const auto& [key, entry] : a.sliders()) EXPECT_EQ(entry.slider->get(), 1.0) << key;
    EXPECT_TRUE(platform.display("DISPLAY1").writes.empty());
    EXPECT_TRUE(platform.display("DISPLAY2").writes.empty());
    EXPECT_EQ(status_text(), std::string(FIRST_STATUS_TEXT));
}

// A choice from the list writes the drop-down's text and then raises <<ComboboxSelected>>; each
// of the two refreshes is checked on its own here.
TEST_F(MonitorPanel, WritingTheDropDownsTextAloneShowsTheChosenMonitor) {
    auto& a = start();
    a.displays().store_settings("DISPLAY2", MonitorSettings{0.5, 1.5, 2.0, 2.5, 3.0});
    a.monitor_combo().call("current", 1);  // no event
    EXPECT_EQ(slider("brightness").get(), 0.5);
    EXPECT_EQ(chip_text("contrast"), "1.50");
    EXPECT_EQ(slider("gamma_g").get(), 2.5);
    EXPECT_EQ(chip_text("gamma_b"), "3.00");
    a.monitor_combo().call("current", 0);
    for (const auto& [key, entry] : a.sliders()) EXPECT_EQ(entry.slider->get(), 1.0) << key;
    EXPECT_EQ(chip_text("contrast"), "1.00");
    EXPECT_TRUE(platform.display("DISPLAY2").writes.empty());
}

TEST_F(MonitorPanel, TheSelectionEventAloneShowsTheMonitorsCurrentSettings) {
    auto& a = start();
    choose_monitor(1);
    // The stored settings change behind the panel's back; the text stays as it is.
    a.displays().store_settings("DISPLAY2", MonitorSettings{1.25, 0.75, 4.0, 0.5, 0.2});
    tk().call("event", "generate", a.monitor_combo().path(), "<<ComboboxSelected>>");
    EXPECT_EQ(slider("brightness").get(), 1.25);
    EXPECT_EQ(chip_text("contrast"), "0.75");
    EXPECT_EQ(slider("gamma_r").get(), 4.0);
    EXPECT_EQ(chip_text("gamma_b"), "0.20");
    EXPECT_TRUE(platform.display("DISPLAY2").writes.empty());
}

TEST_F(MonitorPanel, ChipColoursAroundTheNeutralValue) {
    auto& a = start();
    const struct {
        double value;
        const char* text;
        const char* color;
    } cases[] = {{0.99, "0.99", "warning"},
                 {1.0, "1.00", "success"},
                 {1.01, "1.01", "accent"},
                 {0.995, "0.99", "success"},
                 {1.005, "1.00", "success"}};
    for (const auto& k : cases) {
        change_setting("DISPLAY1", &MonitorSettings::contrast, k.value);
        a._on_monitor_changed();
        EXPECT_EQ(chip_text("contrast"), k.text) << k.value;
        EXPECT_EQ(chip_color("contrast"), palette_color(k.color)) << k.value;
    }
}

// A value from a hand-edited profile can be any number: the chip keeps its width (the slider
// its place) and shows two decimals where they fit, an exponent form where they do not.
TEST_F(MonitorPanel, AChipKeepsItsWidthWhateverTheValue) {
    auto& a = start();
    update();
    const int chip_width = tk().call("winfo", "reqwidth", a.sliders().at("contrast").chip.path()).to_int();
    const int slider_width = tk().call("winfo", "width", slider("contrast").widget().path()).to_int();
    const struct {
        double value;
        const char* text;
    } cases[] = {{1.0, "1.00"},    {99.99, "99.99"},   {-9.99, "-9.99"}, {123.456, "1e2"},
                 {1e308, "1e308"}, {-1e308, "-1e308"}, {1e-300, "0.00"}, {-0.001, "-0.00"}};
    for (const auto& k : cases) {
        change_setting("DISPLAY1", &MonitorSettings::contrast, k.value);
        a._on_monitor_changed();
        update();
        EXPECT_EQ(chip_text("contrast"), k.text) << k.value;
        EXPECT_EQ(tk().call("winfo", "reqwidth", a.sliders().at("contrast").chip.path()).to_int(), chip_width)
            << k.value;
        EXPECT_EQ(tk().call("winfo", "width", slider("contrast").widget().path()).to_int(), slider_width)
            << k.value;
    }
}

// --------------------------------------------------------------------------- moving a slider

TEST_F(MonitorPanel, GammaDragWithTheLockMovesAllThreeAndWritesOneRampPerMovement) {
    auto& a = start();
    auto& d1 = platform.display("DISPLAY1");
    const double x0 = x_of("gamma_g", 1.5);
    drag("gamma_g", x0, {x0 + 20, x0 + 40});
    const double v = slider("gamma_g").get();
    ASSERT_GT(v, 1.5);
    // The press and each motion change the value: one ramp each, though three sliders moved.
    ASSERT_EQ(d1.writes.size(), 3u);
    EXPECT_EQ(d1.writes.back(), compute_gamma_ramp(1.0, 1.0, v, v, v));
    EXPECT_EQ(d1.ramp, compute_gamma_ramp(1.0, 1.0, v, v, v));
    EXPECT_TRUE(platform.display("DISPLAY2").writes.empty());
    for (const char* key : {"gamma_r", "gamma_g", "gamma_b"}) {
        EXPECT_EQ(slider(key).get(), v) << key;
        EXPECT_EQ(chip_color(key), palette_color("accent")) << key;
    }
    EXPECT_EQ(chip_text("gamma_r"), chip_text("gamma_g"));
    EXPECT_EQ(a.displays().settings("DISPLAY1"), (MonitorSettings{1.0, 1.0, v, v, v}));
    EXPECT_EQ(a.displays().settings("DISPLAY2"), MonitorSettings{});
    EXPECT_EQ(status_text(), "已应用  DISPLAY1");
    EXPECT_EQ(status_color(), palette_color("success"));

    // Brightness is outside the lock; the value is the slider's double, unrounded.
    drag("brightness", x_of("brightness", 0.5), {});
    const double b = slider("brightness").get();
    EXPECT_EQ(a.displays().settings("DISPLAY1"), (MonitorSettings{b, 1.0, v, v, v}));
    EXPECT_EQ(d1.writes.back(), compute_gamma_ramp(b, 1.0, v, v, v));
    EXPECT_EQ(d1.writes.size(), 4u);

    // Lock off: a gamma row moves alone.
    a.link_gamma_var().set(false);
    drag("gamma_b", x_of("gamma_b", 3.0), {});
    const double g = slider("gamma_b").get();
    EXPECT_EQ(slider("gamma_r").get(), v);
    EXPECT_EQ(slider("gamma_g").get(), v);
    EXPECT_EQ(a.displays().settings("DISPLAY1"), (MonitorSettings{b, 1.0, v, v, g}));
    EXPECT_EQ(d1.writes.back(), compute_gamma_ramp(b, 1.0, v, v, g));

    // Lock on again: the next gamma movement pulls the other two along.
    a.link_gamma_var().set(true);
    drag("gamma_r", x_of("gamma_r", 0.5), {});
    const double r = slider("gamma_r").get();
    EXPECT_EQ(a.displays().settings("DISPLAY1"), (MonitorSettings{b, 1.0, r, r, r}));
    EXPECT_TRUE(platform.display("DISPLAY2").writes.empty());
}

TEST_F(MonitorPanel, MovementsApplyToTheMonitorSelectedAtThatMoment) {
    auto& a = start();
    choose_monitor(1);
    drag("contrast", x_of("contrast", 1.5), {});
    const double v = slider("contrast").get();
    EXPECT_TRUE(platform.display("DISPLAY1").writes.empty());
    EXPECT_EQ(platform.display("DISPLAY2").writes.back(), compute_gamma_ramp(1.0, v, 1.0, 1.0, 1.0));
    EXPECT_EQ(status_text(), "已应用  DISPLAY2");
    // Back to the first: its sliders come back at the defaults, and its ramp was never touched.
    choose_monitor(0);
    EXPECT_EQ(slider("contrast").get(), 1.0);
    EXPECT_EQ(a.displays().settings("DISPLAY2").contrast, v);
}

// The status line says why, where the system said: a display that is off is not one whose
// driver refused the values.
TEST_F(MonitorPanel, RefusedRampIsReportedWithItsReasonAndTheValueKept) {
    struct Case {
        platform::RampResult refusal;
        double to;
        const char* status;
    };
    const Case cases[] = {
        {platform::RampResult::Rejected, 2.0, "应用失败  DISPLAY1：显卡驱动拒绝了这组参数"},
        {platform::RampResult::DeviceGone, 2.5, "应用失败  DISPLAY1：显示器已关闭或已断开"},
        {platform::RampResult::Disconnected, 3.0, "应用失败  DISPLAY1：与显示系统的连接已断开"},
        {platform::RampResult::Other, 3.5, "应用失败  DISPLAY1"},
    };
    auto& d1 = add_display("DISPLAY1", "A");
    d1.refuses_ramps = true;
    auto& a = start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        d1.refusal = c.refusal;
        drag("gamma_r", x_of("gamma_r", c.to), {});
        const double v = slider("gamma_r").get();
        EXPECT_EQ(status_text(), c.status);
        EXPECT_EQ(status_color(), palette_color("danger"));
        EXPECT_EQ(a.displays().settings("DISPLAY1"), (MonitorSettings{1.0, 1.0, v, v, v}));
        EXPECT_EQ(platform.display("DISPLAY1").ramp, start_ramp("DISPLAY1"));
    }
    EXPECT_TRUE(boxes.shown.empty());
}

// A ramp the system accepted is read back: one it ignored or changed is not reported as applied,
// whether it came from a drag or from "apply to all".
TEST_F(MonitorPanel, ARampAcceptedButNotInForceIsToldAsSuch) {
    auto& ignoring = add_display("DISPLAY1", "A");
    ignoring.ignores_ramps = true;
    auto& clamping = add_display("DISPLAY2", "B");
    clamping.clamp_floor = 8000;
    auto& a = start();
    drag("brightness", x_of("brightness", 1.5), {});
    EXPECT_EQ(status_text(), "应用失败  DISPLAY1：系统接受了但没有生效");
    EXPECT_EQ(status_color(), palette_color("danger"));
    EXPECT_EQ(ignoring.ramp, start_ramp("DISPLAY1"));

    choose_monitor(1);
    drag("brightness", x_of("brightness", 0.3), {});
    EXPECT_EQ(status_text(), "应用失败  DISPLAY2：系统改动了这组参数（可能限制了过暗或过亮）");
    EXPECT_EQ(status_color(), palette_color("danger"));

    a._apply_to_all();
    EXPECT_EQ(status_text(), "应用失败  DISPLAY1：系统接受了但没有生效");
    // A ramp the system takes as sent is applied, as before.
    ignoring.ignores_ramps = false;
    clamping.clamp_floor = 0;
    drag("brightness", x_of("brightness", 0.6), {});
    EXPECT_EQ(status_text(), "已应用  DISPLAY2");
    EXPECT_EQ(status_color(), palette_color("success"));
    EXPECT_TRUE(boxes.shown.empty());
}

// --------------------------------------------------------------------------- ramps on their way

// A display whose answers are slow (a server under a flood of motions): while a ramp is on its
// way, later movements only leave their settings waiting, the newest replacing the older; the
// answer sends the waiting one, so the drag ends on its last position, and the outcome of each
// answered ramp is reported with the usual texts. Never two ramps on their way at once.
TEST_F(MonitorPanel, SlowAnswersCoalesceAndTheLastPositionReachesTheDisplay) {
    struct Case {
        const char* name;
        bool refuses;
        double from;
        const char* status;
        const char* color;
    };
    const Case cases[] = {
        {"taken", false, 1.5, "已应用  DISPLAY1", "success"},
        {"refused", true, 2.5, "应用失败  DISPLAY1：显卡驱动拒绝了这组参数", "danger"},
    };
    auto& d1 = add_display("DISPLAY1", "A");
    auto& a = start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        d1.refuses_ramps = c.refuses;
        d1.hold_answers = true;
        const std::size_t before = d1.writes.size();
        const GammaRamp ramp_before = d1.ramp;
        const std::string status_before = status_text();
        const double x0 = x_of("gamma_g", c.from);
        std::vector<double> moves;
        for (int i = 1; i <= 30; ++i) moves.push_back(x0 + 2 * i);
        drag("gamma_g", x0, moves);
        const double v = slider("gamma_g").get();
        ASSERT_GT(v, c.from);
        EXPECT_EQ(a.displays().settings("DISPLAY1"), (MonitorSettings{1.0, 1.0, v, v, v}));
        // Only the press's ramp went out; nothing is answered yet, so nothing is reported.
        EXPECT_EQ(d1.writes.size(), before + 1);
        EXPECT_EQ(status_text(), status_before);
        pump_for(tk(), 30);
        EXPECT_EQ(d1.writes.size(), before + 1);

        // The answer comes: the newest settings go out, and their answer is reported in turn.
        d1.hold_answers = false;
        ASSERT_TRUE(pump_until(tk(), [&] { return d1.writes.size() == before + 2 && d1.unanswered == 0; }));
        pump_for(tk(), 10);
        EXPECT_EQ(d1.writes.back(), compute_gamma_ramp(1.0, 1.0, v, v, v));
        EXPECT_EQ(d1.ramp, c.refuses ? ramp_before : compute_gamma_ramp(1.0, 1.0, v, v, v));
        EXPECT_EQ(status_text(), c.status);
        EXPECT_EQ(status_color(), palette_color(c.color));
        EXPECT_EQ(d1.overlapping_sends, 0);
        // With nothing on its way, nobody keeps looking for answers.
        const int polls = d1.polls;
        pump_for(tk(), 30);
        EXPECT_EQ(d1.polls, polls);
        EXPECT_EQ(d1.writes.size(), before + 2);
    }
}

// A reset and the quit routine come after every ramp of a drag: what waits is dropped, what is on
// its way is waited for, and nothing of the drag lands afterwards.
TEST_F(MonitorPanel, ResetAndQuitWinOverRampsStillOnTheirWay) {
    auto& d1 = add_display("DISPLAY1", "A");
    auto& a = start();
    for (const bool quit : {false, true}) {
        SCOPED_TRACE(quit ? "quit" : "reset");
        d1.hold_answers = true;
        const std::size_t before = d1.writes.size();
        const double x0 = x_of("brightness", 0.5);
        drag("brightness", x0, {x0 + 10, x0 + 20});
        ASSERT_EQ(d1.writes.size(), before + 1);
        ASSERT_NE(d1.ramp, start_ramp("DISPLAY1"));
        if (quit) {
            a._quit_app();
        } else {
            a._reset_current();
            EXPECT_EQ(status_text(), "已重置  DISPLAY1");
        }
        EXPECT_EQ(d1.ramp, start_ramp("DISPLAY1"));
        EXPECT_EQ(d1.writes.size(), before + 2);
        EXPECT_EQ(d1.overlapping_sends, 0);
        d1.hold_answers = false;
        pump_for(tk(), 30);
        EXPECT_EQ(d1.writes.size(), before + 2);
        EXPECT_EQ(d1.ramp, start_ramp("DISPLAY1"));
    }
}

// A drag reports the same outcome on every event and moves chips whose two decimals often stay:
// the status line is written once, and a chip is configured only when its text or colour changes.
TEST_F(MonitorPanel, UnchangedStatusAndChipsAreNotTouchedAgain) {
    auto& a = start();
    int status_writes = 0;
    a.status_var().trace_write([&] { ++status_writes; });
    std::map<std::string, int> configures;
    for (const char* key : {"brightness", "gamma_r", "gamma_g", "gamma_b"}) {
        const std::string counter = tk().command(
            [&configures, key](const tk::Args& words) {
                if (words.size() > 1 && words[0].find(" configure") != std::string::npos) ++configures[key];
            },
            "count");
        tk().call("trace", "add", "execution", a.sliders().at(key).label.path(), "enter", counter);
    }
    // Brightness moves by about 0.007 a pixel: a pixel at a time, the chip's text changes on
    // some events only. Gamma with the lock: the three chips change together.
    const double x0 = x_of("brightness", 1.2);
    std::vector<double> moves;
    for (int i = 1; i <= 12; ++i) moves.push_back(x0 + i);
    std::set<std::string> texts;
    int changes = 0;
    std::string last = chip_text("brightness");
    const std::string path = slider("brightness").widget().path();
    tk().call("event", "generate", path, "<Button-1>", "-x", static_cast<int>(std::lround(x0)), "-y", 12);
    if (chip_text("brightness") != last) ++changes, last = chip_text("brightness");
    for (double x : moves) {
        tk().call("event", "generate", path, "<B1-Motion>", "-x", static_cast<int>(std::lround(x)), "-y", 12);
        if (chip_text("brightness") != last) ++changes, last = chip_text("brightness");
    }
    tk().call("event", "generate", path, "<ButtonRelease-1>", "-x", 0, "-y", 12);
    ASSERT_GT(changes, 1);
    ASSERT_LT(changes, 13);  // some events left the two decimals as they were
    EXPECT_EQ(configures["brightness"], changes);
    EXPECT_EQ(status_text(), "已应用  DISPLAY1");
    EXPECT_EQ(status_writes, 1);
    EXPECT_EQ(configures["gamma_g"], 0);

    const double g0 = x_of("gamma_g", 2.0);
    drag("gamma_g", g0, {g0 + 5, g0 + 10});
    for (const char* key : {"gamma_r", "gamma_g", "gamma_b"}) {
        EXPECT_EQ(configures[key], 3) << key;
        EXPECT_EQ(chip_text(key), chip_text("gamma_g")) << key;
    }
    EXPECT_EQ(status_writes, 1);
    // Another outcome is shown at once.
    a._reset_all();
    EXPECT_EQ(status_text(), "已重置全部显示器");
    EXPECT_EQ(status_writes, 2);
    a._set_status("已重置全部显示器", StatusLevel::Error);
    EXPECT_EQ(status_color(), palette_color("danger"));
    EXPECT_EQ(app->status_icon().cget("-text"), "✕");
}

TEST_F(MonitorPanel, DisplayWithoutControllerStoresValuesButAppliesAndReportsNothing) {
    add_display("DISPLAY1", "A");
    add_display("DISPLAY2", "B").cannot_open = true;
    auto& a = start();
    ASSERT_EQ(boxes.of_kind(Kind::warning).size(), 1u);
    choose_monitor(1);
    drag("brightness", x_of("brightness", 1.5), {});
    EXPECT_EQ(a.displays().settings("DISPLAY2").brightness, slider("brightness").get());
    EXPECT_EQ(status_text(), std::string(FIRST_STATUS_TEXT));
    EXPECT_TRUE(platform.display("DISPLAY2").writes.empty());
    EXPECT_TRUE(platform.display("DISPLAY1").writes.empty());

    a._reset_current();
    EXPECT_EQ(a.displays().settings("DISPLAY2"), MonitorSettings{});
    EXPECT_EQ(slider("brightness").get(), 1.0);
    EXPECT_EQ(status_text(), "已重置  DISPLAY2");
    EXPECT_EQ(status_color(), palette_color("success"));
}

// --------------------------------------------------------------------------- the action buttons

TEST_F(MonitorPanel, ResetCurrentPutsTheStartRampBackAndOnlyThere) {
    auto& a = start();
    drag("gamma_g", x_of("gamma_g", 2.5), {});
    choose_monitor(1);
    drag("contrast", x_of("contrast", 0.3), {});
    const MonitorSettings second = a.displays().settings("DISPLAY2");
    const auto second_ramp = platform.display("DISPLAY2").ramp;
    choose_monitor(0);
    ASSERT_NE(platform.display("DISPLAY1").ramp, start_ramp("DISPLAY1"));

    a._reset_current();
    EXPECT_EQ(platform.display("DISPLAY1").ramp, start_ramp("DISPLAY1"));
    EXPECT_EQ(a.displays().settings("DISPLAY1"), MonitorSettings{});
    for (const auto& [key, entry] : a.sliders()) {
        EXPECT_EQ(entry.slider->get(), 1.0) << key;
        EXPECT_EQ(chip_text(key), "1.00") << key;
    }
    EXPECT_EQ(status_text(), "已重置  DISPLAY1");
    EXPECT_EQ(a.displays().settings("DISPLAY2"), second);
    EXPECT_EQ(platform.display("DISPLAY2").ramp, second_ramp);
}

TEST_F(MonitorPanel, ResetAllResetsEveryDisplayWithAControllerAndKeepsTheOthers) {
    add_display("DISPLAY1", "A");
    add_display("DISPLAY2", "B").cannot_open = true;
    add_display("DISPLAY3", "C");
    auto& a = start();
    a.displays().store_settings("DISPLAY2", MonitorSettings{0.5, 0.5, 0.5, 0.5, 0.5});
    choose_monitor(2);
    drag("gamma_r", x_of("gamma_r", 3.0), {});
    choose_monitor(0);
    drag("brightness", x_of("brightness", 1.7), {});

    // Invoked through the button, as the user does.
    const auto buttons =
        tk().call("pack", "slaves", tk().call("pack", "slaves", probe(a).body().path()).to_list()[2])
            .to_list();
    tk().call(buttons[1], "invoke");
    EXPECT_EQ(platform.display("DISPLAY1").ramp, start_ramp("DISPLAY1"));
    EXPECT_EQ(platform.display("DISPLAY3").ramp, start_ramp("DISPLAY3"));
    EXPECT_EQ(a.displays().settings("DISPLAY1"), MonitorSettings{});
    EXPECT_EQ(a.displays().settings("DISPLAY3"), MonitorSettings{});
    EXPECT_EQ(a.displays().settings("DISPLAY2"), (MonitorSettings{0.5, 0.5, 0.5, 0.5, 0.5}));
    EXPECT_EQ(slider("brightness").get(), 1.0);
    EXPECT_EQ(status_text(), "已重置全部显示器");
    EXPECT_EQ(status_color(), palette_color("success"));
}

TEST_F(MonitorPanel, ApplyToAllCopiesTheSelectedSettingsSkipsUncontrolledAndReportsARefusal) {
    add_display("DISPLAY1", "A");
    add_display("DISPLAY2", "B").cannot_open = true;
    add_display("DISPLAY3", "C").refuses_ramps = true;
    add_display("DISPLAY4", "D");
    auto& a = start();
    const MonitorSettings chosen{0.8, 1.2, 2.0, 1.5, 0.7};
    const MonitorSettings untouched{0.5, 0.5, 0.5, 0.5, 0.5};
    a.displays().store_settings("DISPLAY1", chosen);
    a.displays().store_settings("DISPLAY2", untouched);
    a._on_monitor_changed();

    a._apply_to_all();
    const GammaRamp expected = compute_gamma_ramp(chosen);
    EXPECT_EQ(platform.display("DISPLAY1").writes.back(), expected);
    EXPECT_EQ(platform.display("DISPLAY4").writes.back(), expected);
    EXPECT_EQ(platform.display("DISPLAY3").writes.back(), expected);  // asked, and refused
    EXPECT_EQ(platform.display("DISPLAY3").ramp, start_ramp("DISPLAY3"));
    EXPECT_TRUE(platform.display("DISPLAY2").writes.empty());
    EXPECT_EQ(a.displays().settings("DISPLAY3"), chosen);
    EXPECT_EQ(a.displays().settings("DISPLAY4"), chosen);
    EXPECT_EQ(a.displays().settings("DISPLAY2"), untouched);
    // The refusal is told in place of the success.
    EXPECT_EQ(status_text(), "应用失败  DISPLAY3：显卡驱动拒绝了这组参数");
    EXPECT_EQ(status_color(), palette_color("danger"));
    // Once every display with a controller takes it, the success.
    platform.display("DISPLAY3").refuses_ramps = false;
    a._apply_to_all();
    EXPECT_EQ(platform.display("DISPLAY3").ramp, expected);
    EXPECT_EQ(status_text(), "已应用到全部显示器");
    EXPECT_EQ(status_color(), palette_color("success"));
}

TEST_F(MonitorPanel, GuideLinksOpenTheGuideSiteAndShowNothing) {
    auto& a = start();
    tk().call("event", "generate", probe(a).guide_link().path(), "<Button-1>", "-x", 2, "-y", 2);
    tk().call("event", "generate", probe(a).host_link().path(), "<Button-1>", "-x", 2, "-y", 2);
    EXPECT_EQ(platform.opened_urls(), (std::vector<std::string>{GUIDE_SITE_URL, GUIDE_SITE_URL}));
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_EQ(status_text(), std::string(FIRST_STATUS_TEXT));
}

// --------------------------------------------------------------------------- keyboard, wheel, chip

// Each step goes the way of a drag: the value, the chip, the lock, one ramp, the status line. A
// row starts from `from` (set as a drag would leave it), then gets its events; the slider that
// has the focus gets the keys, the wheel goes to the slider under the pointer.
TEST_F(MonitorPanel, KeysAndWheelStepTheSliderLikeADrag) {
    struct Event {
        const char* sequence;  // as for event generate
        int state;             // modifier mask (1: Shift)
        int delta;             // <MouseWheel> only
    };
    const Event RIGHT{"<KeyPress>", 0, 0}, SHIFT{"<KeyPress>", 1, 0};
    const struct Case {
        const char* name;
        const char* key;
        bool lock;
        double from;
        const char* keysym;  // for key events
        Event event;
        int times;
        double expected;
        const char* chip;
    } cases[] = {
        {"Right", "gamma_g", true, 1.0, "Right", RIGHT, 1, 1.01, "1.01"},
        {"Right x10 lands on 1.1 exactly", "gamma_g", true, 1.0, "Right", RIGHT, 10, 1.1, "1.10"},
        {"Left", "contrast", true, 1.0, "Left", RIGHT, 1, 0.99, "0.99"},
        {"Shift+Right", "brightness", true, 1.0, "Right", SHIFT, 1, 1.1, "1.10"},
        {"Shift+Left from between hundredths", "gamma_r", true, 1.0137, "Left", SHIFT, 1, 0.92, "0.92"},
        {"Right from between hundredths", "gamma_b", true, 1.0137, "Right", RIGHT, 1, 1.02, "1.02"},
        {"Left from between hundredths", "gamma_b", true, 1.0137, "Left", RIGHT, 1, 1.01, "1.01"},
        {"Home", "gamma_b", true, 2.0, "Home", RIGHT, 1, 0.1, "0.10"},
        {"End", "brightness", true, 1.0, "End", RIGHT, 1, 2.0, "2.00"},
        {"Right with the lock off", "gamma_r", false, 1.0, "Right", RIGHT, 3, 1.03, "1.03"},
        {"wheel up", "contrast", true, 1.0, nullptr, {"<Button-4>", 0, 0}, 1, 1.01, "1.01"},
        {"wheel down", "gamma_g", true, 1.0, nullptr, {"<Button-5>", 0, 0}, 2, 0.98, "0.98"},
        {"Windows wheel up", "brightness", true, 1.0, nullptr, {"<MouseWheel>", 0, 120}, 1, 1.01, "1.01"},
        {"Windows wheel, two notches down",
         "brightness",
         true,
         1.0,
         nullptr,
         {"<MouseWheel>", 0, -240},
         1,
         0.98,
         "0.98"},
    };
    auto& a = start();
    auto& d1 = platform.display("DISPLAY1");
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        a._reset_current();
        a.link_gamma_var().set(k.lock);
        if (k.from != 1.0) slider(k.key).set(k.from, true);
        const bool gamma = std::string_view(k.key).starts_with("gamma");
        const bool wheel = k.keysym == nullptr;
        const std::string path = slider(k.key).widget().path();
        tk().call("focus", "-force", wheel ? "." : path);
        update();
        d1.writes.clear();
        for (int i = 0; i < k.times; ++i) {
            if (wheel) {
                std::vector<tk::Obj> words{"event", "generate", path, k.event.sequence, "-x", 40, "-y", 12};
                if (k.event.delta != 0)
                    words = {"event", "generate", path, k.event.sequence, "-delta", k.event.delta};
                tk().call_words(words);
            } else {
                tk().call("event", "generate", path, "<KeyPress>", "-keysym", k.keysym, "-state",
                          k.event.state);
            }
        }
        EXPECT_EQ(slider(k.key).get(), k.expected);
        EXPECT_EQ(chip_text(k.key), k.chip);
        MonitorSettings expected;
        expected.*a.sliders().at(k.key).setting = k.expected;
        if (gamma && k.lock) expected.gamma_r = expected.gamma_g = expected.gamma_b = k.expected;
        EXPECT_EQ(a.displays().settings("DISPLAY1"), expected);
        for (const char* other : {"gamma_r", "gamma_g", "gamma_b"}) {
            const double shown = gamma && k.lock ? k.expected : expected.*a.sliders().at(other).setting;
            EXPECT_EQ(slider(other).get(), shown) << other;
            if (gamma && k.lock) {
                EXPECT_EQ(chip_text(other), k.chip) << other;
            }
        }
        // One ramp per event that changed the value, the last one for the new settings.
        ASSERT_EQ(d1.writes.size(), static_cast<std::size_t>(k.times));
        EXPECT_EQ(d1.writes.back(), compute_gamma_ramp(expected.brightness, expected.contrast,
                                                       expected.gamma_r, expected.gamma_g, expected.gamma_b));
        // Nothing lets go of a key step: its ramp is read back, and said, once the steps go quiet.
        EXPECT_TRUE(pump_until(
            tk(), [&] { return status_text() == "已应用  DISPLAY1"; }, std::chrono::milliseconds(500)))
            << status_text();
        // The wheel moves the slider under the pointer without taking the focus.
        if (wheel) {
            EXPECT_NE(tk().call("focus").str(), path);
        }
        EXPECT_TRUE(platform.display("DISPLAY2").writes.empty());
    }
}

// A key at an end that is already reached, like a drag beyond it, writes nothing.
TEST_F(MonitorPanel, AStepBeyondAnEndWritesNothing) {
    auto& a = start();
    auto& d1 = platform.display("DISPLAY1");
    const std::string path = slider("gamma_b").widget().path();
    tk().call("focus", "-force", path);
    update();
    tk().call("event", "generate", path, "<KeyPress>", "-keysym", "End");
    ASSERT_EQ(d1.writes.size(), 1u);
    a._set_status("unchanged", StatusLevel::Info);
    for (const char* keysym : {"Right", "End"})
        tk().call("event", "generate", path, "<KeyPress>", "-keysym", keysym);
    tk().call("event", "generate", path, "<KeyPress>", "-keysym", "Right", "-state", 1);
    tk().call("event", "generate", path, "<Button-4>", "-x", 40, "-y", 12);
    EXPECT_EQ(slider("gamma_b").get(), 5.0);
    EXPECT_EQ(d1.writes.size(), 1u);
    EXPECT_EQ(status_text(), "unchanged");
}

// A press gives the slider the keyboard focus; its ring shows it, in the focus colour, and goes
// with the focus.
TEST_F(MonitorPanel, APressFocusesTheSliderAndItsRingFollowsTheFocus) {
    start();
    tk().call("focus", "-force", ".");
    update();
    auto ring_state = [&](const std::string& key) {
        return tk().call(slider(key).widget().path(), "itemcget", slider(key)._ring_id, "-state").str();
    };
    for (const auto& key : {"brightness", "gamma_g"}) ASSERT_NE(slider(key)._ring_id, 0) << key;
    EXPECT_EQ(ring_state("brightness"), "hidden");
    drag("brightness", x_of("brightness", 1.5), {});
    update();
    EXPECT_EQ(tk().call("focus").str(), slider("brightness").widget().path());
    EXPECT_EQ(ring_state("brightness"), "normal");
    EXPECT_EQ(
        tk().call(slider("brightness").widget().path(), "itemcget", slider("brightness")._ring_id, "-outline")
            .str(),
        palette_color("primary"));
    // The keys now reach it.
    const double v = slider("brightness").get();
    tk().call("event", "generate", slider("brightness").widget().path(), "<KeyPress>", "-keysym", "Left");
    const double stepped = slider("brightness").get();
    EXPECT_LT(stepped, v);
    EXPECT_GE(stepped, v - 0.01);
    EXPECT_EQ(stepped, std::round(stepped * 100) / 100);  // on the hundredths
    drag("gamma_g", x_of("gamma_g", 2.0), {});
    update();
    EXPECT_EQ(ring_state("brightness"), "hidden");
    EXPECT_EQ(ring_state("gamma_g"), "normal");
    // Beneath the track, the fill and the handle, round the slider's band.
    const auto items = tk().call(slider("gamma_g").widget().path(), "find", "all").to_list();
    EXPECT_EQ(items.front(), std::to_string(slider("gamma_g")._ring_id));
}

// A double click on a chip puts that row back to its default through the slider: the lock, the
// ramp and the chips follow; a row already at its default writes nothing.
TEST_F(MonitorPanel, DoubleClickOnAChipResetsItsRow) {
    auto& a = start();
    // Two presses at one place in quick succession, as Tk takes a double click.
    auto double_click = [&](const std::string& path) {
        for (int i = 0; i < 2; ++i) {
            tk().call("event", "generate", path, "<ButtonPress-1>", "-x", 1, "-y", 1);
            tk().call("event", "generate", path, "<ButtonRelease-1>", "-x", 1, "-y", 1);
        }
    };
    auto& d1 = platform.display("DISPLAY1");
    drag("brightness", x_of("brightness", 1.5), {});
    drag("gamma_g", x_of("gamma_g", 2.5), {});
    const double b = slider("brightness").get();
    d1.writes.clear();
    // On the chip's label (most of it) and on its frame (the ring round it).
    double_click(a.sliders().at("gamma_b").label.path());
    EXPECT_EQ(a.displays().settings("DISPLAY1"), (MonitorSettings{b, 1.0, 1.0, 1.0, 1.0}));
    for (const char* key : {"gamma_r", "gamma_g", "gamma_b"}) {
        EXPECT_EQ(slider(key).get(), 1.0) << key;
        EXPECT_EQ(chip_text(key), "1.00") << key;
        EXPECT_EQ(chip_color(key), palette_color("success")) << key;
    }
    ASSERT_EQ(d1.writes.size(), 1u);
    EXPECT_EQ(d1.writes.back(), compute_gamma_ramp(b, 1.0, 1.0, 1.0, 1.0));
    double_click(a.sliders().at("brightness").chip.path());
    EXPECT_EQ(a.displays().settings("DISPLAY1"), MonitorSettings{});
    EXPECT_EQ(chip_text("brightness"), "1.00");
    EXPECT_EQ(d1.writes.back(), compute_gamma_ramp(1.0, 1.0, 1.0, 1.0, 1.0));
    ASSERT_EQ(d1.writes.size(), 2u);
    double_click(a.sliders().at("contrast").label.path());
    EXPECT_EQ(d1.writes.size(), 2u);
    // The other display was never touched.
    EXPECT_TRUE(platform.display("DISPLAY2").writes.empty());
}

}  // namespace
}  // namespace lumivane
