#pragma once

// The dark theme: one colour table, four font families, the option-database entries and the
// themed-widget (ttk) styles. Every widget takes its colours from PALETTE by key and its font
// from one of the four families; nothing carries a colour literal of its own.

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tk/tk.h"

namespace lumivane {

struct PaletteEntry {
    std::string_view key;
    std::string_view color;  // "#rrggbb"
};

// A constant, insertion-ordered map from colour key to colour.
class Palette {
public:
    static constexpr std::size_t SIZE = 25;
    constexpr explicit Palette(std::array<PaletteEntry, SIZE> entries) : entries_(entries) {}

    // The colour of a key; throws std::out_of_range for a key that is not in the table.
    std::string_view at(std::string_view key) const;
    bool contains(std::string_view key) const;
    constexpr std::size_t size() const { return SIZE; }
    constexpr auto begin() const { return entries_.begin(); }
    constexpr auto end() const { return entries_.end(); }

private:
    std::array<PaletteEntry, SIZE> entries_;
};

inline constexpr Palette PALETTE{{{
    {"bg", "#0f1019"},
    {"card", "#1a1b2a"},
    {"card_alt", "#22232f"},
    {"input", "#15161f"},
    {"input_hover", "#1c1d28"},
    {"border", "#2a2c3a"},
    {"border_focus", "#3a3d52"},
    {"text", "#e8eaf2"},
    {"text_dim", "#8a8d9f"},
    {"text_bright", "#ffffff"},
    {"primary", "#5a8dee"},
    {"primary_hover", "#6e9bf2"},
    {"primary_dim", "#3d5fa0"},
    {"success", "#3ec97a"},
    {"success_hover", "#4ed88a"},
    {"warning", "#f59e0b"},
    {"warning_hover", "#fbaf23"},
    {"danger", "#ef4444"},
    {"danger_hover", "#f25555"},
    {"accent", "#a78bfa"},
    {"accent_hover", "#b69dfb"},
    {"slider_track", "#1f2030"},
    {"slider_fill", "#4a72c8"},
    {"titlebar", "#15161f"},
    {"titlebar_hover", "#22232f"},
}}};

// The colour of a palette key, the one way code looks a colour up; throws std::out_of_range for
// a key that is not in the table.
inline std::string_view palette_color(std::string_view key) { return PALETTE.at(key); }

// Font families. Where one is not installed, Tk's own substitution applies (on Linux through
// fontconfig, which also supplies the CJK glyphs).
inline constexpr std::string_view FONT_UI = "Microsoft YaHei UI";
inline constexpr std::string_view FONT_EN = "Segoe UI";
inline constexpr std::string_view FONT_EMOJI = "Segoe UI Emoji";
inline constexpr std::string_view FONT_MONO = "Consolas";

// A Tk font description: {family size ?style words?}, e.g. font(FONT_MONO, 10, "bold").
tk::Obj font(std::string_view family, int size, std::string_view style = "");

// The themed-widget style database of one interpreter.
class Style {
public:
    explicit Style(tk::Interp& interp) : interp_(interp) {}

    tk::Interp& interp() const { return interp_; }
    // Selects a theme; throws tk::TclError when Tk does not have it.
    void theme_use(std::string_view theme);
    std::string theme_in_use();
    // ttk::style configure style -option value ...
    template <class... A>
    void configure(std::string_view style, A&&... options) {
        interp_.call("ttk::style", "configure", style, std::forward<A>(options)...);
    }
    // ttk::style map style option {state value state value ...}, in the given order.
    void map(std::string_view style, std::string_view option,
             const std::vector<std::pair<std::string_view, std::string_view>>& state_values);
    // The option's value for a state ("" for the normal state), as Tk resolves it.
    std::string lookup(std::string_view style, std::string_view option, std::string_view state = "");
    // The state map of an option as Tk holds it: state, value, state, value ...
    std::vector<std::string> map_of(std::string_view style, std::string_view option);

private:
    tk::Interp& interp_;
};

// What the main window's theme methods do, as free functions of the interpreter.
void configure_root_defaults(tk::Interp& interp, const std::string& root = ".");
// Theme, frame, drop-down and check-box styles, then the five outline button styles.
void configure_styles(Style& style, std::string_view theme = "clam");
// The first part alone (the theme and every style but the buttons).
void configure_base_styles(Style& style, std::string_view theme = "clam");
void make_color_button_styles(Style& style, std::string_view key);
// The drop-down drawn flat in the palette (its arrow inside the field, no light bevels), the
// check indicator's border and the drop-down list's frame in the palette's colours. Part of
// configure_base_styles; needs the theme in force.
void flatten_field_styles(Style& style);
// A focus ring `thickness` pixels wide, `inset` pixels in from the edges of the element it is
// laid round, in `primary` while the widget has the focus (`text_bright` over a button under the
// pointer) and unseen otherwise; it takes no room of its own. Returns the element's name.
std::string focus_ring_element(Style& style, int inset, int thickness);
// Tk's own dialogs (the message boxes: their background, labels and buttons) in the palette.
void configure_dialog_styles(Style& style);
// The main window's vertical scroll bar (part of the base styles): palette colours, no arrows.
inline constexpr std::string_view SCROLLBAR_STYLE = "Lumivane.Vertical.TScrollbar";
void configure_scrollbar_style(Style& style);

// The button styles that configure_styles defines, in order.
inline constexpr std::array<std::string_view, 5> BUTTON_STYLE_KEYS = {"primary", "success", "warning",
                                                                      "danger", "accent"};

}  // namespace lumivane
