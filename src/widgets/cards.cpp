#include "widgets/cards.h"

#include <cmath>

#include "widgets/scale.h"
#include "widgets/theme.h"

namespace lumivane {

namespace {
std::string_view or_default(std::string_view value, std::string_view key) {
    return value.empty() ? palette_color(key) : value;
}

std::string background_of(const tk::Widget& w) {
    try {
        return w.cget("-background");
    } catch (const tk::TclError&) {
        // Themed widgets have no -background option; their style has.
        tk::Interp& in = w.interp();
        std::string style = in.call(w.path(), "cget", "-style").str();
        if (style.empty()) style = in.call("winfo", "class", w.path()).str();
        return in.call("ttk::style", "lookup", style, "-background").str();
    }
}
}  // namespace

tk::Widget make_card(const tk::Widget& parent, std::string_view bg) {
    const Px px(parent.interp());
    return parent.interp().widget(parent, "frame", "card", "-background", or_default(bg, "card"),
                                  "-borderwidth", 0, "-highlightthickness", px(1), "-highlightbackground",
                                  palette_color("border"), "-highlightcolor", palette_color("border_focus"));
}

tk::Widget card_title(const tk::Widget& parent, std::string_view icon, std::string_view text,
                      std::string_view icon_color, std::string_view bg) {
    tk::Interp& in = parent.interp();
    const Px px(in);
    bg = or_default(bg, "card");
    auto bar = in.widget(parent, "frame", "title", "-background", bg);
    auto icon_label = in.widget(bar, "label", "icon", "-text", icon, "-font", font(FONT_EMOJI, 13),
                                "-background", bg, "-foreground", or_default(icon_color, "primary"));
    icon_label.pack("-side", "left", "-padx", px(14, 6), "-pady", px(10));
    auto text_label = in.widget(bar, "label", "text", "-text", text, "-font", font(FONT_UI, 12, "bold"),
                                "-background", bg, "-foreground", palette_color("text_bright"));
    text_label.pack("-side", "left", "-pady", px(10));
    return bar;
}

tk::Widget make_icon(const tk::Widget& parent, std::string_view kind, std::string_view color, int size) {
    tk::Interp& in = parent.interp();
    const Px px(in);
    const std::string bg = background_of(parent);
    const int side = px(size);
    auto canvas = in.widget(parent, "canvas", "icon", "-width", side, "-height", side, "-background", bg,
                            "-highlightthickness", 0, "-borderwidth", 0);
    const int a = px(2);
    const int b = side - px(2);
    const int ring = px(2);
    if (kind == "solid") {
        canvas.call("create", "oval", a, a, b, b, "-fill", color, "-outline", "");
    } else if (kind == "empty") {
        canvas.call("create", "oval", a, a, b, b, "-fill", bg, "-outline", color, "-width", ring);
    } else if (kind == "half") {
        canvas.call("create", "oval", a, a, b, b, "-fill", bg, "-outline", color, "-width", ring);
        canvas.call("create", "arc", a, a, b, b, "-start", 90, "-extent", 180, "-fill", color, "-outline",
                    color);
    }
    canvas.pack("-side", "left", "-padx", px(0, 6));
    return canvas;
}

std::pair<tk::Widget, tk::Widget> value_chip(const tk::Widget& parent, std::string_view text,
                                             std::string_view bg) {
    tk::Interp& in = parent.interp();
    const Px px(in);
    bg = or_default(bg, "input");
    auto chip = in.widget(parent, "frame", "chip", "-background", bg, "-borderwidth", 0,
                          "-highlightthickness", px(1), "-highlightbackground", palette_color("border"),
                          "-highlightcolor", palette_color("border_focus"));
    auto label =
        in.widget(chip, "label", "value", "-text", text, "-font", font(FONT_MONO, 10, "bold"), "-background",
                  bg, "-foreground", palette_color("success"), "-padx", px(10), "-pady", px(2));
    label.pack();
    return {chip, label};
}

std::string_view _value_color(double val, double neutral, double eps) {
    if (std::fabs(val - neutral) < eps) return palette_color("success");
    if (val < neutral) return palette_color("warning");
    return palette_color("accent");
}

}  // namespace lumivane
