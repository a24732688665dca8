#include <algorithm>
#include <array>
#include <cmath>

#include "gamma/monitor_settings.h"

namespace lumivane {

namespace {

// Contrast about the middle, then the level: the same operations, in the same order, whichever
// way the power was found.
double shaped(double power, double contrast, double shift) {
    const double v = (power - 0.5) * contrast + 0.5;
    return v + shift;
}

// One entry exactly as the contract computes it.
std::uint16_t entry_exact(int i, double exponent, double contrast, double shift) {
    double v = shaped(std::pow(i / 255.0, exponent), contrast, shift);
    // min before max, with v second: a NaN (e.g. 0 * infinite contrast) ends up as 1.0
    // instead of reaching the integer conversion.
    v = std::max(0.0, std::min(1.0, v));
    return static_cast<std::uint16_t>(v * 65535);
}

// log(i / 255) for the inner entries, computed once.
const std::array<double, 256>& log_table() {
    static const std::array<double, 256> table = [] {
        std::array<double, 256> t{};
        for (int i = 1; i < 256; ++i) t[static_cast<std::size_t>(i)] = std::log(i / 255.0);
        return t;
    }();
    return table;
}

}  // namespace

GammaArray compute_gamma_channel(double brightness, double contrast, double gamma) {
    // The order of operations is part of the contract: the neutral ramp is not exactly i*257
    // and callers (and saved expectations) depend on the precise truncations.
    const double g = std::max(0.1, gamma);
    const double exponent = 1.0 / g;
    const double shift = brightness - 1.0;
    GammaArray channel{};
    // A slider drag computes a channel for every motion, and pow is most of that. exp of the
    // exponent times a tabled log is within 3e-14 of pow for these entries (the exponent is at
    // most 10); with contrast and shift bounded as below, the scaled value moves by less than
    // 1e-6 of a step, so an entry whose scaled value lies further than that from a whole number
    // truncates to the same integer. The rare others, and all unusual settings, take pow itself:
    // every entry is the one the contract gives.
    constexpr double MARGIN = 1e-6;
    const bool quick = std::isfinite(exponent) && std::isfinite(shift) && std::isfinite(contrast) &&
                       std::abs(contrast) <= 100 && std::abs(shift) <= 100;
    const std::array<double, 256>& logs = log_table();
    for (int i = 0; i < 256; ++i) {
        if (quick && i > 0 && i < 255) {
            const double scaled =
                shaped(std::exp(exponent * logs[static_cast<std::size_t>(i)]), contrast, shift) * 65535;
            if (scaled <= -MARGIN) {
                channel[static_cast<std::size_t>(i)] = 0;
                continue;
            }
            if (scaled >= 65535 + MARGIN) {
                channel[static_cast<std::size_t>(i)] = 65535;
                continue;
            }
            const int whole = static_cast<int>(scaled);  // truncation: scaled is above 0 here
            const double fraction = scaled - whole;
            if (fraction >= MARGIN && fraction <= 1 - MARGIN) {
                channel[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(whole);
                continue;
            }
        }
        channel[static_cast<std::size_t>(i)] = entry_exact(i, exponent, contrast, shift);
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

MonitorSettings scaled_toward_neutral(const MonitorSettings& settings, double strength) {
    const auto toward = [strength](double value) { return 1.0 + strength * (value - 1.0); };
    const auto gamma = [&](double g) { return toward(std::max(0.1, g)); };
    return MonitorSettings{toward(settings.brightness), toward(settings.contrast), gamma(settings.gamma_r),
                           gamma(settings.gamma_g), gamma(settings.gamma_b)};
}

}  // namespace lumivane
