#include "app/keeping/answer_watch.h"

#include <algorithm>

namespace lumivane {

void TkAnswerWatch::watch(const std::vector<int>& fds) {
    // Called on every look: nothing changes when the descriptors are the same.
    const auto listed = [&](int fd) { return std::find(fds.begin(), fds.end(), fd) != fds.end(); };
    std::erase_if(watches_, [&](const auto& w) { return !listed(w->fd()); });
    for (const int fd : fds) {
        const bool known =
            std::any_of(watches_.begin(), watches_.end(), [fd](const auto& w) { return w->fd() == fd; });
        if (fd >= 0 && !known)
            watches_.push_back(std::make_unique<tk::ReadableWatch>(tk_, fd, [this] { look_(); }));
    }
}

void TkAnswerWatch::look_within(int ms) {
    // Where the event loop cannot watch descriptors, only polling finds an answer.
    if (std::any_of(watches_.begin(), watches_.end(), [](const auto& w) { return !w->active(); }))
        ms = std::min(ms, Displays::ANSWER_POLL_MS);
    const Clock::time_point due = Clock::now() + std::chrono::milliseconds(ms);
    if (timer_ != 0) {
        if (timer_due_ <= due) return;
        tk_.after_cancel(timer_);
    }
    timer_due_ = due;
    timer_ = tk_.after(ms, [this] {
        timer_ = 0;
        look_();
    });
}

void TkAnswerWatch::stop() {
    watches_.clear();
    if (timer_ != 0) {
        tk_.after_cancel(timer_);
        timer_ = 0;
    }
}

std::vector<int> TkAnswerWatch::watched() const {
    std::vector<int> fds;
    for (const auto& w : watches_) fds.push_back(w->fd());
    return fds;
}

}  // namespace lumivane
