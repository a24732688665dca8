/*
 * Checks how hotkey text becomes a modifier mask plus virtual-key code, and how it becomes a label
 * for display. The tests start with whole strings such as "ctrl+alt+f5", go on to the split into
 * modifier prefix and key, then to single key tokens, and end with the constant tables behind
 * them. Most are tables of inputs and expected results, with an empty optional where parsing must
 * fail. The last test ties both directions together by turning each code into its token and
 * parsing that back.
 */
#include <gtest/gtest.h>

#include <set>

#include "hotkeys/hotkey_manager.h"
#include "hotkeys/hotkey_strings.h"

namespace lumivane {
namespace {

// One input checked in two ways. The results are independent: a string that does not parse still
// has an expected display.
struct HotkeyCase {
    std::string text;
    std::optional<ParsedHotkey> parsed;
    std::string display;
};

// The parser adds this flag by itself, so a key without modifiers, such as "f9", is expected with
// the mask NR and not 0.
constexpr ModifierMask NR = MOD_NOREPEAT;

// The mask merges what the display keeps: "ctrl+ctrl+a" parses to a single MOD_CTRL but shows as
// "Ctrl + Ctrl + A", and "alt+ctrl+f5" shows its modifiers in typed order. Case and outer
// whitespace do not matter to the result.
TEST(HotkeyStrings, ParseAndDisplay) {
    // The plus sign is both separator and part of some keys. In "ctrl+numpad+" the text after the
    // ctrl prefix stays whole as "numpad+", code 107. "ctrl++" leaves the key "+", which is no
    // token, so it fails.
    const std::vector<HotkeyCase> cases = {
        {"ctrl+alt+f5", ParsedHotkey{MOD_CTRL | MOD_ALT | NR, 116}, "Ctrl + Alt + F5"},
        {"f9", ParsedHotkey{NR, 120}, "F9"},
        {" Ctrl + F5 ", ParsedHotkey{MOD_CTRL | NR, 116}, "Ctrl + F5"},
        {"alt+ctrl+f5", ParsedHotkey{MOD_CTRL | MOD_ALT | NR, 116}, "Alt + Ctrl + F5"},
        {"ctrl+ctrl+a", ParsedHotkey{MOD_CTRL | NR, 65}, "Ctrl + Ctrl + A"},
        {"numpad+", ParsedHotkey{NR, 107}, "Numpad+"},
        {"ctrl+numpad+", ParsedHotkey{MOD_CTRL | NR, 107}, "Ctrl + Numpad+"},
        {"shift+numpad+", ParsedHotkey{MOD_SHIFT | NR, 107}, "Shift + Numpad+"},
        {"win+l", ParsedHotkey{MOD_WIN | NR, 76}, "Win + L"},
        {"ctrl+alt+shift+win+f24", ParsedHotkey{MOD_CTRL | MOD_ALT | MOD_SHIFT | MOD_WIN | NR, 135},
         "Ctrl + Alt + Shift + Win + F24"},
        {"ctrl+vk226", ParsedHotkey{MOD_CTRL | NR, 226}, "Ctrl + VK226"},
        {"VK65", ParsedHotkey{NR, 65}, "VK65"},
        {"vk065", ParsedHotkey{NR, 65}, "VK065"},
        {"ctrl+pageup", ParsedHotkey{MOD_CTRL | NR, 33}, "Ctrl + Pageup"},
        {"printscreen", ParsedHotkey{NR, 44}, "Printscreen"},
        {"esc", ParsedHotkey{NR, 27}, "Esc"},
        {"alt+;", ParsedHotkey{MOD_ALT | NR, 186}, "Alt + ;"},
        {"ctrl+\\", ParsedHotkey{MOD_CTRL | NR, 220}, "Ctrl + \\"},
        {"shift+`", ParsedHotkey{MOD_SHIFT | NR, 192}, "Shift + `"},
        {"ctrl+-", ParsedHotkey{MOD_CTRL | NR, 189}, "Ctrl + -"},
        {"numpad.", ParsedHotkey{NR, 110}, "Numpad."},
        {"\tshift\t+\tNumPad5\t", ParsedHotkey{MOD_SHIFT | NR, 101}, "Shift + Numpad5"},
        // invalid strings still get a display
        {"", std::nullopt, ""},
        {"ctrl", std::nullopt, "Ctrl"},
        {"ctrl+", std::nullopt, "Ctrl"},
        {"+", std::nullopt, "+"},
        {"f1+ctrl", std::nullopt, "F1+ctrl"},
        {"ctrl+alt", std::nullopt, "Ctrl + Alt"},
        {"ctrl+f25", std::nullopt, "Ctrl + F25"},
        {"ctrl+numpad", std::nullopt, "Ctrl + Numpad"},
        {"ctrl++", std::nullopt, "Ctrl + +"},
        {"vk", std::nullopt, "Vk"},
        {"vk0", std::nullopt, "VK0"},
        {"vk256", std::nullopt, "VK256"},
        {"vk 65", std::nullopt, "Vk 65"},
        {"vk-1", std::nullopt, "Vk-1"},
        {"vk99999999999999999999999", std::nullopt, "VK99999999999999999999999"},
        {"meta+a", std::nullopt, "Meta+a"},
        {"control+a", std::nullopt, "Control+a"},
        {"ctrl+ +a", std::nullopt, "Ctrl + +a"},
    };
    for (const auto& tc : cases) {
        EXPECT_EQ(parse_hotkey_string(tc.text), tc.parsed) << "parse of '" << tc.text << "'";
        EXPECT_EQ(hotkey_display(tc.text), tc.display) << "display of '" << tc.text << "'";
    }
}

// Works on pieces between plus signs, trimmed and lowercased. "Ctrl + numpad+" ends in an empty
// piece, and keeping it is what gives the key its final plus back when the rest is joined.
TEST(HotkeyStrings, SplitKeepsEmptyPiecesAndEndsThePrefixAtTheFirstNonModifier) {
    const SplitHotkey a = split_hotkey_string("Ctrl + numpad+");
    EXPECT_EQ(a.modifiers, std::vector<std::string>{"ctrl"});
    EXPECT_EQ(a.key, "numpad+");
    // Modifier names after the first other piece belong to the key, so this string has an empty
    // prefix and its key is the entire text.
    const SplitHotkey b = split_hotkey_string("a+ctrl+alt");
    EXPECT_TRUE(b.modifiers.empty());
    EXPECT_EQ(b.key, "a+ctrl+alt");
    // The blank piece after alt ends the prefix. Were it dropped, ctrl would count as a modifier
    // and x as the key, and a mistyped string would pass as a valid hotkey.
    const SplitHotkey c = split_hotkey_string("alt+ +ctrl+x");
    EXPECT_EQ(c.modifiers, std::vector<std::string>{"alt"});
    EXPECT_EQ(c.key, "+ctrl+x");
}

// A token must already be in normal form: "A" and "vk65 " are refused here, although whole strings
// accept "VK65" because they are normalised first. After "vk" come digits only, and the value, not
// the digit count, decides: 22 digits that amount to 65 are accepted, while 0 and 256 are out of
// range.
TEST(KeyTokens, ParseKeyToken) {
    const std::vector<std::pair<std::string, std::optional<std::uint32_t>>> cases = {
        {"", std::nullopt},
        {"a", 65},
        {"vk1", 1},
        {"vk255", 255},
        {"vk0", std::nullopt},
        {"vk256", std::nullopt},
        {"vk", std::nullopt},
        {"vk065", 65},
        {"vk0000000000000000000065", 65},
        {"vk1000", std::nullopt},
        {"vk00", std::nullopt},
        {"vk 65", std::nullopt},
        {"vk65 ", std::nullopt},
        {"vkx", std::nullopt},
        {"vk+5", std::nullopt},
        {"numpad+", 107},
        {"numpad*", 106},
        {"f12", 123},
        {"apps", 93},
        {"A", std::nullopt},
        {"enter", 13},
        {"return", std::nullopt},
        {"'", 222},
    };
    for (const auto& [token, code] : cases) {
        EXPECT_EQ(parse_key_token(token), code) << "'" << token << "'";
        // The static member must give the same answer as the free function for every row.
        EXPECT_EQ(HotkeyManager::parse_key_token(token), code) << "'" << token << "'";
    }
}

// Raises the first letter, or the whole prefix when "vk" is followed by a number. Tokens are not
// validated, so "fx" becomes "Fx", and the non-ASCII "é" comes back unchanged.
TEST(KeyTokens, KeyDisplayName) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"a", "A"},
        {"5", "5"},
        {";", ";"},
        {"f5", "F5"},
        {"f24", "F24"},
        {"vk226", "VK226"},
        {"numpad+", "Numpad+"},
        {"pageup", "Pageup"},
        {"printscreen", "Printscreen"},
        {"esc", "Esc"},
        {"numpad0", "Numpad0"},
        {"f", "F"},
        {"fx", "Fx"},
        {"é", "é"},
        {"\\", "\\"},
    };
    for (const auto& [token, shown] : cases) EXPECT_EQ(key_display_name(token), shown) << token;
}

// Every key token with its virtual-key code, in table order, written out row by row.
const std::pair<std::string_view, std::uint32_t> EXPECTED_VK_ROWS[] = {
    {"f1", 112},         {"f2", 113},      {"f3", 114},      {"f4", 115},      {"f5", 116},
    {"f6", 117},         {"f7", 118},      {"f8", 119},      {"f9", 120},      {"f10", 121},
    {"f11", 122},        {"f12", 123},     {"f13", 124},     {"f14", 125},     {"f15", 126},
    {"f16", 127},        {"f17", 128},     {"f18", 129},     {"f19", 130},     {"f20", 131},
    {"f21", 132},        {"f22", 133},     {"f23", 134},     {"f24", 135},     {"0", 48},
    {"1", 49},           {"2", 50},        {"3", 51},        {"4", 52},        {"5", 53},
    {"6", 54},           {"7", 55},        {"8", 56},        {"9", 57},        {"a", 65},
    {"b", 66},           {"c", 67},        {"d", 68},        {"e", 69},        {"f", 70},
    {"g", 71},           {"h", 72},        {"i", 73},        {"j", 74},        {"k", 75},
    {"l", 76},           {"m", 77},        {"n", 78},        {"o", 79},        {"p", 80},
    {"q", 81},           {"r", 82},        {"s", 83},        {"t", 84},        {"u", 85},
    {"v", 86},           {"w", 87},        {"x", 88},        {"y", 89},        {"z", 90},
    {"numpad0", 96},     {"numpad1", 97},  {"numpad2", 98},  {"numpad3", 99},  {"numpad4", 100},
    {"numpad5", 101},    {"numpad6", 102}, {"numpad7", 103}, {"numpad8", 104}, {"numpad9", 105},
    {"numpad*", 106},    {"numpad+", 107}, {"numpad-", 109}, {"numpad.", 110}, {"numpad/", 111},
    {"backspace", 8},    {"tab", 9},       {"enter", 13},    {"esc", 27},      {"space", 32},
    {"pageup", 33},      {"pagedown", 34}, {"end", 35},      {"home", 36},     {"left", 37},
    {"up", 38},          {"right", 39},    {"down", 40},     {"insert", 45},   {"delete", 46},
    {"printscreen", 44}, {"pause", 19},    {"capslock", 20}, {"numlock", 144}, {"scrolllock", 145},
    {"apps", 93},        {";", 186},       {"=", 187},       {",", 188},       {"-", 189},
    {".", 190},          {"/", 191},       {"`", 192},       {"[", 219},       {"\\", 220},
    {"]", 221},          {"'", 222},
};

TEST(KeyTokens, Tables) {
    ASSERT_EQ(std::size(EXPECTED_VK_ROWS), 107u);
    // Must stop the test on failure, because the loop below indexes VK_MAP.rows up to the expected
    // table's size and would run past a shorter map.
    ASSERT_EQ(VK_MAP.size(), 107u);
    EXPECT_EQ(VK_NAME.size(), 107u);
    // Row by row, so that two swapped codes or tokens fail too.
    for (std::size_t i = 0; i < std::size(EXPECTED_VK_ROWS); ++i) {
        const auto& [token, code] = VK_MAP.rows[i];
        EXPECT_EQ(token, EXPECTED_VK_ROWS[i].first) << "row " << i;
        EXPECT_EQ(code, EXPECTED_VK_ROWS[i].second) << "row " << i << " (" << token << ")";
    }
    // Codes must be unique, or the reverse lookup in VK_NAME could not return the token of every
    // row. insert reports false in second for a code already seen.
    std::set<std::uint32_t> codes;
    for (const auto& [token, code] : VK_MAP) {
        EXPECT_GE(code, 1u);
        EXPECT_LE(code, 255u);
        EXPECT_TRUE(codes.insert(code).second) << "code twice: " << code;
        EXPECT_EQ(VK_NAME.find(code), token);
    }
    // 108 falls in the gap between "numpad+" (107) and "numpad-" (109). Codes without a name like
    // these are written in the "vk" form instead.
    EXPECT_FALSE(VK_NAME.contains(108));
    EXPECT_FALSE(VK_NAME.contains(226));

    EXPECT_EQ(MODIFIER_MAP.find("ctrl"), MOD_CTRL);
    EXPECT_EQ(MODIFIER_MAP.find("alt"), MOD_ALT);
    EXPECT_EQ(MODIFIER_MAP.find("shift"), MOD_SHIFT);
    EXPECT_EQ(MODIFIER_MAP.find("win"), MOD_WIN);
    EXPECT_EQ(MODIFIER_DISPLAY.find("win"), "Win");
    // Compared as a sequence, since the order of the entries is part of what is checked.
    EXPECT_EQ(std::vector<std::string_view>(MODIFIER_ORDER.begin(), MODIFIER_ORDER.end()),
              (std::vector<std::string_view>{"ctrl", "alt", "shift", "win"}));
    EXPECT_EQ(MODIFIER_KEYSYMS.size(), 12u);
    EXPECT_EQ(MODIFIER_KEYSYMS.find("Control_R"), "ctrl");
    EXPECT_EQ(MODIFIER_KEYSYMS.find("Alt_L"), "alt");
    EXPECT_EQ(MODIFIER_KEYSYMS.find("Shift_R"), "shift");
    // Left and right variants of all three families fold into win. These are key names, not words
    // for a hotkey string: "meta+a" does not parse.
    for (const char* w : {"Super_L", "Super_R", "Win_L", "Win_R", "Meta_L", "Meta_R"}) {
        EXPECT_EQ(MODIFIER_KEYSYMS.find(w), "win") << w;
    }
    // Both must equal the Win32 values, as the numbers themselves are exchanged with the system.
    EXPECT_EQ(WM_HOTKEY, 786u);
    EXPECT_EQ(MOD_NOREPEAT, 0x4000u);
}

// Covers the full range 1 to 255, so named codes and "vk" codes both pass through the parser,
// including 107, where "ctrl+" is put before a token that itself ends in a plus.
TEST(KeyTokens, EveryCodeRoundTripsThroughItsToken) {
    for (int code = 1; code <= 255; ++code) {
        const auto token = key_token_for_code(code);
        // Has to be fatal, since the token is dereferenced below.
        ASSERT_TRUE(token) << code;
        // A name takes precedence over the number: 65 yields "a", although "vk65" parses to the
        // same code.
        if (auto named = VK_NAME.find(static_cast<std::uint32_t>(code))) {
            EXPECT_EQ(*token, *named);
        } else {
            EXPECT_EQ(*token, "vk" + std::to_string(code));
        }
        EXPECT_EQ(parse_key_token(*token), static_cast<std::uint32_t>(code)) << *token;
        // As a whole hotkey string, with and without a modifier.
        EXPECT_EQ(parse_hotkey_string(*token), (ParsedHotkey{NR, static_cast<std::uint32_t>(code)}))
            << *token;
        EXPECT_EQ(parse_hotkey_string("ctrl+" + *token),
                  (ParsedHotkey{MOD_CTRL | NR, static_cast<std::uint32_t>(code)}));
    }
    EXPECT_EQ(key_token_for_code(108), "vk108");
    EXPECT_EQ(key_token_for_code(226), "vk226");
    // Just outside the range at either end there is no token. The negative value must be refused
    // as it stands, not wrapped into a large unsigned code.
    EXPECT_FALSE(key_token_for_code(0));
    EXPECT_FALSE(key_token_for_code(256));
    EXPECT_FALSE(key_token_for_code(-1));
}

}  // namespace
}  // namespace lumivane
