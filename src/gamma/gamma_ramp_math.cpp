#include <algorithm>
#include <cmath>

#include "gamma/monitor_settings.h"

namespace lumivane {

GammaArray compute_gamma_channel(double brightness, double contrast, double gamma) {
    // The order of operations is part of the contract: the neutral ramp is not exactly i*257
    // and callers (and saved expectations) depend on the precise truncations.
    const double g = std::max(0.1, gamma);
    const double exponent = 1.0 / g;
    const double shift = brightness - 1.0;
    GammaArray channel{};
    for (int i = 0; i < 256; ++i) {
        double v = i / 255.0;
        v = std::pow(v, exponent);
        v = (v - 0.5) * contrast + 0.5;
        v = v + shift;
        // min before max, with v second: a NaN (e.g. 0 * infinite contrast) ends up as 1.0
        // instead of reaching the integer conversion.
        v = std::max(0.0, std::min(1.0, v));
        channel[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(v * 65535);
    }
    return channel;
}

GammaRamp compute_gamma_ramp(double brightness, double contrast, double gamma_r, double gamma_g,
                             double gamma_b) {
    // A channel depends on its gamma only through the floored value, so channels whose floored
    // gammas are equal are equal entry for entry: the gamma lock keeps all three so during a
    // drag, and copying saves two thirds of the pow calls.
    const double g_r = std::max(0.1, gamma_r);
    const double g_g = std::max(0.1, gamma_g);
    const double g_b = std::max(0.1, gamma_b);
    GammaRamp ramp{};
    ramp.red = compute_gamma_channel(brightness, contrast, g_r);
    ramp.green = g_g == g_r ? ramp.red : compute_gamma_channel(brightness, contrast, g_g);
    ramp.blue = g_b == g_r   ? ramp.red
                : g_b == g_g ? ramp.green
                             : compute_gamma_channel(brightness, contrast, g_b);
    return ramp;
}

GammaRamp compute_gamma_ramp(const MonitorSettings& s) {
    return compute_gamma_ramp(s.brightness, s.contrast, s.gamma_r, s.gamma_g, s.gamma_b);
}

}  // namespace lumivane
