// System-wide hotkeys as passive key grabs on every root window, on a connection of the hotkey
// service thread's own. A registration becomes one grab per (root, keycode, lock state): X
// matches modifiers exactly, so CapsLock, NumLock and ScrollLock (read from the server's
// modifier mapping) would otherwise kill a hotkey whenever one of them is on.
//
// While another client holds an active keyboard grab (a full-screen game, as SDL and many
// engines do), the server skips every passive grab and the press never reaches us. XInput 2.1
// raw key events reach a client whatever grab is in force, so the registrar also follows them:
// it keeps the keys that are down (the modifier state, through the modifier map) and, for a raw
// press of a registered combination, asks the server a question (a round trip). The server
// answers only after it has sent every event of that press, so when the answer comes without
// the grab's KeyPress before it, the grab did not deliver the press, and it is reported then.
// The game still gets the key: raw events are a copy, nothing is taken from anyone.

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xcbext.h>  // xcb_poll_for_reply
#include <xcb/xinput.h>
// xkb.h names a field `explicit`, which C++ reserves.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <cerrno>
#include <climits>
#include <deque>
#include <set>
#include <tuple>

#include "keys/key_codes.h"
#include "keys/keysym_table.h"
#include "platform/x11/x11_backend.h"

namespace lumivane::platform::x11 {
namespace {

using lumivane::MOD_ALT;
using lumivane::MOD_CTRL;
using lumivane::MOD_NOREPEAT;
using lumivane::MOD_SHIFT;
using lumivane::MOD_WIN;
using lumivane::WM_HOTKEY;

constexpr xcb_keysym_t XK_NUM_LOCK = 0xff7f, XK_SCROLL_LOCK = 0xff14;
constexpr xcb_keysym_t XK_ALT_L = 0xffe9, XK_ALT_R = 0xffea, XK_META_L = 0xffe7, XK_META_R = 0xffe8;
constexpr xcb_keysym_t XK_SUPER_L = 0xffeb, XK_SUPER_R = 0xffec;
constexpr std::uint16_t CORE_MODIFIERS = 0xFF;  // Shift, Lock, Control, Mod1..Mod5

// Which NumLock states a grab stands for: a keypad key gives one keysym with NumLock on and
// another with it off (KP_1 / KP_End), and those are two different virtual keys.
enum class NumLockState { Any, Off, On };

struct KeyUse {
    xcb_keycode_t keycode;
    NumLockState numlock;
};

struct Registration {
    int id;
    std::uint32_t modifiers;  // MOD_* flags as registered: the X mask is derived from them
    std::uint32_t vk;
    std::uint16_t mods;  // X modifier mask under the current modifier map, locks excluded
    bool norepeat;
    std::vector<KeyUse> keys;
    // The exact (keycode, modifier state) pairs grabbed on every root for this registration.
    std::vector<std::pair<xcb_keycode_t, std::uint16_t>> grabs;
    bool down = false;  // held right now (for MOD_NOREPEAT)
};

// A raw press of a registered combination whose grab may or may not deliver it: the answer to
// the request numbered `barrier` settles it.
struct RawPress {
    int id;                 // the registration
    xcb_keycode_t keycode;  // the key pressed
    std::uint32_t barrier;  // sequence number of the round trip sent after the press
    bool answered = false;  // its reply has been read
};

// Whether sequence number a comes no later than b (32-bit counters that wrap).
bool sequence_at_or_before(std::uint32_t a, std::uint32_t b) { return static_cast<std::int32_t>(b - a) >= 0; }

// The hotkey service's wake-up: an eventfd counter, readable from the first signal until the
// waiting thread takes it.
class EventFdSignal final : public WakeSignal {
public:
    EventFdSignal() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~EventFdSignal() override {
        if (fd_ >= 0) close(fd_);
    }
    EventFdSignal(const EventFdSignal&) = delete;
    EventFdSignal& operator=(const EventFdSignal&) = delete;

    void signal() override {
        const std::uint64_t one = 1;
        // Only a counter at its maximum refuses (EAGAIN), and that is a wake-up pending anyway.
        [[maybe_unused]] const ssize_t n = write(fd_, &one, sizeof one);
    }
    // Takes every signal given so far.
    void take() {
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t n = read(fd_, &count, sizeof count);
    }
    int fd() const { return fd_; }

private:
    int fd_;
};

// Without an eventfd (out of descriptors) a wait is cut short this often, so a command or a stop
// still gets through.
constexpr int WAIT_SLICE_WITHOUT_SIGNAL_MS = 15;

class XcbHotkeyRegistrar final : public HotkeyRegistrar {
public:
    XcbHotkeyRegistrar(const char* display, bool raw_events)
        : conn_(Connection::open(display)), wake_(std::make_shared<EventFdSignal>()) {
        if (!conn_) return;
        xcb_connection_t* c = conn_->get();
        syms_ = xcb_key_symbols_alloc(c);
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
        read_modifier_mapping();
        if (raw_events) select_raw_key_events();
    }

    ~XcbHotkeyRegistrar() override {
        if (!conn_) return;
        for (const Registration& r : regs_) ungrab_all(r);
        settle_requests();
        if (syms_) xcb_key_symbols_free(syms_);
    }

    HotkeyResult register_hotkey(int id, std::uint32_t modifiers, std::uint32_t vk) override {
        if (!usable()) return HotkeyResult::Other;
        Registration reg{id, modifiers, vk,   x_modifiers(modifiers), (modifiers & MOD_NOREPEAT) != 0,
                         {}, {},        false};
        reg.keys = keys_for(vk);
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
        // change that brings the key (see regrab_all).
        const HotkeyResult grabbed = grab(reg);
        if (grabbed != HotkeyResult::Registered) return grabbed;
        regs_.push_back(std::move(reg));
        return HotkeyResult::Registered;
    }

    bool unregister_hotkey(int id) override {
        if (!usable()) return false;
        // Presses that reached the server before the release keep the id they were made for.
        pump_events();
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
        settle_requests();
        return found;
    }

    bool peek_message(HotkeyMessage& out) override {
        if (messages_.empty() && usable()) pump_events();
        if (messages_.empty()) return false;
        out = messages_.front();
        messages_.pop_front();
        return true;
    }

    // Nothing to translate or dispatch: the messages exist only for the hotkey service.
    void dispatch_message(const HotkeyMessage&) override {}

    // X has no global keyboard hook to install, nor needs one: the raw key events stand in.
    bool install_keyboard_hook() override { return false; }

    bool wait_message(std::optional<std::chrono::milliseconds> timeout) override {
        if (!messages_.empty()) return true;
        pollfd fds[2] = {{wake_->fd(), POLLIN, 0}, {-1, POLLIN, 0}};
        if (usable()) {
            // Events that XCB has already read (while waiting for a reply, say) never make the
            // descriptor readable again: take them first. Requests still in the buffer go out,
            // so that nothing the server should answer waits behind this sleep.
            pump_events();
            if (!messages_.empty()) return true;
            xcb_flush(conn_->get());
            // A lost connection stays readable (hung up) for ever: then only the signal counts.
            if (usable()) fds[1].fd = xcb_get_file_descriptor(conn_->get());
        }
        int ms = -1;
        if (timeout)
            ms = static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(timeout->count(), 0, INT_MAX));
        if (wake_->fd() < 0 && (ms < 0 || ms > WAIT_SLICE_WITHOUT_SIGNAL_MS))
            ms = WAIT_SLICE_WITHOUT_SIGNAL_MS;
        int ready;
        do {
            ready = poll(fds, 2, ms);
        } while (ready < 0 && errno == EINTR);
        if (ready <= 0) return false;
        if (fds[0].revents != 0) wake_->take();
        return true;
    }

    std::shared_ptr<WakeSignal> wake_signal() override { return wake_; }

private:
    bool usable() const { return conn_ && !conn_->broken() && syms_; }

    // Waits until the server has carried out every request sent so far: a combination let go
    // is free for another client once this returns, as UnregisterHotKey leaves it. (Sent alone,
    // the release could still wait in the server behind another client's grab of the keys.)
    void settle_requests() {
        xcb_connection_t* c = conn_->get();
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    }

    void read_modifier_mapping() {
        xcb_connection_t* c = conn_->get();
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
                    if (m >= 3 &&
                        (sym == XK_ALT_L || sym == XK_ALT_R || sym == XK_META_L || sym == XK_META_R) && !alt)
                        alt = mask;
                    if (m >= 3 && (sym == XK_SUPER_L || sym == XK_SUPER_R) && !super) super = mask;
                }
            }
        }
        if (alt) alt_ = alt;
        if (super) super_ = super;
    }

    std::uint16_t x_modifiers(std::uint32_t mods) const {
        std::uint16_t x = 0;
        if (mods & MOD_ALT) x |= alt_;
        if (mods & MOD_CTRL) x |= XCB_MOD_MASK_CONTROL;
        if (mods & MOD_SHIFT) x |= XCB_MOD_MASK_SHIFT;
        if (mods & MOD_WIN) x |= super_;
        return x;
    }

    std::uint16_t lock_mask() const {
        return static_cast<std::uint16_t>(XCB_MOD_MASK_LOCK | numlock_ | scrolllock_);
    }

    // The keys that give this virtual key: those with one of its keysyms unshifted, and keypad
    // keys with it in their NumLock column.
    std::vector<KeyUse> keys_for(std::uint32_t vk) const {
        std::vector<KeyUse> keys;
        for (unsigned long sym : vk_to_keysyms(static_cast<int>(vk))) {
            const auto keysym = static_cast<xcb_keysym_t>(sym);
            xcb_keycode_t* codes = xcb_key_symbols_get_keycode(syms_, keysym);
            if (!codes) continue;
            for (xcb_keycode_t* kc = codes; *kc != XCB_NO_SYMBOL; ++kc) {
                const xcb_keysym_t plain = xcb_key_symbols_get_keysym(syms_, *kc, 0);
                const xcb_keysym_t second = xcb_key_symbols_get_keysym(syms_, *kc, 1);
                const bool keypad_pair =
                    xcb_is_keypad_key(plain) && xcb_is_keypad_key(second) && plain != second;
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

    std::vector<std::pair<xcb_keycode_t, std::uint16_t>> grabs_for(const Registration& reg) const {
        // Every combination of the lock modifiers that are not part of the hotkey itself.
        std::vector<std::uint16_t> locks;
        for (std::uint16_t bit : {static_cast<std::uint16_t>(XCB_MOD_MASK_LOCK), numlock_, scrolllock_}) {
            if (bit == 0 || (bit & reg.mods)) continue;
            if (std::find(locks.begin(), locks.end(), bit) != locks.end()) continue;
            locks.push_back(bit);
        }
        std::vector<std::pair<xcb_keycode_t, std::uint16_t>> grabs;
        for (const KeyUse& key : reg.keys) {
            for (unsigned subset = 0; subset < (1u << locks.size()); ++subset) {
                std::uint16_t extra = 0;
                for (std::size_t b = 0; b < locks.size(); ++b) {
                    if (subset & (1u << b)) extra |= locks[b];
                }
                // Without a NumLock modifier the server never reports NumLock, and a keypad key
                // gives the same press whatever the light says: both of its virtual keys take it
                // (the digit would otherwise be out of reach).
                if (numlock_) {
                    const bool numlock_on = (extra & numlock_) != 0;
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
    bool held_by_other(const Registration* self, xcb_keycode_t keycode, std::uint16_t mods) const {
        const std::pair<xcb_keycode_t, std::uint16_t> g(keycode, mods);
        return std::any_of(regs_.begin(), regs_.end(), [&](const Registration& r) {
            return &r != self && std::find(r.grabs.begin(), r.grabs.end(), g) != r.grabs.end();
        });
    }

    // All or nothing: a grab another client holds fails with BadAccess, and then every grab
    // already made for this registration is released again.
    HotkeyResult grab(const Registration& reg) {
        xcb_connection_t* c = conn_->get();
        struct Sent {
            xcb_window_t root;
            xcb_keycode_t keycode;
            std::uint16_t mods;
            xcb_void_cookie_t cookie;
        };
        std::vector<Sent> sent;
        for (const xcb_screen_t* screen : conn_->screens()) {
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
                if (!held_by_other(&reg, s->keycode, s->mods))
                    xcb_ungrab_key(c, s->keycode, s->root, s->mods);
            }
            xcb_flush(c);
        }
        return result;
    }

    // Every grab of the registration, shared or not: for when all registrations go.
    void ungrab_all(const Registration& reg) {
        for (const xcb_screen_t* screen : conn_->screens()) {
            for (const auto& [keycode, mods] : reg.grabs) {
                xcb_ungrab_key(conn_->get(), keycode, screen->root, mods);
            }
        }
    }

    // The grabs of a registration no longer in regs_, except those another one still has.
    void ungrab_unshared(const Registration& reg) {
        for (const xcb_screen_t* screen : conn_->screens()) {
            for (const auto& [keycode, mods] : reg.grabs) {
                if (!held_by_other(nullptr, keycode, mods))
                    xcb_ungrab_key(conn_->get(), keycode, screen->root, mods);
            }
        }
    }

    // The keymap or the modifier map changed (xmodmap, a layout switch, xdotool borrowing a
    // keycode): keycodes and modifier bits may have moved, so every grab is made anew, its X mask
    // derived again from the registration's own flags (Super may now be Mod3, not Mod4). A key
    // that had no keycode before gets its grab here once the new keymap carries it.
    void regrab_all() {
        for (const Registration& r : regs_) ungrab_all(r);
        xcb_key_symbols_free(syms_);
        syms_ = xcb_key_symbols_alloc(conn_->get());
        read_modifier_mapping();
        // Every new set first, so that a failed grab below releases nothing another one needs.
        for (Registration& r : regs_) {
            r.mods = x_modifiers(r.modifiers);
            r.keys = keys_for(r.vk);
            r.grabs = grabs_for(r);
            r.down = false;
        }
        for (Registration& r : regs_) {
            // A combination taken by another client meanwhile stays registered but dead, as its
            // grab cannot be had; the next keymap change tries again.
            if (grab(r) != HotkeyResult::Registered) r.grabs.clear();
        }
        xcb_flush(conn_->get());
    }

    // Raw key events of every keyboard, on the first root only: the server sends a raw event once
    // per root that selected it, and one copy is all we want. Needs XInput 2.1, from which on raw
    // events reach a client whatever grab is active (2.0 held them back under any grab).
    void select_raw_key_events() {
        xcb_connection_t* c = conn_->get();
        const xcb_query_extension_reply_t* xi = xcb_get_extension_data(c, &xcb_input_id);
        if (!xi || !xi->present || conn_->screens().empty()) return;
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
        if (!request_ok(
                c, xcb_input_xi_select_events_checked(c, conn_->screens().front()->root, 1, &mask.head))) {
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
        // Which lock modifiers are on, for the keypad keys, whose two virtual keys NumLock picks
        // between. XKB tells of every change; without XKB either one matches.
        if (xkb_event_) {
            Reply<xcb_xkb_get_state_reply_t> state(
                xcb_xkb_get_state_reply(c, xcb_xkb_get_state(c, XCB_XKB_ID_USE_CORE_KBD), nullptr));
            if (state) {
                locked_ = state->lockedMods;
                locks_known_ = true;
                xcb_xkb_select_events_details_t details{};
                details.affectState = XCB_XKB_STATE_PART_MODIFIER_LOCK;
                details.stateDetails = XCB_XKB_STATE_PART_MODIFIER_LOCK;
                xcb_xkb_select_events_aux(c, XCB_XKB_ID_USE_CORE_KBD, XCB_XKB_EVENT_TYPE_STATE_NOTIFY, 0, 0,
                                          0, 0, &details);
            }
        }
        xcb_flush(c);
    }

    // The modifiers held now, as the raw events tell, lock modifiers left out.
    std::uint16_t raw_modifiers() const {
        std::uint16_t mods = 0;
        for (std::size_t kc = 0; kc < keys_down_.size(); ++kc) {
            if (keys_down_.test(kc)) mods |= key_modifiers_[kc];
        }
        return static_cast<std::uint16_t>(mods & CORE_MODIFIERS & ~lock_mask());
    }

    // The registration a raw press of this key with these modifiers stands for: one whose grab
    // has the key under these modifiers (a registration without a working grab never matches,
    // as its combination belongs to someone else or to no key).
    Registration* match_raw(xcb_keycode_t keycode, std::uint16_t mods) {
        for (Registration& r : regs_) {
            if (r.mods != mods) continue;
            for (const auto& [kc, m] : r.grabs) {
                if (kc != keycode) continue;
                if (numlock_ && locks_known_ && ((m & numlock_) != 0) != ((locked_ & numlock_) != 0))
                    continue;
                return &r;
            }
        }
        return nullptr;
    }

    Registration* registration(int id) {
        const auto it =
            std::find_if(regs_.begin(), regs_.end(), [id](const Registration& r) { return r.id == id; });
        return it == regs_.end() ? nullptr : &*it;
    }

    // A press of the registration: reported unless it repeats a press of a hold already reported.
    void report_press(Registration& r, bool still_down) {
        if (!(r.norepeat && r.down)) messages_.push_back({WM_HOTKEY, static_cast<std::uintptr_t>(r.id)});
        r.down = still_down;
    }

    void on_raw_key(const xcb_input_raw_key_press_event_t& raw) {
        // Every key comes twice: from its keyboard and again from the master keyboard. The
        // keyboard's copy is the one the server never holds back, also while a grab of ours is
        // active (it holds back the master's copy from the grabbing client).
        if (raw.deviceid != raw.sourceid || raw.detail > 255) return;
        const auto keycode = static_cast<xcb_keycode_t>(raw.detail);
        if (raw.event_type == XCB_INPUT_RAW_KEY_RELEASE) {
            keys_down_.reset(keycode);
            for (Registration& r : regs_) {
                for (const KeyUse& k : r.keys) {
                    if (k.keycode == keycode) r.down = false;
                }
            }
            return;
        }
        if (raw.event_type != XCB_INPUT_RAW_KEY_PRESS) return;
        // The modifiers of the press are those held before it, as in a KeyPress's state.
        const std::uint16_t mods = raw_modifiers();
        keys_down_.set(keycode);
        if (Registration* r = match_raw(keycode, mods)) {
            xcb_connection_t* c = conn_->get();
            const xcb_get_input_focus_cookie_t question = xcb_get_input_focus(c);
            raw_presses_.push_back({r->id, keycode, question.sequence});
            xcb_flush(c);
        }
    }

    // The grab delivered the press that a raw press announced: the raw press is settled.
    void grab_delivered(const Registration& r, xcb_keycode_t keycode) {
        const auto it = std::find_if(raw_presses_.begin(), raw_presses_.end(),
                                     [&](const RawPress& p) { return p.id == r.id && p.keycode == keycode; });
        if (it == raw_presses_.end()) return;
        if (!it->answered) xcb_discard_reply(conn_->get(), it->barrier);
        raw_presses_.erase(it);
    }

    // Raw presses whose question the server answered before it sent the event numbered
    // `sequence`: no grab delivered them, so they are reported now, in order.
    void settle_raw_presses_before(std::uint32_t sequence) {
        while (!raw_presses_.empty() && sequence_at_or_before(raw_presses_.front().barrier, sequence)) {
            settle_front();
        }
    }

    void settle_front() {
        const RawPress p = raw_presses_.front();
        raw_presses_.pop_front();
        if (!p.answered) xcb_discard_reply(conn_->get(), p.barrier);
        if (Registration* r = registration(p.id)) report_press(*r, keys_down_.test(p.keycode));
    }

    // Reads the answers that have come. True when one came: the events before it are then all
    // in XCB's queue.
    bool collect_answers() {
        bool any = false;
        for (RawPress& p : raw_presses_) {
            if (p.answered) continue;
            void* reply = nullptr;
            xcb_generic_error_t* error = nullptr;
            if (!xcb_poll_for_reply(conn_->get(), p.barrier, &reply, &error)) break;  // answers come in order
            std::free(reply);
            std::free(error);
            p.answered = true;
            any = true;
        }
        return any;
    }

    Registration* match(xcb_keycode_t keycode, std::uint16_t state) {
        const auto core = static_cast<std::uint16_t>(state & CORE_MODIFIERS);
        const std::uint16_t mods = core & static_cast<std::uint16_t>(~lock_mask());
        for (Registration& r : regs_) {
            if (r.mods != mods) continue;
            for (const auto& [kc, m] : r.grabs) {
                if (kc == keycode && m == core) return &r;
            }
        }
        return nullptr;
    }

    void pump_events() {
        bool mapping_changed = false;
        for (;;) {
            take_events(mapping_changed);
            // An answer read here may bring events along that came before it: those go first.
            const bool answered = collect_answers();
            if (Reply<xcb_generic_event_t> queued{xcb_poll_for_queued_event(conn_->get())}) {
                pending_ = std::move(queued);
                continue;
            }
            if (!answered) break;
        }
        // Every event before an answer has been handled: its raw press had no grab's KeyPress.
        while (!raw_presses_.empty() && raw_presses_.front().answered) settle_front();
        if (mapping_changed) regrab_all();
    }

    void take_events(bool& mapping_changed) {
        xcb_connection_t* c = conn_->get();
        for (;;) {
            Reply<xcb_generic_event_t> ev(pending_ ? pending_.release() : xcb_poll_for_event(c));
            if (!ev) break;
            // Keep the stream's order: a question answered before this event settles first.
            if (!raw_presses_.empty()) settle_raw_presses_before(ev->full_sequence);
            switch (ev->response_type & 0x7F) {
                case XCB_KEY_PRESS: {
                    const auto* press = reinterpret_cast<const xcb_key_press_event_t*>(ev.get());
                    if (Registration* r = match(press->detail, press->state)) {
                        grab_delivered(*r, press->detail);
                        report_press(*r, true);
                    }
                    break;
                }
                case XCB_KEY_RELEASE: {
                    const auto* release = reinterpret_cast<const xcb_key_release_event_t*>(ev.get());
                    if (!detectable_repeat_) {
                        // Plain autorepeat sends a release and a press with the same timestamp.
                        pending_.reset(xcb_poll_for_event(c));
                        if (pending_ && (pending_->response_type & 0x7F) == XCB_KEY_PRESS) {
                            const auto* next = reinterpret_cast<const xcb_key_press_event_t*>(pending_.get());
                            if (next->detail == release->detail && next->time == release->time) {
                                if (Registration* r = match(next->detail, next->state); r && r->norepeat) {
                                    pending_.reset();  // a repeat of a press already reported
                                    break;
                                }
                            }
                        }
                    }
                    for (Registration& r : regs_) {
                        for (const KeyUse& k : r.keys) {
                            if (k.keycode == release->detail) r.down = false;
                        }
                    }
                    break;
                }
                case XCB_MAPPING_NOTIFY:
                    mapping_changed = true;
                    break;
                case XCB_GE_GENERIC: {
                    const auto* ge = reinterpret_cast<const xcb_ge_generic_event_t*>(ev.get());
                    if (xi_opcode_ && ge->extension == xi_opcode_) {
                        on_raw_key(*reinterpret_cast<const xcb_input_raw_key_press_event_t*>(ev.get()));
                    }
                    break;
                }
                default:
                    if (xkb_event_ && ev->response_type == xkb_event_) {
                        const std::uint8_t xkb_type = reinterpret_cast<const std::uint8_t*>(ev.get())[1];
                        if (xkb_type == XCB_XKB_NEW_KEYBOARD_NOTIFY || xkb_type == XCB_XKB_MAP_NOTIFY) {
                            mapping_changed = true;
                        } else if (xkb_type == XCB_XKB_STATE_NOTIFY) {
                            locked_ =
                                reinterpret_cast<const xcb_xkb_state_notify_event_t*>(ev.get())->lockedMods;
                        }
                    }
                    break;  // errors of unchecked requests and anything else: nothing to do
            }
        }
    }

    std::shared_ptr<Connection> conn_;
    std::shared_ptr<EventFdSignal> wake_;
    xcb_key_symbols_t* syms_ = nullptr;
    bool detectable_repeat_ = false;
    std::uint8_t xkb_event_ = 0;  // the XKB extension's event code, 0 without XKB
    std::uint16_t numlock_ = 0, scrolllock_ = 0, alt_ = 0, super_ = 0;
    std::vector<Registration> regs_;
    std::deque<HotkeyMessage> messages_;
    Reply<xcb_generic_event_t> pending_;
    // The raw key path (XInput 2.1); xi_opcode_ is 0 without it.
    std::uint8_t xi_opcode_ = 0;
    std::bitset<256> keys_down_;                      // by keycode, as the raw events tell
    std::array<std::uint16_t, 256> key_modifiers_{};  // keycode -> modifier bits (modifier map)
    std::uint8_t locked_ = 0;                         // XKB's locked modifiers
    bool locks_known_ = false;
    std::deque<RawPress> raw_presses_;  // oldest first, as their questions were sent
};

}  // namespace

std::unique_ptr<HotkeyRegistrar> make_hotkey_registrar(const char* display, bool raw_key_events) {
    return std::make_unique<XcbHotkeyRegistrar>(display, raw_key_events);
}

}  // namespace lumivane::platform::x11
