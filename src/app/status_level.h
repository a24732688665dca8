#pragma once

namespace lumivane {

// How the status line shows a message: its colour and icon.
enum class StatusLevel { Info, Ok, Warn, Error };

}  // namespace lumivane
