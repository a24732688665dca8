#pragma once

// Keeping a display's ramp in force, and giving a display back only while it is still ours.
// Systems reset ramps on display events, games write their own; these decisions say, from the
// ramp in force alone, what a look at a display should lead to. Pure: no device is touched here.

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/gamma_ramp.h"

namespace lumivane {

// What the user chose (config.json "keep_applied") for a ramp that is no longer ours.
enum class KeepApplied : std::uint8_t {
    OverReset,     // "reset" (the default): put back only over a reset (neutral or start ramp)
    OverAnything,  // "always": put back over any other program's ramp too
    Off,           // "off": never put back
};
// The value as the file spells it; none for anything else.
std::optional<KeepApplied> keep_applied_from_text(std::string_view text);
std::string_view keep_applied_text(KeepApplied mode);

// Whose ramp a display shows.
enum class RampInForce : std::uint8_t {
    Own,      // the one we last put there (as it reads back)
    Start,    // the one it had when we first opened it
    Neutral,  // the identity ramp: what a system puts there when it resets a display
    Foreign,  // anything else: another program's (a game's brightness, a flash effect)
};

// Own first: a ramp we wrote that happens to be neutral is still ours. `own` is none before our
// first write.
RampInForce classify_ramp_in_force(const GammaRamp& in_force, const std::optional<GammaRamp>& own,
                                   const GammaRamp& start, std::uint16_t tolerance);

// Why a display's ramp should not be looked at now, whatever it shows.
enum class KeepMoment : std::uint8_t {
    Idle,      // nothing of ours is going on: look
    Dragging,  // a ramp of ours is on its way (a slider drag): never fight it
    Quitting,  // the quit routine runs: the start ramps are going back
};

// Whether our ramp goes back on a display that shows `in_force`. `keeping`: the user's settings
// stand on this display (we wrote them, and no reset took them back since).
bool should_reapply(KeepApplied mode, bool keeping, KeepMoment moment, RampInForce in_force);

// Whether the start ramp goes back at the end: only where we wrote, and only over our own ramp or
// a reset that took it away (not over another program's ramp, nor where the start ramp already
// is). A ramp that cannot be read (none) gets it: a screen left dark is worse than a ramp
// overwritten.
bool should_restore(bool wrote, std::optional<RampInForce> in_force);

}  // namespace lumivane
