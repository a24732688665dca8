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
//
// The pieces, one file each: keyboard_map (XKB set-up, the modifier map, keysym lookup),
// key_grabs (the registrations and their grab sets), raw_presses (raw presses settled, one
// press per hold). This file ties them to the service thread's wait and event loop.

#include <xcb/xcb.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <deque>
#include <optional>

#include "platform/x11/key_grabs.h"
#include "platform/x11/keyboard_map.h"
#include "platform/x11/raw_presses.h"
#include "platform/x11/x11_backend.h"

namespace lumivane::platform::x11 {
namespace {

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
        map_.emplace(conn_->get());
        grabs_.emplace(*conn_, *map_);
        raw_.emplace(*conn_, *map_, *grabs_, messages_);
        if (raw_events) raw_->select();
    }

    ~XcbHotkeyRegistrar() override {
        if (!conn_) return;
        grabs_->ungrab_every();
        settle_requests();
    }

    HotkeyResult register_hotkey(int id, std::uint32_t modifiers, std::uint32_t vk) override {
        if (!usable()) return HotkeyResult::Other;
        return grabs_->add(id, modifiers, vk);
    }

    bool unregister_hotkey(int id) override {
        if (!usable()) return false;
        // Presses that reached the server before the release keep the id they were made for.
        pump_events();
        const bool found = grabs_->remove(id);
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

    bool follow_release(int id) override {
        return usable() && x11::follow_release(grabs_->find(id), messages_);
    }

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
    bool usable() const { return conn_ && !conn_->broken() && map_->usable(); }

    // Waits until the server has carried out every request sent so far: a combination let go
    // is free for another client once this returns, as UnregisterHotKey leaves it. (Sent alone,
    // the release could still wait in the server behind another client's grab of the keys.)
    void settle_requests() {
        xcb_connection_t* c = conn_->get();
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    }

    // The keymap or the modifier map changed (xmodmap, a layout switch, xdotool borrowing a
    // keycode): keycodes and modifier bits may have moved, so every grab is made anew, its X mask
    // derived again from the registration's own flags (Super may now be Mod3, not Mod4). A key
    // that had no keycode before gets its grab here once the new keymap carries it.
    void regrab_all() {
        grabs_->ungrab_every();
        map_->reload();
        grabs_->regrab();
    }

    void pump_events() {
        bool mapping_changed = false;
        for (;;) {
            take_events(mapping_changed);
            // An answer read here may bring events along that came before it: those go first.
            const bool answered = raw_->collect_answers();
            if (Reply<xcb_generic_event_t> queued{xcb_poll_for_queued_event(conn_->get())}) {
                pending_ = std::move(queued);
                continue;
            }
            if (!answered) break;
        }
        // Every event before an answer has been handled: its raw press had no grab's KeyPress.
        raw_->settle_answered();
        if (mapping_changed) regrab_all();
    }

    void take_events(bool& mapping_changed) {
        xcb_connection_t* c = conn_->get();
        for (;;) {
            Reply<xcb_generic_event_t> ev(pending_ ? pending_.release() : xcb_poll_for_event(c));
            if (!ev) break;
            // Keep the stream's order: a question answered before this event settles first.
            raw_->settle_before(ev->full_sequence);
            switch (ev->response_type & 0x7F) {
                case XCB_KEY_PRESS: {
                    const auto* press = reinterpret_cast<const xcb_key_press_event_t*>(ev.get());
                    if (Registration* r = grabs_->match(press->detail, press->state)) {
                        raw_->grab_delivered(*r, press->detail);
                        report_press(*r, true, messages_);
                    }
                    break;
                }
                case XCB_KEY_RELEASE: {
                    const auto* release = reinterpret_cast<const xcb_key_release_event_t*>(ev.get());
                    if (!map_->detectable_repeat()) {
                        // Plain autorepeat sends a release and a press with the same timestamp.
                        pending_.reset(xcb_poll_for_event(c));
                        if (pending_ && (pending_->response_type & 0x7F) == XCB_KEY_PRESS) {
                            const auto* next = reinterpret_cast<const xcb_key_press_event_t*>(pending_.get());
                            if (next->detail == release->detail && next->time == release->time) {
                                if (Registration* r = grabs_->match(next->detail, next->state);
                                    r && r->norepeat) {
                                    pending_.reset();  // a repeat of a press already reported
                                    break;
                                }
                            }
                        }
                    }
                    key_released(grabs_->registrations(), release->detail, messages_);
                    break;
                }
                case XCB_MAPPING_NOTIFY:
                    mapping_changed = true;
                    break;
                case XCB_GE_GENERIC:
                    raw_->on_generic_event(*ev);
                    break;
                default:
                    // XKB's keymap and lock news; errors of unchecked requests and anything
                    // else: nothing to do.
                    if (map_->on_xkb_event(*ev)) mapping_changed = true;
                    break;
            }
        }
    }

    std::shared_ptr<Connection> conn_;
    std::shared_ptr<EventFdSignal> wake_;
    std::deque<HotkeyMessage> messages_;
    Reply<xcb_generic_event_t> pending_;
    // Without a connection none of these is made.
    std::optional<KeyboardMap> map_;
    std::optional<KeyGrabs> grabs_;
    std::optional<RawPresses> raw_;
};

}  // namespace

std::unique_ptr<HotkeyRegistrar> make_hotkey_registrar(const char* display, bool raw_key_events) {
    return std::make_unique<XcbHotkeyRegistrar>(display, raw_key_events);
}

}  // namespace lumivane::platform::x11
