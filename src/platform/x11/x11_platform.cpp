// The Linux backend: RandR CRTC gamma, key grabs on the root windows, a flock'ed lock file with a
// user-only socket beside it, and xdg-open. XCB only: Tk owns Xlib on the UI thread.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/platform.h"
#include "platform/x11/displays.h"
#include "platform/posix/spawn.h"
#include "platform/x11/x11_backend.h"
#include "platform/x11/xcb_util.h"

namespace lumivane::platform {
namespace x11 {
namespace {

class X11Platform final : public Platform {
public:
    X11Platform(std::function<std::shared_ptr<Connection>()> open_connection, posix::InstanceRoots roots)
        : open_connection_(std::move(open_connection)), roots_(std::move(roots)) {}

    // DPI scaling on X11 is the toolkit's business (Tk reads the screen's resolution itself).
    void set_dpi_aware() override {}

    void prepare_fonts() override { prefer_local_fonts(); }

    bool enum_display_device(std::uint32_t index, DisplayDevice& out) override {
        std::lock_guard lock(mutex_);
        // Enumeration walks index 0, 1, 2...: take a fresh snapshot at its start.
        if (index == 0 || !snapshot_valid_) {
            snapshot_.clear();
            if (auto conn = connection_locked()) take_snapshot_locked(conn);
            snapshot_valid_ = true;
        }
        if (index >= snapshot_.size()) return false;
        const OutputEntry& entry = snapshot_[index];
        out.device_name = entry.device_name;
        out.display_name = entry.display_name;
        out.active = entry.active;
        out.identity = entry.identity;
        return true;
    }

    // From the last listing while RandR has announced no change since (a start opening every
    // display, the guardian told of each one): one listing for all, not one each. A display the
    // listing does not have, or cannot open, is looked for in a new one.
    std::unique_ptr<GammaDevice> open_gamma_device(const std::string& device_name) override {
        std::shared_ptr<Connection> conn;
        std::optional<OutputEntry> listed;
        {
            std::lock_guard lock(mutex_);
            conn = connection_locked();
            if (!conn) return nullptr;
            if (snapshot_holds_locked(conn)) listed = entry_locked(device_name);
        }
        if (listed) {
            if (auto device = open_crtc_gamma(conn, *listed)) return device;
        }
        {
            std::lock_guard lock(mutex_);
            take_snapshot_locked(conn);
            snapshot_valid_ = true;
            listed = entry_locked(device_name);
        }
        return listed ? open_crtc_gamma(std::move(conn), *listed) : nullptr;
    }

    // Asked of the server once per connection (a new one may reach another server).
    GammaSupport gamma_support() override {
        std::lock_guard lock(mutex_);
        const auto conn = connection_locked();
        if (!conn) return GammaSupport::Honoured;  // nothing to write to anyway
        if (support_checked_.lock() != conn) {
            support_ = server_is_xwayland(*conn) ? GammaSupport::NotHonoured : GammaSupport::Honoured;
            conn->discard_events();
            support_checked_ = conn;
        }
        return support_;
    }

    std::unique_ptr<DisplayWatch> watch_displays(std::function<void(DisplayEvent)> on_event) override {
        return watch_randr(open_connection_(), std::move(on_event));
    }

    std::unique_ptr<ForegroundWatch> watch_foreground(ForegroundHandlers handlers) override {
        return watch_active_window(open_connection_(), std::move(handlers));
    }

    std::vector<ForegroundWindow> program_windows() override {
        const auto conn = connection();
        std::vector<ForegroundWindow> found = x11::program_windows(conn);
        if (conn) conn->discard_events();
        return found;
    }

    std::unique_ptr<HotkeyRegistrar> create_hotkey_registrar() override { return make_hotkey_registrar(); }

    LockAttempt acquire_instance_lock(const std::string& name) override {
        return posix::acquire_instance_lock(name, roots_);
    }

    LockAttempt lock_config_folder(const std::filesystem::path& folder) override {
        return posix::lock_folder(folder);
    }

    bool request_activation(const std::string& name) override {
        return posix::request_activation(name, roots_);
    }

    std::optional<WindowHandle> find_window(const std::string& exact_title) override {
        std::optional<WindowHandle> found;
        const auto conn = connection();
        walk_top_level_windows(conn, [&](const TopLevelWindow& w) {
            if (w.title != exact_title) return true;
            found = w.handle;
            return false;
        });
        if (conn) conn->discard_events();
        return found;
    }

    void enum_windows(const std::function<bool(const TopLevelWindow&)>& visit) override {
        const auto conn = connection();
        walk_top_level_windows(conn, visit);
        if (conn) conn->discard_events();
    }

    // The map, restack and message requests are unchecked: a window that went away in between
    // leaves its errors in the event queue, emptied here.
    void restore_window(WindowHandle window) override {
        const auto conn = connection();
        x11::restore_window(conn, window);
        if (conn) conn->discard_events();
    }

    void open_url(const std::string& url) override { posix::spawn_detached({"xdg-open", url}); }

    std::unique_ptr<TrayIcon> create_tray_icon(TrayIconSetup setup) override {
        return make_tray_icon(std::move(setup));
    }

    DesktopLayout desktop_layout() override {
        const auto conn = connection();
        DesktopLayout layout = x11::desktop_layout(conn);
        if (conn) conn->discard_events();
        return layout;
    }

private:
    std::shared_ptr<Connection> connection() {
        std::lock_guard lock(mutex_);
        return connection_locked();
    }

    // One connection for enumeration, gamma devices and window searches; made again if the
    // server went away. Nothing on it reads events, so every use starts by emptying the queue.
    std::shared_ptr<Connection> connection_locked() {
        if (!conn_ || conn_->broken()) conn_ = open_connection_();
        if (conn_) conn_->discard_events();
        return conn_;
    }

    // A listing, with RandR told first to announce changes on the connection so that one after
    // it shows in the count.
    void take_snapshot_locked(const std::shared_ptr<Connection>& conn) {
        listen_for_configuration_changes(*conn);
        snapshot_ = list_outputs(*conn);
        conn->discard_events();
        snapshot_of_ = conn;
        snapshot_changes_ = conn->counted_events();
    }

    // The events were just read (connection_locked): none announced a change since the listing.
    bool snapshot_holds_locked(const std::shared_ptr<Connection>& conn) const {
        return snapshot_valid_ && snapshot_of_.lock() == conn && conn->counted_events() == snapshot_changes_;
    }

    std::optional<OutputEntry> entry_locked(const std::string& device_name) const {
        for (const OutputEntry& entry : snapshot_)
            if (entry.device_name == device_name) return entry;
        return std::nullopt;
    }

    const std::function<std::shared_ptr<Connection>()> open_connection_;
    const posix::InstanceRoots roots_;
    std::mutex mutex_;
    std::shared_ptr<Connection> conn_;
    std::vector<OutputEntry> snapshot_;
    bool snapshot_valid_ = false;
    std::weak_ptr<Connection> snapshot_of_;      // the connection the listing was made on
    std::uint64_t snapshot_changes_ = 0;         // its counted_events then
    std::weak_ptr<Connection> support_checked_;  // the connection support_ was found on
    GammaSupport support_ = GammaSupport::Honoured;
};

}  // namespace

std::unique_ptr<Platform> make_x11_platform(std::function<std::shared_ptr<Connection>()> open_connection,
                                            posix::InstanceRoots roots) {
    return std::make_unique<X11Platform>(std::move(open_connection), std::move(roots));
}

}  // namespace x11

std::unique_ptr<Platform> make_native_platform() {
    return x11::make_x11_platform([] { return x11::Connection::open(); });
}

}  // namespace lumivane::platform
