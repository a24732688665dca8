#pragma once

// What an action key does once pressed: the step, the resets, the profile cycle, each on the
// UI thread with what the window shows following; a held step key repeats at a steady rate (see
// StepRepeat) until its release, every other action runs once per press. What changed is
// announced (the indicator) with the monitor it changed.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/actions/action_table.h"
#include "tk/tk.h"

namespace lumivane {

class ActionKeys {
public:
    // What the actions reach in the window.
    struct Hooks {
        std::function<std::string()> selected_device;
        // A monitor's value of a setting (by its slider's key).
        std::function<double(const std::string& device, const std::string& key)> value_of;
        // A step's value on a monitor (see MonitorPanel::set_on).
        std::function<void(const std::string& device, const std::string& key, double value)> set_value;
        std::function<void()> reset_current;
        std::function<void()> reset_all;
        std::function<std::vector<std::string>()> profile_names;
        std::function<std::string()> shown_profile;
        // Applies a profile as its hotkey would.
        std::function<void(const std::string& name)> apply_profile;
        // Every display that shows something else now (reset_all).
        std::function<std::vector<std::string>()> every_device;
        // What a key did, on which monitor, for the indicator.
        std::function<void(const std::string& device, const std::string& text)> announce;
        // Whether a press is to be taken (not while the user captures a combination).
        std::function<bool()> accepting;
    };

    ActionKeys(tk::Interp& tk, Hooks hooks);
    ~ActionKeys();
    ActionKeys(const ActionKeys&) = delete;
    ActionKeys& operator=(const ActionKeys&) = delete;

    // Hotkey service thread: posts the press or release to the UI thread.
    void on_key(const std::string& action, bool pressed);
    // UI thread.
    void pressed(const std::string& action);
    void released(const std::string& action);
    // Runs the action once (a press, a step of a repeat, a command line's request).
    void run(const ActionInfo& action);
    // A step action's setting moved by `delta` (in place of its own step) on each of `devices`,
    // within the action's range, each announced (the command line's step).
    void step_on(const ActionInfo& action, double delta, const std::vector<std::string>& devices);
    // Stops every repeat (the bindings changed, the window goes).
    void stop_all();
    bool repeating(const std::string& action) const;

private:
    struct Held {
        StepRepeat repeat;
        std::uint64_t timer = 0;
    };
    void schedule(const std::string& action);
    void tick(const std::string& action);

    tk::Interp& tk_;
    tk::Poster poster_;
    Hooks hooks_;
    std::map<std::string, Held> held_;
};

// What the indicator says of a step: the value word and two decimals ("亮度 1.15").
std::string step_announcement(const ActionInfo& action, double value);

}  // namespace lumivane
