#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/compose_cache.h"

namespace lumivane::platform {

namespace {

// A folder made now, or one already there that is a real folder of this user: a symbolic link or
// another user's folder could lead the cache's files somewhere else.
bool own_folder(const std::filesystem::path& p) {
    if (mkdir(p.c_str(), 0700) == 0) return true;
    if (errno != EEXIST) return false;
    struct stat st {};
    return lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid();
}

}  // namespace

std::filesystem::path user_cache_dir() {
    // A relative XDG_CACHE_HOME is invalid by the base-directory rules and is ignored.
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && xdg[0] == '/') return xdg;
    if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        return std::filesystem::path(home) / ".cache";
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && pw->pw_dir[0] == '/')
        return std::filesystem::path(pw->pw_dir) / ".cache";
    return {};
}

std::filesystem::path compose_cache_folder(const std::filesystem::path& cache_dir) {
    if (cache_dir.empty() || !cache_dir.is_absolute()) return {};
    // The cache folder itself may be a link (to another disk, say): that is the user's choice.
    struct stat st {};
    if (stat(cache_dir.c_str(), &st) != 0) {
        if (errno != ENOENT || mkdir(cache_dir.c_str(), 0700) != 0) return {};
    } else if (!S_ISDIR(st.st_mode)) {
        return {};
    }
    const std::filesystem::path ours = cache_dir / "lumivane";
    const std::filesystem::path folder = ours / "compose";
    if (!own_folder(ours) || !own_folder(folder)) return {};
    return folder;
}

std::filesystem::path use_compose_cache(const std::filesystem::path& cache_dir) {
    if (std::getenv("XCOMPOSECACHE")) return {};
    if (geteuid() == 0) return {};
    std::filesystem::path folder = compose_cache_folder(cache_dir);
    if (folder.empty() || setenv("XCOMPOSECACHE", folder.c_str(), 0) != 0) return {};
    return folder;
}

}  // namespace lumivane::platform
