#pragma once

// The hotkey service: one background thread owns every system-wide hotkey registration,
// re-registers the whole map it is handed and reports each press by calling the callback with
// the bound profile name (on the service thread). Between passes it sleeps in the registrar's
// wait, which a press, a new map or stop ends: no wake-up while idle, no delay on a press.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "hotkeys/hotkey_map.h"
#include "hotkeys/hotkey_strings.h"
#include "platform/platform.h"

namespace lumivane {

class HotkeyManager {
public:
    using Callback = std::function<void(const std::string& profile_name)>;
    // An action key went down (pressed true) or, later, up again; on the service thread.
    using ActionCallback = std::function<void(const std::string& action, bool pressed)>;

    // Highest registration id the system accepts; ids wrap back to 1 past it.
    static constexpr int MAX_HOTKEY_ID = 0xBFFF;

    // Stores the callback; starts nothing and registers nothing. The platform must outlive the
    // service thread (see the destructor). keyboard_hook: the service asks its registrar for the
    // global keyboard hook (see HotkeyRegistrar::install_keyboard_hook) as soon as it has one; off
    // unless the user turned it on.
    HotkeyManager(platform::Platform& platform, Callback callback, bool keyboard_hook = false);
    // Stops the service: no callback starts any more, and one already under way is waited for;
    // then wakes the service and waits at most a short while for it to release its registrations.
    // The callback never runs after this returns.
    ~HotkeyManager();
    HotkeyManager(const HotkeyManager&) = delete;
    HotkeyManager& operator=(const HotkeyManager&) = delete;

    // Queues a copy of the map and wakes the service, which replaces all registrations with it.
    // Never blocks.
    void set_hotkeys(const HotkeyMap& hotkeys);
    // The same for the action bindings (hotkey string to action name), registered after the
    // profiles' with them: each of the two hand-overs keeps the other map. A combination bound
    // in both is refused the second time (AlreadyRegistered) and listed in failed().
    void set_action_hotkeys(const HotkeyMap& actions);
    // Who hears of action keys; before start_listening. Each press is followed by its release
    // (see HotkeyRegistrar::follow_release), reported with pressed false.
    void set_action_callback(ActionCallback callback);
    // Sets the running flag and starts the service thread (detached). Once only.
    void start_listening();
    // Clears the running flag, wakes the service and returns at once. The pass under way
    // finishes; the service then releases every registration and ends.
    void stop();

    // While the user captures a combination, every registration is let go, so that a press of a
    // bound one reaches the capture dialog (a grab, a registered hotkey, takes the key away from
    // the window that has the focus) and applies nothing. The service does it on its own thread:
    // pause() queues the request and waits, at most `wait`, until the service has let go; false
    // when it did not say so in time (or is not running). Maps handed over meanwhile are kept,
    // not registered. resume() registers the newest map again, its outcome published in failed()
    // as after any hand-over. Pauses nest; the last resume counts. Prefer HotkeyPause.
    bool pause(std::chrono::milliseconds wait = PAUSE_WAIT);
    void resume();
    // True from pause() to the matching resume() (the caller's view, not the service's).
    bool paused() const;
    static constexpr std::chrono::milliseconds PAUSE_WAIT{500};

    // Hotkey strings of the last applied map that are not registered (published whole).
    std::set<std::string> failed() const;
    // Why each string of failed() is not registered, published with it. A string that names no
    // key (the parser refused it) is NoSuchKey; no free id or no registrar is Other.
    std::map<std::string, platform::HotkeyResult> failure_reasons() const;
    // The id the next registration attempt will take (1 before any attempt).
    int next_id() const;
    // Registration id to profile name, for the registrations currently held.
    std::map<int, std::string> hotkeys() const;
    // Registration id to action name, for the action registrations currently held.
    std::map<int, std::string> action_hotkeys() const;
    // How many maps the service has applied so far (for tests and diagnostics).
    std::uint64_t maps_applied() const;
    // True once the service has its keyboard hook in place (never when it was not asked for).
    bool keyboard_hook_active() const;
    // How often the registrar found the hook dropped by the system and installed it again.
    unsigned keyboard_hook_reinstalls() const;
    // Called on the service thread each time that happens (a GUI program has no standard error
    // to say it on). Set before start_listening().
    void on_keyboard_hook_reinstalled(std::function<void()> note);
    // True once the service thread has ended (or was never started); waits up to timeout.
    bool wait_until_stopped(std::chrono::milliseconds timeout) const;

    // Same as the free parse_hotkey_string; reads no state of the manager.
    std::optional<ParsedHotkey> parse_hotkey_string(std::string_view hotkey_str) const;
    // Same as the free parse_key_token.
    static std::optional<std::uint32_t> parse_key_token(std::string_view key);

private:
    struct State;
    struct Command;
    // The service loop, on the service thread: apply queued maps, handle presses, wait.
    static void _listen_loop(std::shared_ptr<State> state);
    // Replaces every registration with the map's (service thread only).
    static void _apply_hotkeys(State& state, const HotkeyMap& hotkeys);
    // One queued request: a map, a pause or a resume (service thread only).
    static void _carry_out(State& state, Command command);

    // The service's state, co-owned by the detached thread so it outlives this object.
    std::shared_ptr<State> _state;
    bool _started = false;
    int _pauses = 0;  // pause() calls not yet resumed (caller's thread)
};

// Pauses the service for as long as it lives (see HotkeyManager::pause); however the scope ends,
// every binding is registered again. A null manager: nothing.
class HotkeyPause {
public:
    explicit HotkeyPause(HotkeyManager* manager) : manager_(manager) {
        if (manager_) confirmed_ = manager_->pause();
    }
    ~HotkeyPause() {
        if (!manager_) return;
        try {
            manager_->resume();
        } catch (...) {
            // Only an allocation can fail here; the bindings then come back with the next map.
        }
    }
    HotkeyPause(const HotkeyPause&) = delete;
    HotkeyPause& operator=(const HotkeyPause&) = delete;

    // Whether the service said it had let go before the wait ran out.
    bool confirmed() const { return confirmed_; }

private:
    HotkeyManager* manager_;
    bool confirmed_ = false;
};

}  // namespace lumivane
