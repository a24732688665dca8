#pragma once

// The program's own elevated run that lifts the system's limit on gamma ramps: Windows refuses
// ramps far from the neutral one unless HKLM\SOFTWARE\Microsoft\Windows NT\CurrentVersion\ICM
// holds GdiIcmGammaRange = 256 (read at the system's start). Platform::lift_gamma_limit starts
// the program elevated with LIFT_GAMMA_LIMIT_OPTION; that run does the one write and ends.
// Declared once; each system defines it.

namespace lumivane::platform {

// The option of that run, alone on its command line.
inline constexpr char LIFT_GAMMA_LIMIT_OPTION[] = "--lift-gamma-limit";

// Writes the value and returns the exit status: 0 when it is written, else the system's error
// code. Where the system has no such limit, says so on standard error and returns 1.
int write_gamma_limit_lift();

}  // namespace lumivane::platform
