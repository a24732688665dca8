// The frameless window's own title bar, the body, the status line, the window's size and
// position, and hiding and showing it.

#include "app/lumivane.h"

namespace lumivane {

namespace {
std::string_view c(std::string_view key) { return PALETTE.at(key); }

int screen_value(tk::Interp& tk, const char* what) {
    return static_cast<int>(tk.call("winfo", what, ".").to_int());
}

// Python's floor division, as the window arithmetic is written.
int floor_div(int a, int b) {
    int q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

std::string position(int x, int y) {
    std::string out = "+";
    out.append(std::to_string(x)).append("+").append(std::to_string(y));
    return out;
}

struct StatusLevel {
    std::string_view level;
    std::string_view text_key;
    std::string_view icon;
    std::string_view icon_key;
};
constexpr StatusLevel STATUS_LEVELS[] = {
    {"info", "text_dim", "ℹ", "text_dim"},
    {"ok", "success", "✓", "success"},
    {"warn", "warning", "⚠", "warning"},
    {"error", "danger", "✕", "danger"},
};
constexpr StatusLevel STATUS_OTHER = {"", "text_dim", "✓", "success"};
}  // namespace

void Lumivane::_build_ui() {
    tk::Interp& tk = *_tk;
    // Also runs for the <Map> of every widget inside the window.
    tk.bind(".", "<Map>", "", [this](const tk::Args&) { _on_map(); });

    _build_titlebar();
    _body = tk.widget(root, "frame", "body", "-background", c("bg"));
    _body.pack("-side", "top", "-fill", "both", "-expand", 1, "-padx", 10, "-pady", tk::Obj::list({10, 6}));
    _build_monitor_card(_body);
    _build_sliders_card(_body);
    _build_action_buttons(_body);
    _build_profile_card(_body);
    _build_hotkey_card(_body);
    _build_statusbar();

    tk.update_idletasks();
    const int height = std::max(static_cast<int>(tk.call("winfo", "reqheight", ".").to_int()), 640);
    const int x = floor_div(screen_value(tk, "screenwidth"), 2) - floor_div(WIN_W, 2);
    const int y = floor_div(screen_value(tk, "screenheight"), 2) - floor_div(height, 2);
    _normal_geometry = std::to_string(WIN_W) + "x" + std::to_string(height) + position(x, y);
    tk.call("wm", "geometry", ".", *_normal_geometry);
}

void Lumivane::_build_titlebar() {
    tk::Interp& tk = *_tk;
    _titlebar = tk.widget(root, "frame", "titlebar", "-background", c("titlebar"), "-height", 36);
    _titlebar.pack("-side", "top", "-fill", "x");
    tk.call("pack", "propagate", _titlebar.path(), 0);

    _titlebar_title = tk.widget(_titlebar, "label", "caption", "-text", APP_TITLE, "-font",
                                font(FONT_UI, 10, "bold"), "-background", c("titlebar"), "-foreground",
                                c("text_bright"));
    _titlebar_title.pack("-side", "left", "-padx", tk::Obj::list({14, 8}), "-pady", 8);

    auto buttons = tk.widget(_titlebar, "frame", "buttons", "-background", c("titlebar"));
    buttons.pack("-side", "right");
    _make_titlebar_button(buttons, "─", "primary", [this] { _minimize(); });

    // Drag by the bar and by the caption; the button area starts no drag.
    for (const auto& w : {_titlebar, _titlebar_title}) {
        tk.bind(w.path(), "<Button-1>", "%x %y",
                [this](const tk::Args& a) { _start_move(std::stoi(a.at(0)), std::stoi(a.at(1))); });
        tk.bind(w.path(), "<B1-Motion>", "%x %y",
                [this](const tk::Args& a) { _on_move(std::stoi(a.at(0)), std::stoi(a.at(1))); });
    }
}

tk::Widget Lumivane::_make_titlebar_button(const tk::Widget& parent, std::string_view text,
                                           std::string_view color_key, std::function<void()> command) {
    tk::Interp& tk = *_tk;
    auto button = tk.widget(parent, "label", "button", "-text", text, "-font", font(FONT_EN, 12),
                            "-background", c("titlebar"), "-foreground", c(color_key), "-width", 4,
                            "-cursor", "hand2", "-padx", 4, "-pady", 4);
    button.pack("-side", "left");
    const std::string path = button.path();
    tk.bind(path, "<Enter>", "",
            [&tk, path](const tk::Args&) { tk.call(path, "configure", "-background", c("titlebar_hover")); });
    tk.bind(path, "<Leave>", "",
            [&tk, path](const tk::Args&) { tk.call(path, "configure", "-background", c("titlebar")); });
    // On the press, not the release.
    tk.bind(path, "<Button-1>", "", [command = std::move(command)](const tk::Args&) { command(); });
    return button;
}

void Lumivane::_build_statusbar() {
    tk::Interp& tk = *_tk;
    _statusbar = tk.widget(root, "frame", "statusbar", "-background", c("card"), "-height", 28);
    _statusbar.pack("-side", "bottom", "-fill", "x");
    tk.call("pack", "propagate", _statusbar.path(), 0);

    status_icon = tk.widget(_statusbar, "label", "icon", "-text", "✓", "-font", font(FONT_EN, 11, "bold"),
                            "-background", c("card"), "-foreground", c("success"));
    status_icon.pack("-side", "left", "-padx", tk::Obj::list({12, 5}), "-pady", 5);

    status_var = std::make_unique<tk::StringVar>(tk, FIRST_STATUS_TEXT);
    status_label = tk.widget(_statusbar, "label", "text", "-textvariable", status_var->name(), "-font",
                             font(FONT_UI, 9), "-background", c("card"), "-foreground", c("text_dim"),
                             "-anchor", "w");
    status_label.pack("-side", "left", "-fill", "x", "-expand", 1, "-pady", 5);

    _version_label = tk.widget(_statusbar, "label", "version", "-text", VERSION_TEXT, "-font",
                               font(FONT_EN, 9), "-background", c("card"), "-foreground", c("text_dim"));
    _version_label.pack("-side", "right", "-padx", 12, "-pady", 5);
}

void Lumivane::_set_status(const std::string& text, std::string_view level) {
    const StatusLevel* row = &STATUS_OTHER;
    for (const auto& l : STATUS_LEVELS)
        if (l.level == level) row = &l;
    status_var->set(text);
    status_label.configure("-foreground", c(row->text_key));
    status_icon.configure("-text", row->icon, "-foreground", c(row->icon_key));
}

void Lumivane::_start_move(int x, int y) { _drag_data = {x, y}; }

void Lumivane::_on_move(int x, int y) {
    tk::Interp& tk = *_tk;
    const int nx = static_cast<int>(tk.call("winfo", "x", ".").to_int()) + (x - _drag_data.x);
    const int ny = static_cast<int>(tk.call("winfo", "y", ".").to_int()) + (y - _drag_data.y);
    tk.call("wm", "geometry", ".", position(nx, ny));
}

void Lumivane::_minimize() {
    if (tray_icon) {
        _hide_to_tray();
        return;
    }
    _minimized_via_taskbar = true;
    _tk->call("wm", "overrideredirect", ".", 0);
    _tk->call("wm", "iconify", ".");
}

void Lumivane::_hide_to_tray() {
    _tk->call("wm", "withdraw", ".");
    _set_status("已最小化到系统托盘，桌面右下角右键托盘图标可退出", "info");
}

void Lumivane::show_window() {
    tk::Interp& tk = *_tk;
    if (!tk.main_window_exists()) return;  // posted from the tray after the window went
    tk.call("wm", "deiconify", ".");
    if (_first_show) {
        tk.update_idletasks();
        const int w = static_cast<int>(tk.call("winfo", "width", ".").to_int());
        const int h = static_cast<int>(tk.call("winfo", "height", ".").to_int());
        const int x = floor_div(screen_value(tk, "screenwidth"), 2) - floor_div(w, 2);
        const int y = floor_div(screen_value(tk, "screenheight"), 2) - floor_div(h, 2);
        tk.call("wm", "geometry", ".", position(x, y));
        _first_show = false;
    }
    tk.call("raise", ".");
    tk.call("focus", "-force", ".");
}

void Lumivane::_on_map() {
    if (!_minimized_via_taskbar || !_tk->main_window_exists()) return;
    _minimized_via_taskbar = false;
    _tk->call("wm", "overrideredirect", ".", 1);
    if (_normal_geometry) _tk->call("wm", "geometry", ".", *_normal_geometry);
}

void Lumivane::_on_close_request() {
    if (tray_icon) {
        _hide_to_tray();
    } else {
        _quit_app();
    }
}

}  // namespace lumivane
