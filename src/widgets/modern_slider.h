#pragma once

// A flat horizontal slider drawn on a canvas: a rounded dark track, a coloured fill from the
// track's left end to the handle, and a white round handle with a blue outline. The three items
// are created once (on the first <Configure>); pointer input only moves the fill and the handle
// by their coordinates, so a drag never deletes or re-creates an item (no smear, no flicker).
// Only a <Configure> rebuilds the track, beneath the other two. Sizes are layout pixels at the
// interpreter's pixel scale (widgets/scale.h); the constants below are those at 96 DPI.
//
// With fine control on, the slider also takes the keyboard focus on a press (a ring in the focus
// colour shows it): Left/Right move it by 0.01, Shift with them by 0.1, Home/End to its ends,
// and the wheel moves the slider under the pointer by 0.01 without focus. Each such change is
// made like a programmatic set that fires, so the command sees it exactly as it sees a drag.

#include <functional>
#include <string>
#include <vector>

#include "tk/tk.h"

namespace lumivane {

struct SliderOptions {
    std::string bg{};                       // empty: `card`
    std::string fill_color{};               // empty: `slider_fill`
    std::string track_color{};              // empty: `slider_track`
    int height = 0;                         // 0: 2 * HANDLE_R + 2
    bool fine_control = false;              // keyboard, wheel and the focus ring
    std::vector<tk::Obj> canvas_options{};  // further canvas options, passed unchanged
};

class ModernSlider {
public:
    static constexpr int HANDLE_R = 11;
    static constexpr int TRACK_H = 5;
    static constexpr int PAD = HANDLE_R + 2;
    static constexpr double FINE_STEP = 0.01;   // a key or a wheel notch
    static constexpr double COARSE_STEP = 0.1;  // with Shift

    // Binds the pointer and <Configure>; draws nothing yet. The value is stored unclamped.
    // Should a step fail, the canvas and the commands made so far go with the exception.
    ModernSlider(const tk::Widget& parent, double from_, double to_, double value,
                 std::function<void(double)> command = {}, SliderOptions options = {});
    // Removes the slider's commands; the canvas itself belongs to its parent.
    ~ModernSlider() = default;
    ModernSlider(const ModernSlider&) = delete;
    ModernSlider& operator=(const ModernSlider&) = delete;

    const tk::Widget& widget() const { return _canvas; }
    double get() const { return _value; }
    // The pointer holds the handle (pressed, not yet released).
    bool dragging() const { return _dragging; }
    // Called when the pointer lets go of the handle (the end of a drag).
    std::function<void()> on_release;
    // Clamps into the bounds; nothing happens when the value does not change. The command runs
    // only with fire.
    void set(double value, bool fire = false);

    // Geometry, for the current width of the canvas.
    struct Track {
        double x0, y0, x1, y1;
    };
    Track _track_rect();
    double _value_to_x();
    double _value_to_x(const Track& t) const;
    double _x_to_value(double x);

    // Pointer and layout handlers (bound to the canvas).
    void _on_configure();
    void _on_press(double x);
    void _on_drag(double x);
    void _on_release();
    // Fine control: moves the value by delta, to the nearest hundredth, within the bounds.
    void _step(double delta);
    void _on_wheel(int notches);
    void _on_focus(bool in);

    // Canvas item ids; 0 until the first drawing.
    int _track_id = 0;
    int _fill_id = 0;
    int _handle_id = 0;
    int _ring_id = 0;  // the focus ring, with fine control only

private:
    int _round_rect(double x0, double y0, double x1, double y1, double r, std::string_view fill);
    void _create_items();
    void _update_items(bool full);
    void _update_value(double x);
    double _width();
    void _bind_fine_control();
    void _place_ring();

    // The geometry's sizes at the interpreter's pixel scale.
    double _handle_r;
    double _track_h;
    double _pad;
    double _centre_y;
    double _min_width;
    int _outline_w;
    int _ring_w;

    tk::Widget _canvas;
    double _min;
    double _max;
    double _value;
    std::function<void(double)> _command;
    bool _dragging = false;
    bool _fine_control = false;
    bool _focused = false;
    double _drawn_hx = -1;  // where the handle and the fill's end were put last
    double _drawn_x1 = -1;
    // The canvas's width as its last <Configure> gave it (Tk reports a width of 1 before that):
    // a drag asks for the width on every motion, and the server's answer never changes between
    // two <Configure>s.
    double _canvas_width = 1;
    // The words of the two item moves a drag makes, kept: Tcl caches the command and the item
    // it resolved in them, instead of looking both up again for every motion.
    tk::Obj _path_word;
    tk::Obj _coords_word{"coords"};
    tk::Obj _fill_word;
    tk::Obj _handle_word;
    std::string _fill_color;
    std::string _track_color;
    std::string _handle_outline;
    tk::OwnedCommands _commands;  // Tcl commands of the bindings
};

}  // namespace lumivane
