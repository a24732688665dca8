#pragma once

// A scriptable stand-in for the operating system: displays that are active or not, devices that
// cannot be opened, whose start ramp cannot be read or that refuse ramps, a hotkey registrar
// that refuses duplicates and combinations held by another program, and injectable messages.
// All state is guarded by one mutex: the hotkey service waits and looks from its own thread.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "fake_tray.h"
#include "keys/key_codes.h"
#include "platform/platform.h"

namespace lumivane::fake {

struct FakeDisplay {
    std::string device_name;
    std::string display_name;
    bool active = true;
    std::string monitor_name;       // the monitor's own name, as the system gives it (or none)
    bool cannot_open = false;       // open_gamma_device returns nullptr
    bool start_unreadable = false;  // get_ramp fails
    bool refuses_ramps = false;     // set_ramp refuses every ramp, with `refusal`
    platform::RampResult refusal = platform::RampResult::Rejected;
    bool ignores_ramps = false;     // every ramp is accepted (Applied) and the one in force stays
    std::uint16_t clamp_floor = 0;  // accepted ramps go in force with every entry at least this
    // Non-zero: a ramp with an entry farther than this from the neutral one (i * 257) is refused
    // with `refusal` (ignored instead with limit_ignores), as Windows keeps ramps near neutral.
    std::uint16_t limit_deviation = 0;
    bool limit_ignores = false;
    GammaRamp ramp{};               // the ramp "in force"; refused writes leave it as is
    std::vector<GammaRamp> writes;  // every ramp handed to set_ramp or send_ramp, accepted or not
    // A ramp handed to send_ramp takes effect at once, but its answer is kept back from poll_sent
    // while this is set (as a server's answer is still on its way); wait_sent always gets it.
    bool hold_answers = false;
    // send_ramp answers Applied at once whatever becomes of the ramp; its real outcome is given by
    // confirm_sent, as a server answers an unchecked write only when it refuses it, and later.
    bool answers_later = false;
    int confirms = 0;           // confirm_sent calls
    int unanswered = 0;         // ramps sent whose answer has not been taken
    int overlapping_sends = 0;  // ramps sent (or set) while an earlier one was still unanswered
    int polls = 0;              // poll_sent calls
    int reads = 0;              // get_ramp calls
    int answer_fd = -1;         // what its devices give as answer_fd (a descriptor of the test's)
    int drains = 0;             // drain calls
    int open_count = 0;         // devices currently open on this display
};

struct Registration {
    std::uint32_t modifiers = 0;
    std::uint32_t vk = 0;
};

class FakePlatform : public platform::Platform {
public:
    FakePlatform() = default;

    // --- scripting (any thread) ---
    FakeDisplay& add_display(std::string device_name, std::string display_name, bool active = true);
    FakeDisplay& display(const std::string& device_name);
    // Combinations "held by another program": registering them is refused.
    void hold_elsewhere(std::uint32_t modifiers, std::uint32_t vk);
    // A key this keyboard lacks: registering any combination with it is refused.
    void lack_key(std::uint32_t vk);
    // Queue a message for the registering thread, as the system would deliver it.
    void inject_message(std::uint32_t message, std::uintptr_t wparam);
    void inject_hotkey(int id) { inject_message(WM_HOTKEY, static_cast<std::uintptr_t>(id)); }
    // Press a registered combination: injects WM_HOTKEY with the id currently holding it.
    bool press(std::uint32_t modifiers, std::uint32_t vk);
    // Let go of a pressed combination whose release the service asked to follow: injects
    // HOTKEY_RELEASED with its id. False when no release was asked for.
    bool release(std::uint32_t modifiers, std::uint32_t vk);
    // The next keyboard hook asked for cannot be installed.
    void refuse_keyboard_hook(bool refused);

    // --- inspection (any thread) ---
    std::map<int, Registration> registrations() const;  // id -> combination, currently held
    int registrars_alive() const;
    // How often a registrar was asked for the keyboard hook, and how many hooks are in place now.
    int keyboard_hook_requests() const;
    int keyboard_hooks_installed() const;
    // How often a registrar looked at its queue (peek_message) and how often it began a wait
    // (wait_message): an idle service does neither.
    int peeks() const;
    int waits() const;
    std::vector<std::pair<std::uint32_t, std::uintptr_t>> dispatched() const;
    std::vector<std::string> opened_urls() const;
    int dpi_calls() const;
    int font_calls() const;

    // --- single instance and windows ---
    void set_lock_held_elsewhere(bool held);
    // Non-empty: no lock can be made at all, for this reason.
    void set_lock_unavailable(std::string reason);
    // The configuration folder: locked by another instance, or not lockable (non-empty reason).
    void set_config_folder_held_elsewhere(bool held);
    void set_config_folder_unavailable(std::string reason);
    std::vector<std::filesystem::path> locked_config_folders() const;  // every folder locked, in order
    bool lock_held() const;                                            // held by this fake process
    void set_activation_channel(bool answers);
    int activation_requests() const;
    void fire_activation();  // what a second instance's request does to the holder
    void add_window(platform::WindowHandle handle, std::string title, bool visible);
    std::vector<platform::WindowHandle> restored() const;

    // --- tray and desktop ---
    FakeTray& tray() { return tray_; }
    // The monitors (each with its work area, the whole monitor unless set) and the pointer.
    void set_desktop(platform::DesktopLayout layout);
    // What gamma_support answers (Honoured unless set); nothing else changes with it.
    void set_gamma_support(platform::GammaSupport support);
    // What color_pipeline answers for the device (Standard unless set), as when the user turns
    // HDR on or off; its ramps are still taken and read back as written.
    void set_color_pipeline(const std::string& device_name, platform::ColorPipeline pipeline);
    // The system's limit on ramps (None unless set), and what lifting it comes to (Lifted unless
    // set; a lift that comes out Lifted makes the limit Lifted).
    void set_gamma_limit(platform::GammaLimit limit);
    void set_lift_outcome(platform::GammaLimitLift outcome);
    int lift_requests() const;
    // The lift waits this long before it answers, as the elevation prompt keeps it waiting.
    void set_lift_delay(std::chrono::milliseconds delay);
    // The thread that last asked for the lift.
    std::thread::id lift_thread() const;
    // Display events: delivered to the watch's handler on the calling thread, as a system's
    // thread would; false when no watch is running.
    bool fire_display_event(platform::DisplayEvent event);
    int display_watches() const;  // running now

    // Foreground windows: raised by a test, delivered to the watch's handlers on the calling
    // thread, as a system's thread would; false when no watch is running.
    bool fire_foreground(const platform::ForegroundWindow& window);
    bool fire_window_closed(platform::WindowHandle window);
    bool fire_unfollowable();
    int foreground_watches() const;  // running now
    // What program_windows answers.
    void set_program_windows(std::vector<platform::ForegroundWindow> windows);

    std::mutex& mutex() const { return mutex_; }

    // --- Platform ---
    void set_dpi_aware() override;
    void prepare_fonts() override;
    bool enum_display_device(std::uint32_t index, platform::DisplayDevice& out) override;
    std::unique_ptr<platform::GammaDevice> open_gamma_device(const std::string& device_name) override;
    platform::GammaSupport gamma_support() override;
    platform::ColorPipeline color_pipeline(const std::string& device_name) override;
    platform::GammaLimit gamma_limit() override;
    platform::GammaLimitLift lift_gamma_limit() override;
    std::unique_ptr<platform::DisplayWatch> watch_displays(
        std::function<void(platform::DisplayEvent)> on_event) override;
    std::unique_ptr<platform::ForegroundWatch> watch_foreground(
        platform::ForegroundHandlers handlers) override;
    std::vector<platform::ForegroundWindow> program_windows() override;
    std::unique_ptr<platform::HotkeyRegistrar> create_hotkey_registrar() override;
    platform::LockAttempt acquire_instance_lock(const std::string& name) override;
    platform::LockAttempt lock_config_folder(const std::filesystem::path& folder) override;
    bool request_activation(const std::string& name) override;
    std::optional<platform::WindowHandle> find_window(const std::string& exact_title) override;
    void enum_windows(const std::function<bool(const platform::TopLevelWindow&)>& visit) override;
    void restore_window(platform::WindowHandle window) override;
    void open_url(const std::string& url) override;
    std::unique_ptr<platform::TrayIcon> create_tray_icon(platform::TrayIconSetup setup) override;
    platform::DesktopLayout desktop_layout() override;

private:
    friend class FakeGammaDevice;
    friend class FakeRegistrar;
    friend class FakeLock;
    friend class FakeWakeSignal;

    mutable std::mutex mutex_;
    // Signalled whenever a message is queued or the wake signal is given.
    std::condition_variable message_cv_;
    bool wake_pending_ = false;  // the wake signal, given and not yet taken by a wait
    int peeks_ = 0;
    int waits_ = 0;
    std::deque<FakeDisplay> displays_;  // deque: references stay valid as displays are added
    std::set<std::pair<std::uint32_t, std::uint32_t>> held_elsewhere_;
    std::set<std::uint32_t> lacking_keys_;
    std::map<int, Registration> registrations_;
    std::set<int> followed_;  // ids whose release the service asked to follow
    std::deque<platform::HotkeyMessage> messages_;
    std::vector<std::pair<std::uint32_t, std::uintptr_t>> dispatched_;
    int registrars_alive_ = 0;
    int hook_requests_ = 0;
    int hooks_installed_ = 0;
    bool hook_refused_ = false;
    std::vector<std::string> urls_;
    int dpi_calls_ = 0;
    int font_calls_ = 0;
    bool lock_held_elsewhere_ = false;
    bool lock_held_ = false;
    std::string lock_unavailable_;
    bool folder_held_elsewhere_ = false;
    std::string folder_unavailable_;
    std::vector<std::filesystem::path> locked_folders_;
    bool activation_channel_ = false;
    int activation_requests_ = 0;
    std::function<void()> activation_handler_;
    std::vector<platform::TopLevelWindow> windows_;
    std::vector<platform::WindowHandle> restored_;
    platform::DesktopLayout desktop_;
    platform::GammaSupport gamma_support_ = platform::GammaSupport::Honoured;
    std::map<std::string, platform::ColorPipeline> color_pipelines_;
    platform::GammaLimit gamma_limit_ = platform::GammaLimit::Unlimited;
    platform::GammaLimitLift lift_outcome_{platform::GammaLimitLift::Outcome::Lifted, {}};
    int lift_requests_ = 0;
    std::chrono::milliseconds lift_delay_{0};
    std::thread::id lift_thread_;
    std::function<void(platform::DisplayEvent)> display_handler_;
    int display_watches_ = 0;
    friend class FakeDisplayWatch;
    friend class FakeForegroundWatch;
    platform::ForegroundHandlers foreground_handlers_;
    int foreground_watches_ = 0;
    std::vector<platform::ForegroundWindow> program_windows_;
    FakeTray tray_;
};

}  // namespace lumivane::fake
