// A second process for the Windows backend tests, started by them with CreateProcessW:
//
//   win_helper mutex NAME          exit 0 when it took the instance lock NAME, 3 when another
//                                  holds it, 4 when no lock could be made
//   win_helper folder DIR          the same for the configuration folder's lock on DIR
//   win_helper hotkey MODS VK      registers the hotkey with id 1, writes "registered" or
//                                  "refused" and a newline, then holds it until its standard
//                                  input ends; exit 0 / 3
//   win_helper minimize TITLE      minimises the top-level window titled exactly TITLE
//   win_helper close TITLE         asks that window to close (WM_CLOSE, as its close button does)
//   win_helper state TITLE         writes "iconic", "shown", "hidden" or "none" for that window
//   win_helper width TITLE         writes that window's width in pixels (0: no such window)
//   win_helper dpi TITLE DPI       sends it WM_DPICHANGED for DPI, without a suggested place (a
//                                  pointer would not cross into another process)
//   win_helper desktop             touches the desktop window, which starts wine's desktop
//                                  process (it then lasts as long as the wineserver)
//   win_helper ramp get            writes the first active display's gamma ramp as the system
//                                  gives it (GetDeviceGammaRamp): one line of 256 values per channel
//   win_helper ramp set R G B      sets that ramp to a power curve per channel (exponents R, G, B);
//                                  exit 0 when the system took it, 3 when not
//   win_helper hold PATH MS [SHARE]
//                                  opens PATH as a virus scanner might (SHARE "read", the default:
//                                  others may read it, not write, rename or delete it) or as a sync
//                                  client or an editor might ("none": others may not even read
//                                  it; "delete": they may only rename or delete it), writes "held"
//                                  and a newline, keeps it MS milliseconds; exit 3 when it could
//                                  not open it
//   win_helper window TITLE SECONDS
//                                  shows a top-level window titled TITLE, asks for the foreground
//                                  for it, and keeps it SECONDS seconds (less if it is closed)
//   win_helper front TITLE         asks for the foreground for the window titled exactly TITLE
//   win_helper foreground-events MS
//                                  whether the system tells of a new window in front at all: a
//                                  window-event hook of its own, out of context, then two windows
//                                  of its own brought to the front in turn; exit 0 when the hook
//                                  heard EVENT_SYSTEM_FOREGROUND within MS milliseconds, 77 when
//                                  not (some wine versions never send it)
//   win_helper plain-window TITLE  shows an ordinary top-level window titled TITLE (another
//                                  program's window to give the focus to), writes "shown" and a
//                                  newline, and keeps it until its standard input ends
//   win_helper overlay TITLE       writes the extended styles of the top-level window titled TITLE
//                                  as words (toolwindow appwindow noactivate transparent layered
//                                  topmost) and its layered opacity ("alpha N", none when it is
//                                  not layered), or "none"
//   win_helper foreground          writes the foreground window's title (UTF-8), or "none"
//   win_helper replace-loop PATH   replaces PATH with "A" x 200000 and "B" x 100000 bytes in turn,
//                                  through the program's own file replacing, until it is killed

#include "platform/win32/windows_port.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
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

// The ramp of the first active display, straight through GDI (none of Lumivane's code), for the
// end-to-end test: wine's ramps live in XF86VidMode, which the X server keeps apart from the RandR
// CRTC ramps on the dummy driver, so only a program that goes the way wine goes sees them.
int ramp_command(int argc, char** argv) {
    DISPLAY_DEVICEW dd{};
    dd.cb = sizeof dd;
    DWORD i = 0;
    while (EnumDisplayDevicesW(nullptr, i, &dd, 0) && !(dd.StateFlags & DISPLAY_DEVICE_ACTIVE)) {
        dd.cb = sizeof dd;
        ++i;
    }
    if (!(dd.StateFlags & DISPLAY_DEVICE_ACTIVE)) return 4;
    HDC dc = CreateDCW(dd.DeviceName, nullptr, nullptr, nullptr);
    if (!dc) return 4;
    WORD ramp[3][256] = {};
    int status = 2;
    if (argc == 3 && std::strcmp(argv[2], "get") == 0) {
        status = GetDeviceGammaRamp(dc, ramp) ? 0 : 3;
        for (int c = 0; status == 0 && c < 3; ++c)
            for (int k = 0; k < 256; ++k) std::printf("%u%c", ramp[c][k], k == 255 ? '\n' : ' ');
    } else if (argc == 6 && std::strcmp(argv[2], "set") == 0) {
        for (int c = 0; c < 3; ++c) {
            const double exponent = std::strtod(argv[3 + c], nullptr);
            for (int k = 0; k < 256; ++k)
                ramp[c][k] = static_cast<WORD>(std::lround(std::pow(k / 255.0, exponent) * 65535.0));
        }
        status = SetDeviceGammaRamp(dc, ramp) ? 0 : 3;
    }
    DeleteDC(dc);
    return status;
}

std::string utf8(const std::wstring& text) {
    if (text.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0,
                                      nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), out.data(), n, nullptr,
                        nullptr);
    return out;
}

// A window of another program: plain, focusable, with a task-bar button.
int plain_window_command(const std::wstring& title) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = [](HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
        if (msg == WM_DESTROY) PostQuitMessage(0);
        return DefWindowProcW(hwnd, msg, wp, lp);
    };
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"WinHelperWindow";
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    RegisterClassW(&wc);
    HWND hwnd = CreateWindowExW(0, wc.lpszClassName, title.c_str(), WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40,
                                420, 300, nullptr, nullptr, wc.hInstance, nullptr);
    if (!hwnd) return 3;
    SetForegroundWindow(hwnd);
    std::printf("shown\n");
    std::fflush(stdout);
    std::thread([hwnd] {
        while (std::getchar() != EOF) {
        }
        PostMessageW(hwnd, WM_CLOSE, 0, 0);
    }).detach();
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}

LRESULT CALLBACK plain_window_proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(w, msg, wp, lp);
}

// A window of this program in front, as a game's would be; the timer ends it.
int window_command(const std::wstring& title, unsigned seconds) {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSW wc{};
    wc.lpfnWndProc = plain_window_proc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = L"WinHelperWindow";
    if (!RegisterClassW(&wc)) return 3;
    HWND hwnd = CreateWindowExW(0, wc.lpszClassName, title.c_str(), WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40,
                                320, 200, nullptr, nullptr, instance, nullptr);
    if (!hwnd) return 3;
    SetForegroundWindow(hwnd);
    SetTimer(hwnd, 1, seconds * 1000, [](HWND w, UINT, UINT_PTR, DWORD) { DestroyWindow(w); });
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}

// The system's own answer, with none of the program's code: does a hook hear a foreground change?
int foreground_events_command(DWORD ms) {
    static bool heard = false;
    const HWINEVENTHOOK hook = SetWinEventHook(
        EVENT_SYSTEM_FOREGROUND, EVENT_SYSTEM_FOREGROUND, nullptr,
        [](HWINEVENTHOOK, DWORD, HWND, LONG, LONG, DWORD, DWORD) { heard = true; }, 0, 0,
        WINEVENT_OUTOFCONTEXT);
    if (!hook) return 3;
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSW wc{};
    wc.lpfnWndProc = plain_window_proc;
    wc.hInstance = instance;
    wc.lpszClassName = L"WinHelperProbe";
    if (!RegisterClassW(&wc)) return 3;
    HWND windows[2];
    for (auto& w : windows) {
        w = CreateWindowExW(0, wc.lpszClassName, L"probe", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 60, 60, 200, 120,
                            nullptr, nullptr, instance, nullptr);
        if (!w) return 3;
    }
    const ULONGLONG end = GetTickCount64() + ms;
    int turn = 0;
    while (!heard && GetTickCount64() < end) {
        SetForegroundWindow(windows[turn++ % 2]);
        const ULONGLONG until = GetTickCount64() + 200;
        MSG msg;
        while (!heard && GetTickCount64() < until) {
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
            Sleep(10);
        }
    }
    UnhookWinEvent(hook);
    for (HWND w : windows) DestroyWindow(w);
    return heard ? 0 : 77;
}

int overlay_command(const std::wstring& title) {
    HWND hwnd = FindWindowW(nullptr, title.c_str());
    if (!hwnd) {
        std::printf("none\n");
        return 0;
    }
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_EXSTYLE));
    const std::pair<DWORD, const char*> words[] = {
        {WS_EX_TOOLWINDOW, "toolwindow"},   {WS_EX_APPWINDOW, "appwindow"}, {WS_EX_NOACTIVATE, "noactivate"},
        {WS_EX_TRANSPARENT, "transparent"}, {WS_EX_LAYERED, "layered"},     {WS_EX_TOPMOST, "topmost"},
    };
    std::string line;
    for (const auto& [bit, word] : words)
        if (style & bit) line += std::string(line.empty() ? "" : " ") + word;
    BYTE alpha = 0;
    DWORD flags = 0;
    if ((style & WS_EX_LAYERED) && GetLayeredWindowAttributes(hwnd, nullptr, &alpha, &flags) &&
        (flags & LWA_ALPHA))
        line += " alpha " + std::to_string(alpha);
    std::printf("%s\n", line.c_str());
    return 0;
}

int foreground_command() {
    HWND hwnd = GetForegroundWindow();
    wchar_t title[512] = {};
    if (!hwnd || GetWindowTextW(hwnd, title, 512) <= 0) {
        std::printf("none\n");
        return 0;
    }
    std::printf("%s\n", utf8(title).c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace lumivane::platform;
    if (argc < 2) return 2;
    const std::string what = argv[1];
    if (what == "desktop") return GetDesktopWindow() ? 0 : 3;
    if (what == "ramp") return ramp_command(argc, argv);
    if (what == "plain-window" && argc == 3) return plain_window_command(wide_argument(2));
    if (what == "overlay" && argc == 3) return overlay_command(wide_argument(2));
    if (what == "foreground") return foreground_command();
    if ((what == "minimize" || what == "close" || what == "state") && argc == 3) {
        HWND hwnd = FindWindowW(nullptr, wide_argument(2).c_str());
        if (what == "minimize") return hwnd && ShowWindow(hwnd, SW_MINIMIZE) >= 0 ? 0 : 3;
        if (what == "close") return hwnd && PostMessageW(hwnd, WM_CLOSE, 0, 0) ? 0 : 3;
        std::printf("%s\n", !hwnd                   ? "none"
                            : IsIconic(hwnd)        ? "iconic"
                            : IsWindowVisible(hwnd) ? "shown"
                                                    : "hidden");
        return 0;
    }
    if (what == "window" && argc == 4)
        return window_command(wide_argument(2), static_cast<unsigned>(std::strtoul(argv[3], nullptr, 0)));
    if (what == "foreground-events" && argc == 3)
        return foreground_events_command(static_cast<DWORD>(std::strtoul(argv[2], nullptr, 0)));
    if (what == "front" && argc == 3) {
        HWND hwnd = FindWindowW(nullptr, wide_argument(2).c_str());
        return hwnd && SetForegroundWindow(hwnd) ? 0 : 3;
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
    if (what == "hold" && (argc == 4 || argc == 5)) {
        const std::string share_name = argc == 5 ? argv[4] : "read";
        DWORD share = FILE_SHARE_READ;
        if (share_name == "none") {
            share = 0;
        } else if (share_name == "delete") {
            share = FILE_SHARE_DELETE;
        } else if (share_name != "read") {
            return 2;
        }
        HANDLE file = CreateFileW(wide_argument(2).c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) return 3;
        std::printf("held\n");
        std::fflush(stdout);
        Sleep(static_cast<DWORD>(std::strtoul(argv[3], nullptr, 0)));
        CloseHandle(file);
        return 0;
    }
    if (what == "replace-loop" && argc == 3) {
        const std::string texts[2] = {std::string(200000, 'A'), std::string(100000, 'B')};
        for (unsigned n = 0;; ++n) (void)replace_file(fs_path(wide_argument(2)), texts[n % 2]);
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
