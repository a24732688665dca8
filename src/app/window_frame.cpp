#include "app/window_frame.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <regex>

#include "app/lumivane.h"
#include "app/placement.h"
#include "tk/frame.h"
#include "widgets/scale.h"
#include "widgets/theme.h"

namespace lumivane {

namespace {

int window_value(tk::Interp& tk, const char* what) {
    return static_cast<int>(tk.call("winfo", what, ".").to_int());
}

std::string position_text(int x, int y) {
    std::string out = "+";
    out.append(std::to_string(x)).append("+").append(std::to_string(y));
    return out;
}

}  // namespace

WindowFrame::WindowFrame(tk::Interp& tk, platform::Platform& platform, std::function<void()> on_minimize)
    : tk_(tk), platform_(platform), on_minimize_(std::move(on_minimize)), root_(tk, ".") {}

void WindowFrame::build_titlebar() {
    tk::Interp& tk = tk_;
    const Px px(tk);
    // Also runs for the <Map> of every widget inside the window.
    tk.bind(".", "<Map>", "", [this](const tk::Args&) { on_map(); });

    _titlebar =
        tk.widget(root_, "frame", "titlebar", "-background", palette_color("titlebar"), "-height", px(36));
    _titlebar.pack("-side", "top", "-fill", "x");
    tk.call("pack", "propagate", _titlebar.path(), 0);

    _titlebar_title =
        tk.widget(_titlebar, "label", "caption", "-text", APP_TITLE, "-font", font(FONT_UI, 10, "bold"),
                  "-background", palette_color("titlebar"), "-foreground", palette_color("text_bright"));
    _titlebar_title.pack("-side", "left", "-padx", px(14, 8), "-pady", px(8));

    auto buttons = tk.widget(_titlebar, "frame", "buttons", "-background", palette_color("titlebar"));
    buttons.pack("-side", "right");
    make_titlebar_button(buttons, "─", "primary", [this] { on_minimize_(); });

    // Drag by the bar and by the caption; the button area starts no drag.
    for (const auto& w : {_titlebar, _titlebar_title}) {
        tk.bind(w.path(), "<Button-1>", "%X %Y %x %y %W", [this](const tk::Args& a) {
            start_move(std::stoi(a.at(0)), std::stoi(a.at(1)), std::stoi(a.at(2)), std::stoi(a.at(3)),
                       a.at(4));
        });
        tk.bind(w.path(), "<B1-Motion>", "%X %Y",
                [this](const tk::Args& a) { on_move(std::stoi(a.at(0)), std::stoi(a.at(1))); });
    }
}

const tk::Widget& WindowFrame::build_body() {
    const Px px(tk_);
    _body = tk_.widget(root_, "frame", "body", "-background", palette_color("bg"));
    _body.pack("-side", "top", "-fill", "both", "-expand", 1, "-padx", px(10), "-pady", px(10, 6));
    return _body;
}

void WindowFrame::place(std::optional<std::pair<int, int>> at) {
    tk::Interp& tk = tk_;
    tk.update_idletasks();
    const Px px(tk);
    const int width = px(Lumivane::WIN_W);
    const int height = std::max(window_value(tk, "reqheight"), px(Lumivane::MIN_H));
    const auto [x, y] = at ? *at : centred_on(placement_area(), width, height);
    _normal_geometry = std::to_string(width) + "x" + std::to_string(height) + position_text(x, y);
    tk.call("wm", "geometry", ".", *_normal_geometry);
    // Not yet reparented by any window manager: what "wm frame" names is Tk's own wrapper.
    own_frame_ = tk.call("wm", "frame", ".").str();
}

tk::Widget WindowFrame::make_titlebar_button(const tk::Widget& parent, std::string_view text,
                                             std::string_view color_key, std::function<void()> command) {
    tk::Interp& tk = tk_;
    const Px px(tk);
    auto button = tk.widget(parent, "label", "button", "-text", text, "-font", font(FONT_EN, 12),
                            "-background", palette_color("titlebar"), "-foreground", palette_color(color_key),
                            "-width", 4, "-cursor", "hand2", "-padx", px(4), "-pady", px(4));
    button.pack("-side", "left");
    const std::string path = button.path();
    tk.bind(path, "<Enter>", "", [&tk, path](const tk::Args&) {
        tk.call(path, "configure", "-background", palette_color("titlebar_hover"));
    });
    tk.bind(path, "<Leave>", "", [&tk, path](const tk::Args&) {
        tk.call(path, "configure", "-background", palette_color("titlebar"));
    });
    // On the press, not the release.
    tk.bind(path, "<Button-1>", "", [command = std::move(command)](const tk::Args&) { command(); });
    return button;
}

platform::MonitorRect WindowFrame::placement_area() {
    if (auto m = placement_monitor(platform_.desktop_layout())) return *m;
    return {0, 0, window_value(tk_, "screenwidth"), window_value(tk_, "screenheight"), true};
}

WindowFrame::Geometry WindowFrame::geometry() {
    // "WxH+X+Y"; a coordinate left of or above the screen reads "+-5".
    static const std::regex form(R"(^(\d+)x(\d+)\+(-?\d+)\+(-?\d+)$)");
    const std::string text = tk_.call("wm", "geometry", ".").str();
    std::smatch m;
    if (std::regex_match(text, m, form))
        return {std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3]), std::stoi(m[4])};
    return {window_value(tk_, "width"), window_value(tk_, "height"), window_value(tk_, "rootx"),
            window_value(tk_, "rooty")};
}

std::pair<int, int> WindowFrame::position() {
    const Geometry g = geometry();
    return {g.x, g.y};
}

bool WindowFrame::withdrawn() { return tk_.call("wm", "state", ".").str() == "withdrawn"; }

// By the pointer's position on the screen, not within the pressed widget: the widget moves with
// the window, and under a window manager it moves later than the motion events arrive.
void WindowFrame::start_move(int root_x, int root_y) {
    const Geometry g = geometry();
    _drag_data = {root_x, root_y, g.x, g.y};
}

void WindowFrame::start_move(int root_x, int root_y, int x, int y, const std::string& widget) {
    // Just after a map under a window manager, Tk may not yet know where the window went (its
    // geometry reads +0+0 until the manager's notice arrives). The press itself says where the
    // pressed widget is on the screen; without a frame, that places the window exactly.
    if (tk::main_window_decorated(tk_)) return start_move(root_x, root_y);
    const auto inset = [&](const char* what) {
        return static_cast<int>(tk_.call("winfo", what, widget).to_int() -
                                tk_.call("winfo", what, ".").to_int());
    };
    _drag_data = {root_x, root_y, root_x - x - inset("rootx"), root_y - y - inset("rooty")};
}

void WindowFrame::on_move(int root_x, int root_y) {
    tk_.call("wm", "geometry", ".",
             position_text(_drag_data.window_x + (root_x - _drag_data.x),
                           _drag_data.window_y + (root_y - _drag_data.y)));
}

void WindowFrame::withdraw() { tk_.call("wm", "withdraw", "."); }

void WindowFrame::minimize_to_taskbar() {
    tk::Interp& tk = tk_;
    _minimized_via_taskbar = true;
    // Withdrawn first, so that the window manager sees the frame come; iconified from withdrawn,
    // it is mapped straight to the icon state.
    tk.call("wm", "withdraw", ".");
    tk::set_main_window_decorated(tk, true);
    tk.call("wm", "iconify", ".");
}

void WindowFrame::show() {
    tk::Interp& tk = tk_;
    if (!tk.main_window_exists()) return;  // posted from the tray after the window went
    tk.call("wm", "deiconify", ".");
    // The first time, and whenever the window lies on no monitor any more (one was removed).
    Geometry g = geometry();
    if (_first_show || !on_some_monitor(platform_.desktop_layout(), g.x, g.y, g.width, g.height)) {
        tk.update_idletasks();
        g = geometry();
        const auto [x, y] = centred_on(placement_area(), g.width, g.height);
        tk.call("wm", "geometry", ".", position_text(x, y));
        _first_show = false;
    }
    tk.call("raise", ".");
    tk.call("focus", "-force", ".");
}

void WindowFrame::bring_forward() {
    tk::Interp& tk = tk_;
    if (!tk.main_window_exists()) return;
    tk.call("wm", "deiconify", ".");
    tk.call("raise", ".");
    tk.call("focus", "-force", ".");
}

void WindowFrame::frame_and_centre() {
    tk::Interp& tk = tk_;
    const bool shown = !withdrawn();
    if (shown) tk.call("wm", "withdraw", ".");
    tk::set_main_window_decorated(tk, true);
    tk.update_idletasks();
    const Geometry g = geometry();
    const auto [x, y] = centred_on(placement_area(), g.width, g.height);
    tk.call("wm", "geometry", ".", position_text(x, y));
    if (shown) tk.call("wm", "deiconify", ".");
}

void WindowFrame::on_map() {
    tk::Interp& tk = tk_;
    if (!_minimized_via_taskbar || !tk.main_window_exists()) return;
    _minimized_via_taskbar = false;
    // Back from the task bar: frameless again at the geometry computed when it was built,
    // or, where that lies on no monitor any more (one was removed), centred on the placement
    // monitor. The window manager releases the window while it is withdrawn.
    tk.call("wm", "withdraw", ".");
    // A window manager that framed the window gives it back to the root window only after it
    // saw the withdrawal; mapped again before that, it would take it once more and unmap it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (!own_frame_.empty() && tk.main_window_exists() &&
           tk.call("wm", "frame", ".").str() != own_frame_ && std::chrono::steady_clock::now() < deadline) {
        if (!tk.do_one_event(false)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (!tk.main_window_exists()) return;
    tk::set_main_window_decorated(tk, false);
    if (_normal_geometry) {
        static const std::regex form(R"(^(\d+)x(\d+)\+(-?\d+)\+(-?\d+)$)");
        std::smatch m;
        std::string geometry = *_normal_geometry;
        if (std::regex_match(*_normal_geometry, m, form)) {
            const int w = std::stoi(m[1]), h = std::stoi(m[2]);
            if (!on_some_monitor(platform_.desktop_layout(), std::stoi(m[3]), std::stoi(m[4]), w, h)) {
                const auto [x, y] = centred_on(placement_area(), w, h);
                geometry = std::to_string(w) + "x" + std::to_string(h) + position_text(x, y);
            }
        }
        tk.call("wm", "geometry", ".", geometry);
    }
    tk.call("wm", "deiconify", ".");
}

}  // namespace lumivane
