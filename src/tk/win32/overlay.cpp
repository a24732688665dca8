// The overlay on Windows: a layered, transparent, non-activating tool window (no task-bar
// button, never the foreground window, clicks go to the window under it). It is mapped once
// and from then on shown and hidden by its opacity, placed with SWP_NOACTIVATE: showing a
// window through the toolkit would activate it.

#include "platform/win32/windows_port.h"

#include <tk.h>

#include <cstdlib>

#include <cstdio>

#include "tk/overlay.h"
#include "tk/tk.h"

namespace lumivane::tk {

namespace {

HWND frame_of(Interp& interp, const std::string& path) {
    const std::string id = interp.call("wm", "frame", path).str();
    return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(std::strtoull(id.c_str(), nullptr, 0)));
}

}  // namespace

void make_overlay_window(Interp& interp, const std::string& path) {
    interp.call("wm", "overrideredirect", path, 1);
    interp.call("wm", "attributes", path, "-topmost", 1);
    interp.call("update", "idletasks");
    HWND hwnd = frame_of(interp, path);
    if (!hwnd) return;
    const LONG_PTR style = GetWindowLongPtrW(hwnd, GWL_EXSTYLE);
    SetWindowLongPtrW(hwnd, GWL_EXSTYLE,
                      (style | WS_EX_NOACTIVATE | WS_EX_TRANSPARENT | WS_EX_TOOLWINDOW | WS_EX_LAYERED) &
                          ~static_cast<LONG_PTR>(WS_EX_APPWINDOW));
    SetLayeredWindowAttributes(hwnd, 0, 0, LWA_ALPHA);
    // Mapped now, while nothing can be seen of it and before any game has the screen: the
    // toolkit's own map activates the window.
    interp.call("wm", "deiconify", path);
    SetWindowPos(hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

void show_overlay_window(Interp& interp, const std::string& path, int x, int y) {
    char geometry[48];
    std::snprintf(geometry, sizeof geometry, "+%d+%d", x, y);
    interp.call("wm", "geometry", path, geometry);
    interp.call("update", "idletasks");
    HWND hwnd = frame_of(interp, path);
    if (!hwnd) return;
    SetLayeredWindowAttributes(hwnd, 0, 255, LWA_ALPHA);
    SetWindowPos(hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
}

void hide_overlay_window(Interp& interp, const std::string& path) {
    HWND hwnd = frame_of(interp, path);
    if (hwnd) SetLayeredWindowAttributes(hwnd, 0, 0, LWA_ALPHA);
}

bool focus_with_another_program(Interp&) {
    HWND foreground = GetForegroundWindow();
    if (!foreground) return false;
    DWORD process = 0;
    GetWindowThreadProcessId(foreground, &process);
    return process != GetCurrentProcessId();
}

}  // namespace lumivane::tk
