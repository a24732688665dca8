#include "app/panels/monitor_panel.h"

#include <algorithm>

#include <cstdio>
#include <string>

#include "app/keeping/display_keeper.h"
#include "app/reason_texts.h"
#include "widgets/cards.h"
#include "widgets/scale.h"
#include "widgets/theme.h"

namespace lumivane {

namespace {

struct SliderRow {
    std::string_view key;
    std::string_view label;  // the blanks are part of the text: they line the labels up
    std::string_view icon_kind;
    std::string_view icon_color;
    double min;
    double max;
    double default_value;
    std::string_view fill_color;
    double MonitorSettings::*setting;
};

constexpr SliderRow SLIDER_TABLE[] = {
    {"brightness", "    亮 度", "empty", "warning", 0.0, 2.0, 1.0, "warning", &MonitorSettings::brightness},
    {"contrast", "   对比度", "half", "text_dim", 0.0, 2.0, 1.0, "primary", &MonitorSettings::contrast},
    {"gamma_r", "Gamma 红", "solid", "danger", 0.1, 5.0, 1.0, "danger", &MonitorSettings::gamma_r},
    {"gamma_g", "Gamma 绿", "solid", "success", 0.1, 5.0, 1.0, "success", &MonitorSettings::gamma_g},
    {"gamma_b", "Gamma 蓝", "solid", "primary", 0.1, 5.0, 1.0, "primary", &MonitorSettings::gamma_b},
};

constexpr std::string_view GAMMA_KEYS[] = {"gamma_r", "gamma_g", "gamma_b"};

bool is_gamma_key(std::string_view key) {
    for (auto g : GAMMA_KEYS)
        if (g == key) return true;
    return false;
}

std::string two_decimals(double v) {
    char buf[400];  // %.2f of 1e308 has 312 characters
    std::snprintf(buf, sizeof buf, "%.2f", v);
    return buf;
}

// The chip's width in characters: every two-decimal value from -9.99 to 99.99, and as wide as
// the column the layout gives it, so that no value can push the slider aside.
constexpr int CHIP_CHARS = 5;

// Two decimals where they fit the chip; a value from a hand-edited profile that does not (1e308)
// in the shortest exponent form instead.
std::string chip_text(double v) {
    std::string text = two_decimals(v);
    if (text.size() <= static_cast<std::size_t>(CHIP_CHARS)) return text;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.0e", v);
    text = buf;
    // 1e+308 -> 1e308, 1e-05 -> 1e-5
    if (const auto e = text.find('e'); e != std::string::npos) {
        std::size_t digits = e + 1;
        if (digits < text.size() && text[digits] == '+') text.erase(digits, 1);
        if (digits < text.size() && text[digits] == '-') ++digits;
        while (digits + 1 < text.size() && text[digits] == '0') text.erase(digits, 1);
    }
    return text;
}

}  // namespace

MonitorPanel::MonitorPanel(tk::Interp& tk, PanelHost& host, platform::Platform& platform, Displays& displays,
                           Hooks hooks)
    : tk_(tk), host_(host), platform_(platform), displays_(displays), hooks_(std::move(hooks)) {}

// ---------------------------------------------------------------------------- building

void MonitorPanel::build_monitor_card(const tk::Widget& parent) {
    tk::Interp& tk = tk_;
    const Px px(tk);
    auto card = make_card(parent);
    card.pack("-fill", "x", "-pady", px(0, 8));

    // Head row: icon and title at the left, the two guide links at the right.
    auto head = tk.widget(card, "frame", "head", "-background", palette_color("card"));
    head.pack("-fill", "x", "-padx", px(10), "-pady", px(10));
    tk.call("grid", "columnconfigure", head.path(), 1, "-weight", 1);

    auto title = tk.widget(head, "frame", "title", "-background", palette_color("card"));
    title.grid("-row", 0, "-column", 0, "-sticky", "w");
    tk.widget(title, "label", "icon", "-text", "🖥", "-font", font(FONT_EMOJI, 12), "-background",
              palette_color("card"), "-foreground", palette_color("primary"))
        .pack("-side", "left", "-padx", px(0, 6));
    tk.widget(title, "label", "text", "-text", "显示器选择", "-font", font(FONT_UI, 12, "bold"),
              "-background", palette_color("card"), "-foreground", palette_color("text_bright"))
        .pack("-side", "left");

    guide_link_ = tk.widget(head, "label", "guide", "-text", "Korvath攻略", "-font",
                            font(FONT_UI, 9, "bold underline"), "-background", palette_color("card"),
                            "-foreground", palette_color("primary"), "-cursor", "hand2");
    guide_link_.grid("-row", 0, "-column", 1, "-sticky", "e", "-padx", px(8, 0));
    host_link_ =
        tk.widget(head, "label", "host", "-text", GUIDE_SITE_HOST, "-font", font(FONT_EN, 9), "-background",
                  palette_color("card"), "-foreground", palette_color("primary"), "-cursor", "hand2");
    host_link_.grid("-row", 0, "-column", 2, "-sticky", "e", "-padx", px(6, 0));
    // The browser's outcome is not looked at; nothing is shown either way.
    for (const auto& link : {guide_link_, host_link_}) {
        tk.bind(link.path(), "<Button-1>", "",
                [this](const tk::Args&) { platform_.open_url(GUIDE_SITE_URL); });
    }

    // The drop-down: "显示器 {index + 1}: {display_name}" per display; the indices may have gaps.
    std::vector<std::string> entries;
    for (const auto& info : displays_.monitors()) entries.push_back(entry_text(info));
    monitor_var_ = std::make_unique<tk::StringVar>(tk, "");
    monitor_combo_ = tk.widget(card, "ttk::combobox", "monitors", "-textvariable", monitor_var_->name(),
                               "-state", "readonly", "-values", tk::Obj(entries));
    monitor_combo_.pack("-fill", "x", "-padx", px(10), "-pady", px(0, 10));

    // The first entry goes in before any handler is attached: the initial selection runs nothing.
    if (!entries.empty()) monitor_var_->set(entries.front());
    selected_device_ =
        displays_.monitors().empty() ? std::string() : displays_.monitors().front().device_name;
    // A choice from the list writes the variable and then raises the event: two refreshes, the
    // second showing the same values.
    tk.bind(monitor_combo_.path(), "<<ComboboxSelected>>", "", [this](const tk::Args&) { show_current(); });
    monitor_var_->trace_write([this] { show_current(); });
}

namespace {
constexpr int SLIDER_LABEL_MIN_WIDTH = 90;  // the first column of a slider row, at least
constexpr int SLIDER_LABEL_GAP = 6;         // between a row's label and its track
}  // namespace

void MonitorPanel::build_sliders_card(const tk::Widget& parent) {
    tk::Interp& tk = tk_;
    const Px px(tk);
    auto card = make_card(parent);
    card.pack("-fill", "x", "-pady", px(0, 8));
    card_title(card, "✛", "调节参数", palette_color("accent")).pack("-fill", "x");

    auto body = tk.widget(card, "frame", "body", "-background", palette_color("card"));
    body.pack("-fill", "x", "-padx", px(10), "-pady", px(0, 10));
    sliders_.clear();

    slider_rows_.clear();
    for (const auto& row_def : SLIDER_TABLE) {
        auto row = tk.widget(body, "frame", "row", "-background", palette_color("card"));
        row.pack("-fill", "x", "-pady", px(3));
        tk.call("grid", "columnconfigure", row.path(), 0, "-minsize", px(SLIDER_LABEL_MIN_WIDTH));
        tk.call("grid", "columnconfigure", row.path(), 1, "-weight", 1);
        tk.call("grid", "columnconfigure", row.path(), 2, "-minsize", px(68));

        auto label_box = tk.widget(row, "frame", "label", "-background", palette_color("card"));
        label_box.grid("-row", 0, "-column", 0, "-sticky", "w", "-padx", px(0, SLIDER_LABEL_GAP));
        slider_rows_.emplace_back(row, label_box);
        make_icon(label_box, row_def.icon_kind, palette_color(row_def.icon_color), 14);
        tk.widget(label_box, "label", "text", "-text", row_def.label, "-font", font(FONT_UI, 9),
                  "-background", palette_color("card"), "-foreground", palette_color("text"))
            .pack("-side", "left");

        const std::string key(row_def.key);
        SliderOptions options;
        options.fill_color = std::string(palette_color(row_def.fill_color));
        options.fine_control = true;
        auto slider = std::make_unique<ModernSlider>(
            row, row_def.min, row_def.max, row_def.default_value,
            [this, key](double value) { on_slider_changed(key, value); }, options);
        slider->widget().grid("-row", 0, "-column", 1, "-sticky", "ew", "-padx", px(2), "-ipady", px(2));
        // Let go: the drag's last ramp is read back and its outcome said at once.
        slider->on_release = [this] { displays_.end_bursts(); };

        auto [chip, chip_label] = value_chip(row, chip_text(row_def.default_value));
        chip_label.configure("-width", CHIP_CHARS);
        chip.grid("-row", 0, "-column", 2, "-padx", px(6, 0));
        // A double click on the chip puts the row back to its default, like a drag there would.
        for (const auto& w : {chip, chip_label}) {
            tk.bind(w.path(), "<Double-Button-1>", "", [this, key](const tk::Args&) { reset_row(key); });
        }

        SliderEntry entry;
        entry.slider = std::move(slider);
        entry.chip = chip;
        entry.label = chip_label;
        entry.label_word = tk::Obj(chip_label.path());
        entry.default_value = row_def.default_value;
        entry.min = row_def.min;
        entry.max = row_def.max;
        entry.setting = row_def.setting;
        entry.chip_text = chip_text(row_def.default_value);
        entry.chip_color = palette_color("success");  // value_chip's first colour
        sliders_.insert_or_assign(key, std::move(entry));
    }

    // The lock has no command: it only changes what later slider movements do.
    auto lock = tk.widget(card, "frame", "lock", "-background", palette_color("card"));
    lock.pack("-fill", "x", "-padx", px(10), "-pady", px(0, 10));
    link_gamma_var_ = std::make_unique<tk::BoolVar>(tk, true);
    tk.widget(lock, "ttk::checkbutton", "link", "-text", "锁定 RGB Gamma 通道", "-style", "TCheckbutton",
              "-variable", link_gamma_var_->name())
        .pack("-side", "left");
    tk.widget(lock, "label", "icon", "-text", "  🔒", "-font", font(FONT_EMOJI, 9), "-background",
              palette_color("card"), "-foreground", palette_color("text_dim"))
        .pack("-side", "left");
}

void MonitorPanel::align_slider_labels() {
    tk::Interp& tk = tk_;
    const Px px(tk);
    // Each row is a grid of its own: the first columns get one width, the widest label's (at
    // least 90), so that the five tracks start at one x whatever the fonts measure.
    tk.update_idletasks();
    int label_width = px(SLIDER_LABEL_MIN_WIDTH);
    for (const auto& [row, label_box] : slider_rows_) {
        const int wanted =
            static_cast<int>(tk.call("winfo", "reqwidth", label_box.path()).to_int()) + px(SLIDER_LABEL_GAP);
        label_width = std::max(label_width, wanted);
    }
    for (const auto& [row, label_box] : slider_rows_)
        tk.call("grid", "columnconfigure", row.path(), 0, "-minsize", label_width);
}

void MonitorPanel::build_action_buttons(const tk::Widget& parent) {
    tk::Interp& tk = tk_;
    const Px px(tk);
    auto bar = tk.widget(parent, "frame", "actions", "-background", palette_color("bg"));
    bar.pack("-fill", "x", "-pady", px(0, 8));
    struct Button {
        std::string_view text;
        std::string_view style;
        void (MonitorPanel::*command)();
        std::pair<int, int> padx;
    };
    const Button buttons[] = {
        {"↻  重置当前显示器", "Outline.primary.TButton", &MonitorPanel::reset_current, {0, 6}},
        {"🖥  重置全部显示器", "Outline.success.TButton", &MonitorPanel::reset_all, {6, 6}},
        {"✓  应用全部显示器", "Outline.accent.TButton", &MonitorPanel::apply_to_all, {6, 0}},
    };
    for (const auto& b : buttons) {
        auto command = tk.command([this, fn = b.command](const tk::Args&) { (this->*fn)(); }, "action");
        tk.widget(bar, "ttk::button", "button", "-text", b.text, "-style", b.style, "-command", command)
            .pack("-side", "left", "-fill", "x", "-expand", 1, "-padx", px(b.padx.first, b.padx.second));
    }
}

// ---------------------------------------------------------------------------- operations

std::string MonitorPanel::current_device() {
    const auto& monitors = displays_.monitors();
    if (monitors.empty()) return {};
    long long index = monitor_combo_.call("current").to_int();
    if (index < 0 || index >= static_cast<long long>(monitors.size())) index = 0;
    return monitors.at(static_cast<std::size_t>(index)).device_name;
}

void MonitorPanel::show_chip(SliderEntry& entry, double value) {
    // Most pointer events leave a chip's two decimals and colour as they were: Tk is not asked
    // to redraw (and measure) a label for nothing.
    std::string text = chip_text(value);
    const std::string_view color = _value_color(value, entry.default_value);
    if (text == entry.chip_text && color == entry.chip_color) return;
    // Kept words (Tcl caches the command and the options it resolved in them); the colour only
    // when it changes. A locked drag changes three chips on every motion.
    if (color == entry.chip_color) {
        const tk::Obj words[] = {entry.label_word, configure_word_, text_option_, text};
        tk_.call_words(words);
    } else {
        const tk::Obj words[] = {entry.label_word, configure_word_, text_option_, text, color_option_, color};
        tk_.call_words(words);
    }
    entry.chip_text = std::move(text);
    entry.chip_color = color;
}

void MonitorPanel::show(const MonitorSettings& settings) {
    for (auto& [key, entry] : sliders_) {
        const double value = settings.*entry.setting;
        // The slider clamps its handle into its range; the chip shows the stored value itself.
        entry.slider->set(value);
        show_chip(entry, value);
    }
}

void MonitorPanel::show_current() {
    // Nothing is applied: every display keeps the ramp last applied to it.
    selected_device_ = current_device();
    show(displays_.settings(selected_device_));
}

std::string MonitorPanel::entry_text(const MonitorInfo& info) {
    // A display whose ramp cannot be set says so where it is chosen, not only in a box at start;
    // so does one whose screen shows another program's ramp instead of its settings.
    // So does one in HDR or wide-colour mode, where the system does not use the ramp at all.
    return monitor_label(info) + (displays_.controller(info.device_name) ? "" : "（无法调节）") +
           std::string(color_pipeline_mark(displays_.color_pipeline(info.device_name))) +
           (displays_.shows_other_ramp(info.device_name) ? std::string(OTHER_RAMP_MARK) : "");
}

void MonitorPanel::refresh_entries() {
    if (!monitor_combo_.exists()) return;
    std::vector<std::string> entries;
    for (const auto& info : displays_.monitors()) entries.push_back(entry_text(info));
    if (monitor_combo_.call("cget", "-values").to_list() != entries) refresh_list();
}

void MonitorPanel::refresh_list() {
    if (!monitor_combo_.exists()) return;
    const std::string selected = selected_device_;
    std::vector<std::string> entries;
    long long keep = 0;
    for (const auto& info : displays_.monitors()) {
        if (info.device_name == selected) keep = static_cast<long long>(entries.size());
        entries.push_back(entry_text(info));
    }
    monitor_combo_.call("configure", "-values", tk::Obj(entries));
    // Through the variable: its trace shows the display's settings. By position where there is
    // one: the entry's text may have changed (a mark), and the drop-down must already hold the new
    // text when the trace asks it for the position of its text.
    if (entries.empty()) {
        monitor_var_->set("");
    } else {
        monitor_combo_.call("current", keep);
    }
}

void MonitorPanel::on_slider_changed(const std::string& key, double value) {
    const std::string device = current_device();
    SliderEntry& moved = sliders_.at(key);
    show_chip(moved, value);
    MonitorSettings settings = displays_.settings(device);
    settings.*moved.setting = value;

    // The lock moves the other two gamma rows without firing them: one movement, one ramp.
    if (link_gamma_var_->get() && is_gamma_key(key)) {
        for (auto other : GAMMA_KEYS) {
            if (other == key) continue;
            SliderEntry& entry = sliders_.at(other);
            entry.slider->set(value);
            show_chip(entry, value);
            settings.*entry.setting = value;
        }
    }
    displays_.store_settings(device, settings);
    apply_to(device);
    if (hooks_.changed) hooks_.changed({device}, true);
}

void MonitorPanel::set_from_key(const std::string& key, double value) {
    set_on(current_device(), key, value);
}

void MonitorPanel::set_on(const std::string& device, const std::string& key, double value) {
    const bool shown = device == current_device();
    MonitorSettings settings = displays_.settings(device);
    const bool gamma = is_gamma_key(key);
    for (auto& [row, entry] : sliders_) {
        if (row != key && !(gamma && is_gamma_key(row))) continue;
        if (shown) {
            entry.slider->set(value);
            show_chip(entry, value);
        }
        settings.*entry.setting = value;
    }
    displays_.store_settings(device, settings);
    apply_to(device);
    if (hooks_.changed) hooks_.changed({device}, true);
}

void MonitorPanel::reset_row(const std::string& key) {
    SliderEntry& entry = sliders_.at(key);
    // Through the slider, so that the command, the lock and the ramp follow as for a drag; a row
    // already at its default changes nothing.
    entry.slider->set(entry.default_value, true);
}

void MonitorPanel::apply_current() { apply_to(current_device()); }

void MonitorPanel::apply_to(const std::string& device) {
    // The ramp goes out without waiting for the display's answer, which is reported when it
    // comes in (at once where the system answers in the call). A display without a controller
    // gets nothing; the status line stays as it was.
    displays_.send_settings(device);
}

void MonitorPanel::report_answer(const std::string& device, platform::RampResult result) {
    // The quit routine may have ended the window while a ramp was on its way.
    if (!host_.window_alive()) return;
    const int strength = displays_.strength_percent(device);
    host_.report(ramp_outcome_text(device, result, strength), ramp_outcome_level(result));
    // Every answer here is to the user's own change in the window.
    if (result == platform::RampResult::Limited) host_.limited_by_system(strength);
}

void MonitorPanel::reset_current() {
    const std::string device = current_device();
    displays_.reset(device);
    show(MonitorSettings{});
    host_.report("已重置  " + device, StatusLevel::Ok);
    if (hooks_.changed) hooks_.changed({device}, false);
}

void MonitorPanel::reset_all() {
    // A display without a controller keeps its stored settings.
    const std::vector<std::string> reset = displays_.controlled();
    displays_.reset_all();
    show_current();
    host_.report("已重置全部显示器", StatusLevel::Ok);
    if (hooks_.changed) hooks_.changed(reset, false);
}

bool MonitorPanel::dragging() const {
    for (const auto& [key, entry] : sliders_)
        if (entry.slider && entry.slider->dragging()) return true;
    return false;
}

void MonitorPanel::apply_to_all() {
    // A display without a controller is skipped; the first display whose ramp is not in force
    // (or in force weaker than asked) is told instead of the success.
    const std::string from = current_device();
    const MonitorSettings settings = displays_.settings(from);
    const auto outcomes = displays_.apply_to_all(settings);
    if (hooks_.copied) {
        std::vector<std::string> to;
        for (const auto& [device, result] : outcomes) to.push_back(device);
        hooks_.copied(from, to, settings);
    }
    for (const auto& [device, result] : outcomes) {
        if (result == platform::RampResult::Applied) continue;
        report_answer(device, result);
        return;
    }
    host_.report("已应用到全部显示器", StatusLevel::Ok);
}

}  // namespace lumivane
