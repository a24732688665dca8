#include <windows.h>
#include <shlobj.h>

#include "platform/compose_cache.h"

namespace lumivane::platform {

std::filesystem::path user_cache_dir() {
    PWSTR folder = nullptr;
    std::filesystem::path out;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &folder))) out = folder;
    CoTaskMemFree(folder);
    return out;
}

// No Compose table on Windows: nothing to cache.
std::filesystem::path compose_cache_folder(const std::filesystem::path&) { return {}; }
std::filesystem::path use_compose_cache(const std::filesystem::path&) { return {}; }

}  // namespace lumivane::platform
