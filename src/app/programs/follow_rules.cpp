/*
 * Decides, from the program being followed and what the foreground settled on, whether to leave,
 * enter, do both or do nothing. Neither function keeps state; the caller acts on the answer.
 */
#include "app/programs/follow_rules.h"

namespace lumivane {

FollowStep decide_follow(const std::optional<Followed>& followed, const Seen& seen) {
    const bool enterable = seen.kind == SeenKind::Bound && !seen.monitor.empty();
    if (!followed) return {false, enterable};
    switch (seen.kind) {
        case SeenKind::Neutral:
            return {};
        case SeenKind::Unbound:
        case SeenKind::Closed:
            return {true, false};
        case SeenKind::Bound:
            // Nowhere to enter, so the program followed so far stays followed.
            if (seen.monitor.empty()) return {};
            if (seen.key == followed->key && seen.monitor == followed->monitor) return {};
            return {true, true};
    }
    return {};
}

MonitorSnapshot snapshot_of(bool settings_stand, const MonitorSettings& settings) {
    if (!settings_stand) return {};
    return {settings};
}

}  // namespace lumivane
