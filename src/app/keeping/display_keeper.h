#pragma once

// Keeps the display list and the ramps as the system changes them while the program runs. The
// list is looked at on each display event, and slowly otherwise in case one was missed; the ramps
// in force on each event and every few seconds (no system tells of another program's write),
// less often while they stay ours, and soon again after an event or a write of ours. Each change
// is one line on the status line, never a box: a game may have the screen. UI thread only, except
// the watch's handler, which posts.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/guardian/guardian_watch.h"
#include "app/panel_host.h"
#include "gamma/displays.h"
#include "gamma/ramp_keeping.h"
#include "platform/platform.h"
#include "tk/tk.h"

namespace lumivane {

class DisplayKeeper {
public:
    // How often the ramps in force (and the guardian) are looked at without an event: every
    // LOOK_INTERVAL_MS after an event or a write of ours; once LOOKS_BEFORE_BACK_OFF looks in a
    // row found nothing to do, each further such look triples the wait, up to LOOK_MAX_MS (with
    // "keep_applied": "always", LOOK_MAX_ALWAYS_MS: a game's ramp is put back sooner).
    static constexpr int LOOK_INTERVAL_MS = 2000;
    static constexpr int LOOKS_BEFORE_BACK_OFF = 5;
    static constexpr int LOOK_MAX_MS = 30000;
    static constexpr int LOOK_MAX_ALWAYS_MS = 10000;
    // The list itself is looked at on display events, and at least this often anyway.
    static constexpr int LIST_INTERVAL_MS = 45000;
    // Events come in bursts (a mode change brings several): one look after the burst.
    static constexpr int SETTLE_MS = 150;

    struct Hooks {
        std::function<KeepApplied()> mode;   // what "keep_applied" says now
        std::function<void()> list_changed;  // the drop-down is to show the new list
    };

    DisplayKeeper(tk::Interp& tk, platform::Platform& platform, Displays& displays, PanelHost& host,
                  Hooks hooks);
    ~DisplayKeeper();
    DisplayKeeper(const DisplayKeeper&) = delete;
    DisplayKeeper& operator=(const DisplayKeeper&) = delete;

    // Starts watching and looking. `guardian` may be null.
    void start(GuardianWatch* guardian);
    // Stops for good (the quit routine): nothing is written by the keeper afterwards.
    void stop();

    // One look at the system's display list now; the changes go to the status line.
    void refresh_list();
    // One look at every display's ramp, and at the guardian. True when it found nothing to do.
    bool look_at_ramps();
    // One look at the guardian; what changed goes to the status line.
    void look_at_guardian();
    // The wait before the next look without an event, in milliseconds.
    int look_interval() const { return interval_ms_; }

    // The wait after a look (`interval_ms` before it), which was the `quiet_looks`-th in a row to
    // find nothing to do (0: it had something to do).
    static int next_look_interval(int interval_ms, int quiet_looks, KeepApplied mode);

private:
    void on_event();  // UI thread
    void schedule_look();
    // Back to looking every LOOK_INTERVAL_MS, from now on.
    void hurry();
    void look_now();

    tk::Interp& tk_;
    platform::Platform& platform_;
    Displays& displays_;
    PanelHost& host_;
    Hooks hooks_;
    GuardianWatch* guardian_ = nullptr;
    std::unique_ptr<platform::DisplayWatch> watch_;
    bool running_ = false;
    std::uint64_t look_timer_ = 0;
    std::uint64_t settle_timer_ = 0;
    std::uint64_t news_timer_ = 0;
    int interval_ms_ = LOOK_INTERVAL_MS;
    int quiet_looks_ = 0;  // looks in a row that found nothing to do
    std::chrono::steady_clock::time_point listed_at_{};
};

// "显示器 N: name", as the drop-down lists the display.
std::string monitor_label(const MonitorInfo& info);

}  // namespace lumivane
