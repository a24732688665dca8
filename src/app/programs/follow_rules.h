#pragma once

// What a settled foreground change does to the program being followed: the decision table of
// entering and leaving a bound program, and what a monitor's snapshot holds. Pure: no display,
// no timer, no window is touched here.

#include <cstdint>
#include <optional>
#include <string>

#include "gamma/monitor_settings.h"

namespace lumivane {

// What the foreground settled on, as the follower sees it.
enum class SeenKind : std::uint8_t {
    Bound,    // a window of a program bound to a profile that exists
    Unbound,  // a window of another program (also one bound to a profile that no longer exists)
    Neutral,  // our own window, the shell, the desktop, a task bar, or no window at all
    Closed,   // the followed program's window went, and nothing of that program took its place
};

struct Seen {
    SeenKind kind = SeenKind::Neutral;
    std::string key;      // Bound: the program key of its binding
    std::string monitor;  // Bound: the display that holds most of the window; empty: none
};

// The bound program in front, and the monitor it was entered on.
struct Followed {
    std::string key;
    std::string monitor;
};

struct FollowStep {
    bool leave = false;  // the followed monitor gets its snapshot back
    bool enter = false;  // then the seen monitor's snapshot is taken and its profile applied
    bool operator==(const FollowStep&) const = default;
};

// Entering a bound program whose window lies on a monitor; leaving on a window of another
// program or when the program's window went; the same program on the same monitor changes
// nothing; the same program moved to another monitor, or another bound program, leaves and
// enters. Our own windows, the shell and the desktop never count as leaving; a bound window on
// no monitor is not entered.
FollowStep decide_follow(const std::optional<Followed>& followed, const Seen& seen);

// What a monitor gets back on leaving: the settings in force when the program was entered, or,
// where none of ours stood there (never written, or reset since), its start ramp.
struct MonitorSnapshot {
    std::optional<MonitorSettings> settings;  // none: the start ramp
    bool operator==(const MonitorSnapshot&) const = default;
};
MonitorSnapshot snapshot_of(bool settings_stand, const MonitorSettings& settings);

}  // namespace lumivane
