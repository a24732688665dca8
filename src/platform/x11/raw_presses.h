#pragma once

// Presses that the passive grabs miss, and one press per hold. While another client holds an
// active keyboard grab the server skips every passive grab, but XInput 2.1 raw key events still
// come: a raw press of a registered combination is settled by a round trip sent after it, reported
// when the answer comes with no KeyPress of our grab before it.

#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <bitset>
#include <cstdint>
#include <deque>
#include <vector>

#include "platform/platform.h"
#include "platform/x11/key_grabs.h"
#include "platform/x11/keyboard_map.h"
#include "platform/x11/xcb_util.h"

namespace lumivane::platform::x11 {

// A press of the registration: reported unless it repeats a press of a hold already reported.
void report_press(Registration& r, bool still_down, std::deque<HotkeyMessage>& messages);
// The key went up: no registration on it is held any more; those whose release was asked for
// report it.
void key_released(std::vector<Registration>& regs, xcb_keycode_t keycode,
                  std::deque<HotkeyMessage>& messages);
// After a reported press: its release is reported, at once when the key is up already. False
// when the registration is gone.
bool follow_release(Registration* r, std::deque<HotkeyMessage>& messages);

class RawPresses {
public:
    // All must outlive this; reported presses go to `messages`.
    RawPresses(const Connection& conn, KeyboardMap& map, KeyGrabs& grabs, std::deque<HotkeyMessage>& messages)
        : conn_(conn), map_(map), grabs_(grabs), messages_(messages) {}

    // Raw key events of every keyboard, on the first root only: the server sends a raw event once
    // per root that selected it, and one copy is all we want. Needs XInput 2.1, from which on raw
    // events reach a client whatever grab is active (2.0 held them back under any grab).
    void select();
    // An event of the connection: a raw key event is taken, anything else left alone.
    void on_generic_event(const xcb_generic_event_t& ev);
    // The grab delivered the press that a raw press announced: the raw press is settled.
    void grab_delivered(const Registration& r, xcb_keycode_t keycode);
    // Raw presses whose question the server answered before it sent the event numbered
    // `sequence`: no grab delivered them, so they are reported now, in order.
    void settle_before(std::uint32_t sequence);
    // Reads the answers that have come. True when one came: the events before it are then all
    // in XCB's queue.
    bool collect_answers();
    // Once every event before them has been handled: the raw presses answered had no grab's
    // KeyPress, and are reported.
    void settle_answered();

private:
    // A raw press of a registered combination whose grab may or may not deliver it: the answer
    // to the request numbered `barrier` settles it.
    struct RawPress {
        int id;                 // the registration
        xcb_keycode_t keycode;  // the key pressed
        std::uint32_t barrier;  // sequence number of the round trip sent after the press
        bool answered = false;  // its reply has been read
    };

    std::uint16_t raw_modifiers() const;
    Registration* match_raw(xcb_keycode_t keycode, std::uint16_t mods);
    void on_raw_key(const xcb_input_raw_key_press_event_t& raw);
    void settle_front();

    const Connection& conn_;
    KeyboardMap& map_;
    KeyGrabs& grabs_;
    std::deque<HotkeyMessage>& messages_;
    std::uint8_t xi_opcode_ = 0;    // 0 without XInput 2.1
    std::bitset<256> keys_down_;    // by keycode, as the raw events tell
    std::deque<RawPress> presses_;  // oldest first, as their questions were sent
};

}  // namespace lumivane::platform::x11
