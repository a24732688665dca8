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
    // Sets the running flag and starts the service thread (detached). Once only.
    void start_listening();
    // Clears the running flag, wakes the service and returns at once. The pass under way
    // finishes; the service then releases every registration and ends.
    void stop();

    // Hotkey strings of the last applied map that are not registered (published whole).
    std::set<std::string> failed() const;
    // Why each string of failed() is not registered, published with it. A string that names no
    // key (the parser refused it) is NoSuchKey; no free id or no registrar is Other.
    std::map<std::string, platform::HotkeyResult> failure_reasons() const;
    // The id the next registration attempt will take (1 before any attempt).
    int next_id() const;
    // Registration id to profile name, for the registrations currently held.
    std::map<int, std::string> hotkeys() const;
    // How many maps the service has applied so far (for tests and diagnostics).
    std::uint64_t maps_applied() const;
    // True once the service has its keyboard hook in place (never when it was not asked for).
    bool keyboard_hook_active() const;
    // How often the registrar found the hook dropped by the system and installed it again.
    unsigned keyboard_hook_reinstalls() const;
    // True once the service thread has ended (or was never started); waits up to timeout.
    bool wait_until_stopped(std::chrono::milliseconds timeout) const;

    // Same as the free parse_hotkey_string; reads no state of the manager.
    std::optional<ParsedHotkey> parse_hotkey_string(std::string_view hotkey_str) const;
    // Same as the free parse_key_token.
    static std::optional<std::uint32_t> parse_key_token(std::string_view key);

private:
    struct State;
    // The service loop, on the service thread: apply queued maps, handle presses, wait.
    static void _listen_loop(std::shared_ptr<State> state);
    // Replaces every registration with the map's (service thread only).
    static void _apply_hotkeys(State& state, const HotkeyMap& hotkeys);

    // The service's state, co-owned by the detached thread so it outlives this object.
    std::shared_ptr<State> _state;
    bool _started = false;
};

}  // namespace lumivane
