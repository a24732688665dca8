#pragma once

// The desktop entry that starts the program with the session (the XDG autostart folder), and
// the quoting its Exec line needs.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace lumivane::platform::posix {

// The entry's file name; a copy of the menu entry the user put there keeps its own name.
inline constexpr const char* AUTOSTART_FILE = "lumivane-autostart.desktop";
// The key that marks the entry as the program's own.
inline constexpr const char* AUTOSTART_MARK = "X-Lumivane-Autostart=true";

// The autostart folder: $XDG_CONFIG_HOME/autostart when that is an absolute path, else
// ~/.config/autostart; empty when there is no home either.
std::filesystem::path autostart_folder();

// One argument of an Exec line: quoted as the desktop entry format asks (in double quotes when it
// holds a reserved character, or always if asked; '"', '`', '$' and '\' escaped there), '%'
// doubled, and then escaped as the value of a string key ('\' doubled). None for text an Exec
// line cannot hold (a line break, a control character).
std::optional<std::string> exec_argument(const std::string& argument, bool always_quote = false);
// The whole entry; none when the program's path or an argument cannot be written.
std::optional<std::string> autostart_entry(const std::filesystem::path& program,
                                           const std::vector<std::string>& arguments);

}  // namespace lumivane::platform::posix
