#pragma once

// What a low-level keyboard hook makes of the keys it sees, kept apart from the system that feeds
// it so that it can be tested anywhere: the modifiers held, the presses of the registered
// combinations, and which of those presses the system's own hotkey message reports too.
//
// The hook sees a press before the system looks for a hotkey in it, so a press of a registered
// combination is held back for HOTKEY_WAIT: when the system's message for it comes in that time,
// the message alone reports it; when none comes (a program in front reads raw input and keeps
// hotkeys from firing), the held press is reported in its place. A message that still turns up
// after that, or one that came before the hook's press, is matched to that press and not
// reported again: every press is reported once.

#include <array>
#include <bitset>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

namespace lumivane::platform {

class HookPresses {
public:
    using Clock = std::chrono::steady_clock;
    using TimePoint = Clock::time_point;

    // How long a press seen by the hook waits for the system's hotkey message. The system posts
    // it within a few milliseconds of the hook's call; the wait only needs to outlast a busy
    // moment, and is short enough that a press reported in its place still feels immediate.
    static constexpr std::chrono::milliseconds HOTKEY_WAIT{80};
    // How long after a held press was reported a late hotkey message is still taken for it.
    static constexpr std::chrono::milliseconds LATE_MESSAGE{1000};

    // The modifier keys by their virtual-key codes: the generic ones (which injected input may
    // carry) and the left and right ones (which the system's own keyboard input carries).
    static const std::array<std::uint32_t, 11> MODIFIER_KEYS;

    // A registered combination: modifiers as MOD_* flags (MOD_NOREPEAT: one press per hold), the
    // virtual-key code of its key. Exactly these modifiers, as the system's hotkeys match.
    void add(int id, std::uint32_t modifiers, std::uint32_t vk);
    // Forgets a combination and any press of it not yet reported.
    void remove(int id);

    // A key went down (an auto-repeat is another down without an up) or up, as the hook saw it.
    void key(std::uint32_t vk, bool down, TimePoint now);
    // Brings the modifier keys held in line with is_down (the system's view), for the case that
    // the hook missed a release (the secure desktop takes the keys while it is shown).
    void sync_modifiers(const std::function<bool(std::uint32_t vk)>& is_down);
    // The MOD_* flags of the modifier keys held now.
    std::uint32_t modifiers() const;

    // The system's hotkey message for id came. True when it is to be reported; false when its
    // press was already reported.
    bool system_message(int id, TimePoint now);
    // The id of a held press whose wait is over by now (oldest first); it is then reported.
    std::optional<int> take_due(TimePoint now);
    // When the oldest held press is due, if any is held.
    std::optional<TimePoint> next_deadline() const;

private:
    struct Combination {
        int id;
        std::uint32_t modifiers;  // without MOD_NOREPEAT
        std::uint32_t vk;
        bool norepeat;
        bool fired_this_hold = false;  // a press of it went out since its key last went down
    };
    struct Entry {
        int id;
        TimePoint until;
    };

    void forget_expired(TimePoint now);
    static bool take_entry(std::deque<Entry>& entries, int id);

    std::vector<Combination> combinations_;
    std::bitset<256> down_;
    std::deque<Entry> held_;           // presses waiting for the system's message, by deadline
    std::deque<Entry> reported_;       // held presses reported when their wait ran out
    std::deque<Entry> message_first_;  // messages that came before the hook saw their press
};

}  // namespace lumivane::platform
