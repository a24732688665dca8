/*
 * Carries the platform's foreground events to the follower on the UI thread, and serves as the
 * follower's timers. Stopping is final, since the follower stays stopped.
 */
#include "app/programs/program_watch.h"

#include <utility>

namespace lumivane {

ProgramWatch::ProgramWatch(tk::Interp& tk, platform::Platform& platform, ProgramHost& host)
    : tk_(tk), poster_(tk.poster()), platform_(platform), follower_(host, *this) {}

// stop() cancels a pending timer now, so the follower's destructor does not call back into this
// object.
ProgramWatch::~ProgramWatch() { stop(); }

bool ProgramWatch::start() {
    if (watch_) return true;
    // Work posted by the watch's thread finds this object gone once it was stopped.
    const std::weak_ptr<bool> alive = alive_;
    const auto on_ui = [poster = poster_, alive](std::function<void(ProgramFollower&)> work,
                                                 ProgramWatch* self) {
        // alive is tested when the work runs, not when it is posted, so self is not touched after
        // stop().
        poster.post([alive, self, work = std::move(work)] {
            if (alive.lock()) work(self->follower_);
        });
    };
    platform::ForegroundHandlers handlers;
    handlers.changed = [on_ui, this](const platform::ForegroundWindow& window) {
        // The window is copied, since the work runs after the handler has returned.
        on_ui([window](ProgramFollower& f) { f.foreground_changed(window); }, this);
    };
    handlers.closed = [on_ui, this](platform::WindowHandle window) {
        on_ui([window](ProgramFollower& f) { f.window_closed(window); }, this);
    };
    handlers.unfollowable = [on_ui, this] { on_ui([](ProgramFollower& f) { f.unfollowable(); }, this); };
    watch_ = platform_.watch_foreground(std::move(handlers));
    return watch_ != nullptr;
}

void ProgramWatch::stop() {
    follower_.stop();
    watch_.reset();
    alive_.reset();
}

}  // namespace lumivane
