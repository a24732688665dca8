#pragma once

// The frameless main window's own frame: the title bar (caption, drag to move, the minimise
// button), the body that the cards go into, the window's size and position, and hiding and
// showing the window.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "tk/tk.h"

namespace lumivane {

class WindowFrame {
public:
    // `on_minimize` runs on a press of the title bar's "─".
    WindowFrame(tk::Interp& tk, std::function<void()> on_minimize);

    // The title bar at the top of the main window, and the <Map> handler.
    void build_titlebar();
    // The body below it, into which the cards go.
    const tk::Widget& build_body();
    // Once the content is built: WIN_W wide, at least 640 high, centred on the screen.
    void place();

    // Withdraws the window (it leaves the screen and the task bar).
    void withdraw();
    // Gives the window a frame and iconifies it; the next <Map> makes it frameless again, at the
    // size and position computed by place().
    void minimize_to_taskbar();
    // Shows the window; centred by its current size the first time only; raised and focused.
    void show();

    // The widget that the title-bar button is (a label that acts on the press).
    tk::Widget make_titlebar_button(const tk::Widget& parent, std::string_view text, std::string_view color_key,
                                    std::function<void()> command);
    void start_move(int x, int y);
    void on_move(int x, int y);
    void on_map();

    const tk::Widget& titlebar() const { return _titlebar; }
    const tk::Widget& caption() const { return _titlebar_title; }
    const tk::Widget& body() const { return _body; }
    const std::optional<std::string>& normal_geometry() const { return _normal_geometry; }
    bool first_show() const { return _first_show; }
    bool minimized_via_taskbar() const { return _minimized_via_taskbar; }

private:
    struct DragData {
        int x = 0;
        int y = 0;
    };

    tk::Interp& tk_;
    std::function<void()> on_minimize_;
    tk::Widget root_;
    tk::Widget _titlebar;
    tk::Widget _titlebar_title;
    tk::Widget _body;
    bool _first_show = true;
    bool _minimized_via_taskbar = false;
    DragData _drag_data;
    std::optional<std::string> _normal_geometry;
};

}  // namespace lumivane
