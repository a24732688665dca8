#pragma once

// The frameless main window's own frame: the title bar (caption, drag to move, the minimise
// button), the body that the cards go into, the window's size and position within the work area
// of its monitor (the body scrolls between the title bar and the status line when the content is
// taller than that), and hiding and showing the window.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app/window/placement.h"
#include "platform/platform.h"
#include "tk/tk.h"

namespace lumivane {

// The window's width, and its least height: it is as high as its content, at least this (both
// at 96 DPI; scaled with the fonts).
inline constexpr int WINDOW_WIDTH = 500;
inline constexpr int WINDOW_MIN_HEIGHT = 640;

class WindowFrame {
public:
    // `on_minimize` runs on a press of the title bar's "─". The platform tells where the
    // monitors are.
    WindowFrame(tk::Interp& tk, platform::Platform& platform, std::function<void()> on_minimize);
    ~WindowFrame();
    WindowFrame(const WindowFrame&) = delete;
    WindowFrame& operator=(const WindowFrame&) = delete;

    // The title bar at the top of the main window, and the <Map> handler.
    void build_titlebar();
    // The body below it, into which the cards go.
    const tk::Widget& build_body();
    // What the content can give up before the body scrolls: called with the pixels the content
    // is too tall by (0 gives everything back); the bindings list takes rows off for them.
    void set_room_maker(std::function<void(int excess)> make_room) { make_room_ = std::move(make_room); }
    // Once the content is built: WIN_W wide, at least MIN_H high (both scaled) and at most the
    // work area's height, centred in the work area of the placement monitor (see
    // placement_monitor), or with its top-left corner at `at`, moved as little as it must to lie
    // within the work area of the monitor it is on. Content taller than the work area gives up
    // room (see set_room_maker), then the body scrolls.
    void place(std::optional<std::pair<int, int>> at = std::nullopt);
    // The work area of the monitor that holds most of the rectangle (else of the placement
    // monitor; the whole screen when the system cannot tell).
    Area work_area_for(int x, int y, int width, int height);
    // The same for a dialog of this interpreter's main window; none when it has no frame.
    static std::optional<Area> dialog_area(tk::Interp& tk, int x, int y, int width, int height);
    // Gives the dialog `window` its size (what it asks for, at least min_width x min_height) and
    // its place: centred on `parent`, never at a negative position, within that work area.
    static void place_dialog(tk::Interp& tk, const std::string& window, const tk::Widget& parent,
                             int min_width, int min_height);

    // True while the body scrolls; the body's offset from its top, and how far it can go.
    bool scrolling() const { return _scrolling; }
    int scroll_offset() const { return _scroll_offset; }
    int scroll_limit() const { return _scrolling ? _content_height - _view.height : 0; }
    // Scrolls the body to the offset (kept within 0 and scroll_limit()).
    void scroll_to(int offset);
    // Scrolls so that the widget (inside the body) is wholly in view.
    void scroll_into_view(const std::string& widget);
    const tk::Widget& scrollbar() const { return _scrollbar; }
    // Where the window stands now (its top-left corner, as "wm geometry" places it).
    std::pair<int, int> position();

    // Withdraws the window (it leaves the screen and the task bar).
    void withdraw();
    // Gives the window a frame and iconifies it; the next <Map> makes it frameless again, at the
    // size and position computed by place().
    void minimize_to_taskbar();
    // Shows the window; centred by its current size the first time only; raised and focused.
    void show();
    // Shows the window where it is (de-iconified, raised, focused), without centring it; one
    // never shown yet (started in the tray) as show() does the first time.
    void bring_forward();
    // Without a tray: an ordinary frame, centred on the placement monitor by the current size.
    // A withdrawn window stays withdrawn.
    void frame_and_centre();
    // True when the window is withdrawn (hidden in the tray).
    bool withdrawn();

    // The widget that the title-bar button is (a label that acts on the press).
    tk::Widget make_titlebar_button(const tk::Widget& parent, std::string_view text,
                                    std::string_view color_key, std::function<void()> command);
    // A title-bar drag, by the pointer's position on the screen and within the pressed widget.
    void start_move(int root_x, int root_y, int x, int y, const std::string& widget);
    // The same by Tk's view of the window's place alone.
    void start_move(int root_x, int root_y);
    void on_move(int root_x, int root_y);
    void end_move();
    void on_map();
    // True between a press on the title bar and its release. Remaking the title bar then would
    // end the drag (the pressed widget holds the pointer), so work that would, waits for the end.
    bool dragging() const { return _dragging; }
    // Runs once when the drag in progress ends (at once when none is); a later call replaces
    // an earlier one that has not run yet.
    void after_drag(std::function<void()> work);

    const tk::Widget& titlebar() const { return _titlebar; }
    const tk::Widget& caption() const { return _titlebar_title; }
    const tk::Widget& body() const { return _body; }
    const std::optional<std::string>& normal_geometry() const { return _normal_geometry; }
    bool first_show() const { return _first_show; }
    bool minimized_via_taskbar() const { return _minimized_via_taskbar; }

private:
    struct DragData {
        int x = 0;  // the pointer on the screen at the press
        int y = 0;
        int window_x = 0;  // the window's position then
        int window_y = 0;
    };

    struct Geometry {
        int width = 0, height = 0, x = 0, y = 0;
    };
    // The window's size, and its position as the window manager places it (its frame's outer
    // corner, if it has a frame): what "wm geometry +x+y" sets.
    Geometry geometry();
    // The monitor to centre on; the whole screen when the system cannot tell.
    platform::MonitorRect placement_area();
    // The body back under pack, between the title bar and the status line, unscrolled.
    void stop_scrolling();
    // The body placed at its full height inside a view of the window's height less the bars,
    // with a scroll bar in its right margin.
    void start_scrolling(int window_height);
    // The wheel over a widget: scrolls the body unless the widget uses the wheel itself.
    void on_wheel(const std::string& widget, const std::string& sequence, int notches);
    // A scroll bar's command: "moveto fraction" or "scroll n units|pages".
    void on_scroll_command(const tk::Args& args);

    tk::Interp& tk_;
    platform::Platform& platform_;
    std::function<void()> on_minimize_;
    tk::Widget root_;
    tk::Widget _titlebar;
    tk::Widget _titlebar_title;
    tk::Widget _body;
    tk::Widget _scrollbar;
    tk::Widget _mask_top;  // the body's margins, over the scrolled body
    tk::Widget _mask_bottom;
    std::function<void(int)> make_room_;
    bool _scrolling = false;
    int _scroll_offset = 0;
    int _content_height = 0;
    Area _view;  // where the scrolled body shows, in the window
    bool _first_show = true;
    bool _shown_before = false;  // the window has been mapped at least once
    bool _minimized_via_taskbar = false;
    DragData _drag_data;
    bool _dragging = false;
    std::function<void()> _after_drag;
    std::optional<std::string> _normal_geometry;
    std::string own_frame_;  // the window's own outer X window, as "wm frame" names it unframed
};

}  // namespace lumivane
