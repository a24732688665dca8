#include "widgets/theme.h"

#include <algorithm>
#include <cstdio>

#include <stdexcept>

#include "widgets/scale.h"

namespace lumivane {

std::string_view Palette::at(std::string_view key) const {
    for (const auto& e : entries_)
        if (e.key == key) return e.color;
    throw std::out_of_range(std::string("no palette colour named ").append(key));
}

bool Palette::contains(std::string_view key) const {
    for (const auto& e : entries_)
        if (e.key == key) return true;
    return false;
}

tk::Obj font(std::string_view family, int size, std::string_view style) {
    std::vector<tk::Obj> words{tk::Obj(family), tk::Obj(size)};
    std::size_t pos = 0;
    while (pos < style.size()) {
        std::size_t end = style.find(' ', pos);
        if (end == std::string_view::npos) end = style.size();
        if (end > pos) words.emplace_back(style.substr(pos, end - pos));
        pos = end + 1;
    }
    return tk::Obj::list(words);
}

void Style::theme_use(std::string_view theme) { interp_.call("ttk::style", "theme", "use", theme); }

std::string Style::theme_in_use() { return interp_.call("ttk::style", "theme", "use").str(); }

void Style::map(std::string_view style, std::string_view option,
                const std::vector<std::pair<std::string_view, std::string_view>>& state_values) {
    std::vector<tk::Obj> words;
    for (const auto& [state, value] : state_values) {
        words.emplace_back(state);
        words.emplace_back(value);
    }
    interp_.call("ttk::style", "map", style, option, tk::Obj::list(words));
}

std::string Style::lookup(std::string_view style, std::string_view option, std::string_view state) {
    if (state.empty()) return interp_.call("ttk::style", "lookup", style, option).str();
    return interp_.call("ttk::style", "lookup", style, option, state).str();
}

std::vector<std::string> Style::map_of(std::string_view style, std::string_view option) {
    return interp_.call("ttk::style", "map", style, option).to_list();
}

void configure_root_defaults(tk::Interp& interp, const std::string& root) {
    const Px px(interp);
    interp.call(root, "configure", "-background", palette_color("bg"));
    // Added in this order at Tk's default (interactive) priority; Tk's own precedence decides
    // where two entries match one option.
    const std::pair<std::string_view, tk::Obj> entries[] = {
        {"*Font", font(FONT_UI, 9)},
        {"*TCombobox*Listbox.font", font(FONT_UI, 10)},
        {"*TCombobox*Listbox.background", palette_color("input")},
        {"*TCombobox*Listbox.foreground", palette_color("text")},
        {"*TCombobox*Listbox.selectBackground", palette_color("primary_dim")},
        {"*TCombobox*Listbox.selectForeground", palette_color("text_bright")},
        {"*TCombobox*Listbox.borderWidth", 0},
        {"*TCombobox*Listbox.highlightThickness", 0},
        {"*Listbox.background", palette_color("input")},
        {"*Listbox.foreground", palette_color("text")},
        {"*Listbox.selectBackground", palette_color("primary_dim")},
        {"*Listbox.selectForeground", palette_color("text_bright")},
        {"*Listbox.font", font(FONT_MONO, 9)},
        {"*Listbox.borderWidth", 0},
        {"*Listbox.highlightThickness", px(1)},
        {"*Listbox.highlightBackground", palette_color("border")},
        {"*Listbox.highlightColor", palette_color("primary")},
    };
    for (const auto& [pattern, value] : entries) interp.call("option", "add", pattern, value);
    // Resolved once: every classic widget takes it first, also those that name their own font.
    interp.keep_font(font(FONT_UI, 9));
}

void configure_styles(Style& style, std::string_view theme) {
    configure_base_styles(style, theme);
    for (auto key : BUTTON_STYLE_KEYS) make_color_button_styles(style, key);
}

void configure_base_styles(Style& style, std::string_view theme) {
    const Px px(style.interp());
    try {
        style.theme_use(theme);
    } catch (const tk::TclError&) {
        // Keep whatever theme is in force; the styles below still apply to it.
    }
    style.configure("TFrame", "-background", palette_color("bg"));
    configure_scrollbar_style(style);

    style.configure("TCombobox", "-fieldbackground", palette_color("input"), "-background",
                    palette_color("input"), "-foreground", palette_color("text"), "-bordercolor",
                    palette_color("border"), "-arrowcolor", palette_color("text_dim"), "-selectbackground",
                    palette_color("input"), "-selectforeground", palette_color("text"), "-insertcolor",
                    palette_color("text"), "-padding", px(8), "-relief", "flat");
    style.map("TCombobox", "-fieldbackground",
              {{"readonly", palette_color("input")}, {"focus", palette_color("input_hover")}});
    style.map("TCombobox", "-selectbackground", {{"readonly", palette_color("input")}});
    style.map("TCombobox", "-selectforeground", {{"readonly", palette_color("text")}});
    style.map("TCombobox", "-bordercolor",
              {{"focus", palette_color("primary")}, {"hover", palette_color("primary")}});
    style.map("TCombobox", "-arrowcolor",
              {{"active", palette_color("primary")}, {"hover", palette_color("primary")}});

    style.configure("TCheckbutton", "-background", palette_color("card"), "-foreground",
                    palette_color("text"), "-focuscolor", palette_color("card"), "-font", font(FONT_UI, 10));
    // The check box's own sizes (clam's: a 10-pixel indicator, its margins, 2 of padding).
    style.configure("TCheckbutton", "-indicatorsize", px(10), "-indicatormargin",
                    tk::Obj::list({px(1), px(1), px(4), px(1)}), "-padding", px(2));
    style.map("TCheckbutton", "-background",
              {{"active", palette_color("card")}, {"selected", palette_color("card")}});
    style.map("TCheckbutton", "-foreground",
              {{"active", palette_color("primary")}, {"selected", palette_color("primary")}});
    style.map("TCheckbutton", "-indicatorcolor",
              {{"selected", palette_color("primary")}, {"!selected", palette_color("input")}});
    // clam draws its indicator from these two instead, and would show a white box with a black
    // cross: give it the same colours so the lock reads as intended on every theme.
    style.map("TCheckbutton", "-indicatorbackground",
              {{"selected", palette_color("primary")}, {"!selected", palette_color("input")}});
    style.map("TCheckbutton", "-indicatorforeground",
              {{"selected", palette_color("text_bright")}, {"!selected", palette_color("input")}});
    // The check box's focus ring (its own focus mark is a dotted line in the card's colour):
    // round the box and its text, inside the check box's padding.
    const std::string check_ring = focus_ring_element(style, 0, px(1));
    const tk::Obj check_parts = tk::Obj::list(
        {"Checkbutton.indicator", "-side", "left", "-sticky", "", "Checkbutton.focus", "-side", "left",
         "-sticky", "w", "-children", tk::Obj::list({"Checkbutton.label", "-sticky", "nswe"})});
    style.interp().call(
        "ttk::style", "layout", "TCheckbutton",
        tk::Obj::list({check_ring, "-sticky", "nswe", "-children",
                       tk::Obj::list({"Checkbutton.padding", "-sticky", "nswe", "-children", check_parts})}));
    flatten_field_styles(style);
}

namespace {

// A bitmap image of one colour: the pixels `lit(x, y)` names, the rest transparent. A bitmap, not
// a photo: a photo shown on a true-colour display first builds a colour table with one server
// round trip per level (256), which the start-up would wait for.
template <class Lit>
std::string bitmap_image(tk::Interp& interp, std::string_view name, int width, int height,
                         std::string_view color, Lit lit) {
    std::string xbm = "#define a_width " + std::to_string(width) + "\n#define a_height " +
                      std::to_string(height) + "\nstatic unsigned char a_bits[] = {";
    const int row_bytes = (width + 7) / 8;
    for (int y = 0; y < height; ++y) {
        for (int byte = 0; byte < row_bytes; ++byte) {
            unsigned bits = 0;
            for (int bit = 0; bit < 8; ++bit) {
                const int x = byte * 8 + bit;
                if (x < width && lit(x, y)) bits |= 1u << bit;  // the least significant bit first
            }
            char hex[8];
            std::snprintf(hex, sizeof hex, " 0x%02x,", bits);
            xbm += hex;
        }
    }
    xbm.back() = ' ';  // the last comma
    xbm += "};\n";
    return interp.call("image", "create", "bitmap", name, "-data", xbm, "-foreground", color).str();
}

// A small filled chevron pointing down, in one colour: the drop-down arrow.
std::string arrow_image(tk::Interp& interp, std::string_view name, std::string_view color) {
    // Odd, so that the point is one pixel wide: 9 x 5 at 96 DPI.
    const Px px(interp);
    const int half = px(4), W = 2 * half + 1, H = px(5);
    // Row by row, narrower towards the point (at 96 DPI by one pixel on each side a row).
    return bitmap_image(interp, name, W, H, color, [&](int x, int y) {
        const int inset = y * half / std::max(H - 1, 1);
        return x >= inset && x < W - inset;
    });
}

}  // namespace

std::string focus_ring_element(Style& style, int inset, int thickness) {
    tk::Interp& interp = style.interp();
    const std::string sizes = std::to_string(inset) + "." + std::to_string(thickness);
    // One element per size: an image element keeps the border it was made with, and the sizes
    // change with the scale.
    const std::string name = "Lumivane.focusring." + sizes;
    const auto elements = interp.call("ttk::style", "element", "names").to_list();
    if (std::find(elements.begin(), elements.end(), name) != elements.end()) return name;
    // Drawn as nine pieces: corners of `edge` pixels, the sides and the middle repeated along and
    // across the widget. The middle is made wide, so that it takes a few copies to fill a button,
    // not one per pixel: Windows draws each copy of a transparent bitmap on its own, and a 1-pixel
    // middle took seconds to paint the window under wine.
    constexpr int MIDDLE = 60;
    const int edge = inset + thickness, n = 2 * edge + MIDDLE;
    const auto in_ring = [=](int x, int y) {
        const int d = std::min({x, y, n - 1 - x, n - 1 - y});
        return d >= inset && d < edge;
    };
    const std::string image = "lumivane_focusring_" + std::to_string(inset) + "_" + std::to_string(thickness);
    const std::string none =
        bitmap_image(interp, image + "_none", n, n, palette_color("card"), [](int, int) { return false; });
    const std::string ring = bitmap_image(interp, image, n, n, palette_color("primary"), in_ring);
    // Over a button filled with its colour (the pointer on it), the ring turns white.
    const std::string lit = bitmap_image(interp, image + "_lit", n, n, palette_color("text_bright"), in_ring);
    // No padding of its own and no size of the image's: the ring lies in room its widget already
    // has, so a widget is as large with the focus as without it, and as it was before it had a ring.
    interp.call("ttk::style", "element", "create", name, "image",
                tk::Obj::list({none, "active focus", lit, "focus", ring}), "-border", edge, "-padding", 0,
                "-width", 2 * edge, "-height", 2 * edge, "-sticky", "nswe");
    return name;
}

void flatten_field_styles(Style& style) {
    tk::Interp& interp = style.interp();
    const Px px(interp);
    // clam draws the field with a light inner line (lightcolor) and a boxed, bevelled arrow: the
    // bevel colours become the field's, and the arrow becomes a plain chevron inside the field.
    style.configure("TCombobox", "-lightcolor", palette_color("input"), "-darkcolor", palette_color("input"));
    style.map("TCombobox", "-lightcolor", {{"focus", palette_color("input")}});
    style.map("TCombobox", "-darkcolor", {{"focus", palette_color("input")}});
    const std::string dim = arrow_image(interp, "lumivane_arrow", palette_color("text_dim"));
    const std::string lit = arrow_image(interp, "lumivane_arrow_lit", palette_color("primary"));
    const auto elements = interp.call("ttk::style", "element", "names").to_list();
    if (std::find(elements.begin(), elements.end(), "Lumivane.Combobox.downarrow") == elements.end()) {
        interp.call("ttk::style", "element", "create", "Lumivane.Combobox.downarrow", "image",
                    tk::Obj::list({dim, "active", lit, "hover", lit}), "-sticky", "", "-padding", px(4, 0));
    }
    const tk::Obj text = tk::Obj::list({"Combobox.textarea", "-sticky", "nswe"});
    const tk::Obj inside =
        tk::Obj::list({"Lumivane.Combobox.downarrow", "-side", "right", "-sticky", "ns", "Combobox.padding",
                       "-expand", 1, "-sticky", "nswe", "-children", text});
    interp.call("ttk::style", "layout", "TCombobox",
                tk::Obj::list({"Combobox.field", "-sticky", "nswe", "-children", inside}));
    // The check indicator's frame: clam's upper and lower border colours (grey and light).
    style.configure("TCheckbutton", "-upperbordercolor", palette_color("border"), "-lowerbordercolor",
                    palette_color("border"));
    style.map("TCheckbutton", "-upperbordercolor", {{"selected", palette_color("primary")}});
    style.map("TCheckbutton", "-lowerbordercolor", {{"selected", palette_color("primary")}});
    // The list's keyboard cursor would draw a light dotted box round the selected row.
    interp.call("option", "add", "*TCombobox*Listbox.activeStyle", "none");
    // The frame around the list that drops down.
    style.configure("ComboboxPopdownFrame", "-background", palette_color("input"), "-bordercolor",
                    palette_color("border"), "-lightcolor", palette_color("border"), "-darkcolor",
                    palette_color("border"), "-relief", "solid", "-borderwidth", px(1));
}

void configure_scrollbar_style(Style& style) {
    // A thumb in a trough, without arrows: thin enough for the body's right margin.
    style.interp().call(
        "ttk::style", "layout", SCROLLBAR_STYLE,
        tk::Obj::list({"Vertical.Scrollbar.trough", "-sticky", "ns", "-children",
                       tk::Obj::list({"Vertical.Scrollbar.thumb", "-expand", "1", "-sticky", "nswe"})}));
    style.configure(SCROLLBAR_STYLE, "-troughcolor", palette_color("bg"), "-background",
                    palette_color("border_focus"), "-bordercolor", palette_color("bg"), "-lightcolor",
                    palette_color("border_focus"), "-darkcolor", palette_color("border_focus"), "-gripcount",
                    0);
    style.map(SCROLLBAR_STYLE, "-background",
              {{"pressed", palette_color("primary")}, {"active", palette_color("primary_dim")}});
    style.map(SCROLLBAR_STYLE, "-lightcolor",
              {{"pressed", palette_color("primary")}, {"active", palette_color("primary_dim")}});
    style.map(SCROLLBAR_STYLE, "-darkcolor",
              {{"pressed", palette_color("primary")}, {"active", palette_color("primary_dim")}});
}

void configure_dialog_styles(Style& style) {
    tk::Interp& interp = style.interp();
    const Px px(interp);
    // A message box takes its background from the root style, and is made of themed labels and
    // buttons of the default styles.
    style.configure(".", "-background", palette_color("bg"), "-foreground", palette_color("text"));
    style.configure("TLabel", "-background", palette_color("bg"), "-foreground", palette_color("text"),
                    "-font", font(FONT_UI, 9));
    style.configure("TButton", "-background", palette_color("card"), "-foreground", palette_color("text"),
                    "-bordercolor", palette_color("border"), "-lightcolor", palette_color("card"),
                    "-darkcolor", palette_color("card"), "-focuscolor", palette_color("primary"), "-font",
                    font(FONT_UI, 9), "-padding", px(10, 4));
    style.map("TButton", "-background",
              {{"pressed", palette_color("primary")}, {"active", palette_color("primary_dim")}});
    style.map("TButton", "-foreground", {{"active", palette_color("text_bright")}});
    style.map("TButton", "-bordercolor",
              {{"focus", palette_color("primary")}, {"active", palette_color("primary")}});
    style.map("TButton", "-lightcolor",
              {{"pressed", palette_color("primary")}, {"active", palette_color("primary_dim")}});
    style.map("TButton", "-darkcolor",
              {{"pressed", palette_color("primary")}, {"active", palette_color("primary_dim")}});
    // Tk's message box sets its texts' fonts at the lowest priority; ours win.
    interp.call("option", "add", "*Dialog.msg.font", font(FONT_UI, 10));
    interp.call("option", "add", "*Dialog.dtl.font", font(FONT_UI, 9));
}

void make_color_button_styles(Style& style, std::string_view key) {
    const Px px(style.interp());
    const std::string_view color = palette_color(key);
    const std::string name = std::string("Outline.").append(key).append(".TButton");
    style.configure(name, "-background", palette_color("card"), "-foreground", color, "-bordercolor", color,
                    "-borderwidth", px(1), "-focuscolor", palette_color("card"), "-focusthickness", 0,
                    "-font", font(FONT_UI, 9, "bold"), "-padding", px(8, 5), "-relief", "solid");
    style.map(name, "-background", {{"active", color}, {"pressed", color}});
    style.map(name, "-foreground",
              {{"active", palette_color("text_bright")}, {"disabled", palette_color("text_dim")}});
    style.map(name, "-bordercolor", {{"active", color}, {"hover", color}});
    // The focus ring, a pixel inside the border, in the room of the button's padding.
    const std::string ring = focus_ring_element(style, px(1), px(1));
    const tk::Obj inside =
        tk::Obj::list({"Button.focus", "-sticky", "nswe", "-children",
                       tk::Obj::list({"Button.padding", "-sticky", "nswe", "-children",
                                      tk::Obj::list({"Button.label", "-sticky", "nswe"})})});
    style.interp().call("ttk::style", "layout", name,
                        tk::Obj::list({"Button.border", "-sticky", "nswe", "-border", 1, "-children",
                                       tk::Obj::list({ring, "-sticky", "nswe", "-children", inside})}));
}

}  // namespace lumivane
