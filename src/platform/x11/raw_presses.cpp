// Raw key presses settled against the grabs' own KeyPress events, and one press per hold for
// MOD_NOREPEAT.

#include "platform/x11/raw_presses.h"

#include <xcb/xcbext.h>  // xcb_poll_for_reply

#include <algorithm>
#include <cstdlib>

#include "keys/key_codes.h"

namespace lumivane::platform::x11 {
namespace {

// Whether sequence number a comes no later than b (32-bit counters that wrap).
bool sequence_at_or_before(std::uint32_t a, std::uint32_t b) { return static_cast<std::int32_t>(b - a) >= 0; }

}  // namespace

void report_press(Registration& r, bool still_down, std::deque<HotkeyMessage>& messages) {
    if (!(r.norepeat && r.down)) messages.push_back({WM_HOTKEY, static_cast<std::uintptr_t>(r.id)});
    r.down = still_down;
}

void key_released(std::vector<Registration>& regs, xcb_keycode_t keycode,
                  std::deque<HotkeyMessage>& messages) {
    for (Registration& r : regs) {
        for (const KeyUse& k : r.keys) {
            if (k.keycode != keycode) continue;
            // The core release and the raw one both come under our own grab: the first tells.
            if (r.down && r.follow_release)
                messages.push_back({HOTKEY_RELEASED, static_cast<std::uintptr_t>(r.id)});
            r.down = false;
            r.follow_release = false;
        }
    }
}

bool follow_release(Registration* r, std::deque<HotkeyMessage>& messages) {
    if (!r) return false;
    if (r->down) {
        r->follow_release = true;
    } else {
        messages.push_back({HOTKEY_RELEASED, static_cast<std::uintptr_t>(r->id)});
    }
    return true;
}

void RawPresses::select() {
    xcb_connection_t* c = conn_.get();
    const xcb_query_extension_reply_t* xi = xcb_get_extension_data(c, &xcb_input_id);
    if (!xi || !xi->present || conn_.screens().empty()) return;
    Reply<xcb_input_xi_query_version_reply_t> version(
        xcb_input_xi_query_version_reply(c, xcb_input_xi_query_version(c, 2, 1), nullptr));
    if (!version || version->major_version < 2 ||
        (version->major_version == 2 && version->minor_version < 1)) {
        return;
    }
    struct {
        xcb_input_event_mask_t head;
        std::uint32_t bits;
    } mask{{XCB_INPUT_DEVICE_ALL, 1},
           XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE};
    if (!request_ok(c, xcb_input_xi_select_events_checked(c, conn_.screens().front()->root, 1, &mask.head))) {
        return;
    }
    xi_opcode_ = xi->major_opcode;
    // Keys already down when we start (a modifier held while the program starts).
    Reply<xcb_query_keymap_reply_t> keymap(xcb_query_keymap_reply(c, xcb_query_keymap(c), nullptr));
    if (keymap) {
        for (int kc = 0; kc < 256; ++kc) {
            if (keymap->keys[kc / 8] & (1u << (kc % 8))) keys_down_.set(static_cast<std::size_t>(kc));
        }
    }
    map_.follow_lock_state();
    xcb_flush(c);
}

void RawPresses::on_generic_event(const xcb_generic_event_t& ev) {
    const auto* ge = reinterpret_cast<const xcb_ge_generic_event_t*>(&ev);
    if (xi_opcode_ && ge->extension == xi_opcode_) {
        on_raw_key(*reinterpret_cast<const xcb_input_raw_key_press_event_t*>(&ev));
    }
}

// The modifiers held now, as the raw events tell, lock modifiers left out.
std::uint16_t RawPresses::raw_modifiers() const {
    std::uint16_t mods = 0;
    for (std::size_t kc = 0; kc < keys_down_.size(); ++kc) {
        if (keys_down_.test(kc)) mods |= map_.modifiers_of(static_cast<xcb_keycode_t>(kc));
    }
    return static_cast<std::uint16_t>(mods & CORE_MODIFIERS & ~map_.lock_mask());
}

// The registration a raw press of this key with these modifiers stands for: one whose grab
// has the key under these modifiers (a registration without a working grab never matches,
// as its combination belongs to someone else or to no key).
Registration* RawPresses::match_raw(xcb_keycode_t keycode, std::uint16_t mods) {
    for (Registration& r : grabs_.registrations()) {
        if (r.mods != mods) continue;
        for (const auto& [kc, m] : r.grabs) {
            if (kc != keycode) continue;
            if (map_.contradicts_numlock(m)) continue;
            return &r;
        }
    }
    return nullptr;
}

void RawPresses::on_raw_key(const xcb_input_raw_key_press_event_t& raw) {
    // Every key comes twice: from its keyboard and again from the master keyboard. The
    // keyboard's copy is the one the server never holds back, also while a grab of ours is
    // active (it holds back the master's copy from the grabbing client).
    if (raw.deviceid != raw.sourceid || raw.detail > 255) return;
    const auto keycode = static_cast<xcb_keycode_t>(raw.detail);
    if (raw.event_type == XCB_INPUT_RAW_KEY_RELEASE) {
        keys_down_.reset(keycode);
        key_released(grabs_.registrations(), keycode, messages_);
        return;
    }
    if (raw.event_type != XCB_INPUT_RAW_KEY_PRESS) return;
    // The modifiers of the press are those held before it, as in a KeyPress's state.
    const std::uint16_t mods = raw_modifiers();
    keys_down_.set(keycode);
    if (Registration* r = match_raw(keycode, mods)) {
        xcb_connection_t* c = conn_.get();
        const xcb_get_input_focus_cookie_t question = xcb_get_input_focus(c);
        presses_.push_back({r->id, keycode, question.sequence});
        xcb_flush(c);
    }
}

void RawPresses::grab_delivered(const Registration& r, xcb_keycode_t keycode) {
    const auto it = std::find_if(presses_.begin(), presses_.end(),
                                 [&](const RawPress& p) { return p.id == r.id && p.keycode == keycode; });
    if (it == presses_.end()) return;
    if (!it->answered) xcb_discard_reply(conn_.get(), it->barrier);
    presses_.erase(it);
}

void RawPresses::settle_before(std::uint32_t sequence) {
    while (!presses_.empty() && sequence_at_or_before(presses_.front().barrier, sequence)) settle_front();
}

void RawPresses::settle_front() {
    const RawPress p = presses_.front();
    presses_.pop_front();
    if (!p.answered) xcb_discard_reply(conn_.get(), p.barrier);
    if (Registration* r = grabs_.find(p.id)) report_press(*r, keys_down_.test(p.keycode), messages_);
}

bool RawPresses::collect_answers() {
    bool any = false;
    for (RawPress& p : presses_) {
        if (p.answered) continue;
        void* reply = nullptr;
        xcb_generic_error_t* error = nullptr;
        if (!xcb_poll_for_reply(conn_.get(), p.barrier, &reply, &error)) break;  // answers come in order
        std::free(reply);
        std::free(error);
        p.answered = true;
        any = true;
    }
    return any;
}

void RawPresses::settle_answered() {
    while (!presses_.empty() && presses_.front().answered) settle_front();
}

}  // namespace lumivane::platform::x11
