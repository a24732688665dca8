/*
 * Plays a system tray for tests. Each scripted tray event becomes a closure in a queue, and the
 * thread inside run() takes them out one by one and calls the handlers of the icon's setup.
 * FakeTray holds the state, guarded by its mutex, and the icon only refers to it, so the tray must
 * outlive the icon. A test creates the icon, starts run() on some thread, and uses wait_idle() to
 * learn that its events have been handled.
 */
#include "fake_tray.h"

namespace lumivane::fake {

class FakeTrayIcon : public platform::TrayIcon {
public:
    FakeTrayIcon(FakeTray& tray, platform::TrayIconSetup setup) : tray_(tray), setup_(std::move(setup)) {}
    ~FakeTrayIcon() override {
        std::lock_guard lock(tray_.mutex_);
        tray_.docked_ = false;
    }

    void run() override {
        std::unique_lock lock(tray_.mutex_);
        tray_.running_ = true;
        tray_.loop_thread_ = std::this_thread::get_id();
        tray_.changed_.notify_all();
        // The flag is checked before each event, so once stop() is called the event in progress
        // finishes and later ones stay queued.
        while (!tray_.stopped_) {
            if (tray_.events_.empty()) {
                tray_.changed_.wait(lock);
                continue;
            }
            auto event = std::move(tray_.events_.front());
            tray_.events_.pop_front();
            // Handlers run without the lock because they may come back to the tray: a menu action
            // may call stop(), and the go_away() event locks this same non-recursive mutex.
            lock.unlock();
            event(setup_);
            lock.lock();
            // Lowered only after the handler returned, so an event still counts as busy while it
            // runs.
            --tray_.busy_;
            tray_.changed_.notify_all();
        }
        tray_.running_ = false;
        tray_.changed_.notify_all();
    }

    void stop() override {
        std::lock_guard lock(tray_.mutex_);
        tray_.stopped_ = true;
        tray_.changed_.notify_all();
    }

    bool docked() const override {
        std::lock_guard lock(tray_.mutex_);
        return tray_.docked_;
    }

private:
    FakeTray& tray_;
    const platform::TrayIconSetup setup_;
};

void FakeTray::set_available(bool available) {
    std::lock_guard lock(mutex_);
    available_ = available;
}

void FakeTray::queue(std::function<void(const platform::TrayIconSetup&)> event) {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
    ++busy_;
    changed_.notify_all();
}

void FakeTray::click(int button, platform::TrayPoint at) {
    // Other buttons are queued and counted too, but call no handler.
    queue([button, at](const platform::TrayIconSetup& setup) {
        if (button == 1) {
            for (const auto& item : setup.menu)
                if (item.is_default && item.action) item.action();
        } else if (button == 3 && setup.show_menu) {
            setup.show_menu(at);
        }
    });
}

void FakeTray::hover(bool inside, platform::TrayPoint at) {
    queue([inside, at](const platform::TrayIconSetup& setup) {
        if (inside && setup.show_tooltip) setup.show_tooltip(at);
        if (!inside && setup.hide_tooltip) setup.hide_tooltip();
    });
}

void FakeTray::go_away() {
    // The flag changes on the loop's thread, and the lock is released before the handler runs, so
    // a handler that asks docked() gets false instead of blocking.
    queue([this](const platform::TrayIconSetup& setup) {
        {
            std::lock_guard lock(mutex_);
            docked_ = false;
        }
        if (setup.tray_presence) setup.tray_presence(false);
    });
}

void FakeTray::come_back() {
    queue([this](const platform::TrayIconSetup& setup) {
        {
            std::lock_guard lock(mutex_);
            docked_ = true;
        }
        if (setup.tray_presence) setup.tray_presence(true);
    });
}

bool FakeTray::icon_created() const {
    std::lock_guard lock(mutex_);
    return created_;
}

std::optional<platform::TrayIconSetup> FakeTray::setup() const {
    std::lock_guard lock(mutex_);
    return setup_;
}

bool FakeTray::running() const {
    std::lock_guard lock(mutex_);
    return running_;
}

bool FakeTray::stopped() const {
    std::lock_guard lock(mutex_);
    return stopped_;
}

bool FakeTray::docked() const {
    std::lock_guard lock(mutex_);
    return docked_;
}

std::optional<std::thread::id> FakeTray::loop_thread() const {
    std::lock_guard lock(mutex_);
    return loop_thread_;
}

bool FakeTray::wait_idle(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // Events queued before run() starts keep busy_ above 0, so this waits for the loop to handle
    // them and returns false if the time runs out first.
    return changed_.wait_for(lock, timeout, [&] { return busy_ == 0 && (running_ || events_.empty()); });
}

std::unique_ptr<platform::TrayIcon> FakeTray::create(platform::TrayIconSetup setup) {
    std::lock_guard lock(mutex_);
    if (!available_) return nullptr;
    created_ = true;
    docked_ = true;
    // Clears an earlier icon's stop(), which would otherwise end the new icon's loop at once.
    stopped_ = false;
    setup_ = setup;
    return std::make_unique<FakeTrayIcon>(*this, std::move(setup));
}

}  // namespace lumivane::fake
