// Settings that the system keeps from the screen (Windows limits very dark and very bright
// ramps): told with the strength that went in force, and the offer to lift the limit, made once
// a run, after the user's own change in the window and never in the middle of a drag, never
// over a game. Nothing is lifted without a yes.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "app/reason_texts.h"
#include "panel_fixture.h"
#include "widgets/theme.h"

namespace lumivane {
namespace {

using namespace testing::window_names;

constexpr std::string_view DARK_PROFILE =
    R"({"profiles": {"暗": {"brightness": 0.0, "contrast": 1.0, "gamma_r": 1.0, "gamma_g": 1.0,
                            "gamma_b": 1.0}},
        "hotkeys": {}, "last_profile": null})";

class GammaLimit : public testing::PanelFixture {
protected:
    // One display that refuses ramps far from neutral, on a system whose limit can be lifted.
    Lumivane& start_limited() {
        add_display("DISPLAY1", "Panel").limit_deviation = 20000;
        platform.set_gamma_limit(platform::GammaLimit::Standing);
        return start();
    }
    std::string limited_text() {
        return "已应用（受系统限制，强度 " + std::to_string(app->displays().strength_percent("DISPLAY1")) +
               "%）  DISPLAY1";
    }
    std::size_t questions() { return boxes.of_kind(Kind::question).size(); }
    // A drag to black: press, move, and the release only when asked.
    void drag_black(bool release = true) {
        const std::string path = slider("brightness").widget().path();
        const double from = x_of("brightness", 1.0);
        tk().call("event", "generate", path, "<Button-1>", "-x", static_cast<int>(from), "-y", 12);
        tk().call("event", "generate", path, "<B1-Motion>", "-x",
                  static_cast<int>(x_of("brightness", 0.0)) - 5, "-y", 12);
        if (release) tk().call("event", "generate", path, "<ButtonRelease-1>", "-x", 0, "-y", 12);
    }
};

// The drag's status line says the strength at once; the question waits for the release; a yes
// lifts the limit and says that a restart is needed; the same run never asks again.
TEST_F(GammaLimit, ADragToBlackIsAppliedWeakerAndTheOfferFollowsTheRelease) {
    boxes.answers = {true};
    start_limited();
    drag_black(false);
    const int strength = app->displays().strength_percent("DISPLAY1");
    EXPECT_GE(strength, 10);
    EXPECT_LE(strength, 90);
    EXPECT_EQ(status_text(), limited_text());
    EXPECT_EQ(status_color(), palette_color("warning"));
    pump_for(tk(), 600);
    EXPECT_EQ(questions(), 0u) << "asked in the middle of a drag";

    tk().call("event", "generate", slider("brightness").widget().path(), "<ButtonRelease-1>", "-x", 0, "-y",
              12);
    ASSERT_TRUE(pump_until(tk(), [&] { return questions() == 1; }));
    const auto asked = boxes.of_kind(Kind::question).front();
    EXPECT_EQ(asked.title, NOTICE_TITLE);
    EXPECT_EQ(asked.message, gamma_limit_offer_text(strength));
    EXPECT_NE(asked.message.find("Windows 限制了很暗和很亮的 Gamma 曲线"), std::string::npos);
    EXPECT_NE(asked.message.find("GdiIcmGammaRange = 256"), std::string::npos);
    EXPECT_NE(asked.message.find("重启 Windows 后生效"), std::string::npos);
    ASSERT_TRUE(pump_until(tk(), [&] { return status_text() == GAMMA_LIMIT_LIFTED; }));
    EXPECT_EQ(platform.lift_requests(), 1);
    EXPECT_EQ(status_color(), palette_color("success"));
    EXPECT_EQ(app->displays().settings("DISPLAY1").brightness, 0.0) << "the slider keeps what the user chose";

    drag_black();
    pump_for(tk(), 600);
    EXPECT_EQ(questions(), 1u);
    EXPECT_EQ(platform.lift_requests(), 1);
}

// The elevation prompt keeps the lift waiting (up to half a minute): meanwhile the window goes on
// with its event loop, and the outcome comes to the status line once the lift answers.
TEST_F(GammaLimit, TheLiftWaitsOffTheWindowsThread) {
    boxes.answers = {true};
    platform.set_lift_delay(std::chrono::milliseconds(1500));
    start_limited();
    drag_black();
    ASSERT_TRUE(pump_until(tk(), [&] { return questions() == 1; }));
    // Timers of the event loop run while the lift waits.
    int ticks = 0;
    for (int i = 1; i <= 5; ++i) tk().after(100 * i, [&ticks] { ++ticks; });
    ASSERT_TRUE(pump_until(
        tk(), [&] { return ticks == 5; }, std::chrono::milliseconds(1000)));
    EXPECT_EQ(platform.lift_requests(), 0) << "the lift answered before the event loop ran on";
    EXPECT_NE(status_text(), GAMMA_LIMIT_LIFTED);
    ASSERT_TRUE(pump_until(tk(), [&] { return status_text() == GAMMA_LIMIT_LIFTED; }));
    EXPECT_EQ(platform.lift_requests(), 1);
    EXPECT_NE(platform.lift_thread(), std::this_thread::get_id());
}

// No: nothing is lifted, and the run does not ask again. Each outcome of a yes has its line.
TEST_F(GammaLimit, NoLiftsNothingAndEachOutcomeOfAYesIsTold) {
    boxes.answers = {false};
    start_limited();
    drag_black();
    ASSERT_TRUE(pump_until(tk(), [&] { return questions() == 1; }));
    EXPECT_EQ(platform.lift_requests(), 0);
    EXPECT_EQ(status_text(), limited_text());
    drag_black();
    pump_for(tk(), 600);
    EXPECT_EQ(questions(), 1u);
    EXPECT_EQ(platform.lift_requests(), 0);

    using Outcome = platform::GammaLimitLift::Outcome;
    const struct {
        platform::GammaLimitLift lift;
        std::string status;
        std::string color;
    } cases[] = {
        {{Outcome::Cancelled, {}}, std::string(GAMMA_LIMIT_CANCELLED), "warning"},
        {{Outcome::Failed, "拒绝访问。 (error 5)"},
         std::string(GAMMA_LIMIT_FAILED) + "：拒绝访问。 (error 5)",
         "danger"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        app.reset();
        boxes.shown.clear();
        boxes.answers = {true};
        platform.set_lift_outcome(c.lift);
        make_app();
        update();
        drag_black();
        ASSERT_TRUE(pump_until(tk(), [&] { return questions() == 1; }));
        EXPECT_TRUE(pump_until(tk(), [&] { return status_text() == c.status; })) << status_text();
        EXPECT_EQ(status_color(), palette_color(c.color));
    }
}

// A hotkey (a game has the screen) and the command line or the tray menu tell the status line
// only; loading the same profile with the button at the window asks.
TEST_F(GammaLimit, OnlyAChangeMadeInTheWindowAsks) {
    write_config(std::string(DARK_PROFILE));
    boxes.answers = {false};
    auto& a = start_limited();
    a._apply_profile("暗", Notice::StatusOnly);  // as a hotkey press does
    EXPECT_EQ(status_text(), limited_text());
    EXPECT_EQ(a._apply_profile_to("暗", {"DISPLAY1"}), limited_text());  // command line, tray menu
    pump_for(tk(), 600);
    EXPECT_EQ(questions(), 0u);

    a.profile_var().set("暗");
    a._load_profile();
    ASSERT_TRUE(pump_until(tk(), [&] { return questions() == 1; }));
    EXPECT_TRUE(boxes.of_kind(Kind::warning).empty());
}

// Where nothing can be lifted the settings still go in force as strong as the system takes them,
// and nobody is asked: no such limit at all (a refusal is only told), or the value already
// written (waiting for a restart).
TEST_F(GammaLimit, NothingToLiftAsksNothing) {
    auto& d = add_display("DISPLAY1", "Panel");
    d.limit_deviation = 20000;
    platform.set_gamma_limit(platform::GammaLimit::Lifted);
    start();
    drag_black();
    EXPECT_EQ(status_text(), limited_text());
    pump_for(tk(), 600);
    EXPECT_EQ(questions(), 0u);

    platform.set_gamma_limit(platform::GammaLimit::Unlimited);
    app.reset();
    make_app();
    update();
    drag_black();
    EXPECT_EQ(status_text(), "应用失败  DISPLAY1：显卡驱动拒绝了这组参数");
    pump_for(tk(), 600);
    EXPECT_EQ(questions(), 0u);
    EXPECT_EQ(platform.lift_requests(), 0);
}

}  // namespace
}  // namespace lumivane
