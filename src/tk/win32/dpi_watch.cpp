#include "tk/dpi_watch.h"

#include "platform/win32/windows_port.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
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
};
std::shared_ptr<Watch> current;  // UI thread only

// The main window's outer window ("wm frame ."), which Tk may make anew (its frame changes with
// override-redirect), so it is asked for each time.
bool is_main_window(Interp& interp, HWND hwnd) {
    if (!interp.main_window_exists()) return false;
    const std::string frame = interp.call("wm", "frame", ".").str();
    return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(std::strtoull(frame.c_str(), nullptr, 0))) ==
           hwnd;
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
                if (live && is_main_window(*live->interp, hwnd)) live->on_change(dpi, at);
            });
        }
    }
    return CallNextHookEx(nullptr, code, wparam, lparam);
}

}  // namespace

DpiWatch::DpiWatch(Interp& interp, Callback on_change) {
    auto watch = std::make_shared<Watch>(Watch{&interp, interp.poster(), std::move(on_change), nullptr});
    watch->hook = SetWindowsHookExW(WH_CALLWNDPROC, on_sent_message, nullptr, GetCurrentThreadId());
    // Without the hook there are no notices: the window keeps the scale it started with.
    if (watch->hook) current = std::move(watch);
}

DpiWatch::~DpiWatch() {
    if (!current) return;
    UnhookWindowsHookEx(current->hook);
    current.reset();
}

}  // namespace lumivane::tk
