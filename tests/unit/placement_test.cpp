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
        {1280, 500, 390},   // the main window on a 1280-wide screen
        {1024, 640, 192},
        {1281, 501, 390},   // both remainders dropped: 640 - 250
        {1280, 501, 390},
        {1281, 500, 390},
        {400, 640, -120},   // a screen lower than the window: negative, not fitted
        {401, 641, -120},
        {0, 0, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(centred_offset(c.outer, c.inner), c.offset) << c.outer << " " << c.inner;
    // Towards negative infinity, as the placement rules are written (not towards zero).
    EXPECT_EQ(floor_half(-3), -2);
    EXPECT_EQ(floor_half(-4), -2);
    EXPECT_EQ(floor_half(3), 1);
}

}  // namespace
}  // namespace lumivane
