#pragma once

// Monitor selection and the adjustment panel: the monitor card, the sliders card and the bar of
// action buttons, and the operations behind them. The displays, their settings (in memory only)
// and their ramps belong to the display owner; the panel asks it by device name.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/ordered_map.h"
#include "app/panel_host.h"
#include "gamma/displays.h"
#include "gamma/monitor_settings.h"
#include "platform/platform.h"
#include "tk/tk.h"
#include "widgets/modern_slider.h"

namespace lumivane {

// One row of the sliders card.
struct SliderEntry {
    std::unique_ptr<ModernSlider> slider;
    tk::Widget chip;
    tk::Widget label;
    double default_value = 1.0;
    double min = 0.0;
    double max = 0.0;
    double MonitorSettings::*setting = nullptr;  // the value the row shows and changes
    std::string chip_text;                       // what the chip was last given to show
    tk::Obj label_word;                          // the chip label's path, kept as a command word
    std::string_view chip_color;
};

class MonitorPanel {
public:
    // Who hears of settings changed here other than by a profile.
    struct Hooks {
        // The displays' settings changed by a reset or a slider. `moving`: a slider (or its
        // keys): more of the same may follow at once.
        std::function<void(const std::vector<std::string>& devices, bool moving)> changed;
        // The settings of `from` went to the displays `to` ("✓ 应用全部显示器").
        std::function<void(const std::string& from, const std::vector<std::string>& to,
                           const MonitorSettings& settings)>
            copied;
    };

    MonitorPanel(tk::Interp& tk, PanelHost& host, platform::Platform& platform, Displays& displays,
                 Hooks hooks = {});
    MonitorPanel(const MonitorPanel&) = delete;
    MonitorPanel& operator=(const MonitorPanel&) = delete;

    void build_monitor_card(const tk::Widget& parent);
    void build_sliders_card(const tk::Widget& parent);
    void build_action_buttons(const tk::Widget& parent);
    // Once the window is built: the slider rows' first columns to one width, so the tracks line up.
    void align_slider_labels();

    // The selected monitor's device name: the position of the drop-down's text in its list; no
    // match counts as the first display.
    std::string current_device();
    // Shows the selected monitor's stored settings on the sliders and chips; applies nothing.
    void show_current();
    // The drop-down lists the displays as they are now; the selection stays on its display while
    // that one is listed (else the first), and the sliders show what it holds.
    void refresh_list();
    // The same, only where an entry's text is to change (a display's mark came or went).
    void refresh_entries();
    // A slider moved by the user to `value`.
    void on_slider_changed(const std::string& key, double value);
    // A double click on a row's chip: the row back to its default, as the slider would move it.
    void reset_row(const std::string& key);
    void apply_current();
    // An action key's step on the selected monitor: the setting `key` (a gamma key: all three
    // channels, as the lock moves them) to `value`, shown on the sliders and chips and applied
    // as a slider movement is (one ramp, its answer on the status line).
    void set_from_key(const std::string& key, double value);
    // The same on any display: the sliders and chips follow only for the selected one.
    void set_on(const std::string& device, const std::string& key, double value);
    void reset_current();
    void reset_all();
    void apply_to_all();
    // A slider is held by the pointer.
    bool dragging() const;
    // The answer to a ramp sent during a drag, on the status line.
    void report_answer(const std::string& device, platform::RampResult result);

    const tk::Widget& monitor_combo() const { return monitor_combo_; }
    tk::StringVar& monitor_var() { return *monitor_var_; }
    OrderedMap<SliderEntry>& sliders() { return sliders_; }
    tk::BoolVar& link_gamma_var() { return *link_gamma_var_; }
    const tk::Widget& guide_link() const { return guide_link_; }
    const tk::Widget& host_link() const { return host_link_; }

private:
    void apply_to(const std::string& device);
    // The drop-down's text for a display.
    std::string entry_text(const MonitorInfo& info);
    void show(const MonitorSettings& settings);
    void show_chip(SliderEntry& entry, double value);

    tk::Interp& tk_;
    // The words of a chip's change, kept (see show_chip).
    tk::Obj configure_word_{"configure"};
    tk::Obj text_option_{"-text"};
    tk::Obj color_option_{"-foreground"};
    PanelHost& host_;
    platform::Platform& platform_;
    Displays& displays_;
    Hooks hooks_;

    tk::Widget monitor_combo_;
    // The display selected last: the list can change under the drop-down (refresh_list).
    std::string selected_device_;
    std::unique_ptr<tk::StringVar> monitor_var_;
    OrderedMap<SliderEntry> sliders_;  // brightness, contrast, gamma_r, gamma_g, gamma_b
    std::vector<std::pair<tk::Widget, tk::Widget>> slider_rows_;  // each row with its label box
    std::unique_ptr<tk::BoolVar> link_gamma_var_;
    tk::Widget guide_link_;  // "Korvath攻略"
    tk::Widget host_link_;   // GUIDE_SITE_HOST
};

}  // namespace lumivane
