#pragma once

// What an action key does, decided without Tk: the table of actions (their names in
// config.json, what they change and by how much), the step's arithmetic within the sliders'
// ranges, the one meaning a combination has (a profile's or an action's), the cycling through
// profiles and the steady repeat of a held step key.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hotkeys/hotkey_map.h"

namespace lumivane {

enum class ActionKind : std::uint8_t {
    Step,             // moves one setting (gamma: all three channels, as the lock does)
    Reset,            // the selected monitor back to neutral
    ResetAll,         // every monitor back to its start ramp
    NextProfile,      // the profile after the one shown, applied like its hotkey
    PreviousProfile,  // the one before it
};

struct ActionInfo {
    std::string_view name;   // as stored in "action_hotkeys"
    std::string_view label;  // as the bindings list and the drop-down show it
    ActionKind kind;
    // Step only: the slider it moves (gamma_r stands for the three locked channels), the
    // change per step, the slider's range, and the word the indicator shows the value with.
    std::string_view setting{};
    double step = 0.0;
    double min = 0.0;
    double max = 0.0;
    std::string_view value_word{};
};

// Every action, in the order the drop-down lists them.
extern const std::vector<ActionInfo> ACTIONS;

// The action of this stored name; none for a name the program does not know.
const ActionInfo* find_action(std::string_view name);

// `value` moved by `delta`, clamped to [min, max]. The floating-point noise of the addition is
// taken off where the result is meant to be a round number (1.0 + 3 x 0.05 is exactly 1.15),
// so that a step lands where the slider would be put by hand; other values are kept as they are.
double stepped_value(double value, double delta, double min, double max);

// The profile `next_profile` (forward) or `previous_profile` goes to from `shown`, in profile
// order, wrapping round. A name that is not a profile (none shown) starts at the first (forward)
// or the last. None without profiles.
std::optional<std::string> cycled_profile(const std::vector<std::string>& names, const std::string& shown,
                                          bool forward);

// Who holds a combination across the two maps: a combination has one meaning.
struct Holder {
    enum class Kind : std::uint8_t { Nobody, Profile, Action };
    Kind kind = Kind::Nobody;
    std::string name;  // the profile's name or the action's stored name
    bool operator==(const Holder&) const = default;
};
Holder holder_of(const std::string& hotkey, const HotkeyMap& profiles, const HotkeyMap& actions);
// Whether binding the combination to `wanted` takes it from someone else, who must be asked
// about first (the same holder is no conflict: the binding is just stored again).
bool takes_from_other(const Holder& current, const Holder& wanted);

// The steady repeat of a held step key, whatever the keyboard's autorepeat: one step at the
// press, then after FIRST_DELAY one every INTERVAL (8 a second) until the release.
class StepRepeat {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds FIRST_DELAY{400};
    static constexpr std::chrono::milliseconds INTERVAL{125};

    // A press at `now`: the step it gives at once is for the caller to make. A press while held
    // (a repeat the system sent anyway) changes nothing: false then.
    bool press(Clock::time_point now);
    void release() { held_ = false; }
    bool held() const { return held_; }
    // How many steps are due by `now` since the last call (none once released); they are
    // counted as taken.
    int take_due(Clock::time_point now);
    // When the next step is due while held.
    Clock::time_point next_due() const { return next_; }

private:
    bool held_ = false;
    Clock::time_point next_{};
};

}  // namespace lumivane
