#pragma once

// The event loop's side of the ramps on their way (see Displays::AnswerWatch): a watch on each
// descriptor answers come in on, and a timer that looks anyway (an answer read off the
// connection by someone else never wakes the watch; a display without a descriptor is polled).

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
    void stop() override;

private:
    tk::Interp& tk_;
    std::function<void()> look_;
    std::vector<std::unique_ptr<tk::ReadableWatch>> watches_;
    std::uint64_t timer_ = 0;
};

}  // namespace lumivane
