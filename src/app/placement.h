#pragma once

// Window placement arithmetic, in one place: a window of size `inner` centred in a span of size
// `outer`, halves rounded down (towards negative infinity, like the placement rules are written),
// and the choice of the monitor a window is centred on.

#include <optional>
#include <utility>

#include "platform/platform.h"

namespace lumivane {

constexpr int floor_half(int v) { return v >= 0 ? v / 2 : -((-v + 1) / 2); }

// The offset of the inner window from the start of the span.
constexpr int centred_offset(int outer, int inner) { return floor_half(outer) - floor_half(inner); }

// The monitor a window is centred on: the primary one (as Windows centres on its primary
// screen), else the one under the pointer, else the first. None when no monitor is known.
inline std::optional<platform::MonitorRect> placement_monitor(const platform::DesktopLayout& layout) {
    for (const auto& m : layout.monitors)
        if (m.primary) return m;
    if (layout.pointer) {
        const auto [px, py] = *layout.pointer;
        for (const auto& m : layout.monitors)
            if (px >= m.x && px < m.x + m.width && py >= m.y && py < m.y + m.height) return m;
    }
    if (!layout.monitors.empty()) return layout.monitors.front();
    return std::nullopt;
}

// The top-left corner of a window of this size centred on the monitor.
constexpr std::pair<int, int> centred_on(const platform::MonitorRect& m, int width, int height) {
    return {m.x + centred_offset(m.width, width), m.y + centred_offset(m.height, height)};
}

// True when some part of the window lies on one of the monitors (or no monitor is known).
inline bool on_some_monitor(const platform::DesktopLayout& layout, int x, int y, int width, int height) {
    if (layout.monitors.empty()) return true;
    for (const auto& m : layout.monitors) {
        if (x < m.x + m.width && x + width > m.x && y < m.y + m.height && y + height > m.y) return true;
    }
    return false;
}

}  // namespace lumivane
