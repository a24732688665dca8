// Hotkeys registered with no window: the system posts WM_HOTKEY to the message queue of the
// thread that registered them, so this registrar lives on, and is polled from, that one thread.

#include "platform/win32/windows_port.h"

#include <algorithm>
#include <map>
#include <utility>

#include "platform/hook_presses.h"
#include "platform/win32/win32_backend.h"

namespace lumivane::platform::win32 {
namespace {

// The hotkey service's wake-up: an auto-reset event, which stays signalled from the first
// SetEvent until a wait takes it, so no signal is lost between a look and a wait. The handle is
// shared with whoever holds the signal and closed when the last of them lets go.
class EventSignal final : public WakeSignal {
public:
    EventSignal() : event_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}
    ~EventSignal() override {
        if (event_) CloseHandle(event_);
    }
    EventSignal(const EventSignal&) = delete;
    EventSignal& operator=(const EventSignal&) = delete;

    void signal() override {
        if (event_) SetEvent(event_);
    }
    HANDLE handle() const { return event_; }

private:
    HANDLE event_;
};

// Without an event (out of handles) a wait is cut short this often, so a command or a stop
// still gets through.
constexpr DWORD WAIT_SLICE_WITHOUT_SIGNAL_MS = 15;

// The watchdog's witness: raw keyboard input, which the system delivers to a window of ours
// whatever has the focus and whatever became of the hook. A key press seen there with none seen
// by the hook this long before it means the hook is gone. (The system calls the hook before it
// makes the raw input, and both reach this thread in that order.)
constexpr LONG HOOK_SILENCE_MS = 1000;
constexpr wchar_t WATCH_WINDOW_CLASS[] = L"LumivaneKeyboardHookWatch";

class MessageQueueHotkeyRegistrar;

// The registrar whose keyboard hook this thread installed. The system calls a low-level hook on
// the thread that installed it, from inside that thread's message calls, so no lock is needed.
thread_local MessageQueueHotkeyRegistrar* hook_owner = nullptr;

LRESULT CALLBACK low_level_keyboard(int code, WPARAM wparam, LPARAM lparam);

class MessageQueueHotkeyRegistrar final : public HotkeyRegistrar {
public:
    MessageQueueHotkeyRegistrar() : wake_(std::make_shared<EventSignal>()) {
        // A thread has a message queue only once it calls a message function: make it now, so
        // that a hotkey registered before the first poll has somewhere to go.
        MSG msg;
        PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
    }

    ~MessageQueueHotkeyRegistrar() override {
        if (watch_window_) {
            RAWINPUTDEVICE keyboard{0x01, 0x06, RIDEV_REMOVE, nullptr};
            RegisterRawInputDevices(&keyboard, 1, sizeof keyboard);
            DestroyWindow(watch_window_);
        }
        if (hook_) {
            UnhookWindowsHookEx(hook_);
            if (hook_owner == this) hook_owner = nullptr;
        }
        for (const auto& [id, chord] : held_) UnregisterHotKey(nullptr, id);
    }

    HotkeyResult register_hotkey(int id, std::uint32_t modifiers, std::uint32_t vk) override {
        if (held_.count(id)) return HotkeyResult::AlreadyRegistered;
        const Chord chord{modifiers & ~static_cast<std::uint32_t>(MOD_NOREPEAT), vk};
        if (RegisterHotKey(nullptr, id, modifiers, vk)) {
            held_.emplace(id, chord);
            presses_.add(id, modifiers, vk);
            return HotkeyResult::Registered;
        }
        switch (GetLastError()) {
            case ERROR_HOTKEY_ALREADY_REGISTERED:
                // The system says the same for our own registrations and for another program's.
                for (const auto& [held_id, held_chord] : held_) {
                    if (held_chord == chord) return HotkeyResult::AlreadyRegistered;
                }
                return HotkeyResult::HeldElsewhere;
            case ERROR_INVALID_PARAMETER:
                return HotkeyResult::NoSuchKey;
            default:
                return HotkeyResult::Other;
        }
    }

    bool unregister_hotkey(int id) override {
        following_.erase(id);
        held_.erase(id);
        presses_.remove(id);
        return UnregisterHotKey(nullptr, id) != 0;
    }

    bool peek_message(HotkeyMessage& out) override {
        // The queue first: a hotkey message that is already there settles a held press before
        // that press's wait is looked at.
        while (PeekMessageW(&last_, nullptr, 0, 0, PM_REMOVE)) {
            if (watch_window_ && last_.hwnd == watch_window_) {
                if (last_.message == WM_INPUT && raw_key_down(last_.lParam) && hook_gone(last_.time)) {
                    reinstall_hook();
                    DispatchMessageW(&last_);  // DefWindowProc frees the raw input
                    last_ = MSG{};
                    last_.message = KEYBOARD_HOOK_REINSTALLED;
                    out.message = KEYBOARD_HOOK_REINSTALLED;
                    out.wparam = 0;
                    return true;
                }
                DispatchMessageW(&last_);
                continue;
            }
            if (hook_ && last_.message == WM_HOTKEY && last_.hwnd == nullptr &&
                !presses_.system_message(static_cast<int>(last_.wParam), HookPresses::Clock::now())) {
                continue;  // its press was reported already, by the hook
            }
            out.message = last_.message;
            out.wparam = static_cast<std::uintptr_t>(last_.wParam);
            return true;
        }
        // A followed key that has gone up: RegisterHotKey tells no release, the key's state does.
        for (auto it = following_.begin(); it != following_.end(); ++it) {
            if (key_is_down(it->second)) continue;
            const int id = it->first;
            following_.erase(it);
            last_ = MSG{};
            last_.message = HOTKEY_RELEASED;
            out.message = HOTKEY_RELEASED;
            out.wparam = static_cast<std::uintptr_t>(id);
            return true;
        }
        if (!hook_) return false;
        const auto due = presses_.take_due(HookPresses::Clock::now());
        if (!due) return false;
        // Reported as the system would have: WM_HOTKEY with the registration's id.
        last_ = MSG{};
        last_.message = WM_HOTKEY;
        last_.wParam = static_cast<WPARAM>(*due);
        out.message = last_.message;
        out.wparam = static_cast<std::uintptr_t>(last_.wParam);
        return true;
    }

    // The caller hands back what peek_message gave it; the whole record is still here.
    void dispatch_message(const HotkeyMessage& msg) override {
        if (msg.message != last_.message || msg.wparam != static_cast<std::uintptr_t>(last_.wParam)) return;
        TranslateMessage(&last_);
        DispatchMessageW(&last_);
    }

    bool wait_message(std::optional<std::chrono::milliseconds> timeout) override {
        // A held press must go out when its wait is over, whatever the caller's timeout.
        if (const auto deadline = presses_.next_deadline()) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(*deadline - HookPresses::Clock::now());
            if (left <= std::chrono::milliseconds::zero()) return true;
            if (!timeout || left < *timeout) timeout = left;
        }
        // While a key is followed its state is looked at this often (no message says it went up).
        if (!following_.empty() && (!timeout || *timeout > RELEASE_LOOK)) timeout = RELEASE_LOOK;
        DWORD ms = INFINITE;
        if (timeout) {
            ms = static_cast<DWORD>(std::clamp<std::chrono::milliseconds::rep>(
                timeout->count(), 0, static_cast<std::chrono::milliseconds::rep>(INFINITE - 1)));
        }
        HANDLE event = wake_->handle();
        if (!event) {
            ms = std::min(ms, WAIT_SLICE_WITHOUT_SIGNAL_MS);
            // No handle to wait on: only the queue (MWMO_INPUTAVAILABLE: also input already seen
            // by an earlier peek but not taken).
            const DWORD r = MsgWaitForMultipleObjectsEx(0, nullptr, ms, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
            return r == WAIT_OBJECT_0;
        }
        const DWORD r = MsgWaitForMultipleObjectsEx(1, &event, ms, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        if (r == WAIT_FAILED) {
            // Reported as a wake-up so the caller looks again; the pause keeps that from spinning.
            Sleep(WAIT_SLICE_WITHOUT_SIGNAL_MS);
            return true;
        }
        // WAIT_OBJECT_0: the signal (the auto-reset event is taken by the wait itself);
        // WAIT_OBJECT_0 + 1: the queue has something.
        return r != WAIT_TIMEOUT;
    }

    std::shared_ptr<WakeSignal> wake_signal() override { return wake_; }

    bool follow_release(int id) override {
        const auto it = held_.find(id);
        if (it == held_.end()) return false;
        following_[id] = it->second.second;
        return true;
    }

    // WH_KEYBOARD_LL on this thread, which pumps its queue in every pass of the service: the
    // system calls the hook from inside that thread's PeekMessageW.
    bool install_keyboard_hook() override {
        if (hook_) return true;
        if (hook_owner) return false;  // one per thread: the hook finds its registrar through it
        hook_ = SetWindowsHookExW(WH_KEYBOARD_LL, low_level_keyboard, GetModuleHandleW(nullptr), 0);
        if (!hook_) return false;
        hook_owner = this;
        // The system drops a hook that answers late; under a game's load an ordinary thread may.
        SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_ABOVE_NORMAL);
        // Modifiers held since before the hook came are only known to the system.
        presses_.sync_modifiers(key_is_down);
        start_watchdog();
        return true;
    }

    // The hook removed as the system removes one that missed its time limit: gone, unannounced.
    void drop_hook_silently() {
        if (hook_) UnhookWindowsHookEx(hook_);
    }

    // A key as the hook saw it. Injected keys count: the system's hotkeys fire for them too
    // (macro keys, on-screen keyboards), and leaving out their releases would leave modifiers
    // held.
    void seen_by_hook(WPARAM event, const KBDLLHOOKSTRUCT& key) {
        const bool down = event == WM_KEYDOWN || event == WM_SYSKEYDOWN;
        if (down && !is_modifier(key.vkCode)) {
            // A release the hook missed (the secure desktop had the keys) must not leave a
            // modifier held for ever: the system's view of the other keys is up to date here.
            presses_.sync_modifiers(key_is_down);
        }
        presses_.key(key.vkCode, down, HookPresses::Clock::now());
        last_hook_key_ = key.time;
    }

private:
    // A message-only window that receives the keyboard's raw input in the background. Without
    // it (an old system, an error) there is no watchdog; the hook works as before.
    void start_watchdog() {
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = WATCH_WINDOW_CLASS;
        RegisterClassW(&wc);  // fails harmlessly when a registrar before this one registered it
        watch_window_ = CreateWindowExW(0, WATCH_WINDOW_CLASS, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                        wc.hInstance, nullptr);
        if (!watch_window_) return;
        RAWINPUTDEVICE keyboard{};
        keyboard.usUsagePage = 0x01;  // generic desktop controls
        keyboard.usUsage = 0x06;      // keyboard
        keyboard.dwFlags = RIDEV_INPUTSINK;
        keyboard.hwndTarget = watch_window_;
        if (!RegisterRawInputDevices(&keyboard, 1, sizeof keyboard)) {
            DestroyWindow(watch_window_);
            watch_window_ = nullptr;
        }
        last_hook_key_ = GetTickCount();
    }

    static bool raw_key_down(LPARAM input) {
        RAWINPUT raw{};
        UINT size = sizeof raw;
        if (GetRawInputData(reinterpret_cast<HRAWINPUT>(input), RID_INPUT, &raw, &size,
                            sizeof(RAWINPUTHEADER)) == static_cast<UINT>(-1))
            return false;
        return raw.header.dwType == RIM_TYPEKEYBOARD && (raw.data.keyboard.Flags & RI_KEY_BREAK) == 0;
    }

    // Both times are the system's tick count of the input event itself, however late this thread
    // takes its messages.
    bool hook_gone(DWORD raw_time) const {
        return static_cast<LONG>(raw_time - last_hook_key_) > HOOK_SILENCE_MS;
    }

    void reinstall_hook() {
        drop_hook_silently();  // harmless when the system has removed it already
        hook_ = SetWindowsHookExW(WH_KEYBOARD_LL, low_level_keyboard, GetModuleHandleW(nullptr), 0);
        // Once a second at most, should the new hook fail as well.
        last_hook_key_ = GetTickCount();
        if (hook_) presses_.sync_modifiers(key_is_down);
    }

    static bool key_is_down(std::uint32_t vk) {
        return (GetAsyncKeyState(static_cast<int>(vk)) & 0x8000) != 0;
    }
    static bool is_modifier(std::uint32_t vk) {
        return std::find(HookPresses::MODIFIER_KEYS.begin(), HookPresses::MODIFIER_KEYS.end(), vk) !=
               HookPresses::MODIFIER_KEYS.end();
    }

    using Chord = std::pair<std::uint32_t, std::uint32_t>;  // modifiers without MOD_NOREPEAT, key
    std::map<int, Chord> held_;
    std::map<int, std::uint32_t> following_;  // id -> key, whose release is to be reported
    static constexpr std::chrono::milliseconds RELEASE_LOOK{10};
    MSG last_{};
    std::shared_ptr<EventSignal> wake_;
    HHOOK hook_ = nullptr;
    HookPresses presses_;
    HWND watch_window_ = nullptr;
    DWORD last_hook_key_ = 0;  // tick count of the last key the hook saw
};

LRESULT CALLBACK low_level_keyboard(int code, WPARAM wparam, LPARAM lparam) {
    if (code == HC_ACTION && hook_owner) {
        hook_owner->seen_by_hook(wparam, *reinterpret_cast<const KBDLLHOOKSTRUCT*>(lparam));
    }
    // Never swallowed: the key goes on to the program in front, whatever it is.
    return CallNextHookEx(nullptr, code, wparam, lparam);
}

}  // namespace

std::unique_ptr<HotkeyRegistrar> make_hotkey_registrar() {
    return std::make_unique<MessageQueueHotkeyRegistrar>();
}

bool drop_keyboard_hook_silently() {
    if (!hook_owner) return false;
    hook_owner->drop_hook_silently();
    return true;
}

}  // namespace lumivane::platform::win32
