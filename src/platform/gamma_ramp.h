#pragma once

#include <array>
#include <cstdint>

namespace lumivane {

// One colour channel: entry i is the output level (0..65535) for input level i.
using GammaArray = std::array<std::uint16_t, 256>;

// Red, green, blue, channel after channel: the layout the system gamma calls read and fill.
struct GammaRamp {
    GammaArray red{};
    GammaArray green{};
    GammaArray blue{};

    bool operator==(const GammaRamp&) const = default;
};

static_assert(sizeof(GammaRamp) == 1536, "GammaRamp must be 768 packed 16-bit words");

}  // namespace lumivane
