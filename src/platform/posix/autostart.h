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
// Where, under the home folder, the link to the program lives that an entry runs when the
// program's path cannot stand in an Exec line (see autostart_entry). Named as the program, so that
// the process it starts is called so too.
inline constexpr const char* AUTOSTART_LINK = ".local/share/lumivane/autostart/lumivane";

// Whether every launcher runs a program by this path when it stands in an Exec line. GLib and
// systemd's autostart generator take the first word of Exec as it is written, so "%%" there names
// no file, and the generator gives '$', '`' and '\' to systemd escaped in a way systemd reads back
// differently; a line break or a control character cannot stand in an Exec line at all.
bool exec_line_carries(const std::string& text);

// The whole entry; none when the program's path or an argument cannot be written. A program
// whose path the Exec line carries is run by it; any other by the link at AUTOSTART_LINK under
// the session's home, through "/bin/sh -c" with a fixed command that names only that link (the
// path itself is never part of a command). The arguments are then plain words only.
std::optional<std::string> autostart_entry(const std::filesystem::path& program,
                                           const std::vector<std::string>& arguments);
// Whether autostart_entry runs program through the link.
bool runs_through_link(const std::filesystem::path& program);

}  // namespace lumivane::platform::posix
