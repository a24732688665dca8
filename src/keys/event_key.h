#pragma once

// The virtual-key code of a key event as the toolkit reports it. Each window system has its own
// definition (keys/x11, keys/win32), picked by the build.

namespace lumivane {

// `keycode` is the event's key code (Tk %k), `keysym` its key symbol's number (Tk %N, which
// follows Shift, Caps Lock and NumLock) and `unshifted_keysym` the keysym of the key's first
// level in the first group (tk::keycode_unshifted_keysym). 0 when the key has no code.
int event_virtual_key(unsigned int keycode, unsigned long keysym, unsigned long unshifted_keysym);

}  // namespace lumivane
