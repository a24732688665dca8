#pragma once

// The foreground follower on the program's event loop: the platform's foreground watch, its
// events posted to the UI thread, and the follower's timers on Tk's. UI thread only, except for
// the watch's own thread, which only posts.

#include <cstdint>
#include <functional>
#include <memory>

#include "app/programs/program_follower.h"
#include "platform/platform.h"
#include "tk/tk.h"

namespace lumivane {

class ProgramWatch : private ProgramFollower::Timers {
public:
    ProgramWatch(tk::Interp& tk, platform::Platform& platform, ProgramHost& host);
    ~ProgramWatch();
    ProgramWatch(const ProgramWatch&) = delete;
    ProgramWatch& operator=(const ProgramWatch&) = delete;

    // Starts watching; false where the system offers no foreground watch.
    bool start();
    // The quit routine: the watch ends, nothing more is decided.
    void stop();
    ProgramFollower& follower() { return follower_; }

private:
    std::uint64_t after(int ms, std::function<void()> fn) override { return tk_.after(ms, std::move(fn)); }
    void cancel(std::uint64_t id) override { tk_.after_cancel(id); }

    tk::Interp& tk_;
    tk::Poster poster_;
    platform::Platform& platform_;
    ProgramFollower follower_;
    // Its thread posts here until it is gone.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::unique_ptr<platform::ForegroundWatch> watch_;
};

}  // namespace lumivane
