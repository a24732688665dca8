// Grab sets of the registered hotkeys: every root, every combination of the lock modifiers,
// undone on BadAccess, made anew on a keymap change.

#include "platform/x11/key_grabs.h"

#include <algorithm>

#include "keys/key_codes.h"

namespace lumivane::platform::x11 {

using lumivane::MOD_NOREPEAT;

HotkeyResult KeyGrabs::add(int id, std::uint32_t modifiers, std::uint32_t vk) {
    Registration reg{id, modifiers, vk,   map_.x_modifiers(modifiers), (modifiers & MOD_NOREPEAT) != 0,
                     {}, {},        false};
    reg.keys = map_.keys_for(vk);
    reg.grabs = grabs_for(reg);
    // X lets a client grab the same keys twice, and one ungrab would then drop both; the
    // Windows hotkey service refuses a combination the thread already holds: so do we.
    for (const Registration& other : regs_) {
        if (other.mods != reg.mods) continue;
        if (other.vk == reg.vk) return HotkeyResult::AlreadyRegistered;
        for (const auto& g : reg.grabs) {
            if (std::find(other.grabs.begin(), other.grabs.end(), g) != other.grabs.end()) {
                return HotkeyResult::AlreadyRegistered;
            }
        }
    }
    // A key that no keycode carries yet (not on this layout) is accepted with nothing to
    // grab, as Windows accepts keys the keyboard lacks: the grab follows with the keymap
    // change that brings the key (see regrab).
    const HotkeyResult grabbed = grab(reg);
    if (grabbed != HotkeyResult::Registered) return grabbed;
    regs_.push_back(std::move(reg));
    return HotkeyResult::Registered;
}

bool KeyGrabs::remove(int id) {
    bool found = false;
    for (auto it = regs_.begin(); it != regs_.end();) {
        if (it->id == id) {
            const Registration gone = std::move(*it);
            it = regs_.erase(it);
            ungrab_unshared(gone);
            found = true;
        } else {
            ++it;
        }
    }
    return found;
}

void KeyGrabs::ungrab_every() {
    for (const Registration& r : regs_) ungrab_all(r);
}

void KeyGrabs::regrab() {
    // Every new set first, so that a failed grab below releases nothing another one needs.
    for (Registration& r : regs_) {
        r.mods = map_.x_modifiers(r.modifiers);
        r.keys = map_.keys_for(r.vk);
        r.grabs = grabs_for(r);
        r.down = false;
    }
    for (Registration& r : regs_) {
        // A combination taken by another client meanwhile stays registered but dead, as its
        // grab cannot be had; the next keymap change tries again.
        if (grab(r) != HotkeyResult::Registered) r.grabs.clear();
    }
    xcb_flush(conn_.get());
}

Registration* KeyGrabs::find(int id) {
    const auto it =
        std::find_if(regs_.begin(), regs_.end(), [id](const Registration& r) { return r.id == id; });
    return it == regs_.end() ? nullptr : &*it;
}

Registration* KeyGrabs::match(xcb_keycode_t keycode, std::uint16_t state) {
    const auto core = static_cast<std::uint16_t>(state & CORE_MODIFIERS);
    const std::uint16_t mods = core & static_cast<std::uint16_t>(~map_.lock_mask());
    for (Registration& r : regs_) {
        if (r.mods != mods) continue;
        for (const auto& [kc, m] : r.grabs) {
            if (kc == keycode && m == core) return &r;
        }
    }
    return nullptr;
}

std::vector<Grab> KeyGrabs::grabs_for(const Registration& reg) const {
    const std::uint16_t numlock = map_.numlock();
    // Every combination of the lock modifiers that are not part of the hotkey itself.
    std::vector<std::uint16_t> locks;
    for (std::uint16_t bit : {static_cast<std::uint16_t>(XCB_MOD_MASK_LOCK), numlock, map_.scrolllock()}) {
        if (bit == 0 || (bit & reg.mods)) continue;
        if (std::find(locks.begin(), locks.end(), bit) != locks.end()) continue;
        locks.push_back(bit);
    }
    std::vector<Grab> grabs;
    for (const KeyUse& key : reg.keys) {
        for (unsigned subset = 0; subset < (1u << locks.size()); ++subset) {
            std::uint16_t extra = 0;
            for (std::size_t b = 0; b < locks.size(); ++b) {
                if (subset & (1u << b)) extra |= locks[b];
            }
            // Without a NumLock modifier the server never reports NumLock, and a keypad key
            // gives the same press whatever the light says: both of its virtual keys take it
            // (the digit would otherwise be out of reach).
            if (numlock) {
                const bool numlock_on = (extra & numlock) != 0;
                if (key.numlock == NumLockState::On && !numlock_on) continue;
                if (key.numlock == NumLockState::Off && numlock_on) continue;
            }
            grabs.emplace_back(key.keycode, static_cast<std::uint16_t>(reg.mods | extra));
        }
    }
    return grabs;
}

// Whether a registration other than `self` has this grab. After a keymap change two
// registrations may come to share one (two virtual keys on one key); X keeps a single grab
// for both, so releasing one must leave the grab alone.
bool KeyGrabs::held_by_other(const Registration* self, xcb_keycode_t keycode, std::uint16_t mods) const {
    const Grab g(keycode, mods);
    return std::any_of(regs_.begin(), regs_.end(), [&](const Registration& r) {
        return &r != self && std::find(r.grabs.begin(), r.grabs.end(), g) != r.grabs.end();
    });
}

// All or nothing: a grab another client holds fails with BadAccess, and then every grab
// already made for this registration is released again.
HotkeyResult KeyGrabs::grab(const Registration& reg) {
    xcb_connection_t* c = conn_.get();
    struct Sent {
        xcb_window_t root;
        xcb_keycode_t keycode;
        std::uint16_t mods;
        xcb_void_cookie_t cookie;
    };
    std::vector<Sent> sent;
    for (const xcb_screen_t* screen : conn_.screens()) {
        for (const auto& [keycode, mods] : reg.grabs) {
            sent.push_back({screen->root, keycode, mods,
                            xcb_grab_key_checked(c, 0, screen->root, mods, keycode, XCB_GRAB_MODE_ASYNC,
                                                 XCB_GRAB_MODE_ASYNC)});
        }
    }
    std::vector<const Sent*> made;
    HotkeyResult result = HotkeyResult::Registered;
    for (const Sent& s : sent) {
        const int error = request_error(c, s.cookie);
        if (error == 0) {
            made.push_back(&s);
        } else if (error == XCB_ACCESS) {
            result = HotkeyResult::HeldElsewhere;
        } else if (result == HotkeyResult::Registered) {
            result = HotkeyResult::Other;
        }
    }
    if (result != HotkeyResult::Registered) {
        for (const Sent* s : made) {
            if (!held_by_other(&reg, s->keycode, s->mods)) xcb_ungrab_key(c, s->keycode, s->root, s->mods);
        }
        xcb_flush(c);
    }
    return result;
}

void KeyGrabs::ungrab_all(const Registration& reg) {
    for (const xcb_screen_t* screen : conn_.screens()) {
        for (const auto& [keycode, mods] : reg.grabs) {
            xcb_ungrab_key(conn_.get(), keycode, screen->root, mods);
        }
    }
}

// The grabs of a registration no longer in regs_, except those another one still has.
void KeyGrabs::ungrab_unshared(const Registration& reg) {
    for (const xcb_screen_t* screen : conn_.screens()) {
        for (const auto& [keycode, mods] : reg.grabs) {
            if (!held_by_other(nullptr, keycode, mods))
                xcb_ungrab_key(conn_.get(), keycode, screen->root, mods);
        }
    }
}

}  // namespace lumivane::platform::x11
