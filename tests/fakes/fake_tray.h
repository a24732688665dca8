#pragma once

// A tray that tests drive: it can be there or not, and its icon's loop runs whatever the test
// asks of the tray (clicks, hovering, the tray going away and coming back) on the icon's own
// thread, as a real tray would.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/platform.h"

namespace lumivane::fake {

class FakeTray {
public:
    // --- scripting (any thread) ---
    void set_available(bool available);
    // A click on the icon: button 1 (runs the default item) or 3 (asks for the menu at x, y).
    // Without the icon's rectangle, as a backend that cannot tell where the icon is.
    void click(int button, int x = 0, int y = 0) { click(button, platform::TrayPoint{x, y}); }
    void click(int button, platform::TrayPoint at);
    void hover(bool inside, int x = 0, int y = 0) { hover(inside, platform::TrayPoint{x, y}); }
    void hover(bool inside, platform::TrayPoint at);
    // The tray ends (crash, restart); then a new one appears and docks the icon again.
    void go_away();
    void come_back();

    // --- inspection (any thread) ---
    bool icon_created() const;
    std::optional<platform::TrayIconSetup> setup() const;  // of the icon created last
    bool running() const;                                  // its loop is running
    bool stopped() const;                                  // stop() was called
    bool docked() const;
    std::optional<std::thread::id> loop_thread() const;
    // Waits until the events asked for so far have run on the icon's thread.
    bool wait_idle(std::chrono::milliseconds timeout = std::chrono::milliseconds(3000)) const;

    // --- what FakePlatform::create_tray_icon makes ---
    std::unique_ptr<platform::TrayIcon> create(platform::TrayIconSetup setup);

private:
    friend class FakeTrayIcon;
    void queue(std::function<void(const platform::TrayIconSetup&)> event);

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool available_ = true;
    bool created_ = false;
    bool running_ = false;
    bool stopped_ = false;
    bool docked_ = false;
    int busy_ = 0;  // events queued or running
    std::optional<std::thread::id> loop_thread_;
    std::optional<platform::TrayIconSetup> setup_;
    std::deque<std::function<void(const platform::TrayIconSetup&)>> events_;
};

}  // namespace lumivane::fake
