#pragma once

// Starting with the user's session: one entry of this user's that the session runs at log-in,
// made and removed by the program alone. Linux: a desktop entry in $XDG_CONFIG_HOME/autostart
// (~/.config/autostart); Windows: a value of HKCU\Software\Microsoft\Windows\CurrentVersion\Run.
// Declared once; each system defines it.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace lumivane::platform {

// Whether the session starts `program` with `arguments`: our entry is there, runs exactly that,
// and what it runs is there to be run.
bool autostart_enabled(const std::filesystem::path& program, const std::vector<std::string>& arguments);
// Makes (or replaces) our entry, which runs `program` with `arguments`. None, or why not.
std::optional<std::string> enable_autostart(const std::filesystem::path& program,
                                            const std::vector<std::string>& arguments);
// Removes our entry (and on Linux the link it may run), and nothing else; none when it is gone (or was never
// there), else why not.
std::optional<std::string> disable_autostart();

}  // namespace lumivane::platform
