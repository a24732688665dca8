#pragma once

// A flat horizontal slider drawn on a canvas: a rounded dark track, a coloured fill from the
// track's left end to the handle, and a white round handle with a blue outline. The three items
// are created once (on the first <Configure>); pointer input only moves the fill and the handle
// by their coordinates, so a drag never deletes or re-creates an item (no smear, no flicker).
// Only a <Configure> rebuilds the track, beneath the other two.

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
    std::vector<tk::Obj> canvas_options{};  // further canvas options, passed unchanged
};

class ModernSlider {
public:
    static constexpr int HANDLE_R = 11;
    static constexpr int TRACK_H = 5;
    static constexpr int PAD = HANDLE_R + 2;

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

    // Canvas item ids; 0 until the first drawing.
    int _track_id = 0;
    int _fill_id = 0;
    int _handle_id = 0;

private:
    int _round_rect(double x0, double y0, double x1, double y1, double r, std::string_view fill);
    void _create_items();
    void _update_items(bool full);
    void _update_value(double x);
    double _width();

    tk::Widget _canvas;
    double _min;
    double _max;
    double _value;
    std::function<void(double)> _command;
    bool _dragging = false;
    double _drawn_hx = -1;  // where the handle and the fill's end were put last
    double _drawn_x1 = -1;
    std::string _fill_color;
    std::string _track_color;
    std::string _handle_outline;
    tk::OwnedCommands _commands;  // Tcl commands of the bindings
};

}  // namespace lumivane
