#pragma once

// Decoding one PNG image: libpng on Linux, the system's imaging component on Windows.

#include <optional>
#include <vector>

#include "platform/platform.h"

namespace lumivane::platform {

// One PNG image decoded to RGBA; none when it does not decode.
std::optional<TrayImage> decode_png(const std::vector<unsigned char>& data);

}  // namespace lumivane::platform
