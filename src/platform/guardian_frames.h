#pragma once

// The framing of the messages Lumivane sends its guardian, the same on every system: each
// message is its length (4 bytes, little endian) and its bytes. "quit done" ends the link. The
// guardian's answers are lines.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace lumivane::platform::guardian_frames {

inline constexpr std::string_view QUIT_DONE = "quit done";
// A question the guardian answers at once with ALIVE on its way back, beside its READY.
inline constexpr std::string_view PING = "ping";
inline constexpr std::string_view READY = "ready\n";
inline constexpr std::string_view ALIVE = "alive\n";
// A longer message is not from us.
inline constexpr std::size_t MAX_MESSAGE = 64 * 1024;

inline std::string frame(std::string_view message) {
    std::string framed(4, '\0');
    const auto n = static_cast<std::uint32_t>(message.size());
    for (std::size_t i = 0; i < 4; ++i) framed[i] = static_cast<char>((n >> (8 * i)) & 0xFF);
    framed.append(message);
    return framed;
}

// The guardian reads in batches: after a read it pauses, so that a drag's messages gather on the
// link and a sender rarely has a sleeping reader to wake. The pause is at most BATCH_PAUSE, far
// inside the answer deadline (1 s). What gathers during a pause must stay well below the
// smallest buffer a system gives the link (about 200 KB, of which each message takes its bytes
// and about MESSAGE_COST more): a full buffer would take the guardian for one that does not
// answer. So the pause is what brings BATCH_BUDGET at the pace of the last batch, and after a
// rest, while the pace is not known, it starts at FIRST_PAUSE and at most doubles each time.
inline constexpr std::chrono::microseconds BATCH_PAUSE{20'000};
inline constexpr std::chrono::microseconds FIRST_PAUSE{1'000};
inline constexpr std::size_t BATCH_BUDGET = 64 * 1024;
inline constexpr std::size_t MESSAGE_COST = 1024;
// The pause after a batch of `messages` messages, `bytes` in all, read `over` after the batch
// before it, after which the reader paused `last_pause`.
inline std::chrono::microseconds batch_pause(std::size_t messages, std::size_t bytes,
                                             std::chrono::microseconds over,
                                             std::chrono::microseconds last_pause) {
    // The reader waited for this batch: a rest, after which the pace is not known.
    const bool after_rest = over > last_pause + 2 * BATCH_PAUSE;
    const auto grown = after_rest ? FIRST_PAUSE : std::max(FIRST_PAUSE, 2 * last_pause);
    const std::int64_t cost = static_cast<std::int64_t>(bytes + messages * MESSAGE_COST);
    if (cost == 0) return std::min(BATCH_PAUSE, grown);
    const std::chrono::microseconds at_pace(over.count() * static_cast<std::int64_t>(BATCH_BUDGET) / cost);
    return std::min({BATCH_PAUSE, grown, at_pace});
}

// The guardian's answers among `received`: each whole line is taken off the front.
struct Answers {
    bool ready = false;
    int alive = 0;
};
inline Answers take_answers(std::string& received) {
    Answers answers;
    std::size_t at = 0;
    for (std::size_t end; (end = received.find('\n', at)) != std::string::npos; at = end + 1) {
        const std::string_view line(received.data() + at, end + 1 - at);
        if (line == READY) answers.ready = true;
        if (line == ALIVE) ++answers.alive;
    }
    received.erase(0, at);
    // Nobody of ours writes long lines.
    if (received.size() > 256) received.clear();
    return answers;
}

// Collects bytes as they come and hands over each whole message.
class Reader {
public:
    // `on_message` gets each message but "quit done", which quit_done() tells of instead.
    template <typename OnMessage>
    void feed(std::string_view data, OnMessage&& on_message) {
        received_.append(data);
        std::size_t at = 0;
        while (received_.size() - at >= 4) {
            std::uint32_t length = 0;
            for (std::size_t i = 0; i < 4; ++i)
                length |= std::uint32_t{static_cast<unsigned char>(received_[at + i])} << (8 * i);
            if (length > MAX_MESSAGE) {
                // Not our program speaking: what came is dropped.
                received_.clear();
                return;
            }
            if (received_.size() - at - 4 < length) break;
            const std::string_view message(received_.data() + at + 4, length);
            if (message == QUIT_DONE) {
                quit_done_ = true;
            } else {
                on_message(message);
            }
            at += 4 + length;
        }
        received_.erase(0, at);
    }
    bool quit_done() const { return quit_done_; }

private:
    std::string received_;
    bool quit_done_ = false;
};

}  // namespace lumivane::platform::guardian_frames
