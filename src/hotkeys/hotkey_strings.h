#pragma once

// The text form of a hotkey ("ctrl+alt+f5"), its tables of modifier words and key tokens, and
// the parser and display functions. Free of side effects; usable from any thread.
//
// The constant names are those of the system's own hotkey flags, which the Windows headers define
// as macros; they are set aside while this header is read so that both can be included.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#pragma push_macro("MOD_ALT")
#pragma push_macro("MOD_CTRL")
#pragma push_macro("MOD_SHIFT")
#pragma push_macro("MOD_WIN")
#pragma push_macro("MOD_NOREPEAT")
#pragma push_macro("WM_HOTKEY")
#undef MOD_ALT
#undef MOD_CTRL
#undef MOD_SHIFT
#undef MOD_WIN
#undef MOD_NOREPEAT
#undef WM_HOTKEY

namespace lumivane {

// Bitwise OR of the MOD_* flags, as the system's hotkey registration takes them.
using ModifierMask = std::uint32_t;

inline constexpr ModifierMask MOD_ALT = 0x0001;
inline constexpr ModifierMask MOD_CTRL = 0x0002;
inline constexpr ModifierMask MOD_SHIFT = 0x0004;
inline constexpr ModifierMask MOD_WIN = 0x0008;
inline constexpr ModifierMask MOD_NOREPEAT = 0x4000;

// Message number of a hotkey press.
inline constexpr std::uint32_t WM_HOTKEY = 786;

// A small read-only table kept in its written order; lookups are linear (at most 107 rows).
template <typename K, typename V, std::size_t N>
struct LookupTable {
    std::array<std::pair<K, V>, N> rows;

    // The value stored for key, or nothing.
    constexpr std::optional<V> find(const K& key) const {
        for (const auto& row : rows) {
            if (row.first == key) return row.second;
        }
        return std::nullopt;
    }
    // Whether key has a row.
    constexpr bool contains(const K& key) const { return find(key).has_value(); }
    // Number of rows.
    static constexpr std::size_t size() { return N; }
    constexpr auto begin() const { return rows.begin(); }
    constexpr auto end() const { return rows.end(); }
};

// Modifier token to flag.
extern const LookupTable<std::string_view, ModifierMask, 4> MODIFIER_MAP;
// Modifier token to its shown text ("Ctrl", ...).
extern const LookupTable<std::string_view, std::string_view, 4> MODIFIER_DISPLAY;
// The canonical order of modifiers in a hotkey string.
extern const std::array<std::string_view, 4> MODIFIER_ORDER;
// Tk key symbol of a modifier key ("Control_L", ...) to modifier token (12 rows).
extern const LookupTable<std::string_view, std::string_view, 12> MODIFIER_KEYSYMS;
// Key token to virtual-key code (107 rows, codes 1..255, none twice).
extern const LookupTable<std::string_view, std::uint32_t, 107> VK_MAP;
// Virtual-key code to key token: VK_MAP reversed.
extern const LookupTable<std::uint32_t, std::string_view, 107> VK_NAME;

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

#pragma pop_macro("WM_HOTKEY")
#pragma pop_macro("MOD_NOREPEAT")
#pragma pop_macro("MOD_WIN")
#pragma pop_macro("MOD_SHIFT")
#pragma pop_macro("MOD_CTRL")
#pragma pop_macro("MOD_ALT")
