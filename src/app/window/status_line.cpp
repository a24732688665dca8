#include "app/window/status_line.h"

#include <algorithm>
#include <vector>

#include "app/texts.h"
#include "app/window/placement.h"
#include "app/window/window_frame.h"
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

constexpr std::string_view ELLIPSIS = "…";

// The line has room for one line of text: line breaks and tabs show as blanks.
std::string one_line(std::string text) {
    std::replace_if(
        text.begin(), text.end(), [](char c) { return c == '\n' || c == '\r' || c == '\t'; }, ' ');
    return text;
}

// Where each character of the UTF-8 text begins, then the text's end: a cut never splits one.
std::vector<std::size_t> character_starts(const std::string& text) {
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < text.size(); ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
    starts.push_back(text.size());
    return starts;
}

int as_int(const tk::Obj& o) { return static_cast<int>(o.to_int()); }

}  // namespace

StatusLine::~StatusLine() {
    if (tip_timer_) tk_.after_cancel(*tip_timer_);
}

void StatusLine::build(const tk::Widget& window) {
    tk::Interp& tk = tk_;
    const Px px(tk);
    hide_tooltip();  // the old line's, when the window is laid out again
    pointer_in_ = false;
    bar_ = tk.widget(window, "frame", "statusbar", "-background", palette_color("card"), "-height", px(28));
    bar_.pack("-side", "bottom", "-fill", "x");
    tk.call("pack", "propagate", bar_.path(), 0);

    status_icon_ = tk.widget(bar_, "label", "icon", "-text", "✓", "-font", font(FONT_EN, 11, "bold"),
                             "-background", palette_color("card"), "-foreground", palette_color("success"));
    status_icon_.pack("-side", "left", "-padx", px(12, 5), "-pady", px(5));

    // Packed before the message: pack serves its slaves in order, so a long message can take
    // only what is left and never the version's place.
    version_label_ =
        tk.widget(bar_, "label", "version", "-text", VERSION_TEXT, "-font", font(FONT_EN, 9), "-background",
                  palette_color("card"), "-foreground", palette_color("text_dim"));
    version_label_.pack("-side", "right", "-padx", px(12), "-pady", px(5));

    status_var_ = std::make_unique<tk::StringVar>(tk, FIRST_STATUS_TEXT);
    shown_level_.reset();  // new widgets: nothing set on them yet
    shown_ = std::string(FIRST_STATUS_TEXT);
    shortened_ = false;
    status_label_ =
        tk.widget(bar_, "label", "text", "-text", shown_, "-font", font(FONT_UI, 9), "-background",
                  palette_color("card"), "-foreground", palette_color("text_dim"), "-anchor", "w");
    status_label_.pack("-side", "left", "-fill", "x", "-expand", 1, "-pady", px(5));

    // Whoever writes the variable, the label follows; and it follows the label's width.
    status_var_->trace_write([this] { fit(); });
    const std::string label = status_label_.path();
    tk.bind(label, "<Configure>", "", [this](const tk::Args&) { fit(); });
    tk.bind(label, "<Enter>", "", [this](const tk::Args&) {
        pointer_in_ = true;
        schedule_tooltip();
    });
    tk.bind(label, "<Leave>", "", [this](const tk::Args&) {
        pointer_in_ = false;
        hide_tooltip();
    });
    tk.bind(label, "<ButtonPress>", "", [this](const tk::Args&) { hide_tooltip(); });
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

void StatusLine::fit() {
    tk::Interp& tk = tk_;
    if (!status_var_ || !status_label_.valid() || !status_label_.exists()) return;
    const std::string text = one_line(status_var_->get());
    const std::string& path = status_label_.path();
    const int width = as_int(tk.call("winfo", "width", path));
    std::string shown = text;
    bool cut = false;
    // Until the line is laid out it has no width to fit: its <Configure> comes back here.
    if (width > 1) {
        const int inset =
            as_int(tk.call("winfo", "pixels", path, status_label_.cget("-borderwidth"))) +
            as_int(tk.call("winfo", "pixels", path, status_label_.cget("-highlightthickness"))) +
            as_int(tk.call("winfo", "pixels", path, status_label_.cget("-padx")));
        const int room = width - 2 * inset;
        const tk::Obj label_font = status_label_.call("cget", "-font");
        const auto measure = [&](const std::string& s) {
            return as_int(tk.call("font", "measure", label_font, "-displayof", path, s));
        };
        if (!text.empty() && measure(text) > room) {
            cut = true;
            // The most characters that fit with the ellipsis after them (a longer beginning is
            // never narrower).
            const std::vector<std::size_t> starts = character_starts(text);
            std::size_t lo = 0, hi = starts.size() - 2;
            while (lo < hi) {
                const std::size_t mid = (lo + hi + 1) / 2;
                if (measure(text.substr(0, starts[mid]).append(ELLIPSIS)) <= room) {
                    lo = mid;
                } else {
                    hi = mid - 1;
                }
            }
            shown = text.substr(0, starts[lo]);
            while (!shown.empty() && shown.back() == ' ') shown.pop_back();
            shown.append(ELLIPSIS);
        }
    }
    shortened_ = cut;
    if (shown != shown_) {
        status_label_.configure("-text", shown);
        shown_ = shown;
    }
    if (!cut) {
        hide_tooltip();
    } else if (!tip_.empty()) {
        open_tooltip();  // the new whole text
    } else {
        schedule_tooltip();
    }
}

void StatusLine::schedule_tooltip() {
    if (!pointer_in_ || !shortened_ || tip_timer_ || !tip_.empty()) return;
    tip_timer_ = tk_.after(TOOLTIP_DELAY_MS, [this] {
        tip_timer_.reset();
        if (pointer_in_) open_tooltip();
    });
}

void StatusLine::hide_tooltip() {
    if (tip_timer_) tk_.after_cancel(*tip_timer_);
    tip_timer_.reset();
    if (!tip_.empty() && tk_.main_window_exists() && tk_.exists(tip_)) tk_.call("destroy", tip_);
    tip_.clear();
}

void StatusLine::open_tooltip() {
    tk::Interp& tk = tk_;
    hide_tooltip();
    if (!shortened_ || !tk.main_window_exists() || !bar_.exists()) return;
    const Px px(tk);
    const auto value = [&](const char* what, const std::string& w) {
        return as_int(tk.call("winfo", what, w));
    };
    // Within the work area of the window's monitor (the whole screen where the system cannot
    // tell), and no wider than the window.
    const int wx = value("rootx", "."), wy = value("rooty", "."), ww = value("width", ".");
    const Area area = WindowFrame::dialog_area(tk, wx, wy, ww, value("height", "."))
                          .value_or(Area{0, 0, value("screenwidth", "."), value("screenheight", ".")});
    // The text's lines end where the tooltip (its paddings of 8 and ring of 1 included) is the
    // window less its margins of 10.
    const int wrap = std::max(std::min(ww, area.width) - px(2 * 10 + 2 * 8 + 2), px(100));

    // A child of the line: it goes with it when the window is laid out again.
    tip_ = tk.child_path(bar_.path(), "tip");
    tk.call("toplevel", tip_, "-background", palette_color("border"), "-borderwidth", 0);
    // Placed while withdrawn, so it never shows at the corner of the screen first.
    tk.call("wm", "withdraw", tip_);
    tk.call("wm", "overrideredirect", tip_, 1);
    const std::string label = tip_ + ".text";
    tk.call("label", label, "-text", one_line(status_var_->get()), "-background", palette_color("card"),
            "-foreground", palette_color("text"), "-font", font(FONT_UI, 9), "-padx", px(8), "-pady", px(4),
            "-wraplength", wrap, "-justify", "left", "-anchor", "w");
    tk.call("pack", label, "-padx", px(1), "-pady", px(1));
    tk.update_idletasks();
    const int w = value("reqwidth", tip_), h = value("reqheight", tip_);
    // Above the line, from where the message starts.
    const int x =
        std::clamp(value("rootx", status_label_.path()), area.x, std::max(area.x, area.x + area.width - w));
    const int y = std::clamp(value("rooty", bar_.path()) - h - px(4), area.y,
                             std::max(area.y, area.y + area.height - h));
    tk.call("wm", "geometry", tip_, position_geometry(x, y));
    tk.call("wm", "deiconify", tip_);
    tk.call("raise", tip_);
}

}  // namespace lumivane
