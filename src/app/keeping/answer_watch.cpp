#include "app/keeping/answer_watch.h"

#include <algorithm>

namespace lumivane {

namespace {
// How long an answer may sit unseen when the descriptor watch missed it, and how often to look
// where there is no descriptor to watch.
constexpr int ANSWER_CHECK_MS = 20;
constexpr int ANSWER_POLL_MS = 1;
}  // namespace

void TkAnswerWatch::watch(const std::vector<int>& fds) {
    bool every_one_watched = true;
    for (const int fd : fds) {
        const bool known =
            std::any_of(watches_.begin(), watches_.end(), [fd](const auto& w) { return w->fd() == fd; });
        if (fd >= 0 && !known)
            watches_.push_back(std::make_unique<tk::ReadableWatch>(tk_, fd, [this] { look_(); }));
        const bool watched = fd >= 0 && std::any_of(watches_.begin(), watches_.end(), [fd](const auto& w) {
                                 return w->fd() == fd && w->active();
                             });
        every_one_watched = every_one_watched && watched;
    }
    if (timer_ == 0) {
        timer_ = tk_.after(every_one_watched ? ANSWER_CHECK_MS : ANSWER_POLL_MS, [this] {
            timer_ = 0;
            look_();
        });
    }
}

void TkAnswerWatch::stop() {
    watches_.clear();
    if (timer_ != 0) {
        tk_.after_cancel(timer_);
        timer_ = 0;
    }
}

}  // namespace lumivane
