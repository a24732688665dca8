/*
 * Compares ramps entry by entry within a tolerance and turns the ramp read back after a write into
 * a verdict on that write.
 */
#include "gamma/ramp_readback.h"

#include <cstdlib>

namespace lumivane {

namespace {
bool channels_match(const GammaArray& a, const GammaArray& b, int tolerance) {
    for (std::size_t i = 0; i < a.size(); ++i) {
        // The bound is inclusive: 100 against 103 passes at tolerance 3 and fails at 2.
        if (std::abs(int{a[i]} - int{b[i]}) > tolerance) return false;
    }
    return true;
}
}  // namespace

bool ramps_match(const GammaRamp& a, const GammaRamp& b, std::uint16_t tolerance) {
    return channels_match(a.red, b.red, tolerance) && channels_match(a.green, b.green, tolerance) &&
           channels_match(a.blue, b.blue, tolerance);
}

platform::RampResult judge_read_back(const GammaRamp& expected, const std::optional<GammaRamp>& before,
                                     const GammaRamp& in_force, std::uint16_t tolerance) {
    if (ramps_match(in_force, expected, tolerance)) return platform::RampResult::Applied;
    // With no known earlier ramp, a write that changed nothing comes out as Altered.
    if (before && ramps_match(in_force, *before, tolerance)) return platform::RampResult::Ignored;
    return platform::RampResult::Altered;
}

}  // namespace lumivane
