#pragma once

// The indicator: what a key, the tray or the command line just changed, shown for a moment on
// the monitor it changed (its work area, near the top, centred): the profile's name or the value,
// and the monitor's name, in the window's look. It never takes the focus, has no task-bar button
// and lets clicks through (see tk/overlay.h); there is one, and a new announcement replaces the
// one shown.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "tk/tk.h"

namespace lumivane {

class Indicator {
public:
    // How long an announcement stays.
    static constexpr int SHOW_MS = 1200;
    // Its window's class (WM_CLASS on X11).
    static constexpr std::string_view WINDOW_CLASS = "LumivaneIndicator";
    // Its distance from the top of the work area.
    static constexpr int TOP_MARGIN = 48;

    explicit Indicator(tk::Interp& tk);
    ~Indicator();
    Indicator(const Indicator&) = delete;
    Indicator& operator=(const Indicator&) = delete;

    // Shows `text` and `monitor` over the area (none: the primary monitor's, where the caller
    // found no better) for SHOW_MS, in place of what it showed.
    void show(const std::string& text, const std::string& monitor, const platform::MonitorRect& area);
    void hide();
    bool shown() const { return shown_; }
    const tk::Widget& window() const { return window_; }
    const tk::Widget& text_label() const { return text_; }
    const tk::Widget& monitor_label() const { return monitor_; }
    // How many announcements it has shown (for tests).
    int shows() const { return shows_; }

private:
    void build();

    tk::Interp& tk_;
    tk::Widget window_;
    tk::Widget text_;
    tk::Widget monitor_;
    std::uint64_t timer_ = 0;
    bool shown_ = false;
    int shows_ = 0;
};

}  // namespace lumivane
