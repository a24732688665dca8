#pragma once

// Fitting the tray picture to the size a tray gives it, shared by the backends that draw it.

#include <array>
#include <vector>

#include "platform/platform.h"

namespace lumivane::platform {

// The picture scaled into a size x size square, rows top to bottom, each pixel red, green, blue
// premultiplied by alpha, then alpha, all on the 0..255 scale. A box filter: every source pixel
// counts towards the target pixel its centre falls in; a target pixel that no source centre
// falls in (when enlarging) takes the nearest source pixel. Empty for an empty or short picture.
std::vector<std::array<double, 4>> scale_premultiplied(const TrayImage& image, int size);

}  // namespace lumivane::platform
