// The frame on Windows: Tk's override-redirect gives a popup window, frameless yet managed. Tk
// makes that popup a tool window, which has no task-bar button and no place in Alt+Tab; a player
// who switched to a game could not switch back. So the frameless window is made an application
// window instead: a button and an Alt+Tab entry while it is shown, none while it is withdrawn
// (hidden in the tray), as a hidden window has neither.

#include "platform/win32/windows_port.h"

#include <cstdint>
#include <string>

#include "tk/frame.h"
#include "tk/tk.h"

namespace lumivane::tk {

namespace {

HWND window_of(const std::string& id) {
    return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(std::stoull(id, nullptr, 0)));
}

// The window Tk wraps the main window in, the one the task bar sees. Tk makes it when the main
// window is first mapped, which a withdrawn window goes through without showing.
HWND wrapper_of_main_window(Interp& interp) {
    const auto wrapper = [&interp]() -> HWND {
        const std::string frame = interp.call("wm", "frame", ".").str();
        // Without a wrapper yet, Tk names the main window itself.
        if (frame == interp.call("winfo", "id", ".").str()) return nullptr;
        return window_of(frame);
    };
    if (HWND w = wrapper()) return w;
    interp.call("wm", "withdraw", ".");
    interp.update_idletasks();
    return wrapper();
}

// The task bar takes a window's button style when the window is shown: changed while hidden.
void show_in_task_bar(HWND w) {
    const LONG_PTR ex = GetWindowLongPtrW(w, GWL_EXSTYLE);
    const LONG_PTR wanted = (ex & ~static_cast<LONG_PTR>(WS_EX_TOOLWINDOW)) | WS_EX_APPWINDOW;
    if (ex == wanted) return;
    SetWindowLongPtrW(w, GWL_EXSTYLE, wanted);
    SetWindowPos(
        w, nullptr, 0, 0, 0, 0,
        SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
}

}  // namespace

void set_main_window_decorated(Interp& interp, bool decorated) {
    const bool shown = interp.call("wm", "state", ".").str() != "withdrawn";
    if (shown) interp.call("wm", "withdraw", ".");
    // Tk makes a new wrapper window for the change, with its own styles.
    interp.call("wm", "overrideredirect", ".", decorated ? 0 : 1);
    if (!decorated) {
        if (HWND w = wrapper_of_main_window(interp)) show_in_task_bar(w);
    }
    if (shown) interp.call("wm", "deiconify", ".");
}

bool main_window_decorated(Interp& interp) { return !interp.call("wm", "overrideredirect", ".").to_bool(); }

}  // namespace lumivane::tk
