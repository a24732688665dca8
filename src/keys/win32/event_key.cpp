#include "keys/event_key.h"

namespace lumivane {

// Tk on Windows reports the virtual-key code itself as the key code.
int event_virtual_key(unsigned int keycode, unsigned long, unsigned long) {
    return static_cast<int>(keycode);
}

// The virtual-key code names the key; AltGr comes as Ctrl and Alt, as the system reports it.
ModifierMask event_modifier(unsigned int keycode, unsigned long, unsigned long) {
    return virtual_key_modifier(static_cast<int>(keycode));
}

// With NumLock on, Windows reports Shift with a keypad digit as the navigation key, Shift up.
bool shift_undoes_numlock() { return true; }

}  // namespace lumivane
