#include "keys/event_key.h"

#include "keys/keysym_table.h"

namespace lumivane {

namespace {

// X gives the keypad's keys their keypad keysyms: digits with NumLock on, navigation without.
bool is_keypad_keysym(unsigned long keysym) { return keysym >= 0xff80 && keysym <= 0xffbd; }

// The keypad's digit and decimal keys are one code each, whatever NumLock says, the way a
// binding made with NumLock on still fires with it off (the grab is on the key, not the symbol).
int keypad_vk(unsigned long keysym) {
    switch (keysym) {
        case 0xff9e:
            return 96;  // KP_Insert
        case 0xff9c:
            return 97;  // KP_End
        case 0xff99:
            return 98;  // KP_Down
        case 0xff9b:
            return 99;  // KP_Next
        case 0xff96:
            return 100;  // KP_Left
        case 0xff9d:
            return 101;  // KP_Begin
        case 0xff98:
            return 102;  // KP_Right
        case 0xff95:
            return 103;  // KP_Home
        case 0xff97:
            return 104;  // KP_Up
        case 0xff9a:
            return 105;  // KP_Prior
        case 0xff9f:
            return 110;  // KP_Delete
        default:
            return keysym_to_vk(keysym).value_or(0);  // KP_0..KP_9, KP_Add, KP_Enter, ...
    }
}

}  // namespace

int event_virtual_key(unsigned int, unsigned long keysym, unsigned long unshifted_keysym) {
    if (is_keypad_keysym(keysym)) return keypad_vk(keysym);
    // The first level, so that Shift+1 is "1" and Caps Lock changes nothing. A key code without
    // symbols (NoSymbol) falls back on the event's own keysym.
    return keysym_to_vk(unshifted_keysym != 0 ? unshifted_keysym : keysym).value_or(0);
}

ModifierMask event_modifier(unsigned int, unsigned long keysym, unsigned long unshifted_keysym) {
    // The key's own symbol: with Shift held, the Alt key gives Meta_L, and its release after
    // Shift's gives Alt_L again.
    return keysym_modifier(unshifted_keysym != 0 ? unshifted_keysym : keysym);
}

// X leaves Shift and NumLock to the keymap: Shift with a keypad digit is still that key.
bool shift_undoes_numlock() { return false; }

}  // namespace lumivane
