// Start-up of the main window, its theme, the quit routine and the operations that several parts
// of the window meet in.

#include "app/lumivane.h"

#include <algorithm>
#include <utility>

#include "app/tray/icon_file.h"
#include "app/window/placement.h"
#include "app/reason_texts.h"
#include "platform/monitor_identity.h"
#include "tk/frame.h"
#include "tk/overlay.h"
#include "widgets/scale.h"

namespace lumivane {

Lumivane::Lumivane(platform::Platform& platform, std::filesystem::path config_path, tk::MessageBoxes* boxes,
                   LumivaneOptions options)
    : platform_(platform),
      config_path_(std::move(config_path)),
      resource_dir_(options.resource_dir.empty() ? platform::executable_path().parent_path() / "resources"
                                                 : options.resource_dir) {
    // Script libraries shipped beside the executable (lib/tcl8.6, lib/tk8.6, as the Windows
    // folder has them) take precedence over the system's, so that an unzipped copy does not
    // depend on what the machine has.
    if (options.tk.library_dir.empty())
        options.tk.library_dir = platform::executable_path().parent_path() / "lib";
    platform_.prepare_fonts();
    tk_ = std::make_unique<tk::Interp>(options.tk);
    // Withdrawn before Tk's first idle would map it: the window is mapped once, complete and in
    // its place (show_at_start).
    tk_->call("wm", "withdraw", ".");
    start_hidden_ = options.start_hidden;
    // Answers of finished saves are taken on the UI thread; posted work is dropped once the
    // window is gone.
    config_writer_ = std::make_unique<ConfigWriter>(
        [this, poster = tk_->poster()] { poster.post([this] { config_writer_->deliver(); }); });
    // Tk's own dialogs (the message boxes) in Chinese like the rest.
    tk::use_chinese_dialog_texts(*tk_);
    if (boxes) {
        boxes_ = boxes;
    } else {
        auto tk_boxes = std::make_unique<tk::TkMessageBoxes>(*tk_, ".");
        // The primary monitor's work area, where the window itself would be centred.
        tk_boxes->set_area_when_hidden([this]() -> std::optional<tk::TkMessageBoxes::Area> {
            const auto monitor = placement_monitor(platform_.desktop_layout());
            if (!monitor) return std::nullopt;
            const Area area = work_area(*monitor);
            return tk::TkMessageBoxes::Area{area.x, area.y, area.width, area.height};
        });
        boxes_ = tk_boxes.get();
        own_boxes_ = std::move(tk_boxes);
    }
    // Every pixel size of the window and its dialogs follows the screen's resolution; fonts, in
    // points, follow it by themselves.
    tk_->set_pixel_scale(display_scale(*tk_));
    tk_->call("wm", "title", ".", APP_TITLE);
    tk_->call("wm", "resizable", ".", 0, 0);
    frame_ = std::make_unique<WindowFrame>(*tk_, platform_, [this] { _minimize(); });
    status_line_ = std::make_unique<StatusLine>(*tk_);

    // Frameless before it is ever mapped (the window manager reads that at the map); its size
    // and place follow once the content is built.
    tk::set_main_window_decorated(*tk_, false);

    // Any failure leaves Tk's default icon: a missing icon is no reason not to start. Only the
    // sizes a window icon is shown at are decoded.
    try {
        std::vector<tk::Obj> words{"wm", "iconphoto", ".", "-default"};
        for (const auto& png : read_ico_png_images(_get_icon_path(), WINDOW_ICON_MAX_SIZE)) {
            words.push_back(
                tk_->call("image", "create", "photo", "-format", "png", "-data", tk::Obj::bytes(png)));
        }
        if (words.size() > 4) tk_->call_words(words);
    } catch (const tk::TclError&) {
    }

    // The window system's close request (not handled by the toolkit's default, which would end
    // the program without putting the start ramps back).
    tk_->call("wm", "protocol", ".", "WM_DELETE_WINDOW",
              tk_->command([this](const tk::Args&) { _on_close_request(); }, "close"));

    // An unusable file was kept aside, or one that could not be read is left alone and protected
    // from saves; the user hears of it in a box over the window once it is shown, in its look.
    const ConfigFileAccess files = options.config_files ? *options.config_files : system_config_files();
    LoadResult loaded = load_config(config_path_, files);
    load_notice_ = config_load_notice(loaded, config_path_);
    config_guard_ = std::make_unique<ConfigGuard>(
        *tk_, config_path_,
        ConfigGuard::Hooks{[this](ConfigDocument document) { _take_in_config(std::move(document)); },
                           [this](const std::string& text, StatusLevel level) { _set_status(text, level); },
                           [this](const std::string& text) { _show_warning(text); }},
        files);
    config_guard_->started_with(loaded);
    config_data_ = std::move(loaded.document);

    // Without any display there is nothing to do: the program ends after the error box.
    const std::vector<MonitorInfo> found = enumerate_monitors(platform_);
    if (found.empty()) {
        boxes_->show_error(std::string(ERROR_TITLE), "未检测到显示器！");
        if (tk_->main_window_exists()) tk_->call("destroy", ".");
        ended_early_ = true;
        return;
    }

    // A display that cannot be opened is still listed and adjusted; only its ramp is never set.
    // Nothing is applied at start: every display keeps its ramp until the user changes something.
    for (const auto& info : found) {
        if (const auto why = displays_.add(info))
            _show_warning("无法控制显示器 " + info.display_name + ": " + *why);
    }
    // Where written ramps never reach the screen (XWayland), the user hears so once, now.
    const bool ramps_not_honoured = platform_.gamma_support() == platform::GammaSupport::NotHonoured;
    if (ramps_not_honoured) _show_warning(std::string(GAMMA_NOT_HONOURED_NOTICE));

    // The keyboard hook only when the file asks for it: some anti-cheat software frowns on one.
    hotkey_manager_ = std::make_unique<HotkeyManager>(
        platform_, [this](const std::string& name) { _on_hotkey_triggered(name); }, profiles_.hotkey_hook());
    hotkey_manager_->on_keyboard_hook_reinstalled([this, poster = tk_->poster()] {
        poster.post([this] {
            _set_status("键盘钩子被系统移除后已重新安装，其间按下的热键没有生效", StatusLevel::Warn);
        });
    });

    PanelHost& host = *this;
    // The displays that come to hold the last profile are stored with what they are.
    profiles_.identify_by([this](const std::string& device) {
        const MonitorInfo* monitor = displays_.find(device);
        return monitor ? platform::identity_text(monitor->identity) : std::string();
    });
    last_profile_keeper_ = std::make_unique<LastProfileKeeper>(*tk_, host, profiles_,
                                                               [this] { return monitor_panel_->dragging(); });
    monitor_panel_ = std::make_unique<MonitorPanel>(
        *tk_, host, platform_, displays_,
        MonitorPanel::Hooks{
            [this](const std::vector<std::string>& devices, bool moving) {
                last_profile_keeper_->changed(devices, moving);
            },
            [this](const std::string& from, const std::vector<std::string>& to,
                   const MonitorSettings& settings) { last_profile_keeper_->copied(from, to, settings); }});
    // A mark in the drop-down comes and goes with what the displays show; from inside a write
    // (a drag's first motion, the quit routine), so the drop-down follows once the write is over.
    displays_.on_other_ramp([this](const std::string&, bool) {
        if (marks_timer_ || _quitting) return;
        marks_timer_ = tk_->after(0, [this] {
            marks_timer_ = 0;
            if (!_quitting && monitor_panel_) monitor_panel_->refresh_entries();
        });
    });
    answer_watch_ = std::make_unique<TkAnswerWatch>(*tk_, [this] { displays_.collect_answers(); });
    displays_.listen(answer_watch_.get(), [this](const std::string& device, platform::RampResult result) {
        monitor_panel_->report_answer(device, result);
    });
    gamma_limit_offer_ = std::make_unique<GammaLimitOffer>(*tk_, platform_, host,
                                                           [this] { return monitor_panel_->dragging(); });
    profile_panel_ = std::make_unique<ProfilePanel>(
        *tk_, host, profiles_, displays_,
        ProfilePanel::Hooks{[this] { _bind_hotkey(); },
                            [this] {
                                _register_hotkeys();
                                _refresh_hotkey_list();
                            },
                            [this] { return _get_current_device_name(); }, [this] { _on_monitor_changed(); },
                            [this] { _bind_program(); }});
    // The capture dialog's own warning goes through the injected boxes, when there are any.
    hotkey_panel_ =
        std::make_unique<HotkeyPanel>(*tk_, host, profiles_,
                                      HotkeyPanel::Hooks{[this] { return profile_var().get(); },
                                                         [this](const std::string& name) {
                                                             profile_panel_->apply_profile_from_hotkey(name);
                                                             _announce(_get_current_device_name(), name);
                                                         }},
                                      hotkey_manager_.get(), own_boxes_ ? nullptr : boxes_);
    indicator_ = std::make_unique<Indicator>(*tk_);
    action_keys_ = std::make_unique<ActionKeys>(
        *tk_, ActionKeys::Hooks{
                  [this] { return _get_current_device_name(); },
                  [this](const std::string& device, const std::string& key) {
                      return displays_.settings(device).*sliders().at(key).setting;
                  },
                  [this](const std::string& device, const std::string& key, double value) {
                      monitor_panel_->set_on(device, key, value);
                  },
                  [this] { monitor_panel_->reset_current(); }, [this] { monitor_panel_->reset_all(); },
                  [this] { return profiles_.names(); }, [this] { return profile_var().get(); },
                  [this](const std::string& name) { profile_panel_->apply_profile_from_hotkey(name); },
                  [this] { return displays_.controlled(); },
                  [this](const std::string& device, const std::string& text) { _announce(device, text); },
                  [this] { return hotkey_panel_->open_dialog() == nullptr && !_quitting; }});
    hotkey_manager_->set_action_callback(
        [this](const std::string& action, bool pressed) { action_keys_->on_key(action, pressed); });

    // The theme goes in before the first widget: widgets take their defaults when made.
    _configure_root_defaults();
    _configure_styles();
    _build_ui();
    if (ramps_not_honoured) _set_status(std::string(GAMMA_NOT_HONOURED_NOTICE), StatusLevel::Warn);

    // The service's thread registers what it was handed as its first work, so the bindings go in
    // before it starts.
    _register_hotkeys();
    hotkey_manager_->start_listening();
    hotkey_panel_->report_start_failures();
    // Programs bound to profiles are followed from the start, also while the window is hidden.
    program_watch_ = std::make_unique<ProgramWatch>(*tk_, platform_, static_cast<ProgramHost&>(*this));
    program_watch_->start();
    if (options.show_when_built) show_at_start();
}

void Lumivane::show_at_start() {
    if (!tk_->main_window_exists()) return;
    if (!start_hidden_) {
        tk_->call("wm", "deiconify", ".");
    } else if (tray_icon_ && !_tray_available()) {
        // The icon is not in the tray yet: in the task bar until it is.
        hide_once_docked_ = true;
        frame_->minimize_to_taskbar();
    } else if (!_tray_available()) {
        // Nowhere to wait but the task bar.
        tk_->call("wm", "iconify", ".");
    }
    // Over the window just mapped; started hidden, on the primary monitor (see the boxes' area).
    if (auto notice = std::exchange(load_notice_, std::nullopt)) _show_warning(*notice);
}

void Lumivane::_take_in_config(ConfigDocument document) {
    config_data_ = std::move(document);
    if (!profile_panel_) return;
    profile_panel_->fill_combo();
    _register_hotkeys();
    _refresh_hotkey_list();
}

Lumivane::~Lumivane() {
    // The service first: after this its callback is never called again.
    hotkey_manager_.reset();
    if (action_keys_) action_keys_->stop_all();
    program_watch_.reset();
    displays_.on_other_ramp(nullptr);
    if (marks_timer_) tk_->after_cancel(marks_timer_);
    tray_icon_.reset();
    display_keeper_.reset();
    displays_.set_witness(nullptr);
    displays_.listen(nullptr, nullptr);
}

void Lumivane::start_keeping(platform::GuardianLink* guardian) {
    if (ended_early_ || _quitting) return;
    if (guardian) {
        guardian_watch_ = std::make_unique<GuardianWatch>(guardian);
        displays_.set_witness(guardian_watch_.get());
        displays_.replay(*guardian_watch_);
    }
    PanelHost& host = *this;
    display_keeper_ =
        std::make_unique<DisplayKeeper>(*tk_, platform_, displays_, host,
                                        DisplayKeeper::Hooks{[this] { return keep_applied_mode(); },
                                                             [this] {
                                                                 if (monitor_panel_)
                                                                     monitor_panel_->refresh_list();
                                                             }});
    display_keeper_->start(guardian_watch_.get());
}

void Lumivane::limited_by_system(int strength_percent) {
    if (gamma_limit_offer_ && !_quitting) gamma_limit_offer_->limited(strength_percent);
}

KeepApplied Lumivane::keep_applied_mode() const {
    return keep_applied_from_text(profiles_.keep_applied()).value_or(KeepApplied::OverReset);
}

std::optional<MonitorSettings> Lumivane::settings_standing(const std::string& device) {
    const MonitorGammaController* controller = displays_.controller(device);
    if (!controller || !controller->keeping()) return std::nullopt;
    return displays_.settings(device);
}

void Lumivane::restore_snapshot(const std::string& device, const MonitorSnapshot& snapshot) {
    if (_quitting) return;
    if (!displays_.controller(device)) {
        // Gone meanwhile: its settings wait for its return as they were.
        displays_.store_settings(device, snapshot.settings.value_or(MonitorSettings{}));
    } else if (snapshot.settings) {
        displays_.apply(device, *snapshot.settings);
    } else {
        displays_.reset(device);
    }
    // The monitor no longer holds the profile the program had.
    if (last_profile_keeper_) last_profile_keeper_->changed({device}, false);
    if (monitor_panel_ && tk_->main_window_exists()) _on_monitor_changed();
}

void Lumivane::_bind_program() {
    const std::string profile = profile_panel_->selected_stored_name();
    if (profile.empty() || !profiles_.contains(profile)) {
        _show_warning("请选择有效的方案再绑定程序哦！");
        return;
    }
    // One line per program, however many windows it shows.
    std::vector<ProgramDialog::Offer> offers;
    for (const platform::ForegroundWindow& window : platform_.program_windows()) {
        const std::string key = suggested_program_key(window);
        const bool listed = std::any_of(offers.begin(), offers.end(), [&](const ProgramDialog::Offer& o) {
            return same_program_text(o.first, key);
        });
        if (!key.empty() && !listed) offers.emplace_back(key, window.title);
    }
    std::optional<std::string> key;
    {
        ProgramDialog dialog(*tk_, tk::Widget(*tk_, "."), profile, std::move(offers));
        struct Clear {
            ProgramDialog*& slot;
            ~Clear() { slot = nullptr; }
        } clear{program_dialog_};
        program_dialog_ = &dialog;
        if (dialog.exists()) tk_->wait_window(dialog.path());
        key = dialog.result;
    }
    if (!key || !tk_->main_window_exists()) return;
    profiles_.bind_program(*key, profile);
    _write_config(Notice::Box, [this, key = *key, profile] {
        _set_status("程序 " + key + " 已绑定方案 '" + profile + "'", StatusLevel::Ok);
    });
    _refresh_hotkey_list();
}

std::string Lumivane::monitor_label(const std::string& device) {
    const MonitorInfo* info = displays_.find(device);
    if (!info || info->display_name.empty() || info->display_name == device) return device;
    return info->display_name + " (" + device + ")";
}

std::filesystem::path Lumivane::_get_icon_path() const { return resource_dir_ / "icon.ico"; }

void Lumivane::_show_warning(const std::string& message) {
    boxes_->show_warning(std::string(NOTICE_TITLE), message);
}

bool Lumivane::_ask_yes_no(const std::string& message) {
    return boxes_->ask_yes_no(std::string(NOTICE_TITLE), message);
}

void Lumivane::finish_saves() {
    config_writer_->flush();
    config_writer_->deliver();
}

bool Lumivane::_shut_down() {
    if (_quitting) return false;
    _quitting = true;
    // What the last slider left of the record of the last profile, then every save on its way,
    // reach the disk before the program ends.
    if (last_profile_keeper_ && last_profile_keeper_->waiting()) last_profile_keeper_->write_now();
    config_writer_->flush();
    // Nothing is put back behind the quit routine's back.
    if (display_keeper_) display_keeper_->stop();
    if (program_watch_) program_watch_->stop();
    _restore_start_ramps();
    if (hotkey_manager_) hotkey_manager_->stop();
    return true;
}

void Lumivane::_quit_app() {
    if (!_shut_down()) return;
    if (tray_icon_) {
        try {
            tray_icon_->stop();
        } catch (...) {
            // Stopping the tray is the one guarded step: the window must still go.
        }
    }
    if (tk_->main_window_exists()) tk_->call("destroy", ".");
}

void Lumivane::_on_display_lost() { _shut_down(); }

void Lumivane::_restore_start_ramps() {
    displays_.restore_start_ramps();
    if (ramps_restored_) ramps_restored_();
}

void Lumivane::_configure_root_defaults() { configure_root_defaults(*tk_, "."); }

void Lumivane::_configure_styles() {
    Style style(*tk_);
    configure_base_styles(style, "clam");
    for (auto key : BUTTON_STYLE_KEYS) _make_color_button_styles(style, key);
    configure_dialog_styles(style);
}

void Lumivane::_make_color_button_styles(Style& style, std::string_view key) {
    make_color_button_styles(style, key);
}

void Lumivane::_build_ui(std::optional<std::pair<int, int>> at) {
    _build_titlebar();
    const tk::Widget& body = frame_->build_body();
    _build_monitor_card(body);
    _build_sliders_card(body);
    _build_action_buttons(body);
    _build_profile_card(body);
    _build_hotkey_card(body);
    _build_statusbar();
    monitor_panel_->align_slider_labels();
    // On a low work area the bindings list gives up rows before the body scrolls.
    frame_->set_room_maker([this](int excess) { hotkey_panel_->fit_list(excess); });
    frame_->place(at);
}

void Lumivane::_on_dpi_changed(int dpi, std::optional<std::pair<int, int>> at) {
    if (!tk_->main_window_exists() || dpi <= 0) return;
    // Dragged by its title bar onto a monitor of another DPI: laid out when the drag ends, where
    // the window is then; remade now, the title bar would let go of the pointer at the edge.
    if (frame_->dragging()) {
        frame_->after_drag([this, dpi] { _on_dpi_changed(dpi); });
        return;
    }
    // Tk's points to pixels: the fonts made from now on are sized for the new resolution.
    tk_->call("tk", "scaling", dpi / 72.0);
    _layout_at(scale_for_dpi(dpi), at);
}

void Lumivane::_layout_at(double scale, std::optional<std::pair<int, int>> at) {
    if (!tk_->main_window_exists()) return;
    // What lives only in the widgets; the per-display settings live with the displays.
    const long long monitor = monitor_combo().call("current").to_int();
    const bool linked = link_gamma_var().get();
    const std::string profile = profile_var().get();
    const std::string status = status_var().get();
    const std::optional<StatusLevel> level = status_line_->level();
    if (!at) at = frame_->position();

    tk_->set_pixel_scale(scale);
    _configure_root_defaults();
    _configure_styles();
    // The frame's three parts hold every card; the panels make theirs anew in _build_ui.
    for (const tk::Widget* part : {&frame_->titlebar(), &frame_->body(), &status_line_->bar()}) {
        if (part->exists()) tk_->call("destroy", part->path());
    }
    _build_ui(at);

    if (monitor > 0) monitor_combo().call("current", monitor);
    link_gamma_var().set(linked);
    profile_var().set(profile);
    _on_monitor_changed();
    if (level) _set_status(status, *level);
}

void Lumivane::_set_status(const std::string& text, StatusLevel level) { status_line_->set(text, level); }

void Lumivane::_reset_current() {
    monitor_panel_->reset_current();
    _announce(_get_current_device_name(), "已重置");
}

void Lumivane::_step_on(const std::string& action, double delta, const std::vector<std::string>& devices) {
    if (const ActionInfo* info = find_action(action)) action_keys_->step_on(*info, delta, devices);
}

void Lumivane::_run_action(const std::string& action) {
    if (const ActionInfo* info = find_action(action)) action_keys_->run(*info);
}

void Lumivane::_reset_all() {
    monitor_panel_->reset_all();
    for (const auto& device : displays_.controlled()) _announce(device, "全部重置");
}

std::optional<std::string> Lumivane::_apply_profile_to(const std::string& name,
                                                       const std::vector<std::string>& devices) {
    auto why = profile_panel_->apply_profile_to(name, devices);
    if (!why)
        for (const auto& device : devices) _announce(device, name);
    return why;
}

bool Lumivane::_window_in_front() {
    if (!tk_->main_window_exists()) return false;
    if (tk_->call("wm", "state", ".").str() != "normal") return false;
    if (tk::focus_with_another_program(*tk_)) return false;
    // Tk knows a focus window of ours only while the window system gives us the keyboard.
    return !tk_->call("focus", "-displayof", ".").str().empty();
}

void Lumivane::_announce(const std::string& device, const std::string& text) {
    if (!indicator_ || _quitting || !profiles_.indicator() || _window_in_front()) return;
    const platform::DesktopLayout layout = platform_.desktop_layout();
    if (layout.monitors.empty()) return;
    // The monitor that changed; where the system names none, the primary one.
    const platform::MonitorRect* area = nullptr;
    for (const auto& m : layout.monitors)
        if (m.device_name == device) area = &m;
    if (!area)
        for (const auto& m : layout.monitors)
            if (m.primary) area = &m;
    if (!area) area = &layout.monitors.front();
    std::string monitor = device;
    for (const auto& info : displays_.monitors())
        if (info.device_name == device && !info.display_name.empty() && info.display_name != device)
            monitor = info.display_name + "  " + device;
    indicator_->show(text, monitor, *area);
}

void Lumivane::_minimize() {
    if (_tray_available()) {
        _hide_to_tray();
    } else {
        frame_->minimize_to_taskbar();
    }
}

void Lumivane::_hide_to_tray() {
    frame_->withdraw();
    _set_status("已最小化到系统托盘，桌面右下角右键托盘图标可退出", StatusLevel::Info);
}

void Lumivane::show_window() {
    hide_once_docked_ = false;
    frame_->show();
}

void Lumivane::_activate_window() {
    hide_once_docked_ = false;
    frame_->bring_forward();
}

void Lumivane::_hide_from_command() {
    // Hidden only in an icon that is really in the tray: the window could not be found again
    // otherwise. Until the icon is there, the window waits in the task bar.
    if (_tray_available()) {
        _hide_to_tray();
    } else {
        hide_once_docked_ = tray_icon_ != nullptr;
        _minimize();
    }
}

void Lumivane::_on_tray_presence(bool present) {
    if (!tk_->main_window_exists()) return;
    if (!present) {
        if (frame_->withdrawn()) show_window();
        return;
    }
    // Still in the task bar where it waited for the icon (the user did not open it meanwhile).
    if (std::exchange(hide_once_docked_, false) && frame_->minimized_via_taskbar()) _hide_to_tray();
}

void Lumivane::_frame_and_centre() { frame_->frame_and_centre(); }

void Lumivane::_on_close_request() {
    if (_tray_available()) {
        _hide_to_tray();
    } else {
        _quit_app();
    }
}

void Lumivane::_write_config(Notice notice, std::function<void()> on_written) {
    // The file on disk holds profiles that this document has not: it must not be replaced.
    if (const auto refused = config_guard_->refusal()) {
        if (notice == Notice::StatusOnly) {
            _set_status(*refused, StatusLevel::Warn);
            return;
        }
        _show_warning(*refused);
        if (tk_->main_window_exists()) _set_status(*refused, StatusLevel::Warn);
        return;
    }
    config_writer_->save(config_data_, config_path_,
                         [this, notice, on_written = std::move(on_written)](const SaveResult& saved) {
                             // The program may have quit while the file was being written.
                             if (!tk_->main_window_exists()) return;
                             if (saved) {
                                 if (on_written) on_written();
                                 return;
                             }
                             if (notice == Notice::StatusOnly) {
                                 _set_status("配置文件保存失败：" + saved.error, StatusLevel::Error);
                                 return;
                             }
                             _show_warning("配置文件保存失败：" + saved.error);
                             // The program may have quit while the box was open.
                             if (tk_->main_window_exists())
                                 _set_status("配置文件保存失败", StatusLevel::Error);
                         });
}

}  // namespace lumivane
