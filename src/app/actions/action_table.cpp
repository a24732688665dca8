/*
 * Works out what action keys lead to, as plain functions over their arguments and the constant
 * ACTIONS table. Only StepRepeat keeps state: press opens a hold and sets the first due time, then
 * take_due counts the steps due and moves that time on.
 */
#include "app/actions/action_table.h"

#include <algorithm>
#include <cmath>

namespace lumivane {

const std::vector<ActionInfo> ACTIONS{
    {"brightness_up", "亮度增加", ActionKind::Step, "brightness", 0.05, 0.0, 2.0, "亮度"},
    {"brightness_down", "亮度降低", ActionKind::Step, "brightness", -0.05, 0.0, 2.0, "亮度"},
    {"contrast_up", "对比度增加", ActionKind::Step, "contrast", 0.05, 0.0, 2.0, "对比度"},
    {"contrast_down", "对比度降低", ActionKind::Step, "contrast", -0.05, 0.0, 2.0, "对比度"},
    {"gamma_up", "Gamma 增加", ActionKind::Step, "gamma_r", 0.1, 0.1, 5.0, "Gamma"},
    {"gamma_down", "Gamma 降低", ActionKind::Step, "gamma_r", -0.1, 0.1, 5.0, "Gamma"},
    {"reset", "重置当前显示器", ActionKind::Reset},
    {"reset_all", "全部重置", ActionKind::ResetAll},
    {"next_profile", "下一个方案", ActionKind::NextProfile},
    {"previous_profile", "上一个方案", ActionKind::PreviousProfile},
};

// The pointer leads into ACTIONS, so callers may keep it but do not own it.
const ActionInfo* find_action(std::string_view name) {
    const auto it =
        std::find_if(ACTIONS.begin(), ACTIONS.end(), [&](const ActionInfo& a) { return a.name == name; });
    return it == ACTIONS.end() ? nullptr : &*it;
}

double stepped_value(double value, double delta, double min, double max) {
    double moved = value + delta;
    // Hundredths are what the chips show and what a step is made of.
    const double round = std::round(moved * 100.0) / 100.0;
    // 1.234 + 0.05 stays 1.284, since 1.28 is further off than noise could be.
    if (std::fabs(moved - round) < 1e-9) moved = round;
    return std::clamp(moved, min, max);
}

std::optional<std::string> cycled_profile(const std::vector<std::string>& names, const std::string& shown,
                                          bool forward) {
    if (names.empty()) return std::nullopt;
    const auto it = std::find(names.begin(), names.end(), shown);
    // An unknown name has no neighbours, so the cycle enters at an end.
    if (it == names.end()) return forward ? names.front() : names.back();
    const auto at = static_cast<std::size_t>(it - names.begin());
    const std::size_t n = names.size();
    // Adding n before subtracting keeps the unsigned index from wrapping below zero: at 0 of 3,
    // backward gives 2.
    return names[forward ? (at + 1) % n : (at + n - 1) % n];
}

Holder holder_of(const std::string& hotkey, const HotkeyMap& profiles, const HotkeyMap& actions) {
    for (const auto& [key, name] : profiles)
        if (key == hotkey) return {Holder::Kind::Profile, name};
    for (const auto& [key, name] : actions)
        if (key == hotkey) return {Holder::Kind::Action, name};
    return {};
}

// Kind and name both count: a profile named "reset" is not the action "reset".
bool takes_from_other(const Holder& current, const Holder& wanted) {
    return current.kind != Holder::Kind::Nobody && current != wanted;
}

bool StepRepeat::press(Clock::time_point now) {
    if (held_) return false;
    held_ = true;
    next_ = now + FIRST_DELAY;
    return true;
}

// With a press at 0 ms, a look at 700 ms takes the steps of 400, 525 and 650 and leaves 775 as
// next.
int StepRepeat::take_due(Clock::time_point now) {
    if (!held_) return 0;
    int due = 0;
    // Counted from the schedule, not from when the caller looked: a late look catches up.
    while (next_ <= now) {
        ++due;
        next_ += INTERVAL;
    }
    return due;
}

}  // namespace lumivane
