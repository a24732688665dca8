#include "app/indicator/indicator.h"

#include <algorithm>

#include "app/window/placement.h"
#include "tk/overlay.h"
#include "widgets/scale.h"
#include "widgets/theme.h"

namespace lumivane {

Indicator::Indicator(tk::Interp& tk) : tk_(tk) {}

Indicator::~Indicator() {
    if (timer_) tk_.after_cancel(timer_);
}

void Indicator::build() {
    const Px px(tk_);
    const std::string path = tk_.child_path(".", "indicator");
    // A class of its own, by which it is told from the window's dialogs from outside.
    tk_.call("toplevel", path, "-class", std::string(WINDOW_CLASS), "-background", palette_color("primary"),
             "-takefocus", 0, "-borderwidth", 0, "-highlightthickness", 0);
    window_ = tk::Widget(tk_, path);
    tk_.call("wm", "withdraw", path);
    tk_.call("wm", "title", path, "Lumivane");
    // A 1-pixel ring in the accent colour around the card.
    auto inner = tk_.widget(window_, "frame", "card", "-background", palette_color("card"), "-takefocus", 0);
    inner.pack("-fill", "both", "-expand", 1, "-padx", px(1), "-pady", px(1));
    text_ = tk_.widget(inner, "label", "text", "-background", palette_color("card"), "-foreground",
                       palette_color("text_bright"), "-font", font(FONT_UI, 14, "bold"), "-takefocus", 0);
    text_.pack("-padx", px(18), "-pady", px(10, 0));
    monitor_ = tk_.widget(inner, "label", "monitor", "-background", palette_color("card"), "-foreground",
                          palette_color("text_dim"), "-font", font(FONT_UI, 9), "-takefocus", 0);
    monitor_.pack("-padx", px(18), "-pady", px(2, 10));
    tk::make_overlay_window(tk_, path);
}

void Indicator::show(const std::string& text, const std::string& monitor, const platform::MonitorRect& area) {
    if (!tk_.main_window_exists()) return;
    if (!window_.valid() || !window_.exists()) build();
    text_.configure("-text", text);
    monitor_.configure("-text", monitor);
    tk_.call("update", "idletasks");
    const int width = static_cast<int>(tk_.call("winfo", "reqwidth", window_.path()).to_int());
    // The published work area may span every monitor (one rectangle over the screen): clipped.
    const Area work = work_area(area);
    const int x = work.x + std::max(0, (work.width - width) / 2);
    const int y = work.y + Px(tk_)(TOP_MARGIN);
    tk::show_overlay_window(tk_, window_.path(), x, y);
    shown_ = true;
    ++shows_;
    // A new announcement replaces the one shown, and its time starts anew.
    if (timer_) tk_.after_cancel(timer_);
    timer_ = tk_.after(SHOW_MS, [this] {
        timer_ = 0;
        hide();
    });
}

void Indicator::hide() {
    if (!shown_) return;
    shown_ = false;
    if (window_.valid() && window_.exists()) tk::hide_overlay_window(tk_, window_.path());
}

}  // namespace lumivane
