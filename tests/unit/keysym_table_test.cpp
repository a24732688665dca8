#include <gtest/gtest.h>

#include <algorithm>

#include "keys/key_codes.h"
#include "keys/keysym_table.h"

// The protocol's own keysym names, to check the table's plain numbers against.
#if __has_include(<X11/keysym.h>) && __has_include(<X11/XF86keysym.h>)
#include <X11/XF86keysym.h>
#include <X11/keysym.h>
#define HAVE_X_KEYSYMS 1
#endif

namespace lumivane {
namespace {

TEST(KeysymTable, EveryKeyTokenHasAKeysymThatMapsBack) {
    for (const auto& [token, code] : VK_MAP) {
        const auto keysym = vk_to_keysym(static_cast<int>(code));
        ASSERT_TRUE(keysym) << token;
        EXPECT_EQ(keysym_to_vk(*keysym), static_cast<int>(code)) << token;
        const auto all = vk_to_keysyms(static_cast<int>(code));
        ASSERT_FALSE(all.empty());
        EXPECT_EQ(all.front(), *keysym);
        for (unsigned long k : all) EXPECT_EQ(keysym_to_vk(k), static_cast<int>(code)) << token << " " << k;
    }
    EXPECT_FALSE(vk_to_keysym(0));
    EXPECT_FALSE(vk_to_keysym(256));
    EXPECT_TRUE(vk_to_keysyms(0).empty());
}

#ifdef HAVE_X_KEYSYMS
TEST(KeysymTable, AgreesWithTheProtocolKeysyms) {
    struct Case {
        const char* name;
        unsigned long keysym;
        std::optional<int> vk;
    };
    const Case cases[] = {
        {"a", XK_a, 65},
        {"A (shifted)", XK_A, 65},
        {"z", XK_z, 90},
        {"0", XK_0, 48},
        {"9", XK_9, 57},
        {"F1", XK_F1, 112},
        {"F12", XK_F12, 123},
        {"F24", XK_F24, 135},
        {"space", XK_space, 32},
        {"Return", XK_Return, 13},
        {"KP_Enter", XK_KP_Enter, 13},
        {"Escape", XK_Escape, 27},
        {"Tab", XK_Tab, 9},
        {"BackSpace", XK_BackSpace, 8},
        {"Delete", XK_Delete, 46},
        {"Insert", XK_Insert, 45},
        {"Home", XK_Home, 36},
        {"End", XK_End, 35},
        {"Prior", XK_Prior, 33},
        {"Next", XK_Next, 34},
        {"Left", XK_Left, 37},
        {"Up", XK_Up, 38},
        {"Right", XK_Right, 39},
        {"Down", XK_Down, 40},
        {"Print", XK_Print, 44},
        {"Pause", XK_Pause, 19},
        {"Caps_Lock", XK_Caps_Lock, 20},
        {"Num_Lock", XK_Num_Lock, 144},
        {"Scroll_Lock", XK_Scroll_Lock, 145},
        {"Menu", XK_Menu, 93},
        {"KP_0", XK_KP_0, 96},
        {"KP_5", XK_KP_5, 101},
        {"KP_9", XK_KP_9, 105},
        {"KP_Multiply", XK_KP_Multiply, 106},
        {"KP_Add", XK_KP_Add, 107},
        {"KP_Separator", XK_KP_Separator, 108},
        {"KP_Subtract", XK_KP_Subtract, 109},
        {"KP_Decimal", XK_KP_Decimal, 110},
        {"KP_Divide", XK_KP_Divide, 111},
        // Keypad with NumLock off: the navigation codes, as the system gives them.
        {"KP_Insert", XK_KP_Insert, 45},
        {"KP_End", XK_KP_End, 35},
        {"KP_Down", XK_KP_Down, 40},
        {"KP_Next", XK_KP_Next, 34},
        {"KP_Left", XK_KP_Left, 37},
        {"KP_Begin", XK_KP_Begin, 12},
        {"KP_Right", XK_KP_Right, 39},
        {"KP_Home", XK_KP_Home, 36},
        {"KP_Up", XK_KP_Up, 38},
        {"KP_Prior", XK_KP_Prior, 33},
        {"KP_Delete", XK_KP_Delete, 46},
        {"semicolon", XK_semicolon, 186},
        {"equal", XK_equal, 187},
        {"comma", XK_comma, 188},
        {"minus", XK_minus, 189},
        {"period", XK_period, 190},
        {"slash", XK_slash, 191},
        {"grave", XK_grave, 192},
        {"bracketleft", XK_bracketleft, 219},
        {"backslash", XK_backslash, 220},
        {"bracketright", XK_bracketright, 221},
        {"apostrophe", XK_apostrophe, 222},
        {"less", XK_less, 226},
        {"Super_L", XK_Super_L, 91},
        {"Super_R", XK_Super_R, 92},
        {"AudioMute", XF86XK_AudioMute, 173},
        {"AudioLowerVolume", XF86XK_AudioLowerVolume, 174},
        {"AudioRaiseVolume", XF86XK_AudioRaiseVolume, 175},
        {"AudioNext", XF86XK_AudioNext, 176},
        {"AudioPrev", XF86XK_AudioPrev, 177},
        {"AudioStop", XF86XK_AudioStop, 178},
        {"AudioPlay", XF86XK_AudioPlay, 179},
        {"Mail", XF86XK_Mail, 180},
        {"Calculator", XF86XK_Calculator, 183},
        {"Back", XF86XK_Back, 166},
        {"HomePage", XF86XK_HomePage, 172},
        {"Sleep", XF86XK_Sleep, 95},
        // Shifted punctuation is not a key of its own: callers pass the unshifted keysym.
        {"exclam", XK_exclam, std::nullopt},
        {"odiaeresis", XK_odiaeresis, std::nullopt},
        {"VoidSymbol", XK_VoidSymbol, std::nullopt},
    };
    for (const auto& tc : cases) EXPECT_EQ(keysym_to_vk(tc.keysym), tc.vk) << tc.name;

    // The keysym grabbed for a keypad code is the keypad keysym, not the main-block one.
    EXPECT_EQ(vk_to_keysym(96), static_cast<unsigned long>(XK_KP_0));
    EXPECT_EQ(vk_to_keysym(13), static_cast<unsigned long>(XK_Return));
    EXPECT_EQ(vk_to_keysym(45), static_cast<unsigned long>(XK_Insert));
    EXPECT_EQ(vk_to_keysym(65), static_cast<unsigned long>(XK_a));
    const auto enter = vk_to_keysyms(13);
    EXPECT_NE(std::find(enter.begin(), enter.end(), static_cast<unsigned long>(XK_KP_Enter)), enter.end());
}
#endif

}  // namespace
}  // namespace lumivane
