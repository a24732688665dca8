#pragma once

// The system's hotkey flags, the hotkey message number and the virtual-key codes of the keys a
// hotkey can use, by their key tokens. A leaf: plain tables, usable from any layer and thread.
//
// The constant names are those of the system's own hotkey flags, which the Windows headers define
// as macros; they are set aside while this header is read so that both can be included.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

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

// Key token to virtual-key code (107 rows, codes 1..255, none twice).
extern const LookupTable<std::string_view, std::uint32_t, 107> VK_MAP;
// Virtual-key code to key token: VK_MAP reversed.
extern const LookupTable<std::uint32_t, std::string_view, 107> VK_NAME;

// The modifier flag of the key a virtual-key code names: Shift, Ctrl, Alt (the system's "menu"
// key) by their common and their left and right codes, and the two Windows keys; 0 for any other
// code. Windows reports AltGr as Ctrl and Alt, and so does this.
ModifierMask virtual_key_modifier(int vk);

// True for Shift with a keypad key that NumLock switches between a digit (or the decimal point)
// and a navigation key. Where the system makes Shift undo NumLock for such a key (Windows), it
// reports the navigation key instead, so a hotkey of the two never fires.
bool shift_with_numlock_keypad_key(ModifierMask modifiers, int vk);

}  // namespace lumivane

#pragma pop_macro("WM_HOTKEY")
#pragma pop_macro("MOD_NOREPEAT")
#pragma pop_macro("MOD_WIN")
#pragma pop_macro("MOD_SHIFT")
#pragma pop_macro("MOD_CTRL")
#pragma pop_macro("MOD_ALT")
