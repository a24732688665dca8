#pragma once

// The X library's input method reads the system's Compose table (thousands of lines) every time
// a program opens it, unless it finds a compiled copy in a cache folder; without one that reading
// is the larger part of our start-up. Declared once; posix/compose_cache.cpp and
// win32/compose_cache.cpp define it (Windows has no such table: nothing happens there).

#include <filesystem>

namespace lumivane::platform {

// The user's folder for caches ($XDG_CACHE_HOME, else ~/.cache); empty when there is none.
std::filesystem::path user_cache_dir();

// cache_dir/lumivane/compose, made if missing, when it is a real folder of this user's (not a
// symbolic link, nobody else's); empty otherwise. cache_dir itself is made only when its parent
// exists. Nothing is made anywhere else.
std::filesystem::path compose_cache_folder(const std::filesystem::path& cache_dir);

// When the user has set no XCOMPOSECACHE, points it at compose_cache_folder(cache_dir); left
// unset when that folder cannot be had, and for root, whose per-user cache the library ignores.
// Call before the toolkit opens the display. Returns the folder now in use by this call, empty
// when the variable was left alone.
std::filesystem::path use_compose_cache(const std::filesystem::path& cache_dir);

}  // namespace lumivane::platform
