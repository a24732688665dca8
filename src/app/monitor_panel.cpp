// Monitor selection and the adjustment panel: the monitor card, the sliders card and the bar of
// action buttons, and the operations behind them. A display's settings live in memory only.

#include <cstdio>
#include <stdexcept>
#include <string>

#include "app/lumivane.h"
#include "widgets/cards.h"

namespace lumivane {

namespace {

std::string_view c(std::string_view key) { return PALETTE.at(key); }

struct SliderRow {
    std::string_view key;
    std::string_view label;  // the blanks are part of the text: they line the labels up
    std::string_view icon_kind;
    std::string_view icon_color;
    double min;
    double max;
    double default_value;
    std::string_view fill_color;
};

constexpr SliderRow SLIDER_TABLE[] = {
    {"brightness", "    亮 度", "empty", "warning", 0.0, 2.0, 1.0, "warning"},
    {"contrast", "   对比度", "half", "text_dim", 0.0, 2.0, 1.0, "primary"},
    {"gamma_r", "Gamma 红", "solid", "danger", 0.1, 5.0, 1.0, "danger"},
    {"gamma_g", "Gamma 绿", "solid", "success", 0.1, 5.0, 1.0, "success"},
    {"gamma_b", "Gamma 蓝", "solid", "primary", 0.1, 5.0, 1.0, "primary"},
};

constexpr std::string_view GAMMA_KEYS[] = {"gamma_r", "gamma_g", "gamma_b"};

bool is_gamma_key(std::string_view key) {
    for (auto g : GAMMA_KEYS)
        if (g == key) return true;
    return false;
}

std::string two_decimals(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    return buf;
}

double& field(MonitorSettings& s, std::string_view key) {
    for (const auto& [k, member] : Lumivane::SETTING_KEYS)
        if (k == key) return s.*member;
    throw std::out_of_range("no setting " + std::string(key));
}

}  // namespace

// ---------------------------------------------------------------------------- building

void Lumivane::_build_monitor_card(const tk::Widget& parent) {
    tk::Interp& tk = *_tk;
    auto card = make_card(parent);
    card.pack("-fill", "x", "-pady", tk::Obj::list({0, 8}));

    // Head row: icon and title at the left, the two guide links at the right.
    auto head = tk.widget(card, "frame", "head", "-background", c("card"));
    head.pack("-fill", "x", "-padx", 10, "-pady", 10);
    tk.call("grid", "columnconfigure", head.path(), 1, "-weight", 1);

    auto title = tk.widget(head, "frame", "title", "-background", c("card"));
    title.grid("-row", 0, "-column", 0, "-sticky", "w");
    tk.widget(title, "label", "icon", "-text", "🖥", "-font", font(FONT_EMOJI, 12), "-background", c("card"),
              "-foreground", c("primary"))
        .pack("-side", "left", "-padx", tk::Obj::list({0, 6}));
    tk.widget(title, "label", "text", "-text", "显示器选择", "-font", font(FONT_UI, 12, "bold"), "-background",
              c("card"), "-foreground", c("text_bright"))
        .pack("-side", "left");

    _guide_link = tk.widget(head, "label", "guide", "-text", "Korvath攻略", "-font",
                            font(FONT_UI, 9, "bold underline"), "-background", c("card"), "-foreground",
                            c("primary"), "-cursor", "hand2");
    _guide_link.grid("-row", 0, "-column", 1, "-sticky", "e", "-padx", tk::Obj::list({8, 0}));
    _host_link = tk.widget(head, "label", "host", "-text", GUIDE_SITE_HOST, "-font", font(FONT_EN, 9),
                           "-background", c("card"), "-foreground", c("primary"), "-cursor", "hand2");
    _host_link.grid("-row", 0, "-column", 2, "-sticky", "e", "-padx", tk::Obj::list({6, 0}));
    // The browser's outcome is not looked at; nothing is shown either way.
    for (const auto& link : {_guide_link, _host_link}) {
        tk.bind(link.path(), "<Button-1>", "", [this](const tk::Args&) { _platform.open_url(GUIDE_SITE_URL); });
    }

    // The drop-down: "显示器 {index + 1}: {display_name}" per display; the indices may have gaps.
    std::vector<std::string> entries;
    for (const auto& info : monitors_info)
        entries.push_back("显示器 " + std::to_string(info.index + 1) + ": " + info.display_name);
    monitor_var = std::make_unique<tk::StringVar>(tk, "");
    monitor_combo = tk.widget(card, "ttk::combobox", "monitors", "-textvariable", monitor_var->name(),
                              "-state", "readonly", "-values", tk::Obj(entries));
    monitor_combo.pack("-fill", "x", "-padx", 10, "-pady", tk::Obj::list({0, 10}));

    // The first entry goes in before any handler is attached: the initial selection runs nothing.
    if (!entries.empty()) monitor_var->set(entries.front());
    // A choice from the list writes the variable and then raises the event: two refreshes, the
    // second showing the same values.
    tk.bind(monitor_combo.path(), "<<ComboboxSelected>>", "", [this](const tk::Args&) { _on_monitor_changed(); });
    monitor_var->trace_write([this] { _on_monitor_changed(); });
}

void Lumivane::_build_sliders_card(const tk::Widget& parent) {
    tk::Interp& tk = *_tk;
    auto card = make_card(parent);
    card.pack("-fill", "x", "-pady", tk::Obj::list({0, 8}));
    card_title(card, "✛", "调节参数", c("accent")).pack("-fill", "x");

    auto body = tk.widget(card, "frame", "body", "-background", c("card"));
    body.pack("-fill", "x", "-padx", 10, "-pady", tk::Obj::list({0, 10}));
    sliders.clear();

    for (const auto& row_def : SLIDER_TABLE) {
        auto row = tk.widget(body, "frame", "row", "-background", c("card"));
        row.pack("-fill", "x", "-pady", 3);
        tk.call("grid", "columnconfigure", row.path(), 0, "-minsize", 90);
        tk.call("grid", "columnconfigure", row.path(), 1, "-weight", 1);
        tk.call("grid", "columnconfigure", row.path(), 2, "-minsize", 68);

        auto label_box = tk.widget(row, "frame", "label", "-background", c("card"));
        label_box.grid("-row", 0, "-column", 0, "-sticky", "w", "-padx", tk::Obj::list({0, 6}));
        make_icon(label_box, row_def.icon_kind, c(row_def.icon_color), 14);
        tk.widget(label_box, "label", "text", "-text", row_def.label, "-font", font(FONT_UI, 9), "-background",
                  c("card"), "-foreground", c("text"))
            .pack("-side", "left");

        const std::string key(row_def.key);
        SliderOptions options;
        options.fill_color = std::string(c(row_def.fill_color));
        auto slider = std::make_unique<ModernSlider>(
            row, row_def.min, row_def.max, row_def.default_value, [this, key](double) { _on_slider_changed(key); },
            options);
        slider->widget().grid("-row", 0, "-column", 1, "-sticky", "ew", "-padx", 2, "-ipady", 2);

        auto [chip, chip_label] = value_chip(row, two_decimals(row_def.default_value));
        chip.grid("-row", 0, "-column", 2, "-padx", tk::Obj::list({6, 0}));

        SliderEntry entry;
        entry.slider = std::move(slider);
        entry.chip = chip;
        entry.label = chip_label;
        entry.default_value = row_def.default_value;
        entry.min = row_def.min;
        entry.max = row_def.max;
        sliders.insert_or_assign(key, std::move(entry));
    }

    // The lock has no command: it only changes what later slider movements do.
    auto lock = tk.widget(card, "frame", "lock", "-background", c("card"));
    lock.pack("-fill", "x", "-padx", 10, "-pady", tk::Obj::list({0, 10}));
    link_gamma_var = std::make_unique<tk::BoolVar>(tk, true);
    tk.widget(lock, "ttk::checkbutton", "link", "-text", "锁定 RGB Gamma 通道", "-style", "TCheckbutton",
              "-variable", link_gamma_var->name())
        .pack("-side", "left");
    tk.widget(lock, "label", "icon", "-text", "  🔒", "-font", font(FONT_EMOJI, 9), "-background", c("card"),
              "-foreground", c("text_dim"))
        .pack("-side", "left");
}

void Lumivane::_build_action_buttons(const tk::Widget& parent) {
    tk::Interp& tk = *_tk;
    auto bar = tk.widget(parent, "frame", "actions", "-background", c("bg"));
    bar.pack("-fill", "x", "-pady", tk::Obj::list({0, 8}));
    struct Button {
        std::string_view text;
        std::string_view style;
        void (Lumivane::*command)();
        std::pair<int, int> padx;
    };
    const Button buttons[] = {
        {"↻  重置当前显示器", "Outline.primary.TButton", &Lumivane::_reset_current, {0, 6}},
        {"🖥  重置全部显示器", "Outline.success.TButton", &Lumivane::_reset_all, {6, 6}},
        {"✓  应用全部显示器", "Outline.accent.TButton", &Lumivane::_apply_to_all, {6, 0}},
    };
    for (const auto& b : buttons) {
        auto command = tk.command([this, fn = b.command](const tk::Args&) { (this->*fn)(); }, "action");
        tk.widget(bar, "ttk::button", "button", "-text", b.text, "-style", b.style, "-command", command)
            .pack("-side", "left", "-fill", "x", "-expand", 1, "-padx", tk::Obj::list({b.padx.first, b.padx.second}));
    }
}

// ---------------------------------------------------------------------------- operations

std::string Lumivane::_get_current_device_name() {
    // The position of the drop-down's text in its list; no match counts as the first display.
    long long index = monitor_combo.call("current").to_int();
    if (index < 0 || index >= static_cast<long long>(monitors_info.size())) index = 0;
    return monitors_info.at(static_cast<std::size_t>(index)).device_name;
}

void Lumivane::_show_chip(SliderEntry& entry, double value) {
    entry.label.configure("-text", two_decimals(value), "-foreground", _value_color(value, entry.default_value));
}

void Lumivane::_on_monitor_changed() {
    const std::string device = _get_current_device_name();
    // A display with nothing stored shows the defaults.
    const MonitorSettings* stored = monitor_settings.find(device);
    MonitorSettings settings = stored ? *stored : MonitorSettings{};
    for (auto& [key, entry] : sliders) {
        const double value = field(settings, key);
        // The slider clamps its handle into its range; the chip shows the stored value itself.
        entry.slider->set(value);
        _show_chip(entry, value);
    }
    // Nothing is applied: every display keeps the ramp last applied to it.
}

void Lumivane::_on_slider_changed(const std::string& key) {
    const std::string device = _get_current_device_name();
    SliderEntry& moved = sliders.at(key);
    const double value = moved.slider->get();
    _show_chip(moved, value);
    MonitorSettings* stored = monitor_settings.find(device);
    MonitorSettings& settings = stored ? *stored : monitor_settings.insert_or_assign(device, MonitorSettings{});
    field(settings, key) = value;

    // The lock moves the other two gamma rows without firing them: one movement, one ramp.
    if (link_gamma_var->get() && is_gamma_key(key)) {
        for (auto other : GAMMA_KEYS) {
            if (other == key) continue;
            SliderEntry& entry = sliders.at(other);
            entry.slider->set(value);
            _show_chip(entry, value);
            field(settings, other) = value;
        }
    }
    _apply_current();
}

void Lumivane::_apply_current() {
    const std::string device = _get_current_device_name();
    MonitorGammaController* controller = controllers.find(device);
    if (!controller) return;  // nothing applied; the status line stays as it was
    const MonitorSettings* settings = monitor_settings.find(device);
    if (controller->set_gamma(settings ? *settings : MonitorSettings{})) {
        _set_status("已应用  " + device, "ok");
    } else {
        _set_status("应用失败  " + device, "error");
    }
}

void Lumivane::_reset_current() {
    const std::string device = _get_current_device_name();
    if (MonitorGammaController* controller = controllers.find(device)) controller->reset();
    monitor_settings.insert_or_assign(device, MonitorSettings{});
    _on_monitor_changed();
    _set_status("已重置  " + device, "ok");
}

void Lumivane::_reset_all() {
    // A display without a controller keeps its stored settings.
    for (auto& [device, controller] : controllers) {
        controller.reset();
        monitor_settings.insert_or_assign(device, MonitorSettings{});
    }
    _on_monitor_changed();
    _set_status("已重置全部显示器", "ok");
}

void Lumivane::_apply_to_all() {
    const std::string device = _get_current_device_name();
    const MonitorSettings* current = monitor_settings.find(device);
    const MonitorSettings values = current ? *current : MonitorSettings{};
    // The outcome of each display is not looked at; a display without a controller is skipped.
    for (auto& [name, controller] : controllers) {
        monitor_settings.insert_or_assign(name, values);
        controller.set_gamma(values);
    }
    _set_status("已应用到全部显示器", "ok");
}

}  // namespace lumivane
