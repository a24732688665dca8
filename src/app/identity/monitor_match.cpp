/*
 * Pairs stored monitors with present ones in three passes, from the strongest evidence to the
 * weakest. Each pass covers the whole stored list before the next starts, so a weak match cannot
 * grab a monitor that a stronger one further down would claim. The passes share `found` and
 * `taken`, which keep a pair once made.
 */
#include "app/identity/monitor_match.h"

#include <optional>

namespace lumivane {
namespace {

bool same_edid(const platform::MonitorIdentity& a, const platform::MonitorIdentity& b) {
    // Without a vendor, two blank identities would compare equal.
    return !a.vendor.empty() && a.vendor == b.vendor && a.product == b.product && a.serial == b.serial &&
           a.edid_hash == b.edid_hash;
}

}  // namespace

std::vector<std::string> match_stored_monitors(const std::vector<KnownMonitor>& stored,
                                               const std::vector<KnownMonitor>& present) {
    std::vector<std::optional<std::size_t>> found(stored.size());
    std::vector<bool> taken(present.size(), false);
    const auto take = [&](std::size_t s, std::size_t p) {
        found[s] = p;
        taken[p] = true;
    };

    for (std::size_t s = 0; s < stored.size(); ++s) {
        if (stored[s].identity.empty()) continue;
        std::optional<std::size_t> pick;
        for (std::size_t p = 0; p < present.size(); ++p) {
            if (taken[p] || present[p].identity != stored[s].identity) continue;
            // The first free twin is only a fallback: stored on B with twins on A and B, the pick
            // moves from A to B.
            if (!pick || present[p].device == stored[s].device) pick = p;
            if (present[p].device == stored[s].device) break;
        }
        if (pick) take(s, *pick);
    }
    for (std::size_t s = 0; s < stored.size(); ++s) {
        if (found[s] || stored[s].identity.empty()) continue;
        std::optional<std::size_t> pick;
        int count = 0;
        for (std::size_t p = 0; p < present.size(); ++p) {
            if (taken[p] || !same_edid(present[p].identity, stored[s].identity)) continue;
            pick = p;
            ++count;
        }
        // Two candidates cannot be told apart, so neither is taken; one already paired above no
        // longer counts.
        if (count == 1) take(s, *pick);
    }
    for (std::size_t s = 0; s < stored.size(); ++s) {
        if (found[s]) continue;
        for (std::size_t p = 0; p < present.size(); ++p) {
            if (taken[p] || present[p].device != stored[s].device) continue;
            // With an identity on both sides, the passes above have already refused this pair.
            if (stored[s].identity.empty() || present[p].identity.empty()) take(s, p);
            break;
        }
    }

    std::vector<std::string> devices;
    for (const auto& p : found)
        if (p) devices.push_back(present[*p].device);
    return devices;
}

}  // namespace lumivane
