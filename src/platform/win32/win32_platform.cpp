// The Windows backend: GDI gamma ramps, thread-queue hotkeys, a named mutex, the title search,
// the notification-area icon and the shell for links. Each call is a thin pass to the system.

#include "platform/win32/windows_port.h"
#include <shellapi.h>

#include "platform/platform.h"
#include "platform/win32/win32_backend.h"

namespace lumivane::platform {
namespace win32 {
namespace {

class Win32Platform final : public Platform {
public:
    void set_dpi_aware() override { win32::set_dpi_aware(); }
    // Every monitor by EnumDisplayMonitors with its work area (the monitor less the task bar and
    // docked toolbars), the primary one flagged, and the cursor.
    DesktopLayout desktop_layout() override {
        DesktopLayout layout;
        EnumDisplayMonitors(
            nullptr, nullptr,
            [](HMONITOR monitor, HDC, LPRECT, LPARAM data) -> BOOL {
                MONITORINFOEXW info{};
                info.cbSize = sizeof info;
                if (GetMonitorInfoW(monitor, &info)) {
                    const RECT& r = info.rcMonitor;
                    const RECT& work = info.rcWork;
                    MonitorRect m{r.left, r.top, r.right - r.left, r.bottom - r.top,
                                  (info.dwFlags & MONITORINFOF_PRIMARY) != 0};
                    m.work_x = work.left;
                    m.work_y = work.top;
                    m.work_width = work.right - work.left;
                    m.work_height = work.bottom - work.top;
                    m.device_name = win32::narrow(std::wstring(info.szDevice));
                    reinterpret_cast<DesktopLayout*>(data)->monitors.push_back(m);
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&layout));
        POINT p{};
        if (GetCursorPos(&p)) layout.pointer = std::make_pair(static_cast<int>(p.x), static_cast<int>(p.y));
        return layout;
    }
    // Tk finds the system's fonts by their own names here; nothing to prepare.
    void prepare_fonts() override {}
    // Without a taskbar (another shell, or none) there is nowhere to put the icon: the window
    // then gets a frame and minimises to the task bar.
    std::unique_ptr<TrayIcon> create_tray_icon(TrayIconSetup setup) override {
        if (!tray_host_present()) return nullptr;
        return make_tray_icon(std::move(setup));
    }

    bool enum_display_device(std::uint32_t index, DisplayDevice& out) override {
        return win32::enum_display_device(index, out);
    }

    std::unique_ptr<GammaDevice> open_gamma_device(const std::string& device_name) override {
        return win32::open_gamma_device(device_name);
    }

    ColorPipeline color_pipeline(const std::string& device_name) override {
        return win32::color_pipeline(device_name);
    }
    GammaLimit gamma_limit() override { return gamma_limit_state(); }
    GammaLimitLift lift_gamma_limit() override { return win32::lift_gamma_limit(executable_path()); }

    std::unique_ptr<DisplayWatch> watch_displays(std::function<void(DisplayEvent)> on_event) override {
        return watch_display_messages(std::move(on_event));
    }

    std::unique_ptr<ForegroundWatch> watch_foreground(ForegroundHandlers handlers) override {
        return watch_foreground_events(std::move(handlers));
    }
    std::vector<ForegroundWindow> program_windows() override { return win32::program_windows(); }

    std::unique_ptr<HotkeyRegistrar> create_hotkey_registrar() override { return make_hotkey_registrar(); }

    LockAttempt acquire_instance_lock(const std::string& name) override {
        return win32::acquire_instance_lock(name);
    }

    LockAttempt lock_config_folder(const std::filesystem::path& folder) override {
        return win32::lock_config_folder(folder);
    }

    // The first instance is found by its window title alone.
    bool request_activation(const std::string&) override { return false; }

    std::optional<WindowHandle> find_window(const std::string& exact_title) override {
        return win32::find_window(exact_title);
    }

    void enum_windows(const std::function<bool(const TopLevelWindow&)>& visit) override {
        win32::enum_windows(visit);
    }

    void restore_window(WindowHandle window) override { win32::restore_window(window); }

    void open_url(const std::string& url) override {
        const std::wstring wide = widen(url);
        ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    }
};

}  // namespace
}  // namespace win32

std::unique_ptr<Platform> make_native_platform() { return std::make_unique<win32::Win32Platform>(); }

}  // namespace lumivane::platform
