#include "app/window/status_line.h"

#include "app/texts.h"
#include "widgets/scale.h"
#include "widgets/theme.h"

namespace lumivane {

namespace {

struct LevelLook {
    std::string_view text_key;
    std::string_view icon;
    std::string_view icon_key;
};

LevelLook look_of(StatusLevel level) {
    switch (level) {
        case StatusLevel::Info:
            return {"text_dim", "ℹ", "text_dim"};
        case StatusLevel::Ok:
            return {"success", "✓", "success"};
        case StatusLevel::Warn:
            return {"warning", "⚠", "warning"};
        case StatusLevel::Error:
            return {"danger", "✕", "danger"};
    }
    return {"text_dim", "ℹ", "text_dim"};
}

}  // namespace

void StatusLine::build(const tk::Widget& window) {
    tk::Interp& tk = tk_;
    const Px px(tk);
    bar_ = tk.widget(window, "frame", "statusbar", "-background", palette_color("card"), "-height", px(28));
    bar_.pack("-side", "bottom", "-fill", "x");
    tk.call("pack", "propagate", bar_.path(), 0);

    status_icon_ = tk.widget(bar_, "label", "icon", "-text", "✓", "-font", font(FONT_EN, 11, "bold"),
                             "-background", palette_color("card"), "-foreground", palette_color("success"));
    status_icon_.pack("-side", "left", "-padx", px(12, 5), "-pady", px(5));

    status_var_ = std::make_unique<tk::StringVar>(tk, FIRST_STATUS_TEXT);
    shown_level_.reset();  // new widgets: nothing set on them yet
    status_label_ = tk.widget(bar_, "label", "text", "-textvariable", status_var_->name(), "-font",
                              font(FONT_UI, 9), "-background", palette_color("card"), "-foreground",
                              palette_color("text_dim"), "-anchor", "w");
    status_label_.pack("-side", "left", "-fill", "x", "-expand", 1, "-pady", px(5));

    tk.widget(bar_, "label", "version", "-text", VERSION_TEXT, "-font", font(FONT_EN, 9), "-background",
              palette_color("card"), "-foreground", palette_color("text_dim"))
        .pack("-side", "right", "-padx", px(12), "-pady", px(5));
}

void StatusLine::set(const std::string& text, StatusLevel level) {
    if (!status_var_) return;
    // A drag reports the same outcome for every pointer event: setting the same text and colours
    // again would only make Tk measure and lay out the line again.
    if (shown_level_ == level && status_var_->get() == text) return;
    status_var_->set(text);
    level_ = level;
    const LevelLook look = look_of(level);
    status_label_.configure("-foreground", palette_color(look.text_key));
    status_icon_.configure("-text", look.icon, "-foreground", palette_color(look.icon_key));
    shown_level_ = level;
}

}  // namespace lumivane
