#pragma once

// The keyboard as the hotkey connection sees it: XKB set-up (detectable autorepeat, map and lock
// notifications), the modifier map (which bits NumLock, ScrollLock, Alt and Super are on this
// server) and the keycodes that give a virtual key. Re-read whenever the keymap changes.

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <array>
#include <cstdint>
#include <vector>

namespace lumivane::platform::x11 {

inline constexpr std::uint16_t CORE_MODIFIERS = 0xFF;  // Shift, Lock, Control, Mod1..Mod5

// Which NumLock states a grab stands for: a keypad key gives one keysym with NumLock on and
// another with it off (KP_1 / KP_End), and those are two different virtual keys.
enum class NumLockState { Any, Off, On };

struct KeyUse {
    xcb_keycode_t keycode;
    NumLockState numlock;
};

class KeyboardMap {
public:
    explicit KeyboardMap(xcb_connection_t* c);
    ~KeyboardMap();
    KeyboardMap(const KeyboardMap&) = delete;
    KeyboardMap& operator=(const KeyboardMap&) = delete;

    // False when the key symbols could not be had: nothing can be looked up.
    bool usable() const { return syms_ != nullptr; }
    // A held key repeats presses without fake releases in between (XKB, per connection).
    bool detectable_repeat() const { return detectable_repeat_; }

    // The keymap or the modifier map changed: key symbols and modifier bits are read anew.
    void reload();
    // Follows XKB's locked modifiers from now on (for the raw key path's keypad keys).
    void follow_lock_state();
    // Takes an XKB event of the connection; true when it says the keymap or the modifier map
    // changed. Anything else is left alone.
    bool on_xkb_event(const xcb_generic_event_t& ev);

    // The X modifier mask of MOD_* flags under the current modifier map.
    std::uint16_t x_modifiers(std::uint32_t mods) const;
    // CapsLock, NumLock and ScrollLock: the modifiers a grab must ignore.
    std::uint16_t lock_mask() const;
    std::uint16_t numlock() const { return numlock_; }
    std::uint16_t scrolllock() const { return scrolllock_; }
    // The modifier bits a key sets while down (from the modifier map).
    std::uint16_t modifiers_of(xcb_keycode_t keycode) const { return key_modifiers_[keycode]; }
    // Whether a grab with these modifiers stands for the other NumLock state than the one in
    // force; false while that state is not known.
    bool contradicts_numlock(std::uint16_t mods) const;
    // The keys that give this virtual key: those with one of its keysyms unshifted, and keypad
    // keys with it in their NumLock column.
    std::vector<KeyUse> keys_for(std::uint32_t vk) const;

private:
    void set_up_xkb();
    void read_modifier_mapping();

    xcb_connection_t* conn_;
    xcb_key_symbols_t* syms_ = nullptr;
    bool detectable_repeat_ = false;
    std::uint8_t xkb_event_ = 0;  // the XKB extension's event code, 0 without XKB
    std::uint16_t numlock_ = 0, scrolllock_ = 0, alt_ = 0, super_ = 0;
    std::array<std::uint16_t, 256> key_modifiers_{};  // keycode -> modifier bits (modifier map)
    std::uint8_t locked_ = 0;                         // XKB's locked modifiers
    bool locks_known_ = false;
};

}  // namespace lumivane::platform::x11
