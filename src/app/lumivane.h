#pragma once

// The main window: one class that owns all application state and carries the application's
// operations. Its methods are split by panel into files:
//   lumivane.cpp       start-up, theme set-up, quit routine
//   window_frame.cpp   title bar, body, status line, size and position, hide and show
//   monitor_panel.cpp  monitor selection, the five sliders, the action buttons
//   profile_panel.cpp  profiles
//   hotkey_panel.cpp   hotkey bindings
// Everything here runs on the UI thread, except _on_hotkey_triggered (hotkey service thread),
// which only posts work to it.

#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/ordered_map.h"
#include "app/tray_icon.h"
#include "config/config.h"
#include "gamma/monitor_gamma_controller.h"
#include "gamma/monitor_settings.h"
#include "hotkeys/hotkey_manager.h"
#include "platform/platform.h"
#include "tk/message_box.h"
#include "tk/tk.h"
#include "widgets/modern_slider.h"
#include "widgets/theme.h"

namespace lumivane {

class ProfileNameDialog;

inline constexpr std::string_view APP_TITLE = "Korvath专用显示器滤镜-支持多显示器";
inline constexpr std::string_view NOTICE_TITLE = "Tobrin提示";
inline constexpr std::string_view ERROR_TITLE = "错误";
inline constexpr std::string_view SINGLE_INSTANCE_NAME = "Lumivane_SingleInstance_v1";
inline constexpr std::string_view VERSION_TEXT = "V 1.5 Tobrin";
inline constexpr std::string_view FIRST_STATUS_TEXT = "桌面右下角右键托盘图标可退出软件哦";

// What a test or the entry point can choose besides the platform, the configuration file and
// the message boxes.
struct LumivaneOptions {
    tk::InterpOptions tk;                 // program name, Tcl/Tk library folder
    std::filesystem::path resource_dir;   // empty: "resources" beside the executable
};

class Lumivane {
public:
    static constexpr int WIN_W = 500;

    // Builds the whole window and starts the hotkey service. `boxes` may be null: real Tk
    // message boxes are used then. Throws tk::TclError when Tk cannot start (no X display).
    Lumivane(platform::Platform& platform, std::filesystem::path config_path,
             tk::MessageBoxes* boxes = nullptr, LumivaneOptions options = {});
    ~Lumivane();
    Lumivane(const Lumivane&) = delete;
    Lumivane& operator=(const Lumivane&) = delete;

    tk::Interp& tk() { return *_tk; }
    tk::MessageBoxes& boxes() { return *_boxes; }
    platform::Platform& platform() { return _platform; }
    const std::filesystem::path& config_path() const { return _config_path; }
    // True when construction stopped because no display was found (the window is gone).
    bool ended_early() const { return _ended_early; }

    // Warning box titled NOTICE_TITLE.
    void _show_warning(const std::string& message);
    // Yes/no question titled NOTICE_TITLE; true for yes.
    bool _ask_yes_no(const std::string& message);

private:
    // Declared first: everything below refers to the interpreter and is destroyed before it.
    platform::Platform& _platform;
    std::filesystem::path _config_path;
    std::filesystem::path _resource_dir;
    std::unique_ptr<tk::Interp> _tk;
    std::unique_ptr<tk::MessageBoxes> _own_boxes;
    tk::MessageBoxes* _boxes = nullptr;
    tk::Poster _poster;
    bool _ended_early = false;

public:
    tk::Widget root;  // the main window "."

    // ------------------------------------------------------------ start-up and shutdown
    std::unique_ptr<TrayIcon> tray_icon;  // none until the tray exists
    bool _quitting = false;
    ConfigDocument config_data;
    std::vector<MonitorInfo> monitors_info;
    OrderedMap<MonitorGammaController> controllers;  // only displays that could be opened
    OrderedMap<MonitorSettings> monitor_settings;    // every enumerated display

    std::filesystem::path _get_icon_path() const;
    void _quit_app();

    // Theme, once, before the first widget.
    void _configure_root_defaults();
    void _configure_styles();
    void _make_color_button_styles(Style& style, std::string_view key);

    // ------------------------------------------------------------ frame and status line
    struct DragData {
        int x = 0;
        int y = 0;
    };
    bool _first_show = true;
    bool _minimized_via_taskbar = false;
    DragData _drag_data;
    std::optional<std::string> _normal_geometry;
    tk::Widget _titlebar;
    tk::Widget _titlebar_title;
    tk::Widget _body;
    tk::Widget _statusbar;
    tk::Widget status_icon;
    std::unique_ptr<tk::StringVar> status_var;
    tk::Widget status_label;
    tk::Widget _version_label;

    void _build_ui();
    void _build_titlebar();
    void _build_statusbar();
    tk::Widget _make_titlebar_button(const tk::Widget& parent, std::string_view text,
                                     std::string_view color_key, std::function<void()> command);
    void _set_status(const std::string& text, std::string_view level = "info");
    void _minimize();
    void _hide_to_tray();
    void show_window();
    void _start_move(int x, int y);
    void _on_move(int x, int y);
    void _on_map();
    // The window system asks to close the window: to the tray when there is one, else quit.
    void _on_close_request();

    // ------------------------------------------------------------ monitor panel
    struct SliderEntry {
        std::unique_ptr<ModernSlider> slider;
        tk::Widget chip;
        tk::Widget label;
        double default_value = 1.0;
        double min = 0.0;
        double max = 0.0;
    };
    tk::Widget monitor_combo;
    std::unique_ptr<tk::StringVar> monitor_var;
    OrderedMap<SliderEntry> sliders;  // brightness, contrast, gamma_r, gamma_g, gamma_b
    std::unique_ptr<tk::BoolVar> link_gamma_var;
    tk::Widget _guide_link;  // "Korvath攻略"
    tk::Widget _host_link;   // GUIDE_SITE_HOST

    // The five settings by key, in slider order.
    static constexpr std::array<std::pair<std::string_view, double MonitorSettings::*>, 5> SETTING_KEYS{{
        {"brightness", &MonitorSettings::brightness},
        {"contrast", &MonitorSettings::contrast},
        {"gamma_r", &MonitorSettings::gamma_r},
        {"gamma_g", &MonitorSettings::gamma_g},
        {"gamma_b", &MonitorSettings::gamma_b},
    }};

    void _build_monitor_card(const tk::Widget& parent);
    void _build_sliders_card(const tk::Widget& parent);
    void _build_action_buttons(const tk::Widget& parent);
    std::string _get_current_device_name();
    void _on_monitor_changed();
    void _on_slider_changed(const std::string& key);
    void _apply_current();
    void _reset_current();
    void _reset_all();
    void _apply_to_all();
    // A chip shows the value with two decimals, coloured by its distance from the row's default.
    void _show_chip(SliderEntry& entry, double value);

    // ------------------------------------------------------------ profiles
    tk::Widget profile_combo;
    std::unique_ptr<tk::StringVar> profile_var;
    tk::Widget _bind_hotkey_button;  // "绑定快捷键"
    // The name dialog while "保存方案" waits for it; null otherwise.
    ProfileNameDialog* _profile_dialog = nullptr;

    void _build_profile_card(const tk::Widget& parent);
    void _save_profile();
    void _load_profile();
    void _delete_profile();
    void _apply_profile(const std::string& name);
    // The profile drop-down's entries: the document's profile names, in order.
    void _fill_profile_combo();
    // The drop-down's text, trimmed: the name the buttons act on.
    std::string _selected_profile_name();
    // save_config of config_data. On failure: a warning with the reason, an "error" status and
    // false; the document in memory keeps the change.
    bool _write_config();

    // ------------------------------------------------------------ hotkey bindings
    void _build_hotkey_card(const tk::Widget& parent);
    void _register_hotkeys();
    void _refresh_hotkey_list();
    // Hotkey service thread: only posts _apply_profile_from_hotkey to the UI thread.
    void _on_hotkey_triggered(const std::string& profile_name);
    void _apply_profile_from_hotkey(const std::string& profile_name);

    // Declared last: destroyed first, so its thread's callback never meets a half-gone window.
    std::unique_ptr<HotkeyManager> hotkey_manager;
};

}  // namespace lumivane
