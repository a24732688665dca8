/*
 * Carries out key actions on the UI thread: on_key posts a press or release there, pressed looks
 * the name up and runs it, and a step key also gets an entry in held_. While that entry exists,
 * schedule arms a timer for the next due step, and tick runs what is due and arms again. released
 * and stop_all end a repeat by cancelling its timer and erasing the entry.
 */
#include "app/actions/action_keys.h"

#include <cstdio>
#include <utility>

namespace lumivane {

std::string step_announcement(const ActionInfo& action, double value) {
    char digits[32];
    std::snprintf(digits, sizeof digits, "%.2f", value);
    return std::string(action.value_word) + " " + digits;
}

ActionKeys::ActionKeys(tk::Interp& tk, Hooks hooks)
    : tk_(tk), poster_(tk.poster()), hooks_(std::move(hooks)) {}

// Pending timers capture this, so they must be cancelled before the object goes.
ActionKeys::~ActionKeys() { stop_all(); }

void ActionKeys::on_key(const std::string& action, bool pressed) {
    poster_.post([this, action, pressed] {
        if (pressed) {
            this->pressed(action);
        } else {
            released(action);
        }
    });
}

void ActionKeys::pressed(const std::string& name) {
    const ActionInfo* action = find_action(name);
    if (!action) return;
    // A refused press leaves no entry in held_, so its release finds nothing to stop.
    if (hooks_.accepting && !hooks_.accepting()) return;
    if (action->kind == ActionKind::Step) {
        Held& held = held_[name];
        // A second press while held is the keyboard's repeat, whatever the system made of it.
        if (!held.repeat.press(StepRepeat::Clock::now())) return;
        run(*action);
        schedule(name);
        return;
    }
    run(*action);
}

void ActionKeys::released(const std::string& name) {
    const auto it = held_.find(name);
    if (it == held_.end()) return;
    if (it->second.timer) tk_.after_cancel(it->second.timer);
    held_.erase(it);
}

void ActionKeys::stop_all() {
    for (auto& [name, held] : held_)
        if (held.timer) tk_.after_cancel(held.timer);
    held_.clear();
}

bool ActionKeys::repeating(const std::string& action) const { return held_.contains(action); }

void ActionKeys::schedule(const std::string& name) {
    Held& held = held_.at(name);
    // Rounded up so that the timer is not set for just before the step is due: 124.3 ms left
    // becomes 125. An overdue step waits 0.
    const auto wait =
        std::chrono::ceil<std::chrono::milliseconds>(held.repeat.next_due() - StepRepeat::Clock::now());
    held.timer =
        tk_.after(static_cast<int>(std::max<long long>(wait.count(), 0)), [this, name] { tick(name); });
}

void ActionKeys::tick(const std::string& name) {
    const auto it = held_.find(name);
    if (it == held_.end()) return;
    it->second.timer = 0;
    // Not null here: pressed makes entries only for names found in the constant table.
    const ActionInfo* action = find_action(name);
    // A look that came late catches up, so the count follows the time held; never more than a
    // few at once, so a stalled window does not jump.
    const int due = std::min(it->second.repeat.take_due(StepRepeat::Clock::now()), 3);
    // Steps beyond three are dropped, since take_due has moved the schedule past them: a first
    // look 1 s after the press finds five due and runs three.
    for (int i = 0; i < due; ++i) run(*action);
    // A hook called by run may have ended the hold, so the entry is looked up again.
    if (held_.contains(name)) schedule(name);
}

void ActionKeys::step_on(const ActionInfo& action, double delta, const std::vector<std::string>& devices) {
    const std::string key(action.setting);
    for (const auto& device : devices) {
        const double value = stepped_value(hooks_.value_of(device, key), delta, action.min, action.max);
        hooks_.set_value(device, key, value);
        hooks_.announce(device, step_announcement(action, value));
    }
}

void ActionKeys::run(const ActionInfo& action) {
    // Read before the action runs, so the announcement names the monitor selected beforehand.
    const std::string device = hooks_.selected_device();
    switch (action.kind) {
        case ActionKind::Step:
            step_on(action, action.step, {device});
            break;
        case ActionKind::Reset:
            hooks_.reset_current();
            hooks_.announce(device, std::string(action.label));
            break;
        case ActionKind::ResetAll:
            hooks_.reset_all();
            for (const auto& each : hooks_.every_device()) hooks_.announce(each, std::string(action.label));
            break;
        case ActionKind::NextProfile:
        case ActionKind::PreviousProfile: {
            const auto name = cycled_profile(hooks_.profile_names(), hooks_.shown_profile(),
                                             action.kind == ActionKind::NextProfile);
            if (!name) break;
            hooks_.apply_profile(*name);
            hooks_.announce(device, *name);
            break;
        }
    }
}

}  // namespace lumivane
