/*
 * Finds the roaming per-user settings folder and tests whether a folder accepts new files by
 * creating one there.
 */
#include <windows.h>
#include <shlobj.h>

#include <string>

#include "platform/user_dirs.h"

namespace lumivane::platform {

std::filesystem::path user_config_dir() {
    PWSTR folder = nullptr;
    std::filesystem::path out;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &folder))) out = folder;
    // Runs on failure too: freeing null does nothing, and the path stays empty.
    CoTaskMemFree(folder);
    return out;
}

bool can_create_files_in(const std::filesystem::path& dir) {
    // Access rights, virtualisation and read-only media all decide this on Windows: try it.
    const std::wstring probe = (dir / L".lumivane-write-probe").wstring();
    // CREATE_NEW fails if the name already exists; closing the handle deletes the probe.
    HANDLE h = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    CloseHandle(h);
    return true;
}

}  // namespace lumivane::platform
