#include "widgets/modern_slider.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "widgets/scale.h"
#include "widgets/theme.h"

namespace lumivane {

namespace {
constexpr double CENTRE_Y = ModernSlider::HANDLE_R + 1;  // 12, whatever the canvas's height
constexpr double MIN_WIDTH = 40;
constexpr double HUNDREDTHS = 100;  // keyboard and wheel values lie on this grid
}  // namespace

ModernSlider::ModernSlider(const tk::Widget& parent, double from_, double to_, double value,
                           std::function<void(double)> command, SliderOptions options)
    : _handle_r(Px(parent.interp())(HANDLE_R)),
      _track_h(Px(parent.interp())(TRACK_H)),
      _pad(Px(parent.interp())(PAD)),
      _centre_y(Px(parent.interp())(CENTRE_Y)),
      _min_width(Px(parent.interp())(MIN_WIDTH)),
      _outline_w(Px(parent.interp())(2)),
      _ring_w(Px(parent.interp())(1)),
      _min(from_),
      _max(to_),
      _value(value),
      _command(std::move(command)),
      _fine_control(options.fine_control),
      _fill_color(options.fill_color.empty() ? std::string(palette_color("slider_fill"))
                                             : options.fill_color),
      _track_color(options.track_color.empty() ? std::string(palette_color("slider_track"))
                                               : options.track_color),
      _handle_outline(palette_color("primary")),
      _commands(parent.interp()) {
    tk::Interp& in = parent.interp();
    const int height = Px(in)(options.height > 0 ? options.height : 2 * HANDLE_R + 2);
    std::vector<tk::Obj> words{"canvas",
                               in.child_path(parent.path(), "slider"),
                               "-height",
                               height,
                               "-background",
                               options.bg.empty() ? palette_color("card") : options.bg,
                               "-highlightthickness",
                               0,
                               "-borderwidth",
                               0,
                               "-cursor",
                               "hand2"};
    words.insert(words.end(), options.canvas_options.begin(), options.canvas_options.end());
    in.call_words(words);
    _canvas = tk::Widget(in, words[1].str());
    _path_word = tk::Obj(_canvas.path());

    auto bind = [&](const char* sequence, const char* fields, tk::CommandFn fn) {
        _commands.add(in.bind(_canvas.path(), sequence, fields, std::move(fn)));
    };
    try {
        bind("<Configure>", "%w", [this](const tk::Args& a) {
            _canvas_width = std::stod(a.at(0));
            _on_configure();
        });
        bind("<Button-1>", "%x", [this](const tk::Args& a) { _on_press(std::stod(a.at(0))); });
        bind("<B1-Motion>", "%x", [this](const tk::Args& a) { _on_drag(std::stod(a.at(0))); });
        bind("<ButtonRelease-1>", "", [this](const tk::Args&) { _on_release(); });
        if (_fine_control) _bind_fine_control();
    } catch (...) {
        // Half built: no slider will own the canvas, so it goes now (its commands go with the
        // _commands member).
        try {
            in.call("destroy", _canvas.path());
        } catch (const tk::TclError&) {
        }
        throw;
    }
}

double ModernSlider::_width() { return std::max(_canvas_width, _min_width); }

ModernSlider::Track ModernSlider::_track_rect() {
    const double w = _width();
    return {_pad, _centre_y - _track_h / 2, w - _pad, _centre_y + _track_h / 2};
}

double ModernSlider::_value_to_x() { return _value_to_x(_track_rect()); }

double ModernSlider::_value_to_x(const Track& t) const {
    if (_max == _min) return t.x0;
    const double ratio = std::clamp((_value - _min) / (_max - _min), 0.0, 1.0);
    return t.x0 + ratio * (t.x1 - t.x0);
}

double ModernSlider::_x_to_value(double x) {
    const Track t = _track_rect();
    const double ratio = std::clamp((x - t.x0) / (t.x1 - t.x0), 0.0, 1.0);
    return _min + ratio * (_max - _min);
}

int ModernSlider::_round_rect(double x0, double y0, double x1, double y1, double radius,
                              std::string_view fill) {
    const double r = std::max(0.0, std::min({radius, (x1 - x0) / 2, (y1 - y0) / 2}));
    if (r == 0) {
        return static_cast<int>(
            _canvas.call("create", "rectangle", x0, y0, x1, y1, "-fill", fill, "-outline", "").to_int());
    }
    // Each corner lies between two points on its sides: smoothing rounds the corners only.
    const double pts[] = {x0 + r, y0, x1 - r, y0, x1, y0, x1, y0 + r, x1, y1 - r, x1, y1,
                          x1 - r, y1, x0 + r, y1, x0, y1, x0, y1 - r, x0, y0 + r, x0, y0};
    std::vector<tk::Obj> words{_canvas.path(), "create", "polygon"};
    for (double p : pts) words.emplace_back(p);
    for (tk::Obj o : {tk::Obj("-smooth"), tk::Obj(true), tk::Obj("-fill"), tk::Obj(fill), tk::Obj("-outline"),
                      tk::Obj("")})
        words.push_back(o);
    return static_cast<int>(_canvas.interp().call_words(words).to_int());
}

void ModernSlider::_create_items() {
    const Track t = _track_rect();
    _track_id = _round_rect(t.x0, t.y0, t.x1, t.y1, _track_h / 2, _track_color);
    const double hx = _value_to_x();
    _fill_id = static_cast<int>(
        _canvas.call("create", "rectangle", t.x0, t.y0, hx, t.y1, "-fill", _fill_color, "-outline", "")
            .to_int());
    _handle_id =
        static_cast<int>(_canvas
                             .call("create", "oval", hx - _handle_r, _centre_y - _handle_r, hx + _handle_r,
                                   _centre_y + _handle_r, "-fill", palette_color("text_bright"), "-outline",
                                   _handle_outline, "-width", _outline_w)
                             .to_int());
    _fill_word = tk::Obj(_fill_id);
    _handle_word = tk::Obj(_handle_id);
    if (_fine_control) {
        // Beneath everything, round the slider's band; seen only while the slider has the focus.
        _ring_id = static_cast<int>(_canvas
                                        .call("create", "rectangle", 0, 0, 0, 0, "-outline",
                                              palette_color("primary"), "-width", _ring_w, "-fill", "",
                                              "-state", _focused ? "normal" : "hidden")
                                        .to_int());
        _canvas.call("lower", _ring_id);
        _place_ring();
    }
}

void ModernSlider::_place_ring() {
    // Inside the canvas, from its left to its right edge and round the handle's full height.
    const double half = _ring_w / 2.0;
    _canvas.call("coords", _ring_id, half, half, _width() - half, 2 * _centre_y - half);
}

void ModernSlider::_update_items(bool full) {
    if (_handle_id == 0) return;  // the first <Configure> draws the value then current
    const Track t = _track_rect();
    const double hx = _value_to_x(t);
    // Values closer together than a pixel's worth can land on the same place: then the items
    // stay as they are (a locked gamma slider follows every event of the one dragged).
    if (!full && hx == _drawn_hx && t.x1 == _drawn_x1) return;
    _drawn_hx = hx;
    _drawn_x1 = t.x1;
    tk::Interp& in = _canvas.interp();
    const tk::Obj fill[] = {_path_word, _coords_word, _fill_word, t.x0, t.y0, std::max(hx, t.x0 + 0.5), t.y1};
    in.call_words(fill);
    const tk::Obj handle[] = {_path_word,           _coords_word,          _handle_word,
                              hx - _handle_r,       _centre_y - _handle_r, hx + _handle_r,
                              _centre_y + _handle_r};
    in.call_words(handle);
    if (full) {
        _canvas.call("delete", _track_id);
        _track_id = _round_rect(t.x0, t.y0, t.x1, t.y1, _track_h / 2, _track_color);
        _canvas.call("lower", _track_id);
        if (_ring_id != 0) {
            _place_ring();
            _canvas.call("lower", _ring_id);  // beneath the new track too
        }
    }
}

void ModernSlider::_on_configure() {
    if (_handle_id == 0) {
        _create_items();
    } else {
        _update_items(true);
    }
}

void ModernSlider::_on_press(double x) {
    _dragging = true;
    _update_value(x);
}

void ModernSlider::_on_drag(double x) {
    if (_dragging) _update_value(x);
}

void ModernSlider::_on_release() {
    const bool was = std::exchange(_dragging, false);
    if (was && on_release) on_release();
}

void ModernSlider::_update_value(double x) {
    const double v = _x_to_value(x);
    if (v == _value) return;
    _value = v;
    _update_items(false);
    if (_command) _command(v);
}

void ModernSlider::set(double value, bool fire) {
    const double v = std::max(_min, std::min(_max, value));
    if (v == _value) return;
    _value = v;
    _update_items(false);
    if (fire && _command) _command(v);
}

}  // namespace lumivane

namespace lumivane {

void ModernSlider::_bind_fine_control() {
    tk::Interp& in = _canvas.interp();
    auto bind = [&](const char* sequence, const char* fields, tk::CommandFn fn, bool append = false) {
        _commands.add(in.bind(_canvas.path(), sequence, fields, std::move(fn), append));
    };
    // Besides the press's own handling: the keys go to the slider the user last pressed.
    bind(
        "<Button-1>", "", [this](const tk::Args&) { _canvas.interp().call("focus", _canvas.path()); }, true);
    bind("<FocusIn>", "", [this](const tk::Args&) { _on_focus(true); });
    bind("<FocusOut>", "", [this](const tk::Args&) { _on_focus(false); });
    bind("<Left>", "", [this](const tk::Args&) { _step(-FINE_STEP); });
    bind("<Right>", "", [this](const tk::Args&) { _step(FINE_STEP); });
    bind("<Shift-Left>", "", [this](const tk::Args&) { _step(-COARSE_STEP); });
    bind("<Shift-Right>", "", [this](const tk::Args&) { _step(COARSE_STEP); });
    bind("<Home>", "", [this](const tk::Args&) { set(_min, true); });
    bind("<End>", "", [this](const tk::Args&) { set(_max, true); });
    // X11 reports the wheel as buttons 4 (up) and 5 (down); Windows as <MouseWheel>, 120 a notch.
    bind("<Button-4>", "", [this](const tk::Args&) { _on_wheel(1); });
    bind("<Button-5>", "", [this](const tk::Args&) { _on_wheel(-1); });
    bind("<MouseWheel>", "%D", [this](const tk::Args& a) {
        const double delta = std::stod(a.at(0));
        int notches = static_cast<int>(std::lround(delta / 120));
        if (notches == 0 && delta != 0) notches = delta > 0 ? 1 : -1;  // a fine-grained wheel
        _on_wheel(notches);
    });
}

void ModernSlider::_step(double delta) {
    // On the hundredths' grid, counted from the grid point at the value or just behind it in the
    // step's direction: ten steps of 0.01 from 1.00 give exactly 1.1 (the double the chip's
    // "1.10" reads as), never 1.0999999999999999, and a value that a drag left between two
    // hundredths moves to the next one. The slack absorbs 0.29 * 100 = 28.999999999999996.
    constexpr double SLACK = 1e-6;
    const double at = _value * HUNDREDTHS;
    const double hundredths = std::round(delta * HUNDREDTHS);
    const double from = hundredths > 0 ? std::floor(at + SLACK) : std::ceil(at - SLACK);
    set((from + hundredths) / HUNDREDTHS, true);
}

void ModernSlider::_on_wheel(int notches) {
    if (notches != 0) _step(notches * FINE_STEP);
}

void ModernSlider::_on_focus(bool in) {
    _focused = in;
    if (_ring_id != 0) _canvas.call("itemconfigure", _ring_id, "-state", in ? "normal" : "hidden");
}

}  // namespace lumivane
