// The virtual-key code of an X key event: the key's first-level keysym for ordinary keys (so
// Shift and Caps Lock change nothing), the event's keypad keysym for keypad keys (one code per key
// whatever NumLock says). Modifier keys known by the key on X and by the virtual-key code on
// Windows, and Shift with the keypad keys that NumLock switches.

#include <gtest/gtest.h>

#include "keys/event_key.h"
#include "keys/key_codes.h"
#include "keys/keysym_table.h"

namespace lumivane {
namespace {

// Each row gives one key press as two keysyms and the code expected from them. The code has to
// follow the key, not the character typed: Shift+1 arrives as 0x21 over a level 0 of 0x31 and must
// still give 49.
TEST(EventVirtualKey, FromTheUnshiftedKeysymOrTheKeypadKeysym) {
    struct Case {
        const char* what;
        unsigned long keysym;     // the event's (%N)
        // Zero means the key code has no symbols, and the event's own keysym then decides: 0xffc6
        // over 0 gives 120.
        unsigned long unshifted;  // level 0 of group 0 of its key code
        // Zero is the answer for a key that has no virtual-key code, not an error.
        int vk;
    };
    // Letters can't be passed through as they are: keysym 0x61 is 97, which as a virtual-key code
    // is keypad 1, so "a" must become 65. Keypad 1 itself arrives as 0xffb1 or 0xff9c depending on
    // NumLock, and both must end at 97.
    const Case cases[] = {
        {"F5", 0xffc2, 0xffc2, 116},
        {"a", 0x61, 0x61, 65},
        {"A with Caps Lock", 0x41, 0x61, 65},
        {"Shift+1 gives exclam", 0x21, 0x31, 49},
        {"Shift+semicolon gives colon", 0x3a, 0x3b, 186},
        {"Shift+Tab gives ISO_Left_Tab", 0xfe20, 0xff09, 9},
        {"Return", 0xff0d, 0xff0d, 13},
        {"Escape", 0xff1b, 0xff1b, 27},
        {"space", 0x20, 0x20, 32},
        {"Tab", 0xff09, 0xff09, 9},
        {"less (ISO key beside Shift)", 0x3c, 0x3c, 226},
        {"Shift+less gives greater", 0x3e, 0x3c, 226},
        {"keypad 1, NumLock on", 0xffb1, 0xff9c, 97},
        {"keypad 1, NumLock off", 0xff9c, 0xff9c, 97},
        {"keypad 0, NumLock off", 0xff9e, 0xff9e, 96},
        {"keypad 5, NumLock off", 0xff9d, 0xff9d, 101},
        {"keypad 9, NumLock off", 0xff9a, 0xff9a, 105},
        {"keypad 7, NumLock off", 0xff95, 0xff95, 103},
        {"keypad 8, 2, 4, 6, NumLock off", 0xff97, 0xff97, 104},
        {"keypad 2", 0xff99, 0xff99, 98},
        {"keypad 3", 0xff9b, 0xff9b, 99},
        {"keypad 4", 0xff96, 0xff96, 100},
        {"keypad 6", 0xff98, 0xff98, 102},
        {"keypad decimal, NumLock on", 0xffae, 0xff9f, 110},
        {"keypad decimal, NumLock off", 0xff9f, 0xff9f, 110},
        {"keypad plus", 0xffab, 0xffab, 107},
        {"keypad minus", 0xffad, 0xffad, 109},
        {"keypad multiply", 0xffaa, 0xffaa, 106},
        {"keypad divide", 0xffaf, 0xffaf, 111},
        {"keypad Enter", 0xff8d, 0xff8d, 13},
        {"main End key is not a keypad key", 0xff57, 0xff57, 35},
        {"main Insert", 0xff63, 0xff63, 45},
        {"key code without symbols: the event's keysym", 0xffc6, 0, 120},
        {"a keysym without a code", 0x10000e9, 0x10000e9, 0},
        {"keypad equal has no code", 0xffbd, 0xffbd, 0},
        {"nothing at all", 0, 0, 0},
    };
    for (const auto& c : cases) {
        // The first argument stays the same for all rows, so only the two keysyms can account for
        // the different results.
        EXPECT_EQ(event_virtual_key(70, c.keysym, c.unshifted), c.vk) << c.what;
    }
}

// Level 0 decides here because Shift can turn Alt into Meta: 0xffe7 over 0xffe9 is MOD_ALT, while
// 0xffe7 at level 0 is MOD_WIN. A lookup by the event's keysym alone would confuse the two keys.
TEST(EventModifier, AnXKeyIsTheModifierOfItsOwnSymbolWhateverTheShiftLevelGives) {
    struct Case {
        const char* what;
        unsigned long keysym;     // the event's (%N)
        unsigned long unshifted;  // level 0 of group 0 of its key code
        // Zero means the key is an ordinary one, which includes Caps Lock.
        ModifierMask modifier;
    };
    const Case cases[] = {
        {"Alt", 0xffe9, 0xffe9, MOD_ALT},
        {"Alt with Shift held gives Meta_L", 0xffe7, 0xffe9, MOD_ALT},
        {"right Alt with Shift held gives Meta_R", 0xffe8, 0xffea, MOD_ALT},
        {"AltGr", 0xfe03, 0xfe03, MOD_ALT},
        {"Control_L", 0xffe3, 0xffe3, MOD_CTRL},
        {"Control_R", 0xffe4, 0xffe4, MOD_CTRL},
        {"Shift_L", 0xffe1, 0xffe1, MOD_SHIFT},
        {"Shift_R", 0xffe2, 0xffe2, MOD_SHIFT},
        {"Super_L", 0xffeb, 0xffeb, MOD_WIN},
        {"Super_R", 0xffec, 0xffec, MOD_WIN},
        {"a Windows key that gives Meta itself", 0xffe7, 0xffe7, MOD_WIN},
        {"a key code without symbols: the event's keysym", 0xffe3, 0, MOD_CTRL},
        {"F5 with Shift", 0xffc2, 0xffc2, 0},
        {"a letter", 0x61, 0x61, 0},
        {"Caps Lock is a key", 0xffe5, 0xffe5, 0},
        {"a key that gives Alt only at its second level is not Alt", 0xffe9, 0x61, 0},
        {"nothing at all", 0, 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(event_modifier(64, c.keysym, c.unshifted), c.modifier) << c.what;
        // The same table checks the plain keysym lookup, with the choice of keysym spelled out:
        // level 0 unless it is zero. For the row 0xffe3 over 0 this looks up 0xffe3 and expects
        // MOD_CTRL.
        EXPECT_EQ(keysym_modifier(c.unshifted != 0 ? c.unshifted : c.keysym), c.modifier) << c.what;
    }
    EXPECT_FALSE(shift_undoes_numlock());
}

// Shift, Ctrl and Alt each have a generic, a left and a right code, such as 16, 160 and 161, and
// all three must give the same modifier. Code 93 sits right after the two Windows keys but is no
// modifier, and -1 and 256 check that values outside one byte give 0.
TEST(EventModifier, WindowsVirtualKeysNameTheirModifier) {
    const std::pair<int, ModifierMask> cases[] = {
        {16, MOD_SHIFT}, {160, MOD_SHIFT}, {161, MOD_SHIFT}, {17, MOD_CTRL}, {162, MOD_CTRL}, {163, MOD_CTRL},
        {18, MOD_ALT},   {164, MOD_ALT},   {165, MOD_ALT},   {91, MOD_WIN},  {92, MOD_WIN},   {93, 0},
        {116, 0},        {20, 0},          {0, 0},           {-1, 0},        {256, 0},        {97, 0},
    };
    for (const auto& [vk, modifier] : cases) EXPECT_EQ(virtual_key_modifier(vk), modifier) << vk;
}

// The result is true only when the mask contains Shift and the key is a keypad digit, 96 to 105,
// or the decimal, 110. Further bits don't matter: Shift with Ctrl and MOD_NOREPEAT on 101 still
// counts, so the mask has to be tested for the Shift bit, not compared with MOD_SHIFT.
TEST(EventModifier, ShiftWithAKeypadKeyThatNumLockSwitches) {
    struct Case {
        ModifierMask modifiers;
        int vk;
        bool switched;
    };
    // The operator keys 106, 107 and 109 lie between the digits and the decimal, so a single range
    // from 96 to 110 would wrongly accept them.
    const Case cases[] = {
        {MOD_SHIFT, 96, true},   // numpad0
        {MOD_SHIFT, 97, true},   // numpad1
        {MOD_SHIFT, 105, true},  // numpad9
        {MOD_SHIFT, 110, true},  // numpad.
        {MOD_SHIFT | MOD_CTRL | MOD_NOREPEAT, 101, true},
        {MOD_CTRL, 97, false},
        {MOD_ALT | MOD_WIN, 110, false},
        {0, 97, false},
        {MOD_SHIFT, 106, false},  // numpad*: the same with NumLock on or off
        {MOD_SHIFT, 107, false},  // numpad+
        {MOD_SHIFT, 109, false},  // numpad-
        {MOD_SHIFT, 111, false},  // numpad/
        {MOD_SHIFT, 49, false},   // the main block's 1
        {MOD_SHIFT, 35, false},   // End
    };
    for (const auto& c : cases)
        EXPECT_EQ(shift_with_numlock_keypad_key(c.modifiers, c.vk), c.switched) << c.modifiers << " " << c.vk;
}

}  // namespace
}  // namespace lumivane
