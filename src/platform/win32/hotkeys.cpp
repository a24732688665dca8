// Hotkeys registered with no window: the system posts WM_HOTKEY to the message queue of the
// thread that registered them, so this registrar lives on, and is polled from, that one thread.

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <map>
#include <utility>

#include "platform/win32/win32_backend.h"

namespace lumivane::platform::win32 {
namespace {

class MessageQueueHotkeyRegistrar final : public HotkeyRegistrar {
public:
    MessageQueueHotkeyRegistrar() {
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

private:
    using Chord = std::pair<std::uint32_t, std::uint32_t>;  // modifiers without MOD_NOREPEAT, key
    std::map<int, Chord> held_;
    MSG last_{};
};

}  // namespace

std::unique_ptr<HotkeyRegistrar> make_hotkey_registrar() { return std::make_unique<MessageQueueHotkeyRegistrar>(); }

}  // namespace lumivane::platform::win32
