#include "hotkeys/hotkey_manager.h"

#include <cstdio>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace lumivane {

namespace {
// How long the destructor waits for the woken service to release the registrations.
constexpr std::chrono::milliseconds DESTRUCTOR_WAIT{300};

}  // namespace

// What the service is asked to do, in the order of asking.
struct HotkeyManager::Command {
    enum class Kind : std::uint8_t { Map, Actions, Pause, Resume };
    Kind kind = Kind::Map;
    HotkeyMap map;             // Kind::Map, Kind::Actions
    std::uint64_t ticket = 0;  // Kind::Pause: confirmed by publishing it in pauses_done
};

// Everything the service thread touches lives here. The thread holds its own reference, so
// the manager can go away while a pass is under way; the thread is detached and never joined.
struct HotkeyManager::State {
    State(platform::Platform& p, Callback cb, bool hook)
        : platform(p), callback(std::move(cb)), keyboard_hook(hook) {}

    platform::Platform& platform;
    Callback callback;
    std::function<void()> on_hook_reinstalled;  // set before the service starts
    ActionCallback action_callback;             // set before the start
    const bool keyboard_hook;                   // asked for at start

    // --- crossing between the threads ---
    std::atomic<bool> _running{false};
    std::mutex queue_mutex;
    std::deque<Command> _cmd_queue;  // map copies and pause requests, oldest first
    // Ends the service's wait; set (under queue_mutex) once the registrar exists. Without a
    // registrar the service waits on queue_cv instead.
    std::shared_ptr<platform::WakeSignal> wake;
    std::condition_variable queue_cv;
    mutable std::mutex published_mutex;
    std::set<std::string> failed;                                   // replaced whole under published_mutex
    std::map<std::string, platform::HotkeyResult> failure_reasons;  // likewise, with failed
    std::map<int, std::string> hotkeys_published;                   // a copy of `hotkeys` for readers
    std::map<int, std::string> actions_published;                   // a copy of `actions` for readers
    std::atomic<int> next_id{1};                                    // written by the service thread only
    std::atomic<std::uint64_t> maps_applied{0};
    std::atomic<bool> hook_active{false};
    std::atomic<unsigned> hook_reinstalls{0};
    std::atomic<std::thread::id> _thread{};  // the service thread, once started

    // Set once the manager is gone: no callback starts after that (report_press tests it under
    // callback_mutex), and the destructor takes callback_mutex afterwards so that the one
    // callback that may be under way ends before the destructor returns.
    std::mutex callback_mutex;
    std::atomic<bool> abandoned{false};

    mutable std::mutex done_mutex;
    mutable std::condition_variable done_cv;
    bool done = false;
    std::uint64_t pauses_done = 0;    // the newest pause ticket carried out (under done_mutex)
    std::uint64_t pause_tickets = 0;  // handed out by pause() (caller's thread)

    // --- service thread only ---
    std::map<int, std::string> hotkeys;  // id -> profile name, registrations held
    std::map<int, std::string> actions;  // id -> action name, registrations held
    std::set<int> held_actions;          // action ids pressed and not yet released
    std::unique_ptr<platform::HotkeyRegistrar> registrar;
    int paused = 0;                   // pauses not yet resumed
    std::optional<HotkeyMap> newest;  // the last map handed over, registered or kept for a resume
    HotkeyMap newest_actions;         // the same for the action bindings

    void publish_hotkeys() {
        std::lock_guard lock(published_mutex);
        hotkeys_published = hotkeys;
        actions_published = actions;
    }

    void release_all() {
        // Failures to unregister change nothing: the id is forgotten either way.
        if (registrar) {
            for (const auto& [id, profile] : hotkeys) (void)registrar->unregister_hotkey(id);
            for (const auto& [id, action] : actions) (void)registrar->unregister_hotkey(id);
        }
        hotkeys.clear();
        // A key held while its registration goes is let go: no repeat outlives its binding.
        for (const int id : held_actions) {
            if (auto it = actions.find(id); it != actions.end()) report_action(it->second, false);
        }
        held_actions.clear();
        actions.clear();
    }

    // The next id, skipping ids still held; ids wrap from MAX_HOTKEY_ID back to 1 because the
    // system accepts no higher ones. 0 when every id is held.
    int take_id() {
        for (int tries = 0; tries < MAX_HOTKEY_ID; ++tries) {
            const int id = next_id.load(std::memory_order_relaxed);
            next_id.store(id >= MAX_HOTKEY_ID ? 1 : id + 1, std::memory_order_relaxed);
            if (hotkeys.count(id) == 0 && actions.count(id) == 0) return id;
        }
        return 0;
    }

    void report_hook_reinstalled() {
        std::unique_lock lock(callback_mutex);
        if (abandoned.load() || !on_hook_reinstalled) return;
        try {
            on_hook_reinstalled();
        } catch (...) {
            // The note is lost, not the service.
        }
    }

    void report_press(const std::string& profile) {
        std::unique_lock lock(callback_mutex);
        if (abandoned.load() || !callback) return;
        try {
            callback(profile);
        } catch (...) {
            // A failing callback costs that one press, not the service.
        }
    }

    void report_action(const std::string& action, bool pressed) {
        std::unique_lock lock(callback_mutex);
        if (abandoned.load() || !action_callback) return;
        try {
            action_callback(action, pressed);
        } catch (...) {
        }
    }

    // Ends the service's wait, from any thread. A signal given before the service waits ends
    // its next wait, so a command queued between its look at the queue and its wait still counts.
    void wake_service() {
        std::shared_ptr<platform::WakeSignal> signal;
        {
            std::lock_guard lock(queue_mutex);
            signal = wake;
        }
        queue_cv.notify_all();
        if (signal) signal->signal();
    }

    // Sleeps until there may be something to do: a message, a queued map, or stop.
    void wait_for_work() {
        if (registrar) {
            (void)registrar->wait_message(std::nullopt);
            return;
        }
        std::unique_lock lock(queue_mutex);
        queue_cv.wait(lock, [this] { return !_cmd_queue.empty() || !_running.load(); });
    }

    void mark_done() {
        {
            std::lock_guard lock(done_mutex);
            done = true;
        }
        done_cv.notify_all();
    }

    void confirm_pause(std::uint64_t ticket) {
        {
            std::lock_guard lock(done_mutex);
            pauses_done = std::max(pauses_done, ticket);
        }
        done_cv.notify_all();
    }

    void queue(Command command) {
        {
            std::lock_guard lock(queue_mutex);
            _cmd_queue.push_back(std::move(command));
        }
        wake_service();
    }
};

HotkeyManager::HotkeyManager(platform::Platform& platform, Callback callback, bool keyboard_hook)
    : _state(std::make_shared<State>(platform, std::move(callback), keyboard_hook)) {}

HotkeyManager::~HotkeyManager() {
    _state->_running.store(false);
    // First the flag, so that no further callback starts however many presses are queued; then
    // the lock, which waits only for the callback already under way (callbacks return quickly).
    _state->abandoned.store(true);
    if (!_started) return;
    _state->wake_service();
    if (std::this_thread::get_id() == _state->_thread.load()) {
        // Destroyed from inside the callback: the loop ends after this pass on its own.
        return;
    }
    { std::lock_guard lock(_state->callback_mutex); }
    // Give the pass under way the time to release the registrations while the platform is
    // surely alive; a stuck service is left behind rather than holding up the caller.
    const auto deadline = std::chrono::steady_clock::now() + DESTRUCTOR_WAIT;
    std::unique_lock lock(_state->done_mutex);
    _state->done_cv.wait_until(lock, deadline, [this] { return _state->done; });
}

void HotkeyManager::set_hotkeys(const HotkeyMap& hotkeys) {
    _state->queue(Command{Command::Kind::Map, hotkeys, 0});
}

void HotkeyManager::set_action_hotkeys(const HotkeyMap& actions) {
    _state->queue(Command{Command::Kind::Actions, actions, 0});
}

void HotkeyManager::set_action_callback(ActionCallback callback) {
    if (_started) return;
    _state->action_callback = std::move(callback);
}

bool HotkeyManager::pause(std::chrono::milliseconds wait) {
    const std::uint64_t ticket = ++_state->pause_tickets;
    _state->queue(Command{Command::Kind::Pause, {}, ticket});
    ++_pauses;
    if (!_started) return false;
    std::unique_lock lock(_state->done_mutex);
    return _state->done_cv.wait_for(lock, wait, [&] {
        return _state->pauses_done >= ticket || _state->done;
    }) && !_state->done;
}

void HotkeyManager::resume() {
    if (_pauses == 0) return;
    --_pauses;
    _state->queue(Command{Command::Kind::Resume, {}, 0});
}

bool HotkeyManager::paused() const { return _pauses > 0; }

void HotkeyManager::start_listening() {
    if (_started) return;
    _state->_running.store(true);
    try {
        std::thread thread(&HotkeyManager::_listen_loop, _state);
        _state->_thread.store(thread.get_id());
        thread.detach();
    } catch (...) {
        _state->_running.store(false);
        throw;
    }
    _started = true;
}

void HotkeyManager::stop() {
    _state->_running.store(false);
    _state->wake_service();
}

std::set<std::string> HotkeyManager::failed() const {
    std::lock_guard lock(_state->published_mutex);
    return _state->failed;
}

std::map<std::string, platform::HotkeyResult> HotkeyManager::failure_reasons() const {
    std::lock_guard lock(_state->published_mutex);
    return _state->failure_reasons;
}

int HotkeyManager::next_id() const { return _state->next_id.load(); }

std::map<int, std::string> HotkeyManager::hotkeys() const {
    std::lock_guard lock(_state->published_mutex);
    return _state->hotkeys_published;
}

std::map<int, std::string> HotkeyManager::action_hotkeys() const {
    std::lock_guard lock(_state->published_mutex);
    return _state->actions_published;
}

std::uint64_t HotkeyManager::maps_applied() const { return _state->maps_applied.load(); }

bool HotkeyManager::keyboard_hook_active() const { return _state->hook_active.load(); }

unsigned HotkeyManager::keyboard_hook_reinstalls() const { return _state->hook_reinstalls.load(); }

void HotkeyManager::on_keyboard_hook_reinstalled(std::function<void()> note) {
    _state->on_hook_reinstalled = std::move(note);
}

bool HotkeyManager::wait_until_stopped(std::chrono::milliseconds timeout) const {
    if (!_started) return true;
    std::unique_lock lock(_state->done_mutex);
    return _state->done_cv.wait_for(lock, timeout, [this] { return _state->done; });
}

std::optional<ParsedHotkey> HotkeyManager::parse_hotkey_string(std::string_view hotkey_str) const {
    return lumivane::parse_hotkey_string(hotkey_str);
}

std::optional<std::uint32_t> HotkeyManager::parse_key_token(std::string_view key) {
    return lumivane::parse_key_token(key);
}

void HotkeyManager::_apply_hotkeys(State& s, const HotkeyMap& hotkeys) {
    s.release_all();
    std::map<std::string, platform::HotkeyResult> reasons;
    // The profiles' first, then the actions': a combination in both keeps its profile.
    std::vector<std::pair<const std::pair<std::string, std::string>*, bool>> entries;
    for (const auto& entry : hotkeys) entries.emplace_back(&entry, false);
    for (const auto& entry : s.newest_actions) entries.emplace_back(&entry, true);
    for (const auto& [entry, is_action] : entries) {
        const auto& [hotkey_str, target] = *entry;
        // One combination, one meaning: an action's binding of a profile's combination (a file
        // edited by hand) is left out, neither registered nor failed.
        if (is_action && std::any_of(hotkeys.begin(), hotkeys.end(),
                                     [&](const auto& profile) { return profile.first == hotkey_str; }))
            continue;
        const auto parsed = lumivane::parse_hotkey_string(hotkey_str);
        if (!parsed) {
            reasons[hotkey_str] = platform::HotkeyResult::NoSuchKey;
            continue;
        }
        // The id is used up before the attempt, so a refused attempt costs one too.
        const int id = s.take_id();
        const platform::HotkeyResult result =
            id != 0 && s.registrar ? s.registrar->register_hotkey(id, parsed->modifiers, parsed->vk)
                                   : platform::HotkeyResult::Other;
        if (result == platform::HotkeyResult::Registered) {
            (is_action ? s.actions : s.hotkeys)[id] = target;
        } else {
            reasons[hotkey_str] = result;
        }
    }
    std::set<std::string> failed;
    for (const auto& [hotkey_str, reason] : reasons) failed.insert(hotkey_str);
    {
        std::lock_guard lock(s.published_mutex);
        s.failed = std::move(failed);
        s.failure_reasons = std::move(reasons);
        s.hotkeys_published = s.hotkeys;
        s.actions_published = s.actions;
    }
    s.maps_applied.fetch_add(1);
}

void HotkeyManager::_carry_out(State& s, Command command) {
    switch (command.kind) {
        case Command::Kind::Map:
            // While paused the map waits for the resume; failed() keeps telling of the last one
            // registered until then.
            if (s.paused == 0) _apply_hotkeys(s, command.map);
            s.newest = std::move(command.map);
            break;
        case Command::Kind::Actions:
            s.newest_actions = std::move(command.map);
            if (s.paused == 0) _apply_hotkeys(s, s.newest.value_or(HotkeyMap{}));
            break;
        case Command::Kind::Pause:
            if (s.paused++ == 0) {
                s.release_all();
                s.publish_hotkeys();
            }
            s.confirm_pause(command.ticket);
            break;
        case Command::Kind::Resume:
            if (s.paused == 0) break;
            // Another program may have taken a combination meanwhile: the outcome is published
            // like that of any hand-over.
            if (--s.paused == 0 && (s.newest || !s.newest_actions.empty()))
                _apply_hotkeys(s, s.newest.value_or(HotkeyMap{}));
            break;
    }
}

void HotkeyManager::_listen_loop(std::shared_ptr<State> state) {
    State& s = *state;
    s._thread.store(std::this_thread::get_id());
    try {
        // Created here: the system reports presses to the thread that registered them.
        s.registrar = s.platform.create_hotkey_registrar();
        // The hook, when asked for, belongs to the same thread: its presses come through the
        // registrar's queue like any other.
        if (s.registrar && s.keyboard_hook) s.hook_active.store(s.registrar->install_keyboard_hook());
        if (s.registrar) {
            // Published before the first test of the flag: a stop or a map that comes earlier
            // is seen by the first pass, one that comes later signals the wait.
            auto signal = s.registrar->wake_signal();
            std::lock_guard lock(s.queue_mutex);
            s.wake = std::move(signal);
        }
        platform::HotkeyMessage msg;
        while (s._running.load()) {
            for (;;) {
                Command command;
                {
                    std::lock_guard lock(s.queue_mutex);
                    if (s._cmd_queue.empty()) break;
                    command = std::move(s._cmd_queue.front());
                    s._cmd_queue.pop_front();
                }
                _carry_out(s, std::move(command));
            }
            while (s.registrar && s.registrar->peek_message(msg)) {
                if (msg.message == WM_HOTKEY && msg.wparam <= static_cast<std::uintptr_t>(MAX_HOTKEY_ID)) {
                    // A press for an id no longer held (queued before a re-registration) calls
                    // nothing: an id is handed out again only after the whole range went round.
                    const int id = static_cast<int>(msg.wparam);
                    auto it = s.hotkeys.find(id);
                    if (it != s.hotkeys.end()) {
                        const std::string profile = it->second;
                        s.report_press(profile);
                    } else if (auto action = s.actions.find(id);
                               action != s.actions.end() && !s.held_actions.contains(id)) {
                        const std::string name = action->second;
                        s.report_action(name, true);
                        // Where the release cannot be told, the press counts as a tap.
                        if (s.registrar->follow_release(id)) {
                            s.held_actions.insert(id);
                        } else {
                            s.report_action(name, false);
                        }
                    }
                } else if (msg.message == platform::HOTKEY_RELEASED) {
                    const auto id = static_cast<int>(msg.wparam);
                    if (s.held_actions.erase(id) > 0) {
                        if (auto action = s.actions.find(id); action != s.actions.end())
                            s.report_action(action->second, false);
                    }
                } else if (msg.message == platform::KEYBOARD_HOOK_REINSTALLED) {
                    // The system had dropped the hook; presses it missed meanwhile are lost.
                    s.hook_reinstalls.fetch_add(1);
                    s.report_hook_reinstalled();
                }
                s.registrar->dispatch_message(msg);
            }
            if (s._running.load()) s.wait_for_work();
        }
    } catch (...) {
        // A backend that throws ends the service; what it held is still released below.
    }
    try {
        s.release_all();
        s.publish_hotkeys();
        s.registrar.reset();
        s.hook_active.store(false);
        std::lock_guard lock(s.queue_mutex);
        s.wake.reset();
    } catch (...) {
    }
    s.mark_done();
}

}  // namespace lumivane
