#include "tk/dpi_watch.h"

#include "platform/win32/windows_port.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "tk/tk.h"

namespace lumivane::tk {

namespace {

#ifndef WM_DPICHANGED
constexpr UINT WM_DPICHANGED = 0x02E0;
#endif

struct Watch {
    Interp* interp = nullptr;
    Poster poster;
    DpiWatch::Callback on_change;
    HHOOK hook = nullptr;
    int dpi = 0;  // the DPI the window is laid out for
};
std::shared_ptr<Watch> current;  // UI thread only

// The main window's outer window ("wm frame ."), which Tk may make anew (its frame changes with
// override-redirect), so it is asked for each time.
HWND main_window(Interp& interp) {
    if (!interp.main_window_exists()) return nullptr;
    const std::string frame = interp.call("wm", "frame", ".").str();
    return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(std::strtoull(frame.c_str(), nullptr, 0)));
}

bool is_main_window(Interp& interp, HWND hwnd) { return hwnd && main_window(interp) == hwnd; }

// The DPI of the monitor the window is on (GetDpiForWindow, Windows 10 1607 and later); 0 where
// the system cannot say.
int window_dpi(HWND hwnd) {
    using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
    static const auto fn = reinterpret_cast<GetDpiForWindowFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    return fn && hwnd ? static_cast<int>(fn(hwnd)) : 0;
}

// Tk takes its scale from the system DPI, which is the primary monitor's at sign-in, and sets it
// again from there when the displays change. Brought back here to the monitor the window is on:
// laid out anew when that differs from the layout's DPI, else only Tk's scaling put back.
void check_window_dpi(Watch& watch) {
    Interp& interp = *watch.interp;
    const int dpi = window_dpi(main_window(interp));
    if (dpi <= 0) return;
    if (dpi != watch.dpi) {
        watch.dpi = dpi;
        watch.on_change(dpi, std::nullopt);
        return;
    }
    const double in_force = interp.call("tk", "scaling").to_double() * 72.0;
    if (std::abs(in_force - dpi) >= 1.0) interp.call("tk", "scaling", dpi / 72.0);
}

void post_check(const std::shared_ptr<Watch>& watch) {
    watch->poster.post([weak = std::weak_ptr<Watch>(watch)] {
        if (const auto live = weak.lock()) check_window_dpi(*live);
    });
}

// Sees every message sent to a window of the UI thread, before its window procedure does. Only
// posts: Tk is in the middle of dispatching a message here.
LRESULT CALLBACK on_sent_message(int code, WPARAM wparam, LPARAM lparam) {
    if (code == HC_ACTION && current) {
        const auto* message = reinterpret_cast<const CWPSTRUCT*>(lparam);
        if (message->message == WM_DPICHANGED) {
            const HWND hwnd = message->hwnd;
            const int dpi = HIWORD(message->wParam);
            std::optional<std::pair<int, int>> at;
            if (const auto* suggested = reinterpret_cast<const RECT*>(message->lParam))
                at = std::pair{static_cast<int>(suggested->left), static_cast<int>(suggested->top)};
            current->poster.post([watch = std::weak_ptr<Watch>(current), hwnd, dpi, at] {
                // The watch may have gone since; so may the window.
                const auto live = watch.lock();
                if (live && is_main_window(*live->interp, hwnd)) {
                    live->dpi = dpi;
                    live->on_change(dpi, at);
                }
            });
        } else if (message->message == WM_DISPLAYCHANGE) {
            // Runs after Tk's own handling of the message, which resets its scaling. Every
            // top-level window hears it; a second check finds nothing to do.
            post_check(current);
        }
    }
    return CallNextHookEx(nullptr, code, wparam, lparam);
}

}  // namespace

DpiWatch::DpiWatch(Interp& interp, Callback on_change) {
    auto watch = std::make_shared<Watch>(Watch{&interp, interp.poster(), std::move(on_change), nullptr});
    watch->hook = SetWindowsHookExW(WH_CALLWNDPROC, on_sent_message, nullptr, GetCurrentThreadId());
    // Without the hook there are no notices: the window keeps the scale it started with.
    if (!watch->hook) return;
    watch->dpi = static_cast<int>(std::lround(interp.call("tk", "scaling").to_double() * 72.0));
    current = std::move(watch);
    // Tk started at the system DPI; once the window is placed, the DPI of its own monitor.
    post_check(current);
}

DpiWatch::~DpiWatch() {
    if (!current) return;
    UnhookWindowsHookEx(current->hook);
    current.reset();
}

}  // namespace lumivane::tk
