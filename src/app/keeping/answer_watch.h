#pragma once

// The event loop's side of the ramps on their way (see Displays::AnswerWatch): a watch on each
// descriptor answers come in on, kept from ramp to ramp, and one timer that looks anyway when
// asked to (an answer read off the connection by someone else never wakes the watch; a display
// without a descriptor is polled; the read-back at the end of a burst).

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "gamma/displays.h"
#include "tk/fd_watch.h"
#include "tk/tk.h"

namespace lumivane {

class TkAnswerWatch final : public Displays::AnswerWatch {
public:
    // `look` takes the answers (Displays::collect_answers); it runs from the event loop only.
    TkAnswerWatch(tk::Interp& tk, std::function<void()> look) : tk_(tk), look_(std::move(look)) {}
    ~TkAnswerWatch() { stop(); }
    TkAnswerWatch(const TkAnswerWatch&) = delete;
    TkAnswerWatch& operator=(const TkAnswerWatch&) = delete;

    void watch(const std::vector<int>& fds) override;
    void look_within(int ms) override;
    void stop() override;

    // The descriptors watched now (for tests).
    std::vector<int> watched() const;

private:
    using Clock = std::chrono::steady_clock;

    tk::Interp& tk_;
    std::function<void()> look_;
    std::vector<std::unique_ptr<tk::ReadableWatch>> watches_;
    std::uint64_t timer_ = 0;
    Clock::time_point timer_due_{};
};

}  // namespace lumivane
