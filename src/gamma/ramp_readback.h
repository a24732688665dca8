#pragma once

// Judging a write by the ramp read back after it: the system's answer alone says only that the
// ramp was accepted, not that it is in force.

#include <cstdint>
#include <optional>

#include "platform/gamma_ramp.h"
#include "platform/platform.h"

namespace lumivane {

// Every entry of every channel of `a` within `tolerance` of the same entry of `b`.
bool ramps_match(const GammaRamp& a, const GammaRamp& b, std::uint16_t tolerance);

// What the ramp in force after a write the system took says of it. `expected`: what a read gives
// when the ramp sent is in force (GammaDevice::as_read_back); `before`: the ramp in force before
// the write, where it is known. Applied when `in_force` matches `expected` (also when that is
// the ramp before: nothing was to change); Ignored when it still matches `before`; Altered
// otherwise.
platform::RampResult judge_read_back(const GammaRamp& expected, const std::optional<GammaRamp>& before,
                                     const GammaRamp& in_force, std::uint16_t tolerance);

}  // namespace lumivane
