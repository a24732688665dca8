#pragma once

// Which program a window belongs to, as a key of config.json's "programs" names it. A key is
// what the player typed or picked: a file name with or without its extension, a full path, or
// (X11) a window's WM_CLASS instance or class. Pure: no system is asked here.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/profile_store.h"
#include "platform/platform.h"

namespace lumivane {

// Program key -> profile name, in binding order.
using ProgramMap = ProgramBindings;

// Compared without regard to case (ASCII letters; other characters exactly), and a path's
// separators '/' and '\' taken as the same.
bool same_program_text(std::string_view a, std::string_view b);

// The last part of a path, whichever separator it uses.
std::string_view path_file_name(std::string_view path);
// The file name without its last extension ("eldenring.exe" -> "eldenring"); a name that only
// starts with a dot keeps it.
std::string_view file_stem(std::string_view file_name);

// Whether `key` names the window's program: it equals the executable's file name with or without
// its extension, or its full path; the process name where the path was refused (with or without
// extension); the window's WM_CLASS instance or class; or, for a program under Wine (also
// Proton's wine64-preloader), an .exe named on its command line (file name, stem or path).
bool program_key_matches(std::string_view key, const platform::ForegroundWindow& window);

// The first binding, in binding order, whose key names the window's program.
std::optional<std::pair<std::string, std::string>> binding_for(const ProgramMap& bindings,
                                                               const platform::ForegroundWindow& window);

// The key a program is offered under in the bind dialog: the .exe on a Wine program's command
// line, else the executable's file name, else the process name, else the WM_CLASS instance.
std::string suggested_program_key(const platform::ForegroundWindow& window);

// A key as stored: trimmed of blanks at both ends.
std::string trim_program_key(std::string_view key);

}  // namespace lumivane
