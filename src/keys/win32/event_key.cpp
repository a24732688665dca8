#include "keys/event_key.h"

namespace lumivane {

// Tk on Windows reports the virtual-key code itself as the key code.
int event_virtual_key(unsigned int keycode, unsigned long, unsigned long) {
    return static_cast<int>(keycode);
}

}  // namespace lumivane
