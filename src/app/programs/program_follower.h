#pragma once

// Follows the foreground program: a window of a bound program that stays in front for
// SETTLE_MS gets its profile on the monitor that holds it (after a snapshot of that monitor);
// another program's window that stays in front as long, or the program's window going, gives
// the monitor its snapshot back. Quick changes in between (alt-tab passing over windows) do
// nothing. Whatever the player changes while the program is in front lasts until leaving: the
// snapshot taken on entering is what comes back. UI thread only; the watch's events are posted
// here.

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "app/programs/follow_rules.h"
#include "app/programs/program_host.h"
#include "platform/platform.h"

namespace lumivane {

class ProgramFollower {
public:
    static constexpr int SETTLE_MS = 250;

    // A one-shot timer of the event loop.
    class Timers {
    public:
        virtual std::uint64_t after(int ms, std::function<void()> fn) = 0;
        virtual void cancel(std::uint64_t id) = 0;

    protected:
        ~Timers() = default;
    };

    ProgramFollower(ProgramHost& host, Timers& timers) : host_(host), timers_(timers) {}
    ~ProgramFollower();
    ProgramFollower(const ProgramFollower&) = delete;
    ProgramFollower& operator=(const ProgramFollower&) = delete;

    // The watch's events.
    void foreground_changed(const platform::ForegroundWindow& window);
    void window_closed(platform::WindowHandle window);
    // Said once: programs cannot be followed here.
    void unfollowable();
    // The quit routine: nothing more is decided, nothing given back (the start ramps go back).
    void stop();

    // The program in front being followed, if any.
    const std::optional<Followed>& followed() const { return followed_; }
    bool settling() const { return timer_ != 0; }

private:
    void restart_timer();
    void settle();
    Seen seen_of(const platform::ForegroundWindow& window);
    void leave();
    void enter(const Seen& seen, const platform::ForegroundWindow& window);

    ProgramHost& host_;
    Timers& timers_;
    bool stopped_ = false;
    std::uint64_t timer_ = 0;
    std::optional<platform::ForegroundWindow> pending_;
    bool followed_closed_ = false;

    std::optional<Followed> followed_;
    platform::WindowHandle followed_window_ = 0;
    std::string followed_name_;
    MonitorSnapshot snapshot_;
    // Bindings to a missing profile, already said (key and profile).
    std::set<std::pair<std::string, std::string>> told_missing_;
    bool told_unfollowable_ = false;
};

}  // namespace lumivane
