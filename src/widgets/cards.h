#pragma once

// The pieces the main window's cards share: the bordered card panel, its header bar, the small
// drawn icon of a slider row, the bordered value chip and the colour of a value. Their sizes are
// layout pixels, multiplied by the interpreter's pixel scale (widgets/scale.h).

#include <string_view>
#include <utility>

#include "tk/tk.h"

namespace lumivane {

// A frame (not yet placed) with a 1-pixel ring: `border`, and `border_focus` while focused.
// bg: empty for `card`.
tk::Widget make_card(const tk::Widget& parent, std::string_view bg = "");

// A header bar (not yet placed): the emoji icon, then the bold title.
// icon_color: empty for `primary`; bg: empty for `card`.
tk::Widget card_title(const tk::Widget& parent, std::string_view icon, std::string_view text,
                      std::string_view icon_color = "", std::string_view bg = "");

// A size x size canvas drawing a small circle ("solid", "empty" ring, "half" filled on the left;
// anything else draws nothing) on the parent's current background. Packs itself at the left of
// parent, which must therefore use the packer.
tk::Widget make_icon(const tk::Widget& parent, std::string_view kind, std::string_view color, int size = 14);

// A bordered chip (not yet placed) and the label in it that shows `text` (in `success` until the
// caller recolours it). bg: empty for `input`.
std::pair<tk::Widget, tk::Widget> value_chip(const tk::Widget& parent, std::string_view text,
                                             std::string_view bg = "");

// `success` within eps of neutral (strictly), else `warning` below it and `accent` above it.
std::string_view _value_color(double val, double neutral = 1.0, double eps = 0.01);

}  // namespace lumivane
