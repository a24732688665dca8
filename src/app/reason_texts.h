#pragma once

// What the user reads when the system refuses something: the status line for a ramp, the
// warning and the status line for a hotkey. The one home of these sentences, so that every
// refusal of one kind reads alike (saving has its own in config/save_reasons.h).

#include <string>

#include "platform/platform.h"

namespace lumivane {

// The status line after a ramp's answer for `device`: "已应用  {device}" when it was taken,
// "应用失败  {device}" followed by the reason where the system gave one.
std::string ramp_outcome_text(const std::string& device, platform::RampResult result);

// A hotkey the service could not register, `display` as shown to the user ("Ctrl + F9").
struct HotkeyRefusalText {
    std::string warning;  // the box
    std::string status;   // the status line
};
HotkeyRefusalText hotkey_refusal_text(const std::string& display, platform::HotkeyResult result);

}  // namespace lumivane
