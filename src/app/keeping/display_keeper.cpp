#include "app/keeping/display_keeper.h"

#include <algorithm>

#include "app/reason_texts.h"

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
    watch_ = platform_.watch_displays(
        [poster = tk_.poster(), this](platform::DisplayEvent) { poster.post([this] { on_event(); }); });
    // What changed between the first enumeration and the watch's start.
    refresh_list();
    schedule_look();
}

void DisplayKeeper::stop() {
    running_ = false;
    // The watch first: after this its handler posts nothing more.
    watch_.reset();
    if (look_timer_) tk_.after_cancel(look_timer_);
    if (settle_timer_) tk_.after_cancel(settle_timer_);
    look_timer_ = settle_timer_ = 0;
}

void DisplayKeeper::on_event() {
    if (!running_ || settle_timer_) return;
    settle_timer_ = tk_.after(SETTLE_MS, [this] {
        settle_timer_ = 0;
        if (!running_) return;
        refresh_list();
        look_at_ramps();
    });
}

void DisplayKeeper::schedule_look() {
    look_timer_ = tk_.after(LOOK_INTERVAL_MS, [this] {
        look_timer_ = 0;
        if (!running_) return;
        // Also with events: one lost (a connection's hiccup) costs a few seconds, not the run.
        refresh_list();
        look_at_ramps();
        if (running_) schedule_look();
    });
}

void DisplayKeeper::refresh_list() {
    if (!running_) return;
    const KeepApplied mode = hooks_.mode ? hooks_.mode() : KeepApplied::OverReset;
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
    for (const auto& [info, pipeline] : changes.recoloured) {
        add(monitor_label(info) + std::string(color_pipeline_change(pipeline)));
        if (pipeline != platform::ColorPipeline::Standard) level = std::max(level, StatusLevel::Warn);
    }
    for (const auto& [info, why] : changes.uncontrollable) {
        add("无法控制" + monitor_label(info) + "：" + why);
        level = StatusLevel::Error;
    }
    host_.report(text, level);
}

void DisplayKeeper::look_at_ramps() {
    if (!running_) return;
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
    if (!guardian_) return;
    switch (guardian_->check()) {
        case GuardianWatch::Health::Restarted:
            host_.report("崩溃保护进程意外退出，已重新启动", StatusLevel::Warn);
            break;
        case GuardianWatch::Health::Lost:
            host_.report("崩溃保护进程意外退出，且无法重新启动：程序崩溃时将无法恢复屏幕",
                         StatusLevel::Error);
            break;
        case GuardianWatch::Health::Running:
        case GuardianWatch::Health::Missing:
            break;
    }
}

}  // namespace lumivane
