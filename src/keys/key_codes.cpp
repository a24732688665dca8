#include "keys/key_codes.h"

namespace lumivane {

namespace {

using VkRow = std::pair<std::string_view, std::uint32_t>;

constexpr std::array<VkRow, 107> VK_ROWS = {{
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
}};

constexpr bool codes_unique_and_in_range() {
    for (std::size_t i = 0; i < VK_ROWS.size(); ++i) {
        if (VK_ROWS[i].second < 1 || VK_ROWS[i].second > 255) return false;
        for (std::size_t j = i + 1; j < VK_ROWS.size(); ++j) {
            if (VK_ROWS[i].second == VK_ROWS[j].second || VK_ROWS[i].first == VK_ROWS[j].first) return false;
        }
    }
    return true;
}
static_assert(codes_unique_and_in_range(), "every key token and every code must occur once");

constexpr std::array<std::pair<std::uint32_t, std::string_view>, 107> reversed(
    const std::array<VkRow, 107>& rows) {
    std::array<std::pair<std::uint32_t, std::string_view>, 107> out{};
    for (std::size_t i = 0; i < rows.size(); ++i) out[i] = {rows[i].second, rows[i].first};
    return out;
}

}  // namespace

const LookupTable<std::string_view, std::uint32_t, 107> VK_MAP{VK_ROWS};
const LookupTable<std::uint32_t, std::string_view, 107> VK_NAME{reversed(VK_ROWS)};

ModifierMask virtual_key_modifier(int vk) {
    switch (vk) {
        case 16:   // VK_SHIFT
        case 160:  // VK_LSHIFT
        case 161:  // VK_RSHIFT
            return MOD_SHIFT;
        case 17:   // VK_CONTROL
        case 162:  // VK_LCONTROL
        case 163:  // VK_RCONTROL
            return MOD_CTRL;
        case 18:   // VK_MENU
        case 164:  // VK_LMENU
        case 165:  // VK_RMENU
            return MOD_ALT;
        case 91:  // VK_LWIN
        case 92:  // VK_RWIN
            return MOD_WIN;
        default:
            return 0;
    }
}

bool shift_with_numlock_keypad_key(ModifierMask modifiers, int vk) {
    // numpad0..numpad9 and numpad.; the operator keys (* + - /) are the same either way.
    const bool switched = (vk >= 96 && vk <= 105) || vk == 110;
    return switched && (modifiers & MOD_SHIFT) != 0;
}

}  // namespace lumivane
