#pragma once

// The text form of a hotkey ("ctrl+alt+f5"): its tables of modifier words, and the parser and
// display functions. The key codes and flags themselves are in keys/key_codes.h. Free of side
// effects; usable from any thread.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "keys/key_codes.h"

namespace lumivane {

// Modifier token to flag.
extern const LookupTable<std::string_view, ModifierMask, 4> MODIFIER_MAP;
// Modifier token to its shown text ("Ctrl", ...).
extern const LookupTable<std::string_view, std::string_view, 4> MODIFIER_DISPLAY;
// The canonical order of modifiers in a hotkey string.
extern const std::array<std::string_view, 4> MODIFIER_ORDER;
// Tk key symbol of a modifier key ("Control_L", ...) to modifier token (12 rows).
extern const LookupTable<std::string_view, std::string_view, 12> MODIFIER_KEYSYMS;

// A valid hotkey string's registration arguments.
struct ParsedHotkey {
    ModifierMask modifiers = 0;  // always includes MOD_NOREPEAT
    std::uint32_t vk = 0;        // 1..255

    bool operator==(const ParsedHotkey&) const = default;
};

// The pieces of a hotkey string: the leading run of modifier tokens and the rest as key token.
struct SplitHotkey {
    std::vector<std::string> modifiers;  // trimmed, lower-case, as written (repeats kept)
    std::string key;                     // trimmed, lower-case; may be empty or contain "+"
};

// Cuts at "+", trims and lower-cases each piece, takes the leading modifier run as prefix.
SplitHotkey split_hotkey_string(std::string_view hotkey_str);
// Modifier flags (with MOD_NOREPEAT) and key code, or nothing when the string is invalid.
std::optional<ParsedHotkey> parse_hotkey_string(std::string_view hotkey_str);
// Code of a trimmed, lower-case key token (VK_MAP or "vk" + decimal 1..255), or nothing.
std::optional<std::uint32_t> parse_key_token(std::string_view key);
// The shown text of a non-empty key token ("f5" -> "F5", "vk226" -> "VK226", "pageup" -> "Pageup").
std::string key_display_name(std::string_view key_token);
// The shown text of a whole hotkey string ("ctrl+alt+f5" -> "Ctrl + Alt + F5"); never fails.
std::string hotkey_display(std::string_view hotkey_str);
// The key token of a virtual-key code: its VK_NAME token, else "vk<code>"; nothing outside 1..255.
std::optional<std::string> key_token_for_code(int code);

}  // namespace lumivane
