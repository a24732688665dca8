#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/user_dirs.h"

namespace lumivane::platform {

std::filesystem::path user_config_dir() {
    // A relative XDG_CONFIG_HOME is invalid by the base-directory rules and is ignored.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') return xdg;
    if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        return std::filesystem::path(home) / ".config";
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && pw->pw_dir[0] == '/')
        return std::filesystem::path(pw->pw_dir) / ".config";
    return {};
}

bool can_create_files_in(const std::filesystem::path& dir) { return access(dir.c_str(), W_OK | X_OK) == 0; }

}  // namespace lumivane::platform
