// A system that keeps ramps near the neutral one (Windows): settings it refuses go in force as
// strong as it takes them, said as Limited with the strength; where no such limit exists, or the
// refusal has nothing to do with it, nothing else is tried.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "fakes/fake_platform.h"
#include "gamma/displays.h"
#include "gamma/monitor_gamma_controller.h"
#include "gamma/monitor_settings.h"

namespace lumivane {
namespace {

using platform::RampResult;

// The fake's rule, asked of one ramp: an entry farther than `deviation` from i * 257.
bool beyond(const GammaRamp& ramp, int deviation) {
    for (const GammaArray* ch : {&ramp.red, &ramp.green, &ramp.blue})
        for (int i = 0; i < 256; ++i)
            if (std::abs(int{(*ch)[static_cast<std::size_t>(i)]} - i * 257) > deviation) return true;
    return false;
}

// The strongest tenth that the rule takes, found the slow way: every tenth from the top.
int strongest_taken(const MonitorSettings& settings, int deviation) {
    for (int tenths = 9; tenths >= 1; --tenths)
        if (!beyond(compute_gamma_ramp(scaled_toward_neutral(settings, tenths / 10.0)), deviation))
            return tenths * 10;
    return 0;
}

TEST(ScaledTowardNeutral, EndsAndMiddle) {
    const MonitorSettings s{0.2, 1.8, 3.0, 0.5, 0.0};
    // A gamma below the floor counts from the floor, as the ramp does.
    const struct {
        double strength;
        MonitorSettings expected;
    } cases[] = {
        {1.0, {0.2, 1.8, 3.0, 0.5, 0.1}},
        {0.5, {0.6, 1.4, 2.0, 0.75, 0.55}},
        {0.0, {1.0, 1.0, 1.0, 1.0, 1.0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.strength);
        const MonitorSettings got = scaled_toward_neutral(s, c.strength);
        EXPECT_DOUBLE_EQ(got.brightness, c.expected.brightness);
        EXPECT_DOUBLE_EQ(got.contrast, c.expected.contrast);
        EXPECT_DOUBLE_EQ(got.gamma_r, c.expected.gamma_r);
        EXPECT_DOUBLE_EQ(got.gamma_g, c.expected.gamma_g);
        EXPECT_DOUBLE_EQ(got.gamma_b, c.expected.gamma_b);
    }
}

class GammaLimitTest : public ::testing::Test {
protected:
    fake::FakePlatform fake;
    fake::FakeDisplay& display = fake.add_display("D1", "Panel");
    void SetUp() override { fake.set_gamma_limit(platform::GammaLimit::Standing); }
};

// Refused or ignored, as Windows does either: the strongest tenth the system takes is in force,
// it was the last ramp written, and the strength says which tenth it is.
TEST_F(GammaLimitTest, TheStrongestTenthTakenGoesInForceWrittenLast) {
    const struct {
        MonitorSettings settings;
        int deviation;
        bool ignores;
    } cases[] = {
        {{0.0, 1.0, 1.0, 1.0, 1.0}, 20000, false},  // black
        {{2.0, 1.0, 1.0, 1.0, 1.0}, 20000, true},   // white, ignored rather than refused
        {{0.3, 1.6, 0.4, 0.4, 0.4}, 12000, false},
        {{1.0, 1.0, 5.0, 1.0, 1.0}, 9000, true},  // one channel only
        {{1.0, 0.0, 1.0, 1.0, 1.0}, 30000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "brightness " << c.settings.brightness << ", limit " << c.deviation);
        display.limit_deviation = static_cast<std::uint16_t>(c.deviation);
        display.limit_ignores = c.ignores;
        const int expected = strongest_taken(c.settings, c.deviation);
        ASSERT_GT(expected, 0);
        ASSERT_LT(expected, 100);
        MonitorGammaController controller(fake, "D1");
        display.writes.clear();
        EXPECT_EQ(controller.set_gamma(c.settings), RampResult::Limited);
        EXPECT_EQ(controller.strength_percent(), expected);
        const GammaRamp weaker = compute_gamma_ramp(scaled_toward_neutral(c.settings, expected / 100.0));
        EXPECT_EQ(display.ramp, weaker);
        EXPECT_EQ(display.writes.back(), weaker);
        // The settings asked for, then at most four tenths and the strongest again.
        EXPECT_LE(display.writes.size(), 6u);
        EXPECT_EQ(controller.own_ramp(), weaker);
        EXPECT_EQ(controller.look(), RampInForce::Own);
        // Back to the start: the full strength again.
        controller.reset();
        EXPECT_EQ(controller.strength_percent(), 100);
    }
}

TEST_F(GammaLimitTest, WhatNoWeakerVersionHelpsWithIsToldAsItWas) {
    const MonitorSettings dark{0.2, 1.0, 1.0, 1.0, 1.0};
    const GammaRamp start = display.ramp;
    {
        // Refused at every strength (the display refuses every ramp): the reason stays.
        display.refuses_ramps = true;
        display.refusal = RampResult::Rejected;
        MonitorGammaController controller(fake, "D1");
        EXPECT_EQ(controller.set_gamma(dark), RampResult::Rejected);
        EXPECT_EQ(controller.strength_percent(), 100);
        EXPECT_EQ(display.ramp, start);
    }
    {
        // A display that went is not the limit: nothing else is tried.
        display.refusal = RampResult::DeviceGone;
        display.writes.clear();
        MonitorGammaController controller(fake, "D1");
        EXPECT_EQ(controller.set_gamma(dark), RampResult::DeviceGone);
        EXPECT_EQ(display.writes.size(), 1u);
    }
    {
        // Where the system has no such limit (X11), a refusal is only told.
        display.refusal = RampResult::Rejected;
        fake.set_gamma_limit(platform::GammaLimit::Unlimited);
        display.writes.clear();
        MonitorGammaController controller(fake, "D1");
        EXPECT_EQ(controller.set_gamma(dark), RampResult::Rejected);
        EXPECT_EQ(display.writes.size(), 1u);
    }
}

// A drag: the last ramp of the burst, refused, is followed by the weaker one as a set would be.
TEST_F(GammaLimitTest, TheLastRampOfADragIsWeakenedToo) {
    display.limit_deviation = 20000;
    const MonitorSettings black{0.0, 1.0, 1.0, 1.0, 1.0};
    MonitorGammaController controller(fake, "D1");
    controller.send_gamma(black);
    EXPECT_EQ(controller.take_answer(), RampResult::Limited);
    EXPECT_EQ(controller.strength_percent(), strongest_taken(black, 20000));
    EXPECT_EQ(display.ramp,
              compute_gamma_ramp(scaled_toward_neutral(black, controller.strength_percent() / 100.0)));
    EXPECT_FALSE(controller.writing());
}

// The owner: the strength per display; the guardian hears the ramp in force last; the keeper
// leaves the weaker ramp alone and puts it back, weakened again, after the system reset it.
TEST_F(GammaLimitTest, TheOwnerKeepsTheWeakerRampAppliedAndTheGuardianKnowsIt) {
    struct Witness : Displays::Witness {
        std::vector<GammaRamp> written;
        void opened(const std::string&, const GammaRamp&) override {}
        void writing(const std::string&, const GammaRamp& expected) override { written.push_back(expected); }
        void released(const std::string&) override {}
    } witness;
    display.limit_deviation = 20000;
    fake.add_display("D2", "Other");
    Displays displays(fake);
    for (const auto& info : enumerate_monitors(fake)) displays.add(info);
    displays.set_witness(&witness);

    const MonitorSettings black{0.0, 1.0, 1.0, 1.0, 1.0};
    EXPECT_EQ(displays.apply("D1", black), RampResult::Limited);
    const int strength = displays.strength_percent("D1");
    EXPECT_EQ(strength, strongest_taken(black, 20000));
    EXPECT_EQ(displays.strength_percent("D2"), 100);
    EXPECT_EQ(displays.settings("D1"), black) << "the user's settings stay as asked";
    ASSERT_FALSE(witness.written.empty());
    EXPECT_EQ(witness.written.back(), display.ramp);

    const std::size_t writes = display.writes.size();
    EXPECT_TRUE(displays.keep_applied(KeepApplied::OverReset, KeepMoment::Idle).empty());
    EXPECT_EQ(display.writes.size(), writes) << "our own weaker ramp is not fought";

    display.ramp = compute_gamma_ramp(MonitorSettings{});  // the system resets it
    const auto again = displays.keep_applied(KeepApplied::OverReset, KeepMoment::Idle);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].second, RampResult::Limited);
    EXPECT_EQ(display.ramp, compute_gamma_ramp(scaled_toward_neutral(black, strength / 100.0)));
}

}  // namespace
}  // namespace lumivane
