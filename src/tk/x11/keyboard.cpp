#include <X11/XKBlib.h>
#include <tk.h>

#include "tk/tk.h"

namespace lumivane::tk {

unsigned long keycode_unshifted_keysym(Interp& interp, unsigned int keycode) {
    if (!interp.main_window_exists() || keycode < 8 || keycode > 255) return 0;
    Tk_Window main = Tk_MainWindow(interp.raw());
    if (!main) return 0;
    return XkbKeycodeToKeysym(Tk_Display(main), static_cast<KeyCode>(keycode), 0, 0);
}

}  // namespace lumivane::tk
