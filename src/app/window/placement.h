#pragma once

// Window placement arithmetic, in one place: a window of size `inner` centred in a span of size
// `outer`, halves rounded down (towards negative infinity, like the placement rules are written),
// the choice of the monitor a window is centred on, and keeping a window inside the monitor's
// work area (the monitor less its task bars and panels).

#include <algorithm>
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

// A rectangle on the desktop, in screen pixels.
struct Area {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    friend bool operator==(const Area&, const Area&) = default;
};

// The monitor's work area, clipped to the monitor (a panel's reservation may reach past it);
// the whole monitor where nothing of it is left.
constexpr Area work_area(const platform::MonitorRect& m) {
    const int left = std::max(m.work_x, m.x);
    const int top = std::max(m.work_y, m.y);
    const int right = std::min(m.work_x + m.work_width, m.x + m.width);
    const int bottom = std::min(m.work_y + m.work_height, m.y + m.height);
    if (right <= left || bottom <= top) return {m.x, m.y, m.width, m.height};
    return {left, top, right - left, bottom - top};
}

// The monitor that holds most of the window (the first of equals); none when it lies on none.
inline std::optional<platform::MonitorRect> monitor_of(const platform::DesktopLayout& layout, int x, int y,
                                                       int width, int height) {
    std::optional<platform::MonitorRect> best;
    long long best_overlap = 0;
    for (const auto& m : layout.monitors) {
        const long long w = std::min(x + width, m.x + m.width) - std::max(x, m.x);
        const long long h = std::min(y + height, m.y + m.height) - std::max(y, m.y);
        if (w > 0 && h > 0 && w * h > best_overlap) {
            best = m;
            best_overlap = w * h;
        }
    }
    return best;
}

// The start of a window of length `size` kept inside the span [start, start + span): moved as
// little as it must; one longer than the span starts where the span does, so that its top (the
// title bar) or its left end stays in.
constexpr int kept_inside(int start, int span, int at, int size) {
    if (size >= span) return start;
    return std::clamp(at, start, start + span - size);
}

// The top-left corner of a window of this size in the area: centred when it fits, else kept
// inside with its top-left corner in.
constexpr std::pair<int, int> fitted_in(const Area& area, int width, int height) {
    return {kept_inside(area.x, area.width, area.x + centred_offset(area.width, width), width),
            kept_inside(area.y, area.height, area.y + centred_offset(area.height, height), height)};
}

// The top-left corner of a window at (x, y), moved as little as it must to lie inside the area.
constexpr std::pair<int, int> moved_inside(const Area& area, int x, int y, int width, int height) {
    return {kept_inside(area.x, area.width, x, width), kept_inside(area.y, area.height, y, height)};
}

// Where a popup of a tray icon (its menu, its tooltip) of this size opens, as panels open
// theirs: beside the icon (`icon`: its rectangle, or the pointer alone where that is unknown),
// never over it, so that nothing of the popup is under the pointer when it appears. Above the
// icon when the icon lies in the lower half of the area, below it otherwise (the other side where
// it does not fit); its left edge at the pointer, or its right edge there where it would leave
// the area. Inside the area wherever it fits; where neither above nor below does, beside the
// icon to the right or the left.
constexpr std::pair<int, int> popup_beside(const Area& area, const Area& icon, int pointer_x, int width,
                                           int height) {
    const int area_bottom = area.y + area.height;
    const int icon_bottom = icon.y + std::max(icon.height, 1);
    // The icon may lie in a panel outside the work area: then the popup meets the area's edge.
    const int above = std::min(icon.y, area_bottom) - height;
    const int below = std::max(icon_bottom, area.y);
    const bool fits_above = above >= area.y;
    const bool fits_below = below + height <= area_bottom;
    const bool low = 2 * icon.y + std::max(icon.height, 1) > 2 * area.y + area.height;
    int x = pointer_x;
    if (x + width > area.x + area.width) x = pointer_x - width;
    if ((low && fits_above) || (!fits_below && fits_above))
        return {kept_inside(area.x, area.width, x, width), above};
    if (fits_below) return {kept_inside(area.x, area.width, x, width), below};
    // Lower than the icon's surroundings: level with it, beside it.
    const int icon_right = icon.x + std::max(icon.width, 1);
    x = icon_right + width <= area.x + area.width ? icon_right : icon.x - width;
    return {kept_inside(area.x, area.width, x, width),
            kept_inside(area.y, area.height,
                        icon.y + floor_half(std::max(icon.height, 1)) - floor_half(height), height)};
}

// Where a submenu of this size opens beside its menu (`menu`, on the screen), its top level with
// the entry that opens it (`entry_y`, from the menu's top): right of the menu, or left of it
// where it would leave the area; moved up as little as it must to stay in the area.
constexpr std::pair<int, int> submenu_beside(const Area& area, const Area& menu, int entry_y, int width,
                                             int height) {
    int x = menu.x + menu.width;
    if (x + width > area.x + area.width) x = menu.x - width;
    return {kept_inside(area.x, area.width, x, width),
            kept_inside(area.y, area.height, menu.y + entry_y, height)};
}

}  // namespace lumivane
