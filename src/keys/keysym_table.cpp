#include "keys/keysym_table.h"

#include <array>
#include <cstdint>

namespace lumivane {

namespace {

struct KeysymRow {
    unsigned long keysym;
    int vk;
};

// The first row of a code is the keysym to grab for it; later rows are other keysyms of keys
// that give the same code (keypad navigation keys with NumLock off, the keypad Enter, ...).
// Letters come as the lower-case keysym (the unshifted one); the upper-case rows only help a
// caller that looked the keysym up with Shift or Caps Lock in force.
constexpr KeysymRow ROWS[] = {
    {0xff08, 8},   // BackSpace
    {0xff09, 9},   // Tab
    {0xfe20, 9},   // ISO_Left_Tab (Shift+Tab)
    {0xff0b, 12},  // Clear
    {0xff9d, 12},  // KP_Begin (keypad 5, NumLock off)
    {0xff0d, 13},  // Return
    {0xff8d, 13},  // KP_Enter
    {0xffe1, 16},  // Shift_L
    {0xffe2, 16},  // Shift_R
    {0xffe3, 17},  // Control_L
    {0xffe4, 17},  // Control_R
    {0xffe9, 18},  // Alt_L
    {0xffea, 18},  // Alt_R
    {0xff13, 19},  // Pause
    {0xffe5, 20},  // Caps_Lock
    {0xff1b, 27},  // Escape
    {0x0020, 32},  // space
    {0xff55, 33},  // Prior (Page Up)
    {0xff9a, 33},  // KP_Prior
    {0xff56, 34},  // Next (Page Down)
    {0xff9b, 34},  // KP_Next
    {0xff57, 35},  // End
    {0xff9c, 35},  // KP_End
    {0xff50, 36},  // Home
    {0xff95, 36},  // KP_Home
    {0xff51, 37},  // Left
    {0xff96, 37},  // KP_Left
    {0xff52, 38},  // Up
    {0xff97, 38},  // KP_Up
    {0xff53, 39},  // Right
    {0xff98, 39},  // KP_Right
    {0xff54, 40},  // Down
    {0xff99, 40},  // KP_Down
    {0xff60, 41},  // Select
    {0xff62, 43},  // Execute
    {0xff61, 44},  // Print
    {0xff63, 45},  // Insert
    {0xff9e, 45},  // KP_Insert
    {0xffff, 46},  // Delete
    {0xff9f, 46},  // KP_Delete
    {0xff6a, 47},  // Help
    {0x0030, 48},
    {0x0031, 49},
    {0x0032, 50},
    {0x0033, 51},
    {0x0034, 52},  // 0..4
    {0x0035, 53},
    {0x0036, 54},
    {0x0037, 55},
    {0x0038, 56},
    {0x0039, 57},  // 5..9
    {0x0061, 65},
    {0x0062, 66},
    {0x0063, 67},
    {0x0064, 68},
    {0x0065, 69},
    {0x0066, 70},  // a..f
    {0x0067, 71},
    {0x0068, 72},
    {0x0069, 73},
    {0x006a, 74},
    {0x006b, 75},
    {0x006c, 76},  // g..l
    {0x006d, 77},
    {0x006e, 78},
    {0x006f, 79},
    {0x0070, 80},
    {0x0071, 81},
    {0x0072, 82},  // m..r
    {0x0073, 83},
    {0x0074, 84},
    {0x0075, 85},
    {0x0076, 86},
    {0x0077, 87},
    {0x0078, 88},  // s..x
    {0x0079, 89},
    {0x007a, 90},  // y, z
    {0x0041, 65},
    {0x0042, 66},
    {0x0043, 67},
    {0x0044, 68},
    {0x0045, 69},
    {0x0046, 70},  // A..F
    {0x0047, 71},
    {0x0048, 72},
    {0x0049, 73},
    {0x004a, 74},
    {0x004b, 75},
    {0x004c, 76},  // G..L
    {0x004d, 77},
    {0x004e, 78},
    {0x004f, 79},
    {0x0050, 80},
    {0x0051, 81},
    {0x0052, 82},  // M..R
    {0x0053, 83},
    {0x0054, 84},
    {0x0055, 85},
    {0x0056, 86},
    {0x0057, 87},
    {0x0058, 88},  // S..X
    {0x0059, 89},
    {0x005a, 90},      // Y, Z
    {0xffeb, 91},      // Super_L
    {0xffec, 92},      // Super_R
    {0xff67, 93},      // Menu
    {0x1008ff2f, 95},  // XF86Sleep
    {0xffb0, 96},
    {0xffb1, 97},
    {0xffb2, 98},
    {0xffb3, 99},
    {0xffb4, 100},  // KP_0..KP_4
    {0xffb5, 101},
    {0xffb6, 102},
    {0xffb7, 103},
    {0xffb8, 104},
    {0xffb9, 105},  // KP_5..KP_9
    {0xffaa, 106},  // KP_Multiply
    {0xffab, 107},  // KP_Add
    {0xffac, 108},  // KP_Separator
    {0xffad, 109},  // KP_Subtract
    {0xffae, 110},  // KP_Decimal
    {0xffaf, 111},  // KP_Divide
    {0xffbe, 112},
    {0xffbf, 113},
    {0xffc0, 114},
    {0xffc1, 115},
    {0xffc2, 116},
    {0xffc3, 117},  // F1..F6
    {0xffc4, 118},
    {0xffc5, 119},
    {0xffc6, 120},
    {0xffc7, 121},
    {0xffc8, 122},
    {0xffc9, 123},  // F7..F12
    {0xffca, 124},
    {0xffcb, 125},
    {0xffcc, 126},
    {0xffcd, 127},
    {0xffce, 128},
    {0xffcf, 129},  // F13..F18
    {0xffd0, 130},
    {0xffd1, 131},
    {0xffd2, 132},
    {0xffd3, 133},
    {0xffd4, 134},
    {0xffd5, 135},      // F19..F24
    {0xff7f, 144},      // Num_Lock
    {0xff14, 145},      // Scroll_Lock
    {0x1008ff26, 166},  // XF86Back
    {0x1008ff27, 167},  // XF86Forward
    {0x1008ff29, 168},  // XF86Refresh
    {0x1008ff28, 169},  // XF86Stop
    {0x1008ff1b, 170},  // XF86Search
    {0x1008ff30, 171},  // XF86Favorites
    {0x1008ff18, 172},  // XF86HomePage
    {0x1008ff12, 173},  // XF86AudioMute
    {0x1008ff11, 174},  // XF86AudioLowerVolume
    {0x1008ff13, 175},  // XF86AudioRaiseVolume
    {0x1008ff17, 176},  // XF86AudioNext
    {0x1008ff16, 177},  // XF86AudioPrev
    {0x1008ff15, 178},  // XF86AudioStop
    {0x1008ff14, 179},  // XF86AudioPlay
    {0x1008ff31, 179},  // XF86AudioPause
    {0x1008ff19, 180},  // XF86Mail
    {0x1008ff32, 181},  // XF86AudioMedia
    {0x1008ff1d, 183},  // XF86Calculator
    // Punctuation of the US layout, by the unshifted keysym of each key.
    {0x003b, 186},  // semicolon
    {0x003d, 187},  // equal
    {0x002c, 188},  // comma
    {0x002d, 189},  // minus
    {0x002e, 190},  // period
    {0x002f, 191},  // slash
    {0x0060, 192},  // grave
    {0x005b, 219},  // bracketleft
    {0x005c, 220},  // backslash
    {0x005d, 221},  // bracketright
    {0x0027, 222},  // apostrophe
    {0x003c, 226},  // less (the extra key beside left Shift on ISO keyboards)
};

constexpr bool keysyms_unique() {
    for (std::size_t i = 0; i < std::size(ROWS); ++i) {
        if (ROWS[i].vk < 1 || ROWS[i].vk > 255) return false;
        for (std::size_t j = i + 1; j < std::size(ROWS); ++j) {
            if (ROWS[i].keysym == ROWS[j].keysym) return false;
        }
    }
    return true;
}
static_assert(keysyms_unique(), "a keysym must map to one code");

}  // namespace

std::optional<int> keysym_to_vk(unsigned long keysym) {
    for (const auto& row : ROWS) {
        if (row.keysym == keysym) return row.vk;
    }
    return std::nullopt;
}

std::optional<unsigned long> vk_to_keysym(int vk) {
    for (const auto& row : ROWS) {
        if (row.vk == vk) return row.keysym;
    }
    return std::nullopt;
}

ModifierMask keysym_modifier(unsigned long keysym) {
    switch (keysym) {
        case 0xffe1:  // Shift_L
        case 0xffe2:  // Shift_R
            return MOD_SHIFT;
        case 0xffe3:  // Control_L
        case 0xffe4:  // Control_R
            return MOD_CTRL;
        case 0xffe9:  // Alt_L
        case 0xffea:  // Alt_R
        case 0xfe03:  // ISO_Level3_Shift (AltGr)
            return MOD_ALT;
        case 0xffe7:  // Meta_L
        case 0xffe8:  // Meta_R
        case 0xffeb:  // Super_L
        case 0xffec:  // Super_R
            return MOD_WIN;
        default:
            return 0;
    }
}

std::vector<unsigned long> vk_to_keysyms(int vk) {
    std::vector<unsigned long> out;
    for (const auto& row : ROWS) {
        if (row.vk == vk) out.push_back(row.keysym);
    }
    return out;
}

}  // namespace lumivane
