#pragma once

// One scale for every pixel size of the interface. The layout's sizes (window width, paddings,
// gaps, column minimums, rings, the slider's handle and track, dialog sizes) are written for a
// 96-DPI screen; on a finer one each is multiplied by the display's scale and rounded, through
// `scaled` and nowhere else. Fonts are given in points, so Tk grows them by itself.

#include "tk/tk.h"

namespace lumivane {

inline constexpr double BASE_DPI = 96.0;

// The scale for a screen resolution: 1.0 at 96 DPI and below; above, the resolution taken to
// the nearest step of 12 DPI (an eighth of the scale), so that a screen that reports 95.9 or
// 100 DPI (Xvfb's default) keeps the layout as written, and the Windows settings of 125, 150,
// 175 and 200 % give exactly 1.25 ... 2.0.
double scale_for_dpi(double dpi);

// The scale of the interpreter's screen, from the pixels per inch Tk reports for it.
double display_scale(tk::Interp& interp);

// `n` layout pixels at `scale`, rounded to whole pixels (halves away from zero).
int scaled(double scale, double n);

// The sizes of one interpreter's widgets, at the scale it holds (Interp::pixel_scale):
//   const Px px(tk);  ...pack("-padx", px(10), "-pady", px(0, 8));
class Px {
public:
    explicit Px(const tk::Interp& interp) : scale_(interp.pixel_scale()) {}
    explicit Px(double scale) : scale_(scale) {}

    double scale() const { return scale_; }
    int operator()(double n) const { return scaled(scale_, n); }
    // A pair of sizes as one Tcl word ({before after} paddings, {horizontal vertical} padding).
    tk::Obj operator()(double a, double b) const {
        return tk::Obj::list({scaled(scale_, a), scaled(scale_, b)});
    }

private:
    double scale_;
};

}  // namespace lumivane
