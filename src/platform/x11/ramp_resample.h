#pragma once

// A CRTC's gamma ramp has the CRTC's own size (256, 1024, 4096, ...), while the rest of the
// program speaks in 256-entry channels. Resampling is linear interpolation with exact integer
// arithmetic, so equal sizes copy entry for entry and the end points always survive.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace lumivane::platform::x11 {

// Fills every entry of `out` from `in`; entry j of `out` lies at j * (in.size() - 1) /
// (out.size() - 1) of `in`, rounded to nearest. An empty `in` leaves `out` untouched.
void resample_channel(std::span<const std::uint16_t> in, std::span<std::uint16_t> out);

// The monitor name of an EDID block (descriptor tag 0xFC), printable ASCII; empty if none.
std::string edid_monitor_name(std::span<const std::uint8_t> edid);

}  // namespace lumivane::platform::x11
