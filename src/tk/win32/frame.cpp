// The frame on Windows: Tk's override-redirect gives a popup window, frameless yet managed.

#include "tk/frame.h"
#include "tk/tk.h"

namespace lumivane::tk {

void set_main_window_decorated(Interp& interp, bool decorated) {
    interp.call("wm", "overrideredirect", ".", decorated ? 0 : 1);
}

bool main_window_decorated(Interp& interp) { return !interp.call("wm", "overrideredirect", ".").to_bool(); }

}  // namespace lumivane::tk
