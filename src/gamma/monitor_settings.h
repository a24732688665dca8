#pragma once

#include "platform/gamma_ramp.h"

namespace lumivane {

// One display's adjustment. All 1.0 is the neutral ramp. Values are never rounded.
struct MonitorSettings {
    double brightness = 1.0;  // shift of every level; slider 0.0..2.0
    double contrast = 1.0;    // slope about the middle level; slider 0.0..2.0
    double gamma_r = 1.0;     // per-channel gamma; slider 0.1..5.0, raised to 0.1 when lower
    double gamma_g = 1.0;
    double gamma_b = 1.0;

    bool operator==(const MonitorSettings&) const = default;
};

// The full 768-entry ramp for these settings (no side effects; what set_gamma writes).
GammaRamp compute_gamma_ramp(double brightness, double contrast, double gamma_r, double gamma_g,
                             double gamma_b);
// Same, from a MonitorSettings.
GammaRamp compute_gamma_ramp(const MonitorSettings& settings);
// The settings moved toward the neutral ones: `strength` 1 keeps them, 0 gives the neutral
// settings, and each value in between lies that far along the straight way (a gamma from where
// the ramp starts to count it, 0.1). For a system that refuses ramps far from the neutral one.
MonitorSettings scaled_toward_neutral(const MonitorSettings& settings, double strength);
// One channel: the entries for one gamma with the given brightness and contrast.
GammaArray compute_gamma_channel(double brightness, double contrast, double gamma);

}  // namespace lumivane
