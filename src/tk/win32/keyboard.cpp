#include "tk/tk.h"

namespace lumivane::tk {

// Key codes are virtual-key codes on Windows; no keysym is needed to interpret them.
unsigned long keycode_unshifted_keysym(Interp&, unsigned int) { return 0; }

}  // namespace lumivane::tk
