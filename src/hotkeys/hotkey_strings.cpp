#include "hotkeys/hotkey_strings.h"

#include <algorithm>

namespace lumivane {

namespace {

constexpr std::string_view WHITESPACE = " \t\n\v\f\r";

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string trimmed_lower(std::string_view piece) {
    const auto first = piece.find_first_not_of(WHITESPACE);
    if (first == std::string_view::npos) return {};
    const auto last = piece.find_last_not_of(WHITESPACE);
    std::string out(piece.substr(first, last - first + 1));
    for (char& c : out) c = ascii_lower(c);
    return out;
}

bool all_digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string upper(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = ascii_upper(c);
    return out;
}

// Number of characters of UTF-8 text (continuation bytes do not start one).
std::size_t utf8_length(std::string_view s) {
    return static_cast<std::size_t>(std::count_if(
        s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

}  // namespace

const LookupTable<std::string_view, ModifierMask, 4> MODIFIER_MAP{{{
    {"ctrl", MOD_CTRL},
    {"alt", MOD_ALT},
    {"shift", MOD_SHIFT},
    {"win", MOD_WIN},
}}};

const LookupTable<std::string_view, std::string_view, 4> MODIFIER_DISPLAY{{{
    {"ctrl", "Ctrl"},
    {"alt", "Alt"},
    {"shift", "Shift"},
    {"win", "Win"},
}}};

const std::array<std::string_view, 4> MODIFIER_ORDER{"ctrl", "alt", "shift", "win"};

const LookupTable<std::string_view, std::string_view, 12> MODIFIER_KEYSYMS{{{
    {"Control_L", "ctrl"},
    {"Control_R", "ctrl"},
    {"Alt_L", "alt"},
    {"Alt_R", "alt"},
    {"Shift_L", "shift"},
    {"Shift_R", "shift"},
    {"Super_L", "win"},
    {"Super_R", "win"},
    {"Win_L", "win"},
    {"Win_R", "win"},
    {"Meta_L", "win"},
    {"Meta_R", "win"},
}}};

SplitHotkey split_hotkey_string(std::string_view hotkey_str) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (;;) {
        const auto plus = hotkey_str.find('+', start);
        pieces.push_back(
            trimmed_lower(hotkey_str.substr(start, plus == std::string_view::npos ? plus : plus - start)));
        if (plus == std::string_view::npos) break;
        start = plus + 1;
    }
    SplitHotkey split;
    std::size_t i = 0;
    while (i < pieces.size() && MODIFIER_MAP.contains(pieces[i])) split.modifiers.push_back(pieces[i++]);
    for (std::size_t k = i; k < pieces.size(); ++k) {
        if (k > i) split.key += '+';
        split.key += pieces[k];
    }
    return split;
}

std::optional<std::uint32_t> parse_key_token(std::string_view key) {
    if (key.empty()) return std::nullopt;
    if (auto code = VK_MAP.find(key)) return code;
    if (key.size() > 2 && key.substr(0, 2) == "vk" && all_digits(key.substr(2))) {
        // Judge by size, not by converting: a long run of digits is simply too big.
        std::string_view digits = key.substr(2);
        const auto nonzero = digits.find_first_not_of('0');
        digits = nonzero == std::string_view::npos ? std::string_view{} : digits.substr(nonzero);
        if (digits.empty() || digits.size() > 3) return std::nullopt;
        std::uint32_t value = 0;
        for (char c : digits) value = value * 10 + static_cast<std::uint32_t>(c - '0');
        if (value >= 1 && value <= 255) return value;
    }
    return std::nullopt;
}

std::optional<ParsedHotkey> parse_hotkey_string(std::string_view hotkey_str) {
    const SplitHotkey split = split_hotkey_string(hotkey_str);
    ModifierMask flags = 0;
    for (const auto& m : split.modifiers) flags |= *MODIFIER_MAP.find(m);
    const auto code = parse_key_token(split.key);
    if (!code) return std::nullopt;
    // Also without modifiers: holding the combination down must report a single press.
    return ParsedHotkey{flags | MOD_NOREPEAT, *code};
}

std::string key_display_name(std::string_view key_token) {
    if (key_token.empty()) return {};
    if (key_token.size() > 2 && key_token.substr(0, 2) == "vk" && all_digits(key_token.substr(2))) {
        return upper(key_token);
    }
    if (utf8_length(key_token) == 1) return upper(key_token);
    if (key_token.size() > 1 && key_token[0] == 'f' && all_digits(key_token.substr(1)))
        return upper(key_token);
    std::string out(key_token);
    out[0] = ascii_upper(out[0]);
    for (std::size_t i = 1; i < out.size(); ++i) out[i] = ascii_lower(out[i]);
    return out;
}

std::string hotkey_display(std::string_view hotkey_str) {
    const SplitHotkey split = split_hotkey_string(hotkey_str);
    std::string out;
    auto add = [&out](std::string_view text) {
        if (!out.empty()) out += " + ";
        out += text;
    };
    for (const auto& m : split.modifiers) add(*MODIFIER_DISPLAY.find(m));
    if (!split.key.empty()) add(key_display_name(split.key));
    return out;
}

std::optional<std::string> key_token_for_code(int code) {
    if (code < 1 || code > 255) return std::nullopt;
    if (auto token = VK_NAME.find(static_cast<std::uint32_t>(code))) return std::string(*token);
    return "vk" + std::to_string(code);
}

}  // namespace lumivane
