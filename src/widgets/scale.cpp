#include "widgets/scale.h"

#include <algorithm>
#include <cmath>

namespace lumivane {

double scale_for_dpi(double dpi) {
    if (!(dpi > BASE_DPI)) return 1.0;  // also a resolution Tk could not tell (NaN, 0)
    constexpr double STEP = BASE_DPI / 8;
    return std::max(1.0, std::round(dpi / STEP) / 8);
}

double display_scale(tk::Interp& interp) {
    return scale_for_dpi(interp.call("winfo", "fpixels", ".", "1i").to_double());
}

int scaled(double scale, double n) { return static_cast<int>(std::lround(n * scale)); }

}  // namespace lumivane
