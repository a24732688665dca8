// Hotkeys registered with no window: the system posts WM_HOTKEY to the message queue of the
// thread that registered them, so this registrar lives on, and is polled from, that one thread.

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <map>
#include <utility>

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

class MessageQueueHotkeyRegistrar final : public HotkeyRegistrar {
public:
    MessageQueueHotkeyRegistrar() : wake_(std::make_shared<EventSignal>()) {
        // A thread has a message queue only once it calls a message function: make it now, so
        // that a hotkey registered before the first poll has somewhere to go.
        MSG msg;
        PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
    }

    ~MessageQueueHotkeyRegistrar() override {
        for (const auto& [id, chord] : held_) UnregisterHotKey(nullptr, id);
    }

    HotkeyResult register_hotkey(int id, std::uint32_t modifiers, std::uint32_t vk) override {
        if (held_.count(id)) return HotkeyResult::AlreadyRegistered;
        const Chord chord{modifiers & ~static_cast<std::uint32_t>(MOD_NOREPEAT), vk};
        if (RegisterHotKey(nullptr, id, modifiers, vk)) {
            held_.emplace(id, chord);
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
        held_.erase(id);
        return UnregisterHotKey(nullptr, id) != 0;
    }

    bool peek_message(HotkeyMessage& out) override {
        if (!PeekMessageW(&last_, nullptr, 0, 0, PM_REMOVE)) return false;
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
    // The low-level keyboard hook fallback is not written yet: nothing is installed, and the
    // service knows it (RegisterHotKey stays the only path).
    bool install_keyboard_hook() override { return false; }

private:
    using Chord = std::pair<std::uint32_t, std::uint32_t>;  // modifiers without MOD_NOREPEAT, key
    std::map<int, Chord> held_;
    MSG last_{};
    std::shared_ptr<EventSignal> wake_;
};

}  // namespace

std::unique_ptr<HotkeyRegistrar> make_hotkey_registrar() {
    return std::make_unique<MessageQueueHotkeyRegistrar>();
}

}  // namespace lumivane::platform::win32
