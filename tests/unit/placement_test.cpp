// The placement arithmetic shared by the main window and its dialogs: halves rounded down, the
// monitor a window opens on or stands on, its work area, centring in it and keeping inside it.

#include <gtest/gtest.h>

#include "app/window/placement.h"

namespace lumivane {
namespace {

TEST(Placement, HalvesRoundDownAndCentringUsesThem) {
    struct Case {
        int outer, inner, offset;
    };
    const Case cases[] = {
        {1280, 500, 390},                    // the main window on a 1280-wide screen
        {1024, 640, 192}, {1281, 501, 390},  // both remainders dropped: 640 - 250
        {1280, 501, 390}, {1281, 500, 390},
        {400, 640, -120},  // a screen lower than the window: negative, not fitted
        {401, 641, -120}, {0, 0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(centred_offset(c.outer, c.inner), c.offset) << c.outer << " " << c.inner;
    // Towards negative infinity, as the placement rules are written (not towards zero).
    EXPECT_EQ(floor_half(-3), -2);
    EXPECT_EQ(floor_half(-4), -2);
    EXPECT_EQ(floor_half(3), 1);
}

TEST(Placement, PrimaryElsePointerElseFirstMonitorNeverAcrossTwo) {
    using platform::MonitorRect;
    const MonitorRect left{0, 0, 1920, 1080, false};
    const MonitorRect right{1920, 0, 1280, 1024, false};
    MonitorRect right_primary = right;
    right_primary.primary = true;
    struct Case {
        const char* name;
        platform::DesktopLayout layout;
        std::optional<std::pair<int, int>> corner;  // of a 500 x 640 window
    };
    const Case cases[] = {
        {"primary wins over pointer and order",
         {{left, right_primary}, std::pair{10, 10}},
         std::pair{2310, 192}},
        {"no primary: under the pointer", {{left, right}, std::pair{2000, 1000}}, std::pair{2310, 192}},
        {"pointer on no monitor: the first", {{left, right}, std::pair{3300, 10}}, std::pair{710, 220}},
        {"pointer unknown: the first", {{right, left}, std::nullopt}, std::pair{2310, 192}},
        {"nothing known", {{}, std::pair{5, 5}}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto m = placement_monitor(c.layout);
        ASSERT_EQ(m.has_value(), c.corner.has_value());
        if (m) {
            EXPECT_EQ(centred_on(*m, 500, 640), *c.corner);
        }
    }
}

TEST(Placement, AWindowIsOnAMonitorWhenAnyPartOfItIs) {
    const platform::DesktopLayout two{{{0, 0, 1920, 1080, true}, {1920, 0, 1280, 1024, false}}, std::nullopt};
    struct Case {
        int x, y;
        bool on;
    };
    const Case cases[] = {
        {710, 220, true},     // centred on the first
        {2500, 100, true},    // on the second
        {1700, 900, true},    // across the seam
        {3200, 100, false},   // right of the second: its monitor was removed
        {2500, 1024, false},  // below the second, which is lower than the first
        {-500, 0, false},     // wholly left of the first
        {-499, 0, true},      // one column on it
    };
    for (const auto& c : cases)
        EXPECT_EQ(on_some_monitor(two, c.x, c.y, 500, 640), c.on) << c.x << "," << c.y;
    EXPECT_TRUE(on_some_monitor({}, 99999, 99999, 500, 640));  // nothing known: leave it be
}

// A monitor of 1366 x 768 at (1920, 0), with the work area given.
platform::MonitorRect laptop(int wx, int wy, int ww, int wh) {
    platform::MonitorRect m{1920, 0, 1366, 768, true};
    m.work_x = wx;
    m.work_y = wy;
    m.work_width = ww;
    m.work_height = wh;
    return m;
}

TEST(Placement, TheWorkAreaDefaultsToTheMonitorAndIsClippedToIt) {
    const platform::MonitorRect plain{1920, 0, 1366, 768, true};
    EXPECT_EQ(work_area(plain), (Area{1920, 0, 1366, 768}));
    struct Case {
        const char* name;
        platform::MonitorRect monitor;
        Area work;
    };
    const Case cases[] = {
        {"bottom panel", laptop(1920, 0, 1366, 728), {1920, 0, 1366, 728}},
        {"left and top panels", laptop(1980, 30, 1306, 738), {1980, 30, 1306, 738}},
        // One rectangle over the whole desktop (as _NET_WORKAREA is): this monitor's part of it.
        {"desktop-wide, less a panel on the other monitor", laptop(0, 0, 3286, 1040), {1920, 0, 1366, 768}},
        {"desktop-wide, less a panel along the bottom", laptop(0, 0, 3286, 740), {1920, 0, 1366, 740}},
        {"wholly on another monitor: the monitor", laptop(0, 0, 1920, 1080), {1920, 0, 1366, 768}},
        {"empty: the monitor", laptop(1920, 0, 0, 0), {1920, 0, 1366, 768}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(work_area(c.monitor), c.work);
    }
}

TEST(Placement, AWindowIsCentredInTheWorkAreaOrKeptInsideTitleBarFirst) {
    struct Case {
        const char* name;
        Area area;
        int width, height;
        std::pair<int, int> fitted;  // where it opens
        std::pair<int, int> from;    // where it stood
        std::pair<int, int> moved;   // moved inside from there
    };
    const Case cases[] = {
        {"fits: centred", {0, 0, 1920, 1040}, 500, 818, {710, 111}, {100, 100}, {100, 100}},
        {"fits below a top panel", {0, 30, 1920, 1050}, 500, 818, {710, 146}, {100, 0}, {100, 30}},
        {"lower than the content: at the top", {0, 0, 1366, 728}, 500, 818, {433, 0}, {433, -25}, {433, 0}},
        {"as high as the area: at the top", {0, 0, 1366, 728}, 500, 728, {433, 0}, {433, 300}, {433, 0}},
        {"below the area: moved up", {0, 0, 1366, 728}, 500, 600, {433, 64}, {900, 700}, {866, 128}},
        {"left of it: moved right", {1920, 0, 1366, 768}, 500, 600, {2353, 84}, {1000, 10}, {1920, 10}},
        {"narrower than the window: its left end in",
         {0, 0, 400, 728},
         500,
         600,
         {0, 64},
         {-50, 10},
         {0, 10}},
        {"far away on both axes", {60, 30, 1860, 1050}, 750, 1212, {615, 30}, {-3000, 5000}, {60, 30}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fitted_in(c.area, c.width, c.height), c.fitted);
        EXPECT_EQ(moved_inside(c.area, c.from.first, c.from.second, c.width, c.height), c.moved);
    }
}

TEST(Placement, TheMonitorOfAWindowHoldsMostOfIt) {
    const platform::MonitorRect left{0, 0, 1920, 1080, true};
    const platform::MonitorRect right{1920, 0, 1366, 768, false};
    const platform::DesktopLayout two{{left, right}, std::nullopt};
    struct Case {
        int x, y;
        std::optional<int> monitor_x;  // of the monitor found
    };
    const Case cases[] = {
        {100, 100, 0},
        {2000, 100, 1920},
        {1600, 0, 0},
        {1800, 0, 1920},
        // 245 columns on the left, 255 on the right, but the right monitor is lower: more of
        // the window lies on the left one.
        {1675, 0, 0},
        {5000, 0, std::nullopt},
        {-600, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto m = monitor_of(two, c.x, c.y, 500, 818);
        ASSERT_EQ(m.has_value(), c.monitor_x.has_value()) << c.x;
        if (m) {
            EXPECT_EQ(m->x, *c.monitor_x) << c.x;
        }
    }
    EXPECT_FALSE(monitor_of({}, 0, 0, 500, 818).has_value());
}

// Nothing of the popup at (x, y) lies under the pointer, and nothing over the icon.
bool clear_of(const Area& icon, int px, int py, std::pair<int, int> at, int w, int h) {
    const auto [x, y] = at;
    const bool under_pointer = px >= x && px < x + w && py >= y && py < y + h;
    const bool over_icon =
        x < icon.x + icon.width && x + w > icon.x && y < icon.y + icon.height && y + h > icon.y;
    return !under_pointer && !over_icon;
}

bool inside(const Area& a, std::pair<int, int> at, int w, int h) {
    return at.first >= a.x && at.second >= a.y && at.first + w <= a.x + a.width &&
           at.second + h <= a.y + a.height;
}

TEST(Placement, ATrayPopupOpensBesideTheIconAwayFromTheEdgeItSitsOnInsideTheWorkArea) {
    struct Case {
        const char* name;
        Area area;  // the work area of the icon's monitor
        Area icon;
        int px, py;  // the pointer, on the icon
        std::pair<int, int> at;
    };
    // A 108 x 117 menu.
    const Case cases[] = {
        // A panel along the bottom, outside the work area: above it, right edge at the pointer.
        {"bottom right", {0, 0, 1920, 1052}, {1890, 1055, 22, 22}, 1901, 1066, {1793, 935}},
        // The same panel reserving nothing: above the icon itself, not over its upper half.
        {"bottom right, no strut", {0, 0, 1920, 1080}, {1890, 1055, 22, 22}, 1901, 1066, {1793, 938}},
        // A panel along the top: below it, left edge at the pointer.
        {"top left", {0, 28, 1920, 1052}, {3, 3, 22, 22}, 14, 14, {14, 28}},
        // The second monitor's work area, right of the first: kept on it, not on the first.
        {"second monitor right", {1920, 0, 1280, 996}, {3170, 1000, 22, 22}, 3181, 1011, {3073, 879}},
        {"second monitor, left end", {1920, 0, 1280, 996}, {1922, 1000, 22, 22}, 1925, 1011, {1925, 879}},
        // 1366 x 768 with a bottom panel of 32.
        {"1366x768", {0, 0, 1366, 736}, {1340, 741, 22, 22}, 1351, 752, {1243, 619}},
        // The pointer alone (the icon's place unknown): just beside it.
        {"pointer only, low", {0, 0, 1280, 1024}, {600, 900, 1, 1}, 600, 900, {600, 783}},
        {"pointer only, high", {0, 0, 1280, 1024}, {600, 100, 1, 1}, 600, 100, {600, 101}},
        // A panel along the right edge, in the upper half: below the icon, flipped left.
        {"right edge, high", {0, 0, 1892, 1080}, {1895, 200, 22, 22}, 1906, 211, {1784, 222}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto at = popup_beside(c.area, c.icon, c.px, 108, 117);
        EXPECT_EQ(at, c.at);
        EXPECT_TRUE(inside(c.area, at, 108, 117));
        EXPECT_TRUE(clear_of(c.icon, c.px, c.py, at, 108, 117));
    }
    // An area too low for the popup above or below the icon: beside it, level with it, inside.
    const Area low{0, 0, 800, 150};
    const Area icon{700, 60, 22, 22};
    const auto at = popup_beside(low, icon, 711, 108, 117);
    EXPECT_EQ(at, std::pair(592, 13));
    EXPECT_TRUE(inside(low, at, 108, 117));
    EXPECT_TRUE(clear_of(icon, 711, 71, at, 108, 117));
}

TEST(Placement, ASubmenuOpensRightOfItsMenuOrLeftOfItAtTheRightEdgeInsideTheArea) {
    const Area area{0, 0, 1920, 1052};
    // Level with its entry, right of the menu.
    EXPECT_EQ(submenu_beside(area, {600, 300, 108, 117}, 24, 90, 60), std::pair(708, 324));
    // At the area's right edge: left of the menu, never onto the next monitor.
    EXPECT_EQ(submenu_beside(area, {1793, 935, 108, 117}, 24, 90, 60), std::pair(1703, 959));
    // At the bottom: moved up to stay in.
    EXPECT_EQ(submenu_beside(area, {1793, 935, 108, 117}, 24, 90, 200), std::pair(1703, 852));
}

}  // namespace
}  // namespace lumivane
