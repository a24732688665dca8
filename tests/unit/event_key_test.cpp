// The virtual-key code of an X key event: the key's first-level keysym for ordinary keys (so
// Shift and Caps Lock change nothing), the event's keypad keysym for keypad keys (one code per key
// whatever NumLock says).

#include <gtest/gtest.h>

#include "keys/event_key.h"

namespace lumivane {
namespace {

TEST(EventVirtualKey, FromTheUnshiftedKeysymOrTheKeypadKeysym) {
    struct Case {
        const char* what;
        unsigned long keysym;     // the event's (%N)
        unsigned long unshifted;  // level 0 of group 0 of its key code
        int vk;
    };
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
        EXPECT_EQ(event_virtual_key(70, c.keysym, c.unshifted), c.vk) << c.what;
    }
}

}  // namespace
}  // namespace lumivane
