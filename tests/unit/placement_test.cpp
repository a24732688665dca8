// The centring arithmetic shared by the main window and the name dialog: halves rounded down.

#include <gtest/gtest.h>

#include "app/placement.h"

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

}  // namespace
}  // namespace lumivane
