#include "fake_platform.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <utility>

namespace lumivane::fake {

namespace {
// The system tells combinations apart by modifiers and key; the no-repeat flag is no part of it.
std::pair<std::uint32_t, std::uint32_t> combo(std::uint32_t modifiers, std::uint32_t vk) {
    return {modifiers & ~MOD_NOREPEAT, vk};
}
}  // namespace

class FakeGammaDevice : public platform::GammaDevice {
public:
    FakeGammaDevice(FakePlatform& owner, std::string name) : owner_(owner), name_(std::move(name)) {}
    ~FakeGammaDevice() override {
        std::lock_guard lock(owner_.mutex_);
        owner_.display(name_).open_count--;
    }
    bool get_ramp(GammaRamp& out) override {
        std::lock_guard lock(owner_.mutex_);
        FakeDisplay& d = owner_.display(name_);
        ++d.reads;
        if (d.start_unreadable) return false;
        out = d.ramp;
        return true;
    }
    platform::RampResult set_ramp(const GammaRamp& ramp) override {
        std::lock_guard lock(owner_.mutex_);
        return write(owner_.display(name_), ramp);
    }
    void send_ramp(const GammaRamp& ramp) override {
        std::lock_guard lock(owner_.mutex_);
        FakeDisplay& d = owner_.display(name_);
        answer_ = write(d, ramp);
        later_.reset();
        if (d.answers_later) later_ = std::exchange(answer_, platform::RampResult::Applied);
        d.unanswered = 1;
    }
    platform::RampResult confirm_sent() override {
        std::lock_guard lock(owner_.mutex_);
        ++owner_.display(name_).confirms;
        return std::exchange(later_, std::nullopt).value_or(platform::RampResult::Applied);
    }
    std::optional<platform::RampResult> poll_sent() override {
        std::lock_guard lock(owner_.mutex_);
        FakeDisplay& d = owner_.display(name_);
        ++d.polls;
        if (d.hold_answers) return std::nullopt;
        d.unanswered = 0;
        return std::exchange(answer_, std::nullopt);
    }
    std::optional<platform::RampResult> wait_sent() override {
        std::lock_guard lock(owner_.mutex_);
        owner_.display(name_).unanswered = 0;
        return std::exchange(answer_, std::nullopt);
    }
    int answer_fd() const override {
        std::lock_guard lock(owner_.mutex_);
        return owner_.display(name_).answer_fd;
    }
    void drain() override {
        std::lock_guard lock(owner_.mutex_);
        ++owner_.display(name_).drains;
    }

private:
    static bool beyond(const GammaRamp& ramp, int deviation) {
        for (const GammaArray* ch : {&ramp.red, &ramp.green, &ramp.blue}) {
            for (int i = 0; i < 256; ++i)
                if (std::abs(int{(*ch)[static_cast<std::size_t>(i)]} - i * 257) > deviation) return true;
        }
        return false;
    }
    static platform::RampResult write(FakeDisplay& d, const GammaRamp& ramp) {
        if (d.unanswered > 0) ++d.overlapping_sends;
        d.writes.push_back(ramp);
        if (d.refuses_ramps) return d.refusal;
        if (d.ignores_ramps) return platform::RampResult::Applied;
        if (d.limit_deviation && beyond(ramp, d.limit_deviation))
            return d.limit_ignores ? platform::RampResult::Applied : d.refusal;
        d.ramp = ramp;
        for (GammaArray* ch : {&d.ramp.red, &d.ramp.green, &d.ramp.blue}) {
            for (auto& v : *ch) v = std::max(v, d.clamp_floor);
        }
        return platform::RampResult::Applied;
    }

    FakePlatform& owner_;
    std::string name_;
    std::optional<platform::RampResult> answer_;
    std::optional<platform::RampResult> later_;
};

// Like the system's event: one flag, set by any thread, taken by the next wait.
class FakeWakeSignal : public platform::WakeSignal {
public:
    explicit FakeWakeSignal(FakePlatform& owner) : owner_(owner) {}
    void signal() override {
        {
            std::lock_guard lock(owner_.mutex_);
            owner_.wake_pending_ = true;
        }
        owner_.message_cv_.notify_all();
    }

private:
    FakePlatform& owner_;
};

class FakeRegistrar : public platform::HotkeyRegistrar {
public:
    explicit FakeRegistrar(FakePlatform& owner)
        : owner_(owner), wake_(std::make_shared<FakeWakeSignal>(owner)) {
        std::lock_guard lock(owner_.mutex_);
        owner_.registrars_alive_++;
    }
    platform::HotkeyResult register_hotkey(int id, std::uint32_t modifiers, std::uint32_t vk) override {
        std::lock_guard lock(owner_.mutex_);
        if (owner_.lacking_keys_.count(vk)) return platform::HotkeyResult::NoSuchKey;
        if (owner_.held_elsewhere_.count(combo(modifiers, vk))) return platform::HotkeyResult::HeldElsewhere;
        for (const auto& [held_id, reg] : owner_.registrations_) {
            if (held_id == id || combo(reg.modifiers, reg.vk) == combo(modifiers, vk)) {
                return platform::HotkeyResult::AlreadyRegistered;
            }
        }
        owner_.registrations_[id] = Registration{modifiers, vk};
        return platform::HotkeyResult::Registered;
    }
    bool unregister_hotkey(int id) override {
        std::lock_guard lock(owner_.mutex_);
        owner_.followed_.erase(id);
        return owner_.registrations_.erase(id) > 0;
    }
    bool peek_message(platform::HotkeyMessage& out) override {
        std::lock_guard lock(owner_.mutex_);
        owner_.peeks_++;
        if (owner_.messages_.empty()) return false;
        out = owner_.messages_.front();
        owner_.messages_.pop_front();
        return true;
    }
    void dispatch_message(const platform::HotkeyMessage& msg) override {
        std::lock_guard lock(owner_.mutex_);
        owner_.dispatched_.emplace_back(msg.message, msg.wparam);
    }
    bool wait_message(std::optional<std::chrono::milliseconds> timeout) override {
        std::unique_lock lock(owner_.mutex_);
        owner_.waits_++;
        const auto ready = [this] { return !owner_.messages_.empty() || owner_.wake_pending_; };
        if (timeout) {
            owner_.message_cv_.wait_for(lock, *timeout, ready);
        } else {
            owner_.message_cv_.wait(lock, ready);
        }
        const bool woken = ready();
        owner_.wake_pending_ = false;
        return woken;
    }
    std::shared_ptr<platform::WakeSignal> wake_signal() override { return wake_; }
    bool follow_release(int id) override {
        std::lock_guard lock(owner_.mutex_);
        if (!owner_.registrations_.count(id)) return false;
        owner_.followed_.insert(id);
        return true;
    }
    bool install_keyboard_hook() override {
        std::lock_guard lock(owner_.mutex_);
        owner_.hook_requests_++;
        if (owner_.hook_refused_) return false;
        owner_.hooks_installed_++;
        hooked_ = true;
        return true;
    }
    ~FakeRegistrar() override {
        std::lock_guard lock(owner_.mutex_);
        owner_.registrars_alive_--;
        if (hooked_) owner_.hooks_installed_--;
    }

private:
    FakePlatform& owner_;
    std::shared_ptr<FakeWakeSignal> wake_;
    bool hooked_ = false;  // service thread only
};

class FakeLock : public platform::InstanceLock {
public:
    explicit FakeLock(FakePlatform& owner) : owner_(owner) {}
    ~FakeLock() override {
        std::lock_guard lock(owner_.mutex_);
        owner_.lock_held_ = false;
        owner_.activation_handler_ = nullptr;
    }
    void set_activation_handler(std::function<void()> handler) override {
        std::lock_guard lock(owner_.mutex_);
        owner_.activation_handler_ = std::move(handler);
    }

private:
    FakePlatform& owner_;
};

FakeDisplay& FakePlatform::add_display(std::string device_name, std::string display_name, bool active) {
    std::lock_guard lock(mutex_);
    FakeDisplay d;
    d.device_name = std::move(device_name);
    d.display_name = std::move(display_name);
    d.active = active;
    // A plausible start ramp that is not the neutral one, so restoring it is observable.
    for (int i = 0; i < 256; ++i) {
        d.ramp.red[i] = static_cast<std::uint16_t>(i * 200);
        d.ramp.green[i] = static_cast<std::uint16_t>(i * 220);
        d.ramp.blue[i] = static_cast<std::uint16_t>(i * 240);
    }
    displays_.push_back(std::move(d));
    return displays_.back();
}

FakeDisplay& FakePlatform::display(const std::string& device_name) {
    for (auto& d : displays_) {
        if (d.device_name == device_name) return d;
    }
    throw std::out_of_range("no fake display " + device_name);
}

void FakePlatform::hold_elsewhere(std::uint32_t modifiers, std::uint32_t vk) {
    std::lock_guard lock(mutex_);
    held_elsewhere_.insert(combo(modifiers, vk));
}

void FakePlatform::lack_key(std::uint32_t vk) {
    std::lock_guard lock(mutex_);
    lacking_keys_.insert(vk);
}

void FakePlatform::inject_message(std::uint32_t message, std::uintptr_t wparam) {
    {
        std::lock_guard lock(mutex_);
        messages_.push_back(platform::HotkeyMessage{message, wparam});
    }
    message_cv_.notify_all();
}

bool FakePlatform::press(std::uint32_t modifiers, std::uint32_t vk) {
    {
        std::lock_guard lock(mutex_);
        const auto held = std::find_if(registrations_.begin(), registrations_.end(), [&](const auto& entry) {
            return combo(entry.second.modifiers, entry.second.vk) == combo(modifiers, vk);
        });
        if (held == registrations_.end()) return false;
        messages_.push_back(platform::HotkeyMessage{WM_HOTKEY, static_cast<std::uintptr_t>(held->first)});
    }
    message_cv_.notify_all();
    return true;
}

bool FakePlatform::release(std::uint32_t modifiers, std::uint32_t vk) {
    {
        std::lock_guard lock(mutex_);
        const auto held = std::find_if(registrations_.begin(), registrations_.end(), [&](const auto& entry) {
            return combo(entry.second.modifiers, entry.second.vk) == combo(modifiers, vk);
        });
        if (held == registrations_.end() || followed_.erase(held->first) == 0) return false;
        messages_.push_back(
            platform::HotkeyMessage{platform::HOTKEY_RELEASED, static_cast<std::uintptr_t>(held->first)});
    }
    message_cv_.notify_all();
    return true;
}

int FakePlatform::peeks() const {
    std::lock_guard lock(mutex_);
    return peeks_;
}

int FakePlatform::waits() const {
    std::lock_guard lock(mutex_);
    return waits_;
}

std::map<int, Registration> FakePlatform::registrations() const {
    std::lock_guard lock(mutex_);
    return registrations_;
}

int FakePlatform::registrars_alive() const {
    std::lock_guard lock(mutex_);
    return registrars_alive_;
}

void FakePlatform::refuse_keyboard_hook(bool refused) {
    std::lock_guard lock(mutex_);
    hook_refused_ = refused;
}

int FakePlatform::keyboard_hook_requests() const {
    std::lock_guard lock(mutex_);
    return hook_requests_;
}

int FakePlatform::keyboard_hooks_installed() const {
    std::lock_guard lock(mutex_);
    return hooks_installed_;
}

std::vector<std::pair<std::uint32_t, std::uintptr_t>> FakePlatform::dispatched() const {
    std::lock_guard lock(mutex_);
    return dispatched_;
}

std::vector<std::string> FakePlatform::opened_urls() const {
    std::lock_guard lock(mutex_);
    return urls_;
}

int FakePlatform::dpi_calls() const {
    std::lock_guard lock(mutex_);
    return dpi_calls_;
}

void FakePlatform::set_lock_held_elsewhere(bool held) {
    std::lock_guard lock(mutex_);
    lock_held_elsewhere_ = held;
}

bool FakePlatform::lock_held() const {
    std::lock_guard lock(mutex_);
    return lock_held_;
}

void FakePlatform::set_activation_channel(bool answers) {
    std::lock_guard lock(mutex_);
    activation_channel_ = answers;
}

int FakePlatform::activation_requests() const {
    std::lock_guard lock(mutex_);
    return activation_requests_;
}

void FakePlatform::fire_activation() {
    std::function<void()> handler;
    {
        std::lock_guard lock(mutex_);
        handler = activation_handler_;
    }
    if (handler) handler();
}

void FakePlatform::add_window(platform::WindowHandle handle, std::string title, bool visible) {
    std::lock_guard lock(mutex_);
    windows_.push_back(platform::TopLevelWindow{handle, visible, std::move(title)});
}

std::vector<platform::WindowHandle> FakePlatform::restored() const {
    std::lock_guard lock(mutex_);
    return restored_;
}

void FakePlatform::prepare_fonts() {
    std::lock_guard lock(mutex_);
    font_calls_++;
}

int FakePlatform::font_calls() const {
    std::lock_guard lock(mutex_);
    return font_calls_;
}

void FakePlatform::set_dpi_aware() {
    std::lock_guard lock(mutex_);
    dpi_calls_++;
}

bool FakePlatform::enum_display_device(std::uint32_t index, platform::DisplayDevice& out) {
    std::lock_guard lock(mutex_);
    if (index >= displays_.size()) return false;
    const FakeDisplay& d = displays_[index];
    out.device_name = d.device_name;
    out.display_name = d.display_name;
    out.active = d.active;
    out.monitor_name = d.monitor_name;
    return true;
}

std::unique_ptr<platform::GammaDevice> FakePlatform::open_gamma_device(const std::string& device_name) {
    {
        std::lock_guard lock(mutex_);
        FakeDisplay* found = nullptr;
        for (auto& d : displays_) {
            if (d.device_name == device_name) found = &d;
        }
        if (found == nullptr || found->cannot_open) return nullptr;
        found->open_count++;
    }
    return std::make_unique<FakeGammaDevice>(*this, device_name);
}

std::unique_ptr<platform::HotkeyRegistrar> FakePlatform::create_hotkey_registrar() {
    return std::make_unique<FakeRegistrar>(*this);
}

platform::LockAttempt FakePlatform::acquire_instance_lock(const std::string&) {
    std::lock_guard lock(mutex_);
    if (!lock_unavailable_.empty()) return {nullptr, platform::LockResult::Unavailable, lock_unavailable_};
    if (lock_held_elsewhere_ || lock_held_) return {nullptr, platform::LockResult::HeldElsewhere, {}};
    lock_held_ = true;
    return {std::make_unique<FakeLock>(*this), platform::LockResult::Acquired, {}};
}

namespace {
class FakeFolderLock : public platform::InstanceLock {
public:
    void set_activation_handler(std::function<void()>) override {}
};
}  // namespace

platform::LockAttempt FakePlatform::lock_config_folder(const std::filesystem::path& folder) {
    std::lock_guard lock(mutex_);
    if (!folder_unavailable_.empty())
        return {nullptr, platform::LockResult::Unavailable, folder_unavailable_};
    if (folder_held_elsewhere_) return {nullptr, platform::LockResult::HeldElsewhere, {}};
    locked_folders_.push_back(folder);
    return {std::make_unique<FakeFolderLock>(), platform::LockResult::Acquired, {}};
}

void FakePlatform::set_lock_unavailable(std::string reason) {
    std::lock_guard lock(mutex_);
    lock_unavailable_ = std::move(reason);
}

void FakePlatform::set_config_folder_held_elsewhere(bool held) {
    std::lock_guard lock(mutex_);
    folder_held_elsewhere_ = held;
}

void FakePlatform::set_config_folder_unavailable(std::string reason) {
    std::lock_guard lock(mutex_);
    folder_unavailable_ = std::move(reason);
}

std::vector<std::filesystem::path> FakePlatform::locked_config_folders() const {
    std::lock_guard lock(mutex_);
    return locked_folders_;
}

bool FakePlatform::request_activation(const std::string&) {
    std::lock_guard lock(mutex_);
    activation_requests_++;
    return activation_channel_;
}

std::optional<platform::WindowHandle> FakePlatform::find_window(const std::string& exact_title) {
    std::lock_guard lock(mutex_);
    for (const auto& w : windows_) {
        if (w.title == exact_title) return w.handle;
    }
    return std::nullopt;
}

void FakePlatform::enum_windows(const std::function<bool(const platform::TopLevelWindow&)>& visit) {
    std::vector<platform::TopLevelWindow> snapshot;
    {
        std::lock_guard lock(mutex_);
        snapshot = windows_;
    }
    for (const auto& w : snapshot) {
        if (!visit(w)) return;
    }
}

void FakePlatform::restore_window(platform::WindowHandle window) {
    std::lock_guard lock(mutex_);
    restored_.push_back(window);
}

void FakePlatform::open_url(const std::string& url) {
    std::lock_guard lock(mutex_);
    urls_.push_back(url);
}

std::unique_ptr<platform::TrayIcon> FakePlatform::create_tray_icon(platform::TrayIconSetup setup) {
    return tray_.create(std::move(setup));
}

void FakePlatform::set_desktop(platform::DesktopLayout layout) {
    std::lock_guard lock(mutex_);
    desktop_ = std::move(layout);
}

platform::DesktopLayout FakePlatform::desktop_layout() {
    std::lock_guard lock(mutex_);
    return desktop_;
}

class FakeDisplayWatch : public platform::DisplayWatch {
public:
    explicit FakeDisplayWatch(FakePlatform& owner) : owner_(owner) {}
    ~FakeDisplayWatch() override {
        std::lock_guard lock(owner_.mutex_);
        owner_.display_handler_ = nullptr;
        owner_.display_watches_--;
    }

private:
    FakePlatform& owner_;
};

std::unique_ptr<platform::DisplayWatch> FakePlatform::watch_displays(
    std::function<void(platform::DisplayEvent)> on_event) {
    std::lock_guard lock(mutex_);
    display_handler_ = std::move(on_event);
    display_watches_++;
    return std::make_unique<FakeDisplayWatch>(*this);
}

class FakeForegroundWatch : public platform::ForegroundWatch {
public:
    explicit FakeForegroundWatch(FakePlatform& owner) : owner_(owner) {}
    ~FakeForegroundWatch() override {
        std::lock_guard lock(owner_.mutex_);
        owner_.foreground_handlers_ = {};
        owner_.foreground_watches_--;
    }

private:
    FakePlatform& owner_;
};

std::unique_ptr<platform::ForegroundWatch> FakePlatform::watch_foreground(
    platform::ForegroundHandlers handlers) {
    std::lock_guard lock(mutex_);
    foreground_handlers_ = std::move(handlers);
    foreground_watches_++;
    return std::make_unique<FakeForegroundWatch>(*this);
}

std::vector<platform::ForegroundWindow> FakePlatform::program_windows() {
    std::lock_guard lock(mutex_);
    return program_windows_;
}

void FakePlatform::set_program_windows(std::vector<platform::ForegroundWindow> windows) {
    std::lock_guard lock(mutex_);
    program_windows_ = std::move(windows);
}

int FakePlatform::foreground_watches() const {
    std::lock_guard lock(mutex_);
    return foreground_watches_;
}

bool FakePlatform::fire_foreground(const platform::ForegroundWindow& window) {
    std::function<void(const platform::ForegroundWindow&)> handler;
    {
        std::lock_guard lock(mutex_);
        handler = foreground_handlers_.changed;
    }
    if (!handler) return false;
    handler(window);
    return true;
}

bool FakePlatform::fire_window_closed(platform::WindowHandle window) {
    std::function<void(platform::WindowHandle)> handler;
    {
        std::lock_guard lock(mutex_);
        handler = foreground_handlers_.closed;
    }
    if (!handler) return false;
    handler(window);
    return true;
}

bool FakePlatform::fire_unfollowable() {
    std::function<void()> handler;
    {
        std::lock_guard lock(mutex_);
        handler = foreground_handlers_.unfollowable;
    }
    if (!handler) return false;
    handler();
    return true;
}

bool FakePlatform::fire_display_event(platform::DisplayEvent event) {
    std::function<void(platform::DisplayEvent)> handler;
    {
        std::lock_guard lock(mutex_);
        handler = display_handler_;
    }
    if (!handler) return false;
    handler(event);
    return true;
}

int FakePlatform::display_watches() const {
    std::lock_guard lock(mutex_);
    return display_watches_;
}

void FakePlatform::set_gamma_support(platform::GammaSupport support) {
    std::lock_guard lock(mutex_);
    gamma_support_ = support;
}

void FakePlatform::set_gamma_limit(platform::GammaLimit limit) {
    std::lock_guard lock(mutex_);
    gamma_limit_ = limit;
}

void FakePlatform::set_lift_outcome(platform::GammaLimitLift outcome) {
    std::lock_guard lock(mutex_);
    lift_outcome_ = std::move(outcome);
}

int FakePlatform::lift_requests() const {
    std::lock_guard lock(mutex_);
    return lift_requests_;
}

platform::GammaLimit FakePlatform::gamma_limit() {
    std::lock_guard lock(mutex_);
    return gamma_limit_;
}

void FakePlatform::set_lift_delay(std::chrono::milliseconds delay) {
    std::lock_guard lock(mutex_);
    lift_delay_ = delay;
}

std::thread::id FakePlatform::lift_thread() const {
    std::lock_guard lock(mutex_);
    return lift_thread_;
}

platform::GammaLimitLift FakePlatform::lift_gamma_limit() {
    std::chrono::milliseconds delay;
    {
        std::lock_guard lock(mutex_);
        delay = lift_delay_;
        lift_thread_ = std::this_thread::get_id();
    }
    std::this_thread::sleep_for(delay);
    std::lock_guard lock(mutex_);
    ++lift_requests_;
    if (lift_outcome_.outcome == platform::GammaLimitLift::Outcome::Lifted)
        gamma_limit_ = platform::GammaLimit::Lifted;
    return lift_outcome_;
}

platform::GammaSupport FakePlatform::gamma_support() {
    std::lock_guard lock(mutex_);
    return gamma_support_;
}

void FakePlatform::set_color_pipeline(const std::string& device_name, platform::ColorPipeline pipeline) {
    std::lock_guard lock(mutex_);
    color_pipelines_[device_name] = pipeline;
}

platform::ColorPipeline FakePlatform::color_pipeline(const std::string& device_name) {
    std::lock_guard lock(mutex_);
    const auto found = color_pipelines_.find(device_name);
    return found != color_pipelines_.end() ? found->second : platform::ColorPipeline::Standard;
}

}  // namespace lumivane::fake
