#pragma once

// The framing of the messages Lumivane sends its guardian, the same on every system: each
// message is its length (4 bytes, little endian) and its bytes. "quit done" ends the link. The
// guardian's answers are lines.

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
