#pragma once

// Finds remembered monitors among the ones there now: by what they are first (their identity
// follows them to another port or display number), by their device name only where a side has
// no identity to tell. Pure: no system, no Tk.

#include <string>
#include <vector>

#include "platform/platform.h"

namespace lumivane {

struct KnownMonitor {
    std::string device;
    platform::MonitorIdentity identity;  // empty where there is none
};

// The device names that the stored monitors have now, in the stored order, each at most once;
// a stored monitor that is not there is left out. The rules, in this order:
//   1. the same identity: that monitor, on its name of now (of twins alike in every field, the
//      one on the stored name first);
//   2. an identity that differs only in where the monitor is plugged (the connector, the
//      device path) while its EDID ids are the same: that monitor, where exactly one has them;
//   3. the same device name, where the stored monitor or the one there now has no identity.
// A monitor with another identity on the stored name is another monitor: left alone.
std::vector<std::string> match_stored_monitors(const std::vector<KnownMonitor>& stored,
                                               const std::vector<KnownMonitor>& present);

}  // namespace lumivane
