#pragma once

// Keeps the display list and the ramps as the system changes them while the program runs. The
// list and the ramps in force are looked at on each display event and every few seconds (no
// system tells of another program's write, and an event can be missed). Each change is one line on the status
// line, never a box: a game may have the screen. UI thread only, except the watch's handler, which posts.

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
    // How often the ramps in force (and the guardian) are looked at without an event.
    static constexpr int LOOK_INTERVAL_MS = 2000;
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
    // One look at every display's ramp, and at the guardian.
    void look_at_ramps();
    // One look at the guardian; what changed goes to the status line.
    void look_at_guardian();

private:
    void on_event();  // UI thread
    void schedule_look();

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
};

// "显示器 N: name", as the drop-down lists the display.
std::string monitor_label(const MonitorInfo& info);

}  // namespace lumivane
