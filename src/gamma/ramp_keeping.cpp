/*
 * Decides from ramps and flags alone, touching no device, whether a display's ramp gets rewritten.
 * classify_ramp_in_force names whose ramp is showing, and that answer feeds should_reapply while
 * the program runs and should_restore when a display is given back.
 */
#include "gamma/ramp_keeping.h"

#include "gamma/monitor_settings.h"
#include "gamma/ramp_readback.h"

namespace lumivane {

std::optional<KeepApplied> keep_applied_from_text(std::string_view text) {
    if (text == "reset") return KeepApplied::OverReset;
    if (text == "always") return KeepApplied::OverAnything;
    if (text == "off") return KeepApplied::Off;
    return std::nullopt;
}

std::string_view keep_applied_text(KeepApplied mode) {
    switch (mode) {
        case KeepApplied::OverAnything:
            return "always";
        case KeepApplied::Off:
            return "off";
        case KeepApplied::OverReset:
            break;
    }
    return "reset";
}

RampInForce classify_ramp_in_force(const GammaRamp& in_force, const std::optional<GammaRamp>& own,
                                   const GammaRamp& start, std::uint16_t tolerance) {
    if (own && ramps_match(in_force, *own, tolerance)) return RampInForce::Own;
    // Tested before neutral, so a display whose start ramp is itself neutral yields Start, and
    // should_restore then writes nothing.
    if (ramps_match(in_force, start, tolerance)) return RampInForce::Start;
    // The identity ramp is the same for every system; a reset may round it by a unit or two.
    static const GammaRamp neutral = compute_gamma_ramp(MonitorSettings{});
    // The tolerance is raised to at least 2 here only: with 0 passed in, an entry off by 2 still
    // counts as neutral, one off by 3 makes the ramp Foreign.
    if (ramps_match(in_force, neutral, tolerance > 2 ? tolerance : 2)) return RampInForce::Neutral;
    return RampInForce::Foreign;
}

bool should_reapply(KeepApplied mode, bool keeping, KeepMoment moment, RampInForce in_force) {
    if (mode == KeepApplied::Off || !keeping || moment != KeepMoment::Idle) return false;
    switch (in_force) {
        case RampInForce::Own:
            return false;  // nothing to do, and nothing written: no flicker
        case RampInForce::Start:
        case RampInForce::Neutral:
            return true;
        case RampInForce::Foreign:
            return mode == KeepApplied::OverAnything;
    }
    return false;
}

bool should_restore(bool wrote, std::optional<RampInForce> in_force) {
    if (!wrote) return false;
    // No value means the ramp could not be read, so this must come before the dereference below.
    if (!in_force) return true;
    return *in_force == RampInForce::Own || *in_force == RampInForce::Neutral;
}

}  // namespace lumivane
