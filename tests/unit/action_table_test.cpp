// What an action key does, decided without Tk: the table, the step at the sliders' bounds, the
// profile cycle, the one meaning of a combination and the steady repeat of a held key.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "app/actions/action_table.h"

namespace lumivane {
namespace {

using namespace std::chrono_literals;

TEST(ActionTable, EveryStoredNameOnceWithItsKindAndRange) {
    struct Row {
        const char* name;
        ActionKind kind;
        const char* setting;
        double step, min, max;
    };
    const Row rows[] = {
        {"brightness_up", ActionKind::Step, "brightness", 0.05, 0.0, 2.0},
        {"brightness_down", ActionKind::Step, "brightness", -0.05, 0.0, 2.0},
        {"contrast_up", ActionKind::Step, "contrast", 0.05, 0.0, 2.0},
        {"contrast_down", ActionKind::Step, "contrast", -0.05, 0.0, 2.0},
        {"gamma_up", ActionKind::Step, "gamma_r", 0.1, 0.1, 5.0},
        {"gamma_down", ActionKind::Step, "gamma_r", -0.1, 0.1, 5.0},
        {"reset", ActionKind::Reset, "", 0, 0, 0},
        {"reset_all", ActionKind::ResetAll, "", 0, 0, 0},
        {"next_profile", ActionKind::NextProfile, "", 0, 0, 0},
        {"previous_profile", ActionKind::PreviousProfile, "", 0, 0, 0},
    };
    ASSERT_EQ(ACTIONS.size(), std::size(rows));
    std::set<std::string_view> labels;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const ActionInfo* a = find_action(row.name);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->kind, row.kind);
        EXPECT_EQ(a->setting, row.setting);
        EXPECT_DOUBLE_EQ(a->step, row.step);
        EXPECT_DOUBLE_EQ(a->min, row.min);
        EXPECT_DOUBLE_EQ(a->max, row.max);
        EXPECT_FALSE(a->label.empty());
        EXPECT_TRUE(labels.insert(a->label).second) << "two actions share the label " << a->label;
        EXPECT_EQ(a->value_word.empty(), a->kind != ActionKind::Step);
    }
    EXPECT_EQ(find_action("reset_all")->label, "全部重置");
    for (const char* unknown : {"", "Brightness_up", "brightness_up ", "reset-all", "gamma"}) {
        EXPECT_EQ(find_action(unknown), nullptr) << unknown;
    }
}

TEST(ActionTable, StepsLandOnRoundValuesAndStopAtTheSlidersBounds) {
    struct Case {
        double value, delta, min, max, expected;
    };
    const Case cases[] = {
        {1.0, 0.05, 0, 2, 1.05},
        {1.05, 0.05, 0, 2, 1.1},
        {1.1, 0.05, 0, 2, 1.15},
        {1.98, 0.05, 0, 2, 2.0},
        {2.0, 0.05, 0, 2, 2.0},
        {0.03, -0.05, 0, 2, 0.0},
        {0.0, -0.05, 0, 2, 0.0},
        {0.15, -0.1, 0.1, 5, 0.1},
        {0.1, -0.1, 0.1, 5, 0.1},
        {4.95, 0.1, 0.1, 5, 5.0},
        {5.0, 0.1, 0.1, 5, 5.0},
        {0.3, -0.1, 0.1, 5, 0.2},
        // A value set by hand keeps its own digits.
        {1.2345678, 0.05, 0, 2, 1.2845678},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " + " << c.delta);
        EXPECT_NEAR(stepped_value(c.value, c.delta, c.min, c.max), c.expected, 1e-12);
    }
    // Three steps up from neutral are exactly the value the slider would hold at 1.15, and so
    // give exactly its ramp; plain addition would not.
    double v = 1.0;
    for (int i = 0; i < 3; ++i) v = stepped_value(v, 0.05, 0.0, 2.0);
    EXPECT_EQ(v, 1.15);
    EXPECT_NE(1.0 + 0.05 + 0.05 + 0.05, 1.15);
    double g = 1.0;
    for (int i = 0; i < 3; ++i) g = stepped_value(g, 0.1, 0.1, 5.0);
    EXPECT_EQ(g, 1.3);
    // Down to the floor and back: no drift.
    double b = 1.0;
    for (int i = 0; i < 50; ++i) b = stepped_value(b, -0.05, 0.0, 2.0);
    EXPECT_EQ(b, 0.0);
    for (int i = 0; i < 20; ++i) b = stepped_value(b, 0.05, 0.0, 2.0);
    EXPECT_EQ(b, 1.0);
}

TEST(ActionTable, ProfilesCycleInOrderBothWaysAndStartAtAnEnd) {
    const std::vector<std::string> names{"A", "B", "C"};
    struct Case {
        const char* shown;
        bool forward;
        const char* expected;
    };
    const Case cases[] = {{"", true, "A"},   {"", false, "C"},  {"A", true, "B"},    {"C", true, "A"},
                          {"A", false, "C"}, {"B", false, "A"}, {"gone", true, "A"}, {"gone", false, "C"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.shown << (c.forward ? " >" : " <"));
        EXPECT_EQ(cycled_profile(names, c.shown, c.forward), std::optional<std::string>(c.expected));
    }
    EXPECT_EQ(cycled_profile({}, "A", true), std::nullopt);
    EXPECT_EQ(cycled_profile({"A"}, "A", true), std::optional<std::string>("A"));
    // A, B, A: what three presses of next_profile show with two profiles.
    std::string shown;
    std::vector<std::string> seen;
    for (int i = 0; i < 3; ++i) seen.push_back(shown = *cycled_profile({"A", "B"}, shown, true));
    EXPECT_EQ(seen, (std::vector<std::string>{"A", "B", "A"}));
}

TEST(ActionTable, ACombinationHasOneMeaning) {
    const HotkeyMap profiles{{"f5", "A"}, {"f6", "B"}};
    const HotkeyMap actions{{"f7", "brightness_up"}, {"f5", "reset_all"}};
    using K = Holder::Kind;
    // A profile's binding comes first when a hand-edited file has both.
    EXPECT_EQ(holder_of("f5", profiles, actions), (Holder{K::Profile, "A"}));
    EXPECT_EQ(holder_of("f7", profiles, actions), (Holder{K::Action, "brightness_up"}));
    EXPECT_EQ(holder_of("f8", profiles, actions), Holder{});

    struct Case {
        Holder current, wanted;
        bool asks;
    };
    const Case cases[] = {
        {{}, {K::Action, "reset"}, false},
        {{K::Action, "reset"}, {K::Action, "reset"}, false},
        {{K::Profile, "A"}, {K::Profile, "A"}, false},
        {{K::Profile, "A"}, {K::Action, "reset"}, true},
        {{K::Action, "reset"}, {K::Profile, "A"}, true},
        {{K::Action, "reset"}, {K::Action, "reset_all"}, true},
        {{K::Profile, "A"}, {K::Profile, "B"}, true},
        // A profile named like an action is still a profile.
        {{K::Profile, "reset"}, {K::Action, "reset"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.current.name << " -> " << c.wanted.name);
        EXPECT_EQ(takes_from_other(c.current, c.wanted), c.asks);
    }
}

TEST(StepRepeat, SteadyEightASecondAfterTheDelayUntilTheRelease) {
    StepRepeat repeat;
    const auto t0 = StepRepeat::Clock::time_point{} + 10s;
    ASSERT_TRUE(repeat.press(t0));
    EXPECT_EQ(repeat.take_due(t0 + 399ms), 0);
    EXPECT_EQ(repeat.take_due(t0 + 400ms), 1);
    EXPECT_EQ(repeat.next_due(), t0 + 525ms);
    // The keyboard's own repeat while held counts for nothing.
    EXPECT_FALSE(repeat.press(t0 + 430ms));
    EXPECT_EQ(repeat.take_due(t0 + 524ms), 0);
    // Looked at late, the steps due are all given: the count follows the time held.
    EXPECT_EQ(repeat.take_due(t0 + 1400ms), 8);  // 525, 650, ..., 1400
    EXPECT_EQ(repeat.take_due(t0 + 1400ms), 0);
    repeat.release();
    EXPECT_FALSE(repeat.held());
    EXPECT_EQ(repeat.take_due(t0 + 5s), 0);
    // A new press starts over.
    ASSERT_TRUE(repeat.press(t0 + 6s));
    EXPECT_EQ(repeat.take_due(t0 + 6s + 399ms), 0);
    EXPECT_EQ(repeat.take_due(t0 + 6s + 400ms), 1);

    // Over 2 s held: the press's step plus one every 125 ms after 400 ms.
    StepRepeat held;
    held.press(t0);
    int steps = 1;
    for (auto t = t0; t <= t0 + 2000ms; t += 7ms) steps += held.take_due(t);
    EXPECT_EQ(steps, 1 + 13);  // 400, 525, ..., 1900
}

}  // namespace
}  // namespace lumivane
