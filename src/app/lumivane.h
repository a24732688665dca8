#pragma once

// The main window. It owns the application's state (the configuration document, the display
// owner, the hotkey service, the tray icon) and one object per part of the window, and keeps the
// application's operations under their usual names, each forwarding to the part that does the
// work:
//   window/window_frame   title bar, body, size and position, hiding and showing
//   window/status_line    the status line
//   panels/monitor_panel  monitor selection, the five sliders, the action buttons
//   panels/profile_panel  profiles (with the name dialog, profile_name_dialog)
//   panels/hotkey_panel   hotkey bindings (with the capture dialog, hotkey_dialog)
//   keeping/              the display keeper, the answers to ramps, the system's limit offer
// The parts reach it through narrow hosts (PanelHost, TrayHost, CommandHost), never through this
// header. Everything here runs on the UI thread, except _on_hotkey_triggered (hotkey service
// thread), which only posts work to it.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/actions/action_keys.h"
#include "app/indicator/indicator.h"
#include "app/keeping/answer_watch.h"
#include "app/keeping/display_keeper.h"
#include "app/keeping/gamma_limit_offer.h"
#include "app/guardian/guardian_watch.h"
#include "app/panels/hotkey_panel.h"
#include "app/panels/monitor_panel.h"
#include "app/keeping/last_profile_keeper.h"
#include "app/config_guard.h"
#include "app/ordered_map.h"
#include "app/panel_host.h"
#include "app/remote/command_host.h"
#include "app/texts.h"
#include "app/panels/profile_panel.h"
#include "app/programs/program_dialog.h"
#include "app/programs/program_host.h"
#include "app/programs/program_watch.h"
#include "app/window/status_line.h"
#include "app/tray/tray_host.h"
#include "app/tray/tray_icon.h"
#include "app/window/window_frame.h"
#include "config/config.h"
#include "config/config_writer.h"
#include "config/profile_store.h"
#include "gamma/displays.h"
#include "hotkeys/hotkey_manager.h"
#include "platform/platform.h"
#include "tk/message_box.h"
#include "tk/tk.h"
#include "widgets/theme.h"

namespace lumivane {

namespace testing {
class LumivaneProbe;
}

// What a test or the entry point can choose besides the platform, the configuration file and
// the message boxes.
struct LumivaneOptions {
    tk::InterpOptions tk;                // program name, Tcl/Tk library folder
    std::filesystem::path resource_dir;  // empty: "resources" beside the executable
    // Started hidden: the window is never mapped until the user asks for it; it waits in the
    // tray, or iconified where there is none.
    bool start_hidden = false;
    // The window is built withdrawn and mapped once, complete and in its place, by
    // show_at_start(): at the end of the construction by default; run() calls it itself once the
    // tray has decided the window's frame.
    bool show_when_built = true;
    // How config.json is read; none: the system's files.
    std::optional<ConfigFileAccess> config_files = std::nullopt;
};

class Lumivane : public TrayHost, public CommandHost, private PanelHost, private ProgramHost {
public:
    static constexpr int WIN_W = WINDOW_WIDTH;
    static constexpr int MIN_H = WINDOW_MIN_HEIGHT;

    // Builds the whole window and starts the hotkey service. `boxes` may be null: real Tk
    // message boxes are used then. Throws tk::TclError when Tk cannot start (no X display).
    Lumivane(platform::Platform& platform, std::filesystem::path config_path,
             tk::MessageBoxes* boxes = nullptr, LumivaneOptions options = {});
    ~Lumivane();
    Lumivane(const Lumivane&) = delete;
    Lumivane& operator=(const Lumivane&) = delete;

    tk::Interp& tk() override { return *tk_; }
    platform::Platform& platform() override { return platform_; }
    // True when construction stopped because no display was found (the window is gone).
    bool ended_early() const { return ended_early_; }

    // ------------------------------------------------------------ shared state
    ConfigDocument& config_data() { return config_data_; }
    // The displays, their controllers and settings, their ramps.
    Displays& displays() override { return displays_; }
    HotkeyManager* hotkey_manager() { return hotkey_manager_.get(); }  // null when construction ended early
    TrayIcon* tray_icon() { return tray_icon_.get(); }                 // null until the tray exists
    void set_tray_icon(std::unique_ptr<TrayIcon> icon) { tray_icon_ = std::move(icon); }

    // The panels' widgets that other parts use.
    const tk::Widget& monitor_combo() const { return monitor_panel_->monitor_combo(); }
    tk::StringVar& monitor_var() { return monitor_panel_->monitor_var(); }
    OrderedMap<SliderEntry>& sliders() { return monitor_panel_->sliders(); }
    tk::BoolVar& link_gamma_var() { return monitor_panel_->link_gamma_var(); }
    const tk::Widget& profile_combo() const { return profile_panel_->profile_combo(); }
    tk::StringVar& profile_var() { return profile_panel_->profile_var(); }
    const tk::Widget& status_icon() const { return status_line_->status_icon(); }
    tk::StringVar& status_var() { return status_line_->status_var(); }
    const tk::Widget& status_label() const { return status_line_->status_label(); }

    // ------------------------------------------------------------ start-up and shutdown
    // The first showing: the window mapped at the size and place computed when it was built; or,
    // started hidden, left in the tray (iconified without one). Then what the start found wrong
    // with config.json, in a box over the window.
    void show_at_start();
    // True while saves wait for a config.json that could not be read (see ConfigGuard).
    bool config_saves_wait() const { return config_guard_ && config_guard_->holding(); }
    std::filesystem::path _get_icon_path() const override;
    void _quit_app() override;
    // The connection under the window is lost: the quit routine's work that needs no window (see
    // _shut_down). Nothing here touches Tk.
    void _on_display_lost();
    bool quitting() const override { return _quitting; }
    // Once the crash guardian (null: none) is ready: it is told of every display from now on,
    // and the display list and the ramps are kept as the system changes them.
    void start_keeping(platform::GuardianLink* guardian);
    // What "keep_applied" in config.json says (the default when missing or unknown).
    KeepApplied keep_applied_mode() const;
    DisplayKeeper* display_keeper() { return display_keeper_.get(); }
    // Waits for the saves on their way and reports their outcomes now (the quit routine waits
    // the same way; tests read the file and the status line after it).
    void finish_saves();
    // Called by the quit routine once every display's start ramp is back (the crash guardian
    // then has nothing left to do).
    void set_ramps_restored_hook(std::function<void()> hook) { ramps_restored_ = std::move(hook); }
    // Warning box titled NOTICE_TITLE.
    void _show_warning(const std::string& message);
    // Yes/no question titled NOTICE_TITLE; true for yes.
    bool _ask_yes_no(const std::string& message);

    // ------------------------------------------------------------ frame and status line
    void _set_status(const std::string& text, StatusLevel level = StatusLevel::Info) override;
    void _minimize();
    void _hide_to_tray();
    void show_window() override;
    // A second start asks for the window: shown where it is, raised and focused, not centred;
    // never shown yet (started in the tray), placed as show_window places it the first time.
    void _activate_window() override;
    // A command asks for the window out of sight: into the tray when there is one, else minimised.
    void _hide_from_command() override;
    // The tray went away (present false) or a new one docked the icon. Without a tray the
    // window must not stay hidden in it: it is shown at once.
    void _on_tray_presence(bool present) override;
    // Without a tray: an ordinary frame, centred by the window's size.
    void _frame_and_centre();
    // The resolution under the window changed (it moved to a monitor of another DPI, or the
    // user changed the scale): fonts follow the new DPI and the window is laid out again at its
    // scale. `at`: where the window goes; none keeps its place.
    void _on_dpi_changed(int dpi, std::optional<std::pair<int, int>> at = std::nullopt);
    // Makes the theme's sizes and every card anew at `scale`, showing what they showed: the
    // selected monitor and its values, the gamma lock, the profile name, the status line. The
    // window keeps its place unless `at` says otherwise. Open dialogs keep their sizes.
    void _layout_at(double scale, std::optional<std::pair<int, int>> at = std::nullopt);

    // ------------------------------------------------------------ monitor panel
    std::string _get_current_device_name() override { return monitor_panel_->current_device(); }
    void _select_monitor_at(std::size_t position) override {
        monitor_combo().call("current", static_cast<long long>(position));
    }
    void _on_monitor_changed() { monitor_panel_->show_current(); }
    void _on_slider_changed(const std::string& key, double value) {
        monitor_panel_->on_slider_changed(key, value);
    }
    // From the window, the tray or the command line; the last two are announced.
    void _reset_current() override;
    void _reset_all() override;
    void _step_on(const std::string& action, double delta, const std::vector<std::string>& devices) override;
    void _run_action(const std::string& action) override;
    void _apply_to_all() { monitor_panel_->apply_to_all(); }

    // ------------------------------------------------------------ profiles
    void _save_profile() { profile_panel_->save_profile(); }
    void _load_profile() { profile_panel_->load_profile(); }
    void _delete_profile() { profile_panel_->delete_profile(); }
    void _apply_profile(const std::string& name, Notice notice = Notice::Box) {
        profile_panel_->apply_profile(name, notice);
    }
    // As a hotkey applies a profile, to the displays named; none, or why it is not in force.
    std::optional<std::string> _apply_profile_to(const std::string& name,
                                                 const std::vector<std::string>& devices) override;
    ProfileStore& profiles() override { return profiles_; }

    // ------------------------------------------------------------ hotkey bindings
    void _register_hotkeys() { hotkey_panel_->register_hotkeys(); }
    void _refresh_hotkey_list() { hotkey_panel_->refresh_list(); }
    void _bind_hotkey() { hotkey_panel_->bind_hotkey(); }
    const tk::Widget& hotkey_listbox() const { return hotkey_panel_->hotkey_listbox(); }
    void _bind_action() { hotkey_panel_->bind_action(); }
    ActionKeys* action_keys() { return action_keys_.get(); }
    Indicator* indicator() { return indicator_.get(); }
    // What a key, the tray, the command line or a program's profile changed on `device`, shown
    // by the indicator while the window is hidden or not in front, unless config.json has
    // "indicator": false.
    void _announce(const std::string& device, const std::string& text);
    // Whether the window is shown and has the focus: then it shows the change itself.
    bool _window_in_front();
    // Hotkey service thread: only posts the profile's application to the UI thread.
    void _on_hotkey_triggered(const std::string& profile_name) {
        hotkey_panel_->on_hotkey_triggered(profile_name);
    }

    // ------------------------------------------------------------ programs bound to profiles
    // Null when construction ended early.
    ProgramWatch* program_watch() { return program_watch_.get(); }
    // "绑定程序": binds the selected profile to a program picked or typed in the dialog.
    void _bind_program();
    // The dialog while "绑定程序" waits for it; null otherwise.
    ProgramDialog* program_dialog() const { return program_dialog_; }

private:
    friend class testing::LumivaneProbe;

    // Theme, once, before the first widget.
    void _configure_root_defaults();
    void _configure_styles();
    void _make_color_button_styles(Style& style, std::string_view key);
    // The title bar, the body with the cards in their order, the status line; then size and place
    // (centred, or with its corner at `at`).
    void _build_ui(std::optional<std::pair<int, int>> at = std::nullopt);
    void _build_titlebar() { frame_->build_titlebar(); }
    void _build_statusbar() { status_line_->build(tk::Widget(*tk_, ".")); }
    void _build_monitor_card(const tk::Widget& parent) { monitor_panel_->build_monitor_card(parent); }
    void _build_sliders_card(const tk::Widget& parent) { monitor_panel_->build_sliders_card(parent); }
    void _build_action_buttons(const tk::Widget& parent) { monitor_panel_->build_action_buttons(parent); }
    void _build_profile_card(const tk::Widget& parent) { profile_panel_->build_card(parent); }
    void _build_hotkey_card(const tk::Widget& parent) { hotkey_panel_->build_card(parent); }
    // The window system asks to close the window: to the tray when there is one, else quit.
    void _on_close_request();
    // A tray icon exists and a tray shows it.
    bool _tray_available() const { return tray_icon_ && tray_icon_->available(); }
    // A config.json read at last replaces the document of the start: the lists and the hotkey
    // service follow it.
    void _take_in_config(ConfigDocument document);
    // config_data saved by the writer thread; see PanelHost::write_config.
    void _write_config(Notice notice, std::function<void()> on_written);
    // What quitting and the loss of the display have in common: the saves on their way reach
    // the disk, every start ramp goes back (then ramps_restored), the hotkey service is told to
    // stop. Once only: false when it already ran. Touches no window.
    bool _shut_down();
    // Every controller's start ramp back, every controller closed; then ramps_restored.
    void _restore_start_ramps();

    // PanelHost
    void report(const std::string& text, StatusLevel level) override { _set_status(text, level); }
    void warn(const std::string& message) override { _show_warning(message); }
    bool ask(const std::string& message) override { return _ask_yes_no(message); }
    void write_config(Notice notice, std::function<void()> on_written) override {
        _write_config(notice, std::move(on_written));
    }
    bool window_alive() override { return tk_->main_window_exists(); }
    void limited_by_system(int strength_percent) override;

    // ProgramHost
    ProgramMap program_bindings() override { return profiles_.programs(); }
    bool profile_exists(const std::string& profile) override { return profiles_.contains(profile); }
    std::optional<MonitorSettings> settings_standing(const std::string& device) override;
    std::optional<std::string> apply_program_profile(const std::string& profile, const std::string& device,
                                                     const std::string& success) override {
        return profile_panel_->apply_profile_to(profile, {device}, success);
    }
    void restore_snapshot(const std::string& device, const MonitorSnapshot& snapshot) override;
    std::string monitor_label(const std::string& device) override;
    // Where a switch for a program is shown: the status line (an on-screen notice may join it).
    void announce(const std::string& text, StatusLevel level) override { _set_status(text, level); }
    void show_switch(const std::string& device, const std::string& text) override { _announce(device, text); }

    // Declared first: everything below refers to the interpreter and is destroyed before it.
    platform::Platform& platform_;
    std::filesystem::path config_path_;
    std::filesystem::path resource_dir_;
    std::unique_ptr<tk::Interp> tk_;
    // Saves config.json off the UI thread; gone (its last write finished) before the interpreter.
    std::unique_ptr<ConfigWriter> config_writer_;
    std::unique_ptr<tk::MessageBoxes> own_boxes_;
    tk::MessageBoxes* boxes_ = nullptr;
    bool ended_early_ = false;
    bool start_hidden_ = false;
    std::function<void()> ramps_restored_;

    std::unique_ptr<TrayIcon> tray_icon_;
    // Asked to hide while the icon was not in the tray yet (the shell refused it at log-on): the
    // window waits in the task bar and goes to the tray once the icon is there.
    bool hide_once_docked_ = false;
    bool _quitting = false;
    ConfigDocument config_data_;
    ProfileStore profiles_{config_data_};
    Displays displays_{platform_};
    // Watches for the answers to ramps on their way; gone before the displays stop telling it.
    std::unique_ptr<TkAnswerWatch> answer_watch_;
    std::unique_ptr<GuardianWatch> guardian_watch_;
    std::unique_ptr<DisplayKeeper> display_keeper_;

    // The parts of the window; made once the state they work on exists.
    std::unique_ptr<WindowFrame> frame_;
    std::unique_ptr<StatusLine> status_line_;
    std::unique_ptr<MonitorPanel> monitor_panel_;
    std::unique_ptr<ProfilePanel> profile_panel_;
    std::unique_ptr<HotkeyPanel> hotkey_panel_;
    std::unique_ptr<GammaLimitOffer> gamma_limit_offer_;
    // The record of where the last profile still holds, as the panels change the displays.
    std::unique_ptr<LastProfileKeeper> last_profile_keeper_;
    // The drop-down's marks are to follow what the displays show (see the constructor).
    std::uint64_t marks_timer_ = 0;
    // Keeps an unread config.json from being overwritten; its looks refresh the panels.
    std::unique_ptr<ConfigGuard> config_guard_;
    // What the start found wrong with config.json, for the box once the window is shown.
    std::optional<std::string> load_notice_;
    // Follows the foreground program; its watch's thread stops before the panels go.
    std::unique_ptr<ProgramWatch> program_watch_;
    ProgramDialog* program_dialog_ = nullptr;

    std::unique_ptr<ActionKeys> action_keys_;
    std::unique_ptr<Indicator> indicator_;

    // Declared last: destroyed first, so its thread's callback never meets a half-gone window.
    std::unique_ptr<HotkeyManager> hotkey_manager_;
};

}  // namespace lumivane
