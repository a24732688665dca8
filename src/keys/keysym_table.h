#pragma once

// X11 key symbols to the virtual-key codes of the hotkey tables and back. Values are the
// protocol's keysym numbers; no X header is needed. Lookups follow the unshifted keysym of a
// key, keypad keys by their keypad keysyms (KP_1 and KP_End are two different codes, as the
// keypad gives them with NumLock on and off).

#include <optional>
#include <vector>

#include "keys/key_codes.h"

namespace lumivane {

// Virtual-key code (1..255) of an X keysym, or nothing when it has none.
std::optional<int> keysym_to_vk(unsigned long keysym);
// The keysym to grab for a virtual-key code (the unshifted, main one), or nothing.
std::optional<unsigned long> vk_to_keysym(int vk);
// Every keysym that keysym_to_vk maps to this code, the vk_to_keysym one first.
std::vector<unsigned long> vk_to_keysyms(int vk);

// The modifier flag of a modifier key's keysym: Control, Shift, Alt and AltGr (ISO_Level3_Shift)
// as Alt, Super and Meta as the Windows key; 0 for any other keysym. Meant for a key's own,
// first-level keysym: with Shift held, the Alt key of a PC keymap gives Meta at its second level.
ModifierMask keysym_modifier(unsigned long keysym);

}  // namespace lumivane
