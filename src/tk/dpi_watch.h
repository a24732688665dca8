#pragma once

// Tells the UI thread when the window system changes the resolution under the main window. On
// Windows a per-monitor-aware process gets WM_DPICHANGED when its window moves to a monitor of
// another DPI, or when the user changes the scale; Tk 8.6 does nothing with it. X11 gives no such
// notice (a screen's resolution is fixed while a client is connected): there the watch does
// nothing. Declared once; win32/dpi_watch.cpp and posix/dpi_watch.cpp define it. The callback
// runs posted, on the UI thread, with the new DPI and the top-left corner the system suggests for
// the window at it (none when the notice came without one). One watch at a time.

#include <functional>
#include <optional>
#include <utility>

namespace lumivane::tk {

class Interp;

class DpiWatch {
public:
    using Callback = std::function<void(int dpi, std::optional<std::pair<int, int>> at)>;
    DpiWatch(Interp& interp, Callback on_change);
    ~DpiWatch();
    DpiWatch(const DpiWatch&) = delete;
    DpiWatch& operator=(const DpiWatch&) = delete;
};

}  // namespace lumivane::tk
