// The hotkey connection's view of the keyboard: XKB set-up, the modifier map read from the
// server, keysym to keycode lookup.

#include "platform/x11/keyboard_map.h"

// xkb.h names a field `explicit`, which C++ reserves.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

#include <algorithm>
#include <cstdlib>

#include "keys/key_codes.h"
#include "keys/keysym_table.h"
#include "platform/x11/xcb_util.h"

namespace lumivane::platform::x11 {
namespace {

using lumivane::MOD_ALT;
using lumivane::MOD_CTRL;
using lumivane::MOD_SHIFT;
using lumivane::MOD_WIN;

constexpr xcb_keysym_t XK_NUM_LOCK = 0xff7f, XK_SCROLL_LOCK = 0xff14;
constexpr xcb_keysym_t XK_ALT_L = 0xffe9, XK_ALT_R = 0xffea, XK_META_L = 0xffe7, XK_META_R = 0xffe8;
constexpr xcb_keysym_t XK_SUPER_L = 0xffeb, XK_SUPER_R = 0xffec;

}  // namespace

KeyboardMap::KeyboardMap(xcb_connection_t* c) : conn_(c), syms_(xcb_key_symbols_alloc(c)) {
    set_up_xkb();
    read_modifier_mapping();
}

KeyboardMap::~KeyboardMap() {
    if (syms_) xcb_key_symbols_free(syms_);
}

void KeyboardMap::set_up_xkb() {
    xcb_connection_t* c = conn_;
    // Detectable autorepeat (per connection): a held key repeats presses without the fake
    // releases in between, so a release really means the key went up.
    const xcb_query_extension_reply_t* xkb = xcb_get_extension_data(c, &xcb_xkb_id);
    if (xkb && xkb->present) {
        Reply<xcb_xkb_use_extension_reply_t> use(
            xcb_xkb_use_extension_reply(c, xcb_xkb_use_extension(c, 1, 0), nullptr));
        if (use && use->supported) {
            Reply<xcb_xkb_per_client_flags_reply_t> flags(xcb_xkb_per_client_flags_reply(
                c,
                xcb_xkb_per_client_flags(c, XCB_XKB_ID_USE_CORE_KBD,
                                         XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT,
                                         XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT, 0, 0, 0),
                nullptr));
            detectable_repeat_ = flags && (flags->value & XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT);
            // A client that has turned XKB on gets no core MappingNotify for a new keyboard
            // and, for a changed map, only when it asked for map notifications: ask.
            xkb_event_ = xkb->first_event;
            const std::uint16_t events =
                XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY;
            const std::uint16_t parts = XCB_XKB_MAP_PART_KEY_SYMS | XCB_XKB_MAP_PART_MODIFIER_MAP;
            xcb_xkb_select_events_details_t none{};
            xcb_xkb_select_events(c, XCB_XKB_ID_USE_CORE_KBD, events, 0, events, parts, parts, &none);
        }
    }
}

void KeyboardMap::reload() {
    xcb_key_symbols_free(syms_);
    syms_ = xcb_key_symbols_alloc(conn_);
    read_modifier_mapping();
}

void KeyboardMap::follow_lock_state() {
    // Which lock modifiers are on, for the keypad keys, whose two virtual keys NumLock picks
    // between. XKB tells of every change; without XKB either one matches.
    if (!xkb_event_) return;
    xcb_connection_t* c = conn_;
    Reply<xcb_xkb_get_state_reply_t> state(
        xcb_xkb_get_state_reply(c, xcb_xkb_get_state(c, XCB_XKB_ID_USE_CORE_KBD), nullptr));
    if (!state) return;
    locked_ = state->lockedMods;
    locks_known_ = true;
    xcb_xkb_select_events_details_t details{};
    details.affectState = XCB_XKB_STATE_PART_MODIFIER_LOCK;
    details.stateDetails = XCB_XKB_STATE_PART_MODIFIER_LOCK;
    xcb_xkb_select_events_aux(c, XCB_XKB_ID_USE_CORE_KBD, XCB_XKB_EVENT_TYPE_STATE_NOTIFY, 0, 0, 0, 0,
                              &details);
}

bool KeyboardMap::on_xkb_event(const xcb_generic_event_t& ev) {
    if (!xkb_event_ || ev.response_type != xkb_event_) return false;
    const std::uint8_t xkb_type = reinterpret_cast<const std::uint8_t*>(&ev)[1];
    if (xkb_type == XCB_XKB_NEW_KEYBOARD_NOTIFY || xkb_type == XCB_XKB_MAP_NOTIFY) return true;
    if (xkb_type == XCB_XKB_STATE_NOTIFY) {
        locked_ = reinterpret_cast<const xcb_xkb_state_notify_event_t*>(&ev)->lockedMods;
    }
    return false;
}

void KeyboardMap::read_modifier_mapping() {
    xcb_connection_t* c = conn_;
    numlock_ = scrolllock_ = 0;
    alt_ = XCB_MOD_MASK_1;
    super_ = XCB_MOD_MASK_4;
    key_modifiers_.fill(0);
    Reply<xcb_get_modifier_mapping_reply_t> map(
        xcb_get_modifier_mapping_reply(c, xcb_get_modifier_mapping(c), nullptr));
    if (!map) return;
    const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(map.get());
    const int per = map->keycodes_per_modifier;
    std::uint16_t alt = 0, super = 0;
    for (int m = 0; m < 8; ++m) {
        for (int k = 0; k < per; ++k) {
            const xcb_keycode_t kc = codes[m * per + k];
            if (kc == 0) continue;
            const auto mask = static_cast<std::uint16_t>(1u << m);
            key_modifiers_[kc] |= mask;
            for (int col = 0; col < 2; ++col) {
                const xcb_keysym_t sym = xcb_key_symbols_get_keysym(syms_, kc, col);
                if (sym == XK_NUM_LOCK) numlock_ = mask;
                if (sym == XK_SCROLL_LOCK) scrolllock_ = mask;
                if (m >= 3 && (sym == XK_ALT_L || sym == XK_ALT_R || sym == XK_META_L || sym == XK_META_R) &&
                    !alt)
                    alt = mask;
                if (m >= 3 && (sym == XK_SUPER_L || sym == XK_SUPER_R) && !super) super = mask;
            }
        }
    }
    if (alt) alt_ = alt;
    if (super) super_ = super;
}

std::uint16_t KeyboardMap::x_modifiers(std::uint32_t mods) const {
    std::uint16_t x = 0;
    if (mods & MOD_ALT) x |= alt_;
    if (mods & MOD_CTRL) x |= XCB_MOD_MASK_CONTROL;
    if (mods & MOD_SHIFT) x |= XCB_MOD_MASK_SHIFT;
    if (mods & MOD_WIN) x |= super_;
    return x;
}

std::uint16_t KeyboardMap::lock_mask() const {
    return static_cast<std::uint16_t>(XCB_MOD_MASK_LOCK | numlock_ | scrolllock_);
}

bool KeyboardMap::contradicts_numlock(std::uint16_t mods) const {
    return numlock_ && locks_known_ && ((mods & numlock_) != 0) != ((locked_ & numlock_) != 0);
}

std::vector<KeyUse> KeyboardMap::keys_for(std::uint32_t vk) const {
    std::vector<KeyUse> keys;
    for (unsigned long sym : vk_to_keysyms(static_cast<int>(vk))) {
        const auto keysym = static_cast<xcb_keysym_t>(sym);
        xcb_keycode_t* codes = xcb_key_symbols_get_keycode(syms_, keysym);
        if (!codes) continue;
        for (xcb_keycode_t* kc = codes; *kc != XCB_NO_SYMBOL; ++kc) {
            const xcb_keysym_t plain = xcb_key_symbols_get_keysym(syms_, *kc, 0);
            const xcb_keysym_t second = xcb_key_symbols_get_keysym(syms_, *kc, 1);
            const bool keypad_pair = xcb_is_keypad_key(plain) && xcb_is_keypad_key(second) && plain != second;
            KeyUse use{*kc, NumLockState::Any};
            if (plain == keysym) {
                use.numlock = keypad_pair ? NumLockState::Off : NumLockState::Any;
            } else if (second == keysym && keypad_pair) {
                use.numlock = NumLockState::On;
            } else {
                continue;  // a shifted symbol of some key: not this virtual key
            }
            const bool seen = std::any_of(keys.begin(), keys.end(), [&](const KeyUse& k) {
                return k.keycode == use.keycode && k.numlock == use.numlock;
            });
            if (!seen) keys.push_back(use);
        }
        std::free(codes);
    }
    return keys;
}

}  // namespace lumivane::platform::x11
