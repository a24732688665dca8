#include "app/keeping/display_keeper.h"

#include <algorithm>

#include "app/reason_texts.h"
#include "platform/console.h"

namespace lumivane {

std::string monitor_label(const MonitorInfo& info) {
    return "显示器 " + std::to_string(info.index + 1) + ": " + info.display_name;
}

DisplayKeeper::DisplayKeeper(tk::Interp& tk, platform::Platform& platform, Displays& displays,
                             PanelHost& host, Hooks hooks)
    : tk_(tk), platform_(platform), displays_(displays), host_(host), hooks_(std::move(hooks)) {}

DisplayKeeper::~DisplayKeeper() { stop(); }

void DisplayKeeper::start(GuardianWatch* guardian) {
    guardian_ = guardian;
    running_ = true;
    // A replacement made in the middle of a write is said from the event loop, at once.
    if (guardian_)
        guardian_->set_on_news([this] {
            if (!news_timer_)
                news_timer_ = tk_.after(0, [this] {
                    news_timer_ = 0;
                    look_at_guardian();
                });
        });
    watch_ = platform_.watch_displays(
        [poster = tk_.poster(), this](platform::DisplayEvent) { poster.post([this] { on_event(); }); });
    displays_.on_own_write([this] { hurry(); });
    // What changed between the first enumeration and the watch's start.
    refresh_list();
    // A guardian that could not be started is said at once.
    look_at_guardian();
    schedule_look();
}

void DisplayKeeper::stop() {
    running_ = false;
    // The watch first: after this its handler posts nothing more.
    watch_.reset();
    displays_.on_own_write(nullptr);
    if (look_timer_) tk_.after_cancel(look_timer_);
    if (settle_timer_) tk_.after_cancel(settle_timer_);
    if (news_timer_) tk_.after_cancel(news_timer_);
    look_timer_ = settle_timer_ = news_timer_ = 0;
    if (guardian_) guardian_->set_on_news(nullptr);
}

void DisplayKeeper::on_event() {
    if (!running_ || settle_timer_) return;
    settle_timer_ = tk_.after(SETTLE_MS, [this] {
        settle_timer_ = 0;
        if (!running_) return;
        refresh_list();
        look_at_ramps();
        // Systems reset ramps around display events, some a little later.
        hurry();
    });
}

void DisplayKeeper::schedule_look() {
    look_timer_ = tk_.after(interval_ms_, [this] { look_now(); });
}

void DisplayKeeper::look_now() {
    look_timer_ = 0;
    if (!running_) return;
    // Also without events: one lost (a connection's hiccup, a system without them) costs a
    // while, not the run.
    if (std::chrono::steady_clock::now() - listed_at_ >= std::chrono::milliseconds(LIST_INTERVAL_MS))
        refresh_list();
    if (!running_) return;
    quiet_looks_ = look_at_ramps() ? quiet_looks_ + 1 : 0;
    const KeepApplied mode = hooks_.mode ? hooks_.mode() : KeepApplied::OverReset;
    interval_ms_ = next_look_interval(interval_ms_, quiet_looks_, mode);
    if (running_ && !look_timer_) schedule_look();
}

int DisplayKeeper::next_look_interval(int interval_ms, int quiet_looks, KeepApplied mode) {
    if (quiet_looks == 0) return LOOK_INTERVAL_MS;
    const int most = mode == KeepApplied::OverAnything ? LOOK_MAX_ALWAYS_MS : LOOK_MAX_MS;
    if (quiet_looks < LOOKS_BEFORE_BACK_OFF) return std::min(interval_ms, most);
    return std::min(interval_ms * 3, most);
}

void DisplayKeeper::hurry() {
    quiet_looks_ = 0;
    if (!running_ || interval_ms_ == LOOK_INTERVAL_MS) return;
    interval_ms_ = LOOK_INTERVAL_MS;
    if (look_timer_) tk_.after_cancel(look_timer_);
    schedule_look();
}

void DisplayKeeper::refresh_list() {
    if (!running_) return;
    const KeepApplied mode = hooks_.mode ? hooks_.mode() : KeepApplied::OverReset;
    listed_at_ = std::chrono::steady_clock::now();
    const Displays::Changes changes = displays_.update(enumerate_monitors(platform_), mode);
    if (changes.empty()) return;
    if (hooks_.list_changed) hooks_.list_changed();

    std::string text;
    StatusLevel level = StatusLevel::Info;
    const auto add = [&](const std::string& part) { text += (text.empty() ? "" : "；") + part; };
    for (const MonitorInfo& info : changes.removed)
        add("显示器已断开：" + monitor_label(info) + "（设置已保留）");
    for (const MonitorInfo& info : changes.added) add("发现新显示器：" + monitor_label(info));
    for (const MonitorInfo& info : changes.returned) {
        const auto put_back = std::find_if(changes.reapplied.begin(), changes.reapplied.end(),
                                           [&](const auto& r) { return r.first == info.device_name; });
        if (put_back == changes.reapplied.end()) {
            add("显示器已重新连接：" + monitor_label(info));
        } else if (put_back->second == platform::RampResult::Applied) {
            add("显示器已重新连接：" + monitor_label(info) + "，已恢复其设置");
            level = StatusLevel::Ok;
        } else {
            add(ramp_outcome_text(put_back->first, put_back->second,
                                  displays_.strength_percent(put_back->first)));
            level = ramp_outcome_level(put_back->second);
        }
    }
    for (const auto& [info, why] : changes.uncontrollable) {
        add("无法控制" + monitor_label(info) + "：" + why);
        level = StatusLevel::Error;
    }
    host_.report(text, level);
}

bool DisplayKeeper::look_at_ramps() {
    if (!running_) return true;
    const KeepApplied mode = hooks_.mode ? hooks_.mode() : KeepApplied::OverReset;
    std::vector<std::string> marked_before;
    for (const MonitorInfo& info : displays_.monitors())
        if (displays_.shows_other_ramp(info.device_name)) marked_before.push_back(info.device_name);
    const auto written = displays_.keep_applied(mode, KeepMoment::Idle);
    // Another program's ramp found, or gone again by itself: said once, when it changes, not on
    // every look (a write of ours takes the mark away and says its own outcome).
    for (const MonitorInfo& info : displays_.monitors()) {
        const bool before =
            std::find(marked_before.begin(), marked_before.end(), info.device_name) != marked_before.end();
        const bool now = displays_.shows_other_ramp(info.device_name);
        const bool rewritten = std::any_of(written.begin(), written.end(),
                                           [&](const auto& w) { return w.first == info.device_name; });
        if (now && !before) {
            host_.report(monitor_label(info) + std::string(OTHER_RAMP_FOUND), StatusLevel::Warn);
        } else if (before && !now && !rewritten) {
            host_.report(monitor_label(info) + std::string(OTHER_RAMP_GONE), StatusLevel::Info);
        }
    }
    for (const auto& [device, result] : written) {
        const MonitorInfo* info = displays_.find(device);
        const std::string name = info ? monitor_label(*info) : device;
        if (result == platform::RampResult::Applied) {
            host_.report("已重新应用  " + name + "（其 Gamma 曲线被系统或其他程序改动）", StatusLevel::Ok);
        } else {
            host_.report(ramp_outcome_text(device, result, displays_.strength_percent(device)),
                         ramp_outcome_level(result));
        }
    }
    look_at_guardian();
    return written.empty();
}

void DisplayKeeper::look_at_guardian() {
    if (!guardian_ || !running_) return;
    std::string text;
    StatusLevel level = StatusLevel::Warn;
    switch (guardian_->check()) {
        case GuardianWatch::Health::Restarted:
            text = "崩溃保护进程意外退出，已重新启动";
            break;
        case GuardianWatch::Health::Replaced:
            text = "崩溃保护进程无响应，已重新启动";
            break;
        case GuardianWatch::Health::Started:
            text = "崩溃保护进程已启动";
            level = StatusLevel::Ok;
            break;
        case GuardianWatch::Health::Lost:
            text = "崩溃保护进程意外退出，且无法重新启动：程序崩溃时将无法恢复屏幕";
            level = StatusLevel::Error;
            break;
        case GuardianWatch::Health::LostUnanswered:
            text = "崩溃保护进程无响应，且无法重新启动：程序崩溃时将无法恢复屏幕";
            level = StatusLevel::Error;
            break;
        case GuardianWatch::Health::Unstarted:
            text = "崩溃保护进程无法启动：" + guardian_failure_text(guardian_->failure()) +
                   "，崩溃时屏幕可能保持当前色调";
            level = StatusLevel::Error;
            break;
        case GuardianWatch::Health::Running:
        case GuardianWatch::Health::Missing:
            return;
    }
    host_.report(text, level);
    // Also in the session's log: the window may be hidden in the tray, or never shown.
    platform::write_stderr("lumivane: " + text + "\n");
}

}  // namespace lumivane
