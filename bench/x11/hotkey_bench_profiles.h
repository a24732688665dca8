#pragma once

// What both sides of the hotkey benchmark bind and write: Ctrl+F5 applies profile A, Ctrl+F6
// profile B. The two ramps differ at every level but the ends, so the driver can tell them apart.

#include <cstdint>

#include "gamma/monitor_settings.h"

namespace lumivane::bench {

inline const MonitorSettings PROFILE_A{1.2, 1.1, 1.6, 1.0, 0.8};
inline const MonitorSettings PROFILE_B{0.8, 0.9, 0.7, 1.3, 1.5};
inline constexpr const char* HOTKEY_A = "ctrl+f5";
inline constexpr const char* HOTKEY_B = "ctrl+f6";
inline constexpr std::uint32_t KEYSYM_A = 0xffc2;        // F5
inline constexpr std::uint32_t KEYSYM_B = 0xffc3;        // F6
inline constexpr std::uint32_t KEYSYM_CONTROL = 0xffe3;  // Control_L

}  // namespace lumivane::bench
