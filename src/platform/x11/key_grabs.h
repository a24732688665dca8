#pragma once

// The registered hotkeys and their passive key grabs: one grab per root window, keycode and
// combination of the lock modifiers, all or nothing, made anew after a keymap change.

#include <xcb/xcb.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "platform/x11/keyboard_map.h"
#include "platform/x11/xcb_util.h"

namespace lumivane::platform::x11 {

// A (keycode, modifier state) pair, grabbed on every root.
using Grab = std::pair<xcb_keycode_t, std::uint16_t>;

struct Registration {
    int id;
    std::uint32_t modifiers;  // MOD_* flags as registered: the X mask is derived from them
    std::uint32_t vk;
    std::uint16_t mods;  // X modifier mask under the current modifier map, locks excluded
    bool norepeat;
    std::vector<KeyUse> keys;
    // The exact (keycode, modifier state) pairs grabbed on every root for this registration.
    std::vector<Grab> grabs;
    bool down = false;            // held right now (for MOD_NOREPEAT)
    bool follow_release = false;  // its release is to be reported (HOTKEY_RELEASED)
};

class KeyGrabs {
public:
    // Both must outlive this.
    KeyGrabs(const Connection& conn, const KeyboardMap& map) : conn_(conn), map_(map) {}

    // Registers the combination and grabs it: AlreadyRegistered when this registrar has it,
    // HeldElsewhere when another client holds one of its grabs.
    HotkeyResult add(int id, std::uint32_t modifiers, std::uint32_t vk);
    // Drops the registrations with this id, and their grabs that no other one has. False when
    // there was none.
    bool remove(int id);
    // Every grab of every registration, shared or not: for when all go, or before a keymap
    // change is taken in.
    void ungrab_every();
    // After the keyboard map was read anew: every registration's grabs derived again and made.
    void regrab();

    Registration* find(int id);
    // The registration whose grab a core KeyPress of this key in this state came through.
    Registration* match(xcb_keycode_t keycode, std::uint16_t state);
    std::vector<Registration>& registrations() { return regs_; }

private:
    std::vector<Grab> grabs_for(const Registration& reg) const;
    bool held_by_other(const Registration* self, xcb_keycode_t keycode, std::uint16_t mods) const;
    HotkeyResult grab(const Registration& reg);
    void ungrab_all(const Registration& reg);
    void ungrab_unshared(const Registration& reg);

    const Connection& conn_;
    const KeyboardMap& map_;
    std::vector<Registration> regs_;
};

}  // namespace lumivane::platform::x11
