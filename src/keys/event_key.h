#pragma once

// How the toolkit's key events read on this window system: the virtual-key code of a key and
// whether the key is a modifier. Each window system has its own definition (keys/x11,
// keys/win32), picked by the build.

#include "keys/key_codes.h"

namespace lumivane {

// `keycode` is the event's key code (Tk %k), `keysym` its key symbol's number (Tk %N, which
// follows Shift, Caps Lock and NumLock) and `unshifted_keysym` the keysym of the key's first
// level in the first group (tk::keycode_unshifted_keysym). 0 when the key has no code.
int event_virtual_key(unsigned int keycode, unsigned long keysym, unsigned long unshifted_keysym);

// The modifier flag (MOD_CTRL, MOD_ALT, MOD_SHIFT or MOD_WIN) of the event's key, by the key
// itself and never by the symbol a held modifier makes it give, so that a press and its release
// always name the same modifier; 0 for a key that is no modifier. Arguments as above.
ModifierMask event_modifier(unsigned int keycode, unsigned long keysym, unsigned long unshifted_keysym);

// True where the system turns Shift with a keypad digit into a navigation key while NumLock is
// on (see shift_with_numlock_keypad_key), so that the capture dialog warns of such a hotkey.
bool shift_undoes_numlock();

}  // namespace lumivane
