#pragma once

// Where a program of this user may keep its settings, and whether a folder takes new files.
// Declared once; posix/user_dirs.cpp and win32/user_dirs.cpp define them.

#include <filesystem>

namespace lumivane::platform {

// The user's folder for program settings ($XDG_CONFIG_HOME, else ~/.config; %APPDATA% on
// Windows); empty when the user has none.
std::filesystem::path user_config_dir();

// True when this process can create files in dir.
bool can_create_files_in(const std::filesystem::path& dir);

}  // namespace lumivane::platform
