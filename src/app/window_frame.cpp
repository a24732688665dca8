#include "app/window_frame.h"

#include <algorithm>

#include "app/lumivane.h"
#include "app/placement.h"
#include "widgets/theme.h"

namespace lumivane {

namespace {

int window_value(tk::Interp& tk, const char* what) { return static_cast<int>(tk.call("winfo", what, ".").to_int()); }

std::string position(int x, int y) {
    std::string out = "+";
    out.append(std::to_string(x)).append("+").append(std::to_string(y));
    return out;
}

}  // namespace

WindowFrame::WindowFrame(tk::Interp& tk, std::function<void()> on_minimize)
    : tk_(tk), on_minimize_(std::move(on_minimize)), root_(tk, ".") {}

void WindowFrame::build_titlebar() {
    tk::Interp& tk = tk_;
    // Also runs for the <Map> of every widget inside the window.
    tk.bind(".", "<Map>", "", [this](const tk::Args&) { on_map(); });

    _titlebar = tk.widget(root_, "frame", "titlebar", "-background", palette_color("titlebar"), "-height", 36);
    _titlebar.pack("-side", "top", "-fill", "x");
    tk.call("pack", "propagate", _titlebar.path(), 0);

    _titlebar_title = tk.widget(_titlebar, "label", "caption", "-text", APP_TITLE, "-font",
                                font(FONT_UI, 10, "bold"), "-background", palette_color("titlebar"), "-foreground",
                                palette_color("text_bright"));
    _titlebar_title.pack("-side", "left", "-padx", tk::Obj::list({14, 8}), "-pady", 8);

    auto buttons = tk.widget(_titlebar, "frame", "buttons", "-background", palette_color("titlebar"));
    buttons.pack("-side", "right");
    make_titlebar_button(buttons, "─", "primary", [this] { on_minimize_(); });

    // Drag by the bar and by the caption; the button area starts no drag.
    for (const auto& w : {_titlebar, _titlebar_title}) {
        tk.bind(w.path(), "<Button-1>", "%x %y",
                [this](const tk::Args& a) { start_move(std::stoi(a.at(0)), std::stoi(a.at(1))); });
        tk.bind(w.path(), "<B1-Motion>", "%x %y",
                [this](const tk::Args& a) { on_move(std::stoi(a.at(0)), std::stoi(a.at(1))); });
    }
}

const tk::Widget& WindowFrame::build_body() {
    _body = tk_.widget(root_, "frame", "body", "-background", palette_color("bg"));
    _body.pack("-side", "top", "-fill", "both", "-expand", 1, "-padx", 10, "-pady", tk::Obj::list({10, 6}));
    return _body;
}

void WindowFrame::place() {
    tk::Interp& tk = tk_;
    tk.update_idletasks();
    const int width = Lumivane::WIN_W;
    const int height = std::max(window_value(tk, "reqheight"), 640);
    const int x = centred_offset(window_value(tk, "screenwidth"), width);
    const int y = centred_offset(window_value(tk, "screenheight"), height);
    _normal_geometry = std::to_string(width) + "x" + std::to_string(height) + position(x, y);
    tk.call("wm", "geometry", ".", *_normal_geometry);
}

tk::Widget WindowFrame::make_titlebar_button(const tk::Widget& parent, std::string_view text,
                                             std::string_view color_key, std::function<void()> command) {
    tk::Interp& tk = tk_;
    auto button = tk.widget(parent, "label", "button", "-text", text, "-font", font(FONT_EN, 12), "-background",
                            palette_color("titlebar"), "-foreground", palette_color(color_key), "-width", 4,
                            "-cursor", "hand2", "-padx", 4, "-pady", 4);
    button.pack("-side", "left");
    const std::string path = button.path();
    tk.bind(path, "<Enter>", "", [&tk, path](const tk::Args&) {
        tk.call(path, "configure", "-background", palette_color("titlebar_hover"));
    });
    tk.bind(path, "<Leave>", "",
            [&tk, path](const tk::Args&) { tk.call(path, "configure", "-background", palette_color("titlebar")); });
    // On the press, not the release.
    tk.bind(path, "<Button-1>", "", [command = std::move(command)](const tk::Args&) { command(); });
    return button;
}

void WindowFrame::start_move(int x, int y) { _drag_data = {x, y}; }

void WindowFrame::on_move(int x, int y) {
    const int nx = window_value(tk_, "x") + (x - _drag_data.x);
    const int ny = window_value(tk_, "y") + (y - _drag_data.y);
    tk_.call("wm", "geometry", ".", position(nx, ny));
}

void WindowFrame::withdraw() { tk_.call("wm", "withdraw", "."); }

void WindowFrame::minimize_to_taskbar() {
    _minimized_via_taskbar = true;
    tk_.call("wm", "overrideredirect", ".", 0);
    tk_.call("wm", "iconify", ".");
}

void WindowFrame::show() {
    tk::Interp& tk = tk_;
    if (!tk.main_window_exists()) return;  // posted from the tray after the window went
    tk.call("wm", "deiconify", ".");
    if (_first_show) {
        tk.update_idletasks();
        const int x = centred_offset(window_value(tk, "screenwidth"), window_value(tk, "width"));
        const int y = centred_offset(window_value(tk, "screenheight"), window_value(tk, "height"));
        tk.call("wm", "geometry", ".", position(x, y));
        _first_show = false;
    }
    tk.call("raise", ".");
    tk.call("focus", "-force", ".");
}

void WindowFrame::on_map() {
    if (!_minimized_via_taskbar || !tk_.main_window_exists()) return;
    _minimized_via_taskbar = false;
    tk_.call("wm", "overrideredirect", ".", 1);
    if (_normal_geometry) tk_.call("wm", "geometry", ".", *_normal_geometry);
}

}  // namespace lumivane
