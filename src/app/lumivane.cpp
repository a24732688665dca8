// Start-up of the main window, its theme and the quit routine.

#include "app/lumivane.h"

#include "app/icon_file.h"

namespace lumivane {

Lumivane::Lumivane(platform::Platform& platform, std::filesystem::path config_path,
                   tk::MessageBoxes* boxes, LumivaneOptions options)
    : _platform(platform),
      _config_path(std::move(config_path)),
      _resource_dir(options.resource_dir.empty()
                        ? platform::executable_path().parent_path() / "resources"
                        : options.resource_dir) {
    // 1. The Tk main window: title, not resizable. Script libraries shipped in the resource
    // folder (tcl8.6/, tk8.6/) take precedence over the system's.
    if (options.tk.library_dir.empty()) options.tk.library_dir = _resource_dir;
    _tk = std::make_unique<tk::Interp>(options.tk);
    _poster = _tk->poster();
    if (boxes) {
        _boxes = boxes;
    } else {
        _own_boxes = std::make_unique<tk::TkMessageBoxes>(*_tk, ".");
        _boxes = _own_boxes.get();
    }
    root = tk::Widget(*_tk, ".");
    _tk->call("wm", "title", ".", APP_TITLE);
    _tk->call("wm", "resizable", ".", 0, 0);

    // 2. Fields: see their initialisers in the header (tray_icon none, _first_show true,
    // _minimized_via_taskbar false, _quitting false, _drag_data 0/0, _normal_geometry none).

    // 3. Frameless, 500 x 100 at 120/60 until the content is built.
    _tk->call("wm", "overrideredirect", ".", 1);
    _tk->call("wm", "geometry", ".", std::to_string(WIN_W) + "x100+120+60");

    // 4. Window icon; any failure leaves Tk's default icon.
    try {
        std::vector<tk::Obj> words{"wm", "iconphoto", ".", "-default"};
        for (const auto& png : read_ico_png_images(_get_icon_path())) {
            words.push_back(
                _tk->call("image", "create", "photo", "-format", "png", "-data", tk::Obj::bytes(png)));
        }
        if (words.size() > 4) _tk->call_words(words);
    } catch (const tk::TclError&) {
    }

    // The window system's close request (not handled by the toolkit's default, which would end
    // the program without putting the start ramps back).
    _tk->call("wm", "protocol", ".", "WM_DELETE_WINDOW",
              _tk->command([this](const tk::Args&) { _on_close_request(); }, "close"));

    // 5. The configuration document; an unusable file was kept aside and is reported.
    LoadResult loaded = load_config(_config_path);
    config_data = std::move(loaded.document);
    if (loaded.warning) _show_warning(*loaded.warning);

    // 6-7. The displays; without any the program ends after the error box.
    monitors_info = enumerate_monitors(_platform);
    if (monitors_info.empty()) {
        _boxes->show_error(std::string(ERROR_TITLE), "未检测到显示器！");
        if (_tk->main_window_exists()) _tk->call("destroy", ".");
        _ended_early = true;
        return;
    }

    // 8. One controller per display that can be opened; one warning per display that cannot.
    for (const auto& info : monitors_info) {
        try {
            controllers.insert_or_assign(info.device_name,
                                         MonitorGammaController(_platform, info.device_name, info.display_name));
        } catch (const std::exception& e) {
            _show_warning(std::string("无法控制显示器 ") + info.display_name + ": " + e.what());
        }
    }

    // 9. Default settings for every display; nothing is applied.
    for (const auto& info : monitors_info) monitor_settings.insert_or_assign(info.device_name, MonitorSettings{});

    // 10. The hotkey service, not yet running.
    hotkey_manager = std::make_unique<HotkeyManager>(
        _platform, [this](const std::string& name) { _on_hotkey_triggered(name); });

    // 11-12. Theme, then the window's content, size and position.
    _configure_root_defaults();
    _configure_styles();
    _build_ui();

    // 13-14. Hand over the stored bindings, then start the service thread.
    _register_hotkeys();
    hotkey_manager->start_listening();
}

Lumivane::~Lumivane() {
    // The service first: after this its callback is never called again.
    hotkey_manager.reset();
    tray_icon.reset();
}

std::filesystem::path Lumivane::_get_icon_path() const { return _resource_dir / "icon.ico"; }

void Lumivane::_show_warning(const std::string& message) {
    _boxes->show_warning(std::string(NOTICE_TITLE), message);
}

bool Lumivane::_ask_yes_no(const std::string& message) {
    return _boxes->ask_yes_no(std::string(NOTICE_TITLE), message);
}

void Lumivane::_quit_app() {
    if (_quitting) return;
    _quitting = true;
    for (auto& [name, controller] : controllers) {
        controller.reset();
        controller.close();
    }
    if (hotkey_manager) hotkey_manager->stop();
    if (tray_icon) {
        try {
            tray_icon->stop();
        } catch (...) {
            // Stopping the tray is the one guarded step: the window must still go.
        }
    }
    if (_tk->main_window_exists()) _tk->call("destroy", ".");
}

void Lumivane::_configure_root_defaults() { configure_root_defaults(*_tk, "."); }

void Lumivane::_configure_styles() {
    Style style(*_tk);
    configure_base_styles(style, "clam");
    for (auto key : BUTTON_STYLE_KEYS) _make_color_button_styles(style, key);
}

void Lumivane::_make_color_button_styles(Style& style, std::string_view key) {
    make_color_button_styles(style, key);
}

}  // namespace lumivane
