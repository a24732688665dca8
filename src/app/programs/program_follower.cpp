/*
 * Turns foreground events into profile switches and back. The event methods record what happened
 * and restart a single timer; settle() decides once SETTLE_MS have passed without another restart,
 * so a burst of changes gives one decision, on the latest window. It classifies that window with
 * seen_of, asks decide_follow, and then runs leave() and enter() in that order.
 */
#include "app/programs/program_follower.h"

#include <utility>

namespace lumivane {

namespace {

std::string in_quotes(const std::string& name) { return "'" + name + "'"; }

}  // namespace

ProgramFollower::~ProgramFollower() {
    // The timer's callback holds `this`, so it must not outlive the follower.
    if (timer_) timers_.cancel(timer_);
}

void ProgramFollower::foreground_changed(const platform::ForegroundWindow& window) {
    if (stopped_) return;
    pending_ = window;
    restart_timer();
}

void ProgramFollower::window_closed(platform::WindowHandle window) {
    // Other windows of the same program may close without effect; what counts is the one last
    // recorded in followed_window_.
    if (stopped_ || !followed_ || window != followed_window_) return;
    followed_closed_ = true;
    restart_timer();
}

void ProgramFollower::unfollowable() {
    if (stopped_ || std::exchange(told_unfollowable_, true)) return;
    host_.announce("窗口管理器未提供前台窗口信息，无法跟随程序切换方案", StatusLevel::Warn);
}

void ProgramFollower::stop() {
    stopped_ = true;
    if (timer_) timers_.cancel(std::exchange(timer_, 0));
    pending_.reset();
    followed_.reset();
}

void ProgramFollower::restart_timer() {
    if (timer_) timers_.cancel(timer_);
    timer_ = timers_.after(SETTLE_MS, [this] {
        // Cleared first, so that settling() is false and a later restart does not cancel a timer
        // that has already fired. Changes at 0 ms and 200 ms settle once, at 450 ms.
        timer_ = 0;
        settle();
    });
}

Seen ProgramFollower::seen_of(const platform::ForegroundWindow& window) {
    using Kind = platform::ForegroundWindow::Kind;
    if (window.kind != Kind::Program) return {SeenKind::Neutral, {}, {}};
    const auto binding = binding_for(host_.program_bindings(), window);
    if (!binding) return {SeenKind::Unbound, {}, {}};
    if (!host_.profile_exists(binding->second)) {
        // insert reports true just for a new pair, so the warning is not repeated on every return
        // to the window.
        if (told_missing_.insert(*binding).second)
            host_.announce("程序 " + binding->first + " 绑定的方案 " + in_quotes(binding->second) + " 不存在",
                           StatusLevel::Warn);
        return {SeenKind::Unbound, {}, {}};
    }
    return {SeenKind::Bound, binding->first, window.monitor};
}

void ProgramFollower::settle() {
    if (stopped_) return;
    std::optional<platform::ForegroundWindow> window = std::exchange(pending_, std::nullopt);
    // When a closing alone started the timer no window is pending, and the default Neutral stands
    // in.
    Seen seen = window ? seen_of(*window) : Seen{};
    // The program's window went: that is leaving unless a window of another program (or of the
    // same one) is in front now.
    if (std::exchange(followed_closed_, false) && seen.kind == SeenKind::Neutral)
        seen.kind = SeenKind::Closed;
    const FollowStep step = decide_follow(followed_, seen);
    // Leaving comes first because enter() overwrites snapshot_ and followed_name_: a program moved
    // from monitor A to B must give A its settings back before B's are stored.
    if (step.leave) leave();
    if (step.enter && window) {
        enter(seen, *window);
    } else if (followed_ && window && seen.kind == SeenKind::Bound && seen.key == followed_->key) {
        // Another window of the program in front: its closing is what counts from now on.
        followed_window_ = window->window;
    }
}

void ProgramFollower::leave() {
    const Followed was = *std::exchange(followed_, std::nullopt);
    host_.restore_snapshot(was.monitor, snapshot_);
    host_.announce("已离开 " + followed_name_ + "，已恢复之前的设置", StatusLevel::Info);
    host_.show_switch(was.monitor, "已恢复之前的设置");
}

void ProgramFollower::enter(const Seen& seen, const platform::ForegroundWindow& window) {
    std::string profile;
    for (const auto& [key, name] : host_.program_bindings())
        if (key == seen.key) {
            profile = name;
            break;
        }
    // Read before the profile is applied; afterwards it would describe the profile instead of what
    // to give back.
    const std::optional<MonitorSettings> standing = host_.settings_standing(seen.monitor);
    snapshot_ = snapshot_of(standing.has_value(), standing.value_or(MonitorSettings{}));
    followed_ = Followed{seen.key, seen.monitor};
    followed_window_ = window.window;
    const std::string name = suggested_program_key(window);
    followed_name_ = name.empty() ? seen.key : name;
    const std::string entered = "检测到 " + followed_name_ + "，已应用方案 " + in_quotes(profile) + "  " +
                                host_.monitor_label(seen.monitor);
    const std::optional<std::string> why = host_.apply_program_profile(profile, seen.monitor, entered);
    // followed_ stays set, so the same program on the same monitor is not tried again, and leaving
    // still restores the snapshot.
    if (why) {
        host_.announce("检测到 " + followed_name_ + "，" + *why, StatusLevel::Warn);
        return;
    }
    host_.announce(entered, StatusLevel::Ok);
    host_.show_switch(seen.monitor, profile);
}

}  // namespace lumivane
