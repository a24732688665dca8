// A second process for the Windows backend tests, started by them with CreateProcessW:
//
//   win_helper mutex NAME          exit 0 when it took the instance lock NAME, 3 when another
//                                  holds it, 4 when no lock could be made
//   win_helper folder DIR          the same for the configuration folder's lock on DIR
//   win_helper hotkey MODS VK      registers the hotkey with id 1, writes "registered" or
//                                  "refused" and a newline, then holds it until its standard
//                                  input ends; exit 0 / 3
//   win_helper minimize TITLE      minimises the top-level window titled exactly TITLE
//   win_helper state TITLE         writes "iconic", "shown", "hidden" or "none" for that window
//   win_helper width TITLE         writes that window's width in pixels (0: no such window)
//   win_helper dpi TITLE DPI       sends it WM_DPICHANGED for DPI, without a suggested place (a
//                                  pointer would not cross into another process)
//   win_helper desktop             touches the desktop window, which starts wine's desktop
//                                  process (it then lasts as long as the wineserver)

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace {

// The n-th argument as the system has it: the narrow argv would lose a Chinese title.
std::wstring wide_argument(int n) {
    int count = 0;
    wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
    std::wstring arg = args && n < count ? args[n] : L"";
    LocalFree(args);
    return arg;
}

std::filesystem::path fs_path(const std::wstring& text) { return std::filesystem::path(text); }

}  // namespace

int main(int argc, char** argv) {
    using namespace lumivane::platform;
    if (argc < 2) return 2;
    const std::string what = argv[1];
    if (what == "desktop") return GetDesktopWindow() ? 0 : 3;
    if ((what == "minimize" || what == "state") && argc == 3) {
        HWND hwnd = FindWindowW(nullptr, wide_argument(2).c_str());
        if (what == "minimize") return hwnd && ShowWindow(hwnd, SW_MINIMIZE) >= 0 ? 0 : 3;
        std::printf("%s\n", !hwnd                   ? "none"
                            : IsIconic(hwnd)        ? "iconic"
                            : IsWindowVisible(hwnd) ? "shown"
                                                    : "hidden");
        return 0;
    }
    if (what == "width" && argc == 3) {
        HWND hwnd = FindWindowW(nullptr, wide_argument(2).c_str());
        RECT r{};
        std::printf("%ld\n", hwnd && GetWindowRect(hwnd, &r) ? r.right - r.left : 0L);
        return 0;
    }
    if (what == "dpi" && argc == 4) {
        HWND hwnd = FindWindowW(nullptr, wide_argument(2).c_str());
        const auto dpi = static_cast<WORD>(std::strtoul(argv[3], nullptr, 0));
        constexpr UINT DPI_CHANGED = 0x02E0;  // WM_DPICHANGED
        return hwnd && SendMessageW(hwnd, DPI_CHANGED, MAKEWPARAM(dpi, dpi), 0) >= 0 ? 0 : 3;
    }
    if (argc < 3) return 2;
    auto platform = make_native_platform();
    if (what == "mutex" || what == "folder") {
        const LockAttempt attempt = what == "mutex" ? platform->acquire_instance_lock(argv[2])
                                                    : platform->lock_config_folder(fs_path(wide_argument(2)));
        switch (attempt.result) {
            case LockResult::Acquired:
                return attempt.lock ? 0 : 5;
            case LockResult::HeldElsewhere:
                return 3;
            case LockResult::Unavailable:
                return 4;
        }
        return 5;
    }
    if (what == "hotkey" && argc == 4) {
        auto registrar = platform->create_hotkey_registrar();
        const auto mods = static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 0));
        const auto vk = static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 0));
        const bool ok = registrar->register_hotkey(1, mods, vk) == HotkeyResult::Registered;
        std::printf("%s\n", ok ? "registered" : "refused");
        std::fflush(stdout);
        while (std::getchar() != EOF) {
        }
        return ok ? 0 : 3;
    }
    return 2;
}
