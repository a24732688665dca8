// The tray picture fitted to the tray's size: averaged with alpha weighting when shrinking, the
// nearest pixel when enlarging, nothing from a picture that does not hold its pixels.

#include <gtest/gtest.h>

#include "platform/tray_image.h"

using lumivane::platform::scale_premultiplied;
using lumivane::platform::TrayImage;

namespace {

TrayImage picture(int w, int h, std::vector<std::uint8_t> rgba) { return TrayImage{w, h, std::move(rgba)}; }

}  // namespace

TEST(TrayImageScale, ShrinkingAveragesPremultipliedPixels) {
    // Opaque red, transparent green (its colour must not leak), opaque blue, half-transparent white.
    const auto image = picture(2, 2, {255, 0, 0, 255, 0, 255, 0, 0, 0, 0, 255, 255, 255, 255, 255, 128});
    const auto one = scale_premultiplied(image, 1);
    ASSERT_EQ(one.size(), 1u);
    const double white = 255.0 * 128 / 255;
    EXPECT_NEAR(one[0][0], (255 + 0 + 0 + white) / 4, 1e-9);
    EXPECT_NEAR(one[0][1], (0 + 0 + 0 + white) / 4, 1e-9);
    EXPECT_NEAR(one[0][2], (0 + 0 + 255 + white) / 4, 1e-9);
    EXPECT_NEAR(one[0][3], (255 + 0 + 255 + 128) / 4.0, 1e-9);
}

TEST(TrayImageScale, EnlargingTakesTheNearestPixelAndKeepsQuadrants) {
    const auto image = picture(2, 1, {10, 20, 30, 255, 200, 100, 50, 255});
    const auto big = scale_premultiplied(image, 4);
    ASSERT_EQ(big.size(), 16u);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            const auto& p = big[static_cast<std::size_t>(y) * 4 + x];
            const bool left = x < 2;
            EXPECT_EQ(p[0], left ? 10 : 200) << x << "," << y;
            EXPECT_EQ(p[2], left ? 30 : 50) << x << "," << y;
            EXPECT_EQ(p[3], 255) << x << "," << y;
        }
    }
}

TEST(TrayImageScale, NothingFromAnEmptyOrShortPictureOrSize) {
    EXPECT_TRUE(scale_premultiplied(TrayImage{}, 16).empty());
    EXPECT_TRUE(scale_premultiplied(picture(2, 2, {1, 2, 3, 4}), 16).empty());
    EXPECT_TRUE(scale_premultiplied(picture(1, 1, {1, 2, 3, 4}), 0).empty());
}
