#pragma once

#include <string>
#include <utility>
#include <vector>

namespace lumivane {

// Hotkey string to profile name, in insertion order (the "hotkeys" member of the config
// document; see hotkey_map_of in config/config.h). Keys are unique in a well-formed map.
using HotkeyMap = std::vector<std::pair<std::string, std::string>>;

}  // namespace lumivane
