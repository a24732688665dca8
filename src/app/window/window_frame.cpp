#include "app/window/window_frame.h"

#include <algorithm>
#include <tuple>
#include <chrono>
#include <cmath>
#include <vector>
#include <thread>
#include <regex>
#include <utility>

#include "app/texts.h"
#include "app/window/placement.h"
#include "tk/frame.h"
#include "widgets/scale.h"
#include "widgets/theme.h"

namespace lumivane {

namespace {

int window_value(tk::Interp& tk, const char* what, const std::string& path = ".") {
    return static_cast<int>(tk.call("winfo", what, path).to_int());
}

// The frame of each interpreter's main window, for the dialogs it opens; the UI thread alone
// touches it.
std::vector<std::pair<const tk::Interp*, WindowFrame*>>& frames() {
    static std::vector<std::pair<const tk::Interp*, WindowFrame*>> all;
    return all;
}

// True for a view ("first last") that shows everything.
bool all_in_view(const tk::Obj& view) {
    const auto parts = view.to_list();
    return parts.size() == 2 && std::stod(parts[0]) <= 0.0 && std::stod(parts[1]) >= 1.0;
}

// The wheel moves the body this far per notch.
constexpr int WHEEL_STEP = 40;

}  // namespace

WindowFrame::WindowFrame(tk::Interp& tk, platform::Platform& platform, std::function<void()> on_minimize)
    : tk_(tk), platform_(platform), on_minimize_(std::move(on_minimize)), root_(tk, ".") {
    frames().emplace_back(&tk, this);
}

WindowFrame::~WindowFrame() {
    auto& all = frames();
    std::erase_if(all, [this](const auto& entry) { return entry.second == this; });
}

void WindowFrame::build_titlebar() {
    tk::Interp& tk = tk_;
    const Px px(tk);
    // Also runs for the <Map> of every widget inside the window.
    tk.bind(".", "<Map>", "%W", [this](const tk::Args& a) {
        if (a.at(0) == ".") _shown_before = true;
        on_map();
    });
    // The wheel anywhere in the window (every widget in it carries the window's tag), for a
    // scrolling body. X11 reports it as buttons 4 (up) and 5 (down); Windows as <MouseWheel>.
    tk.bind(".", "<Button-4>", "%W", [this](const tk::Args& a) { on_wheel(a.at(0), "<Button-4>", 1); });
    tk.bind(".", "<Button-5>", "%W", [this](const tk::Args& a) { on_wheel(a.at(0), "<Button-5>", -1); });
    // The keyboard focus moving (Tab) to a widget out of view scrolls it into view.
    tk.bind(".", "<FocusIn>", "%W", [this](const tk::Args& a) {
        if (_body.valid() && a.at(0).starts_with(_body.path() + ".")) scroll_into_view(a.at(0));
    });
    tk.bind(".", "<MouseWheel>", "%W %D", [this](const tk::Args& a) {
        const double delta = std::stod(a.at(1));
        int notches = static_cast<int>(std::lround(delta / 120));
        if (notches == 0 && delta != 0) notches = delta > 0 ? 1 : -1;  // a fine-grained wheel
        on_wheel(a.at(0), "<MouseWheel>", notches);
    });
    // A closed drop-down would turn the wheel into another choice: another monitor for the
    // sliders, another profile's name for the save dialog, unseen while the user scrolls the
    // page. Without its class bindings the wheel goes on to the window's and scrolls the body.
    // The open list is a listbox in a toplevel of its own and keeps scrolling with the wheel.
    for (const char* sequence : {"<MouseWheel>", "<Button-4>", "<Button-5>"})
        tk.call("bind", "TCombobox", sequence, "");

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
        tk.bind(w.path(), "<ButtonRelease-1>", "", [this](const tk::Args&) { end_move(); });
    }
}

const tk::Widget& WindowFrame::build_body() {
    const Px px(tk_);
    // Made anew with the body (after a change of scale): what scrolled the old one goes.
    for (tk::Widget* w : {&_scrollbar, &_mask_top, &_mask_bottom}) {
        if (w->valid() && w->exists()) tk_.call("destroy", w->path());
        *w = tk::Widget();
    }
    _scrolling = false;
    _scroll_offset = 0;
    _body = tk_.widget(root_, "frame", "body", "-background", palette_color("bg"));
    _body.pack("-side", "top", "-fill", "both", "-expand", 1, "-padx", px(10), "-pady", px(10, 6));
    return _body;
}

void WindowFrame::place(std::optional<std::pair<int, int>> at) {
    tk::Interp& tk = tk_;
    const Px px(tk);
    stop_scrolling();
    if (make_room_) make_room_(0);
    tk.update_idletasks();
    const int width = px(WINDOW_WIDTH);
    int needed = std::max(window_value(tk, "reqheight"), px(WINDOW_MIN_HEIGHT));
    const Area area = at ? work_area_for(at->first, at->second, width, needed) : work_area(placement_area());
    if (needed > area.height && make_room_) {
        make_room_(needed - area.height);
        tk.update_idletasks();
        needed = std::max(window_value(tk, "reqheight"), px(WINDOW_MIN_HEIGHT));
    }
    const int height = std::min(needed, area.height);
    const auto [x, y] =
        at ? moved_inside(area, at->first, at->second, width, height) : fitted_in(area, width, height);
    _normal_geometry = std::to_string(width) + "x" + std::to_string(height) + position_geometry(x, y);
    tk.call("wm", "geometry", ".", *_normal_geometry);
    if (needed > height) start_scrolling(height);
    // Not yet reparented by any window manager the first time: what "wm frame" names then is
    // Tk's own wrapper, which stays the same for the window's life.
    if (own_frame_.empty()) own_frame_ = tk.call("wm", "frame", ".").str();
}

Area WindowFrame::work_area_for(int x, int y, int width, int height) {
    const platform::DesktopLayout layout = platform_.desktop_layout();
    if (auto m = monitor_of(layout, x, y, std::max(width, 1), std::max(height, 1))) return work_area(*m);
    return work_area(placement_area());
}

std::optional<Area> WindowFrame::dialog_area(tk::Interp& tk, int x, int y, int width, int height) {
    for (const auto& [interp, frame] : frames())
        if (interp == &tk) return frame->work_area_for(x, y, width, height);
    return std::nullopt;
}

void WindowFrame::place_dialog(tk::Interp& tk, const std::string& window, const tk::Widget& parent,
                               int min_width, int min_height) {
    const auto value = [&](const char* what, const std::string& path) {
        return window_value(tk, what, path);
    };
    tk.update_idletasks();
    const int w = std::max(value("reqwidth", window), min_width);
    const int h = std::max(value("reqheight", window), min_height);
    const int px = value("x", parent.path()), py = value("y", parent.path());
    auto [x, y] = std::pair{std::max(px + centred_offset(value("width", parent.path()), w), 0),
                            std::max(py + centred_offset(value("height", parent.path()), h), 0)};
    if (const auto area = dialog_area(tk, x, y, w, h)) std::tie(x, y) = moved_inside(*area, x, y, w, h);
    tk.call("wm", "geometry", window, std::to_string(w) + "x" + std::to_string(h) + position_geometry(x, y));
}

// ---------------------------------------------------------------------------- scrolling

void WindowFrame::stop_scrolling() {
    tk::Interp& tk = tk_;
    if (!_body.valid() || !_body.exists()) return;
    for (tk::Widget* w : {&_scrollbar, &_mask_top, &_mask_bottom}) {
        if (w->valid() && w->exists()) tk.call("place", "forget", w->path());
    }
    if (_scrolling) {
        const Px px(tk);
        tk.call("place", "forget", _body.path());
        _body.pack("-side", "top", "-fill", "both", "-expand", 1, "-padx", px(10), "-pady", px(10, 6),
                   "-after", _titlebar.path());
    }
    _scrolling = false;
    _scroll_offset = 0;
}

void WindowFrame::start_scrolling(int window_height) {
    tk::Interp& tk = tk_;
    const Px px(tk);
    // The bars below the body (the status line) keep their place at the bottom; packed before
    // the body from now on, so that pack never squeezes them when the body goes back under it.
    int below = 0;
    bool after_body = false;
    for (const auto& slave : tk.call("pack", "slaves", ".").to_list()) {
        if (slave == _body.path()) {
            after_body = true;
        } else if (after_body) {
            below += window_value(tk, "reqheight", slave);
            tk.call("pack", "configure", slave, "-before", _body.path());
        }
    }
    const int width = px(WINDOW_WIDTH);
    _view = {px(10), window_value(tk, "reqheight", _titlebar.path()) + px(10), width - 2 * px(10), 0};
    _view.height = std::max(window_height - below - px(6) - _view.y, 1);
    _content_height = window_value(tk, "reqheight", _body.path());
    tk.call("pack", "forget", _body.path());
    _scrolling = true;

    // The margins above and below the view hide the body where it passes under them; the title
    // bar and the status line stay above it.
    if (!_mask_top.valid() || !_mask_top.exists()) {
        _mask_top = tk.widget(root_, "frame", "bodytop", "-background", palette_color("bg"), "-borderwidth",
                              0, "-highlightthickness", 0);
        _mask_bottom = tk.widget(root_, "frame", "bodybottom", "-background", palette_color("bg"),
                                 "-borderwidth", 0, "-highlightthickness", 0);
        _scrollbar = tk.widget(root_, "ttk::scrollbar", "bodyscroll", "-orient", "vertical", "-style",
                               SCROLLBAR_STYLE, "-takefocus", 0, "-command",
                               tk.command([this](const tk::Args& a) { on_scroll_command(a); }, "bodyscroll"));
    }
    tk.call("place", _mask_top.path(), "-x", 0, "-y", _view.y - px(10), "-width", width, "-height", px(10));
    tk.call("place", _mask_bottom.path(), "-x", 0, "-y", _view.y + _view.height, "-width", width, "-height",
            px(6));
    // In the body's right margin, beside the cards (which keep their width).
    tk.call("place", _scrollbar.path(), "-x", width - px(8), "-y", _view.y, "-width", px(6), "-height",
            _view.height);
    // Only the window's own parts: a dialog (a toplevel, managed by the window manager) stays
    // where it is in the screen's stacking.
    for (const auto& child : tk.call("winfo", "children", ".").to_list()) {
        if (child != _body.path() && tk.call("winfo", "manager", child).str() != "wm")
            tk.call("raise", child);
    }
    scroll_to(0);
}

void WindowFrame::scroll_to(int offset) {
    if (!_scrolling) return;
    _scroll_offset = std::clamp(offset, 0, scroll_limit());
    tk_.call("place", _body.path(), "-x", _view.x, "-y", _view.y - _scroll_offset, "-width", _view.width,
             "-height", _content_height);
    const double total = std::max(_content_height, 1);
    _scrollbar.call("set", _scroll_offset / total, (_scroll_offset + _view.height) / total);
}

void WindowFrame::scroll_into_view(const std::string& widget) {
    if (!_scrolling) return;
    const int top = window_value(tk_, "rooty", widget) - window_value(tk_, "rooty", _body.path());
    const int bottom = top + window_value(tk_, "height", widget);
    if (top < _scroll_offset) {
        scroll_to(top);
    } else if (bottom > _scroll_offset + _view.height) {
        scroll_to(bottom - _view.height);
    }
}

void WindowFrame::on_wheel(const std::string& widget, const std::string& sequence, int notches) {
    tk::Interp& tk = tk_;
    if (!_scrolling || !tk.exists(widget)) return;
    if (widget != ".") {
        // A widget that uses the wheel itself keeps it: a slider, the monitor list; a list of
        // bindings only while it has lines out of view.
        const std::string cls = tk.call("winfo", "class", widget).str();
        const bool own =
            !tk.call("bind", widget, sequence).str().empty() || !tk.call("bind", cls, sequence).str().empty();
        if (own && !(cls == "Listbox" && all_in_view(tk.call(widget, "yview")))) return;
    }
    scroll_to(_scroll_offset - notches * Px(tk)(WHEEL_STEP));
}

void WindowFrame::on_scroll_command(const tk::Args& args) {
    if (args.empty()) return;
    if (args[0] == "moveto" && args.size() >= 2) {
        scroll_to(static_cast<int>(std::lround(std::stod(args[1]) * _content_height)));
    } else if (args[0] == "scroll" && args.size() >= 3) {
        const int n = std::stoi(args[1]);
        const int step =
            args[2] == "pages" ? std::max(_view.height - Px(tk_)(WHEEL_STEP), 1) : Px(tk_)(WHEEL_STEP);
        scroll_to(_scroll_offset + n * step);
    }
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
    _dragging = true;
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
    _dragging = true;
}

void WindowFrame::end_move() {
    _dragging = false;
    // Not from inside the release's binding: the work may remake the widget that has it.
    if (auto work = std::exchange(_after_drag, nullptr)) tk_.after(0, std::move(work));
}

void WindowFrame::after_drag(std::function<void()> work) {
    if (!_dragging) {
        _after_drag = nullptr;
        if (work) work();
        return;
    }
    _after_drag = std::move(work);
}

void WindowFrame::on_move(int root_x, int root_y) {
    tk_.call("wm", "geometry", ".",
             position_geometry(_drag_data.window_x + (root_x - _drag_data.x),
                               _drag_data.window_y + (root_y - _drag_data.y)));
}

void WindowFrame::withdraw() {
    tk_.call("wm", "withdraw", ".");
    // Hidden straight from the task bar (its icon came to the tray meanwhile): frameless again
    // now, so that it is shown as it was built and a late map of the task bar's window is no
    // restore.
    if (std::exchange(_minimized_via_taskbar, false)) tk::set_main_window_decorated(tk_, false);
}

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
    // Centred the first time, and whenever the window lies on no monitor any more (one was
    // removed); else where it was, within the work area of its monitor (which may have shrunk).
    const Geometry g = geometry();
    if (_first_show || !on_some_monitor(platform_.desktop_layout(), g.x, g.y, g.width, g.height)) {
        place();
        _first_show = false;
    } else {
        place(std::pair{g.x, g.y});
    }
    tk.call("raise", ".");
    tk.call("focus", "-force", ".");
}

void WindowFrame::bring_forward() {
    tk::Interp& tk = tk_;
    if (!tk.main_window_exists()) return;
    // Never shown yet (started in the tray): placed as on a first showing from the tray. Mapped
    // without that, the window manager would place it by its own rules (at the top left).
    if (!_shown_before) return show();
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
    const auto [x, y] = fitted_in(work_area(placement_area()), g.width, g.height);
    tk.call("wm", "geometry", ".", position_geometry(x, y));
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
            const int at_x = std::stoi(m[3]), at_y = std::stoi(m[4]);
            const auto [x, y] = on_some_monitor(platform_.desktop_layout(), at_x, at_y, w, h)
                                    ? moved_inside(work_area_for(at_x, at_y, w, h), at_x, at_y, w, h)
                                    : fitted_in(work_area(placement_area()), w, h);
            geometry = std::to_string(w) + "x" + std::to_string(h) + position_geometry(x, y);
        }
        tk.call("wm", "geometry", ".", geometry);
    }
    tk.call("wm", "deiconify", ".");
}

}  // namespace lumivane
